// The scan as it first landed, kept here as the reference of the flat tables that replaced it: every
// query must give exactly its results, on random lines over the benchmark's words with skip characters,
// capitals (ASCII and others), surrogate pairs and ill-formed bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/IllegalWordDetection.h"
#include "core/Utf16.h"
#include "core/word_detection_data.h"
#include "support/console_fixture.h"
#include "support/host_fixture.h"

using Found = std::map<int, int>;

namespace landed {

// Every UTF-16 code unit has an entry, U+FFFF included: player text may hold any unit.
constexpr std::size_t kUnits = 65536;
// A longest-word entry that has saturated: the candidate is never cut for length.
constexpr std::uint16_t kNoLimit = 0xFFFF;

// The listed words, as a trie. The root's children are a direct table, since nearly every unit of a text
// starts a candidate; the other edges sit in one open-addressing table whose keys are kept apart from
// the children, so that the common probe, a candidate that begins no word, reads only the keys. A query
// follows its candidate one unit at a time as it grows instead of hashing the whole candidate at each
// step, and a candidate that begins no listed word ends its start at once: nothing longer from there
// could be listed.
class WordTrie {
 public:
  static constexpr std::uint32_t kRoot = 0;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  WordTrie() { Clear(); }

  std::uint32_t Child(std::uint32_t node, char16_t unit) const {
    if (node == kRoot) return root_[unit];
    const std::uint64_t key = Key(node, unit);
    for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) return children_[i];
      if (keys_[i] == 0) return kNone;
    }
  }
  bool IsWord(std::uint32_t node) const { return terminal_[node] != 0; }

  // Returns whether the word was new.
  bool Insert(std::u16string_view word) {
    std::uint32_t node = kRoot;
    for (char16_t unit : word) {
      std::uint32_t next = Child(node, unit);
      if (next == kNone) {
        next = static_cast<std::uint32_t>(terminal_.size());
        terminal_.push_back(0);
        if (node == kRoot) {
          root_[unit] = next;
        } else {
          Put(Key(node, unit), next);
        }
      }
      node = next;
    }
    if (terminal_[node]) return false;
    terminal_[node] = 1;
    return true;
  }

  void Clear() {
    root_.fill(kNone);
    keys_ = std::vector<std::uint64_t>(64, 0);
    children_ = std::vector<std::uint32_t>(64, 0);
    mask_ = keys_.size() - 1;
    shift_ = 64 - 6;
    used_ = 0;
    terminal_ = std::vector<std::uint8_t>(1, 0);
  }

 private:
  // Never 0, so that 0 marks an empty slot.
  static std::uint64_t Key(std::uint32_t node, char16_t unit) { return (std::uint64_t{node} + 1) << 16 | unit; }
  std::size_t Home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  void Place(std::uint64_t key, std::uint32_t child) {
    std::size_t i = Home(key);
    while (keys_[i] != 0) i = (i + 1) & mask_;
    keys_[i] = key;
    children_[i] = child;
  }

  void Put(std::uint64_t key, std::uint32_t child) {
    // At most 70% full.
    if ((used_ + 1) * 10 > keys_.size() * 7) {
      std::vector<std::uint64_t> oldKeys = std::move(keys_);
      std::vector<std::uint32_t> oldChildren = std::move(children_);
      keys_.assign(oldKeys.size() * 2, 0);
      children_.assign(oldKeys.size() * 2, 0);
      mask_ = keys_.size() - 1;
      --shift_;
      for (std::size_t i = 0; i < oldKeys.size(); ++i) {
        if (oldKeys[i] != 0) Place(oldKeys[i], oldChildren[i]);
      }
    }
    Place(key, child);
    ++used_;
  }

  std::array<std::uint32_t, kUnits> root_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> children_;
  std::size_t mask_ = 0;
  int shift_ = 0;
  std::size_t used_ = 0;
  std::vector<std::uint8_t> terminal_;  // per node: a listed word ends here
};

struct Tables {
  // Bit j (j < 7): the unit stands at position j of some word; bit 7: at position 7 or later.
  std::array<std::uint8_t, kUnits> fastCheck{};
  // For each word starting with the unit, bit min(length, 8) - 1.
  std::array<std::uint8_t, kUnits> fastLength{};
  // The largest min(length, 8) of the words starting with the unit.
  std::array<std::uint8_t, kUnits> startCache{};
  // The true longest length of the words starting with the unit, so that words past eight units are
  // not cut short by startCache's cap.
  std::array<std::uint16_t, kUnits> startLongest{};
  std::bitset<kUnits> endCache;
  std::bitset<kUnits> SkipBitArray;
  WordTrie wordsSet;  // every listed word, ASCII capitals lowered
};

// Returns whether the word was new to the set.
bool AddWord(Tables& t, const std::u16string& word) {
  const std::size_t len = word.size();
  for (std::size_t j = 0; j < len; ++j)
    t.fastCheck[word[j]] |= static_cast<std::uint8_t>(1u << std::min<std::size_t>(j, 7));
  const char16_t first = word.front();
  const auto m = static_cast<std::uint8_t>(std::min<std::size_t>(len, 8));
  t.fastLength[first] |= static_cast<std::uint8_t>(1u << (m - 1));
  if (t.startCache[first] < m) t.startCache[first] = m;
  const auto longest = static_cast<std::uint16_t>(std::min<std::size_t>(len, kNoLimit));
  if (t.startLongest[first] < longest) t.startLongest[first] = longest;
  t.endCache.set(word.back());
  return t.wordsSet.Insert(word);
}

// The scan behind every query; `text` is already lowered when it held an ASCII capital.
bool Scan(const Tables& t, std::u16string_view text, bool returnWhenFindFirst, std::map<int, int>& findResult) {
  const std::size_t n = text.size();
  std::size_t p = (t.fastCheck[text[0]] & 1) ? 0 : 1;
  for (; p < n; ++p) {
    while ((t.fastCheck[text[p]] & 1) == 0 && p < n - 1) ++p;
    const char16_t c = text[p];
    if (t.startCache[c] != 0 && (t.fastLength[c] & 1)) {
      findResult[static_cast<int>(p)] = 1;
      if (returnWhenFindFirst) return true;
    }
    // The candidate so far, as a node of the word trie.
    std::uint32_t node = t.wordsSet.Child(WordTrie::kRoot, c);
    if (node == WordTrie::kNone) continue;
    std::size_t skip = 0;
    for (std::size_t i = 1; p + i < n; ++i) {
      const char16_t ch = text[p + i];
      if (t.SkipBitArray[ch]) {
        ++skip;
        continue;
      }
      const std::size_t k = i - skip;
      if ((t.fastCheck[ch] >> std::min<std::size_t>(k, 7)) == 0) break;
      node = t.wordsSet.Child(node, ch);
      if (node == WordTrie::kNone) break;
      if ((t.fastLength[c] >> std::min<std::size_t>(k - 1, 7)) != 0 && t.endCache[ch]) {
        if (t.wordsSet.IsWord(node)) {
          findResult[static_cast<int>(p)] = static_cast<int>(i + 1);
          if (returnWhenFindFirst) return true;
          p += i;
          break;
        }
        continue;
      }
      if (k > t.startCache[c] && k >= t.startLongest[c] && t.startLongest[c] != kNoLimit) break;
    }
  }
  return false;
}

bool HasAsciiCapital(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t u) { return u >= u'A' && u <= u'Z'; });
}

// The queries of the landed detector, over a copy of its tables.
class Detector {
 public:
  explicit Detector(const std::vector<std::string>& words) : t_(std::make_unique<Tables>()) {
    for (char16_t u : IllegalWordDetection::SkipList) t_->SkipBitArray.set(u);
    for (const auto& w : words) {
      if (w.empty()) continue;
      std::u16string u = Base::Utf8ToUtf16(w);
      Base::LowerAscii(u);
      AddWord(*t_, u);
    }
  }
  bool DetectIllegalWords(const std::string& text, bool returnWhenFindFirst, Found& findResult) const {
    return Detect(Base::Utf8ToUtf16(text), returnWhenFindFirst, findResult);
  }
  bool HasBlockWords(const std::string& text) const {
    Found found;
    return DetectIllegalWords(text, true, found);
  }
  std::string Filter(const std::string& text, char16_t mask) const {
    std::u16string units = Base::Utf8ToUtf16(text);
    Found found;
    Detect(units, false, found);
    if (found.empty()) return text;
    for (const auto& [start, length] : found) std::fill_n(units.begin() + start, length, mask);
    return Base::Utf16ToUtf8(units);
  }

 private:
  bool Detect(std::u16string_view text, bool returnWhenFindFirst, Found& findResult) const {
    findResult = {};
    if (text.empty()) return false;
    std::u16string lowered;
    std::u16string_view scanned = text;
    if (HasAsciiCapital(text)) {
      lowered.assign(text);
      Base::LowerPerUnit(lowered);
      scanned = lowered;
    }
    return Scan(*t_, scanned, returnWhenFindFirst, findResult);
  }

  std::unique_ptr<Tables> t_;
};

}  // namespace landed

namespace {

using word_data::Rng;

// Pieces of player text, drawn at random.
class LineMaker {
 public:
  explicit LineMaker(const std::vector<std::string>& words) {
    for (const auto& w : words) words_.push_back(Base::Utf8ToUtf16(w));
  }

  std::string Line(Rng& r) {
    std::u16string line;
    std::string bytes;  // ill-formed pieces go straight into the bytes
    for (int n = r.Range(0, 40); n > 0; --n) {
      switch (r.Range(0, 11)) {
        case 0:
        case 1:
        case 2:
          line += Word(r);
          break;
        case 3:
          for (int m = r.Range(1, 4); m > 0; --m) line += word_data::Han(r);
          break;
        case 4:
          for (int m = r.Range(1, 6); m > 0; --m) line += Latin(r);
          break;
        case 5:
        case 6:
          line += Skip(r);
          break;
        case 7:
          line += Pick(r, u"ÄÖÉΣΩⅫⅻİǄ");
          break;
        case 8:
          line += Pick(r, {u"😀", u"𠀀", u"😀坏"});
          break;
        case 9:
          line += Pick(r, u"0123456789.,?/<>");
          break;
        case 10:
          if (r.Range(0, 3) == 0) {
            bytes += Base::Utf16ToUtf8(line);
            line.clear();
            static const char* const kIllFormed[] = {"\xFF",     "\xC0\xAF",         "\xE4\xBD",    "\xED\xA0\x80",
                                                     "\x80",     "\xF4\x90\x80\x80", "\xE0\x9F\xBF"};
            bytes += kIllFormed[r.Range(0, int(std::size(kIllFormed)) - 1)];
          }
          break;
        default:
          line += u'\uFFFF';
          break;
      }
    }
    return bytes + Base::Utf16ToUtf8(line);
  }

 private:
  static char16_t Pick(Rng& r, std::u16string_view units) {
    return units[static_cast<std::size_t>(r.Range(0, int(units.size()) - 1))];
  }
  static std::u16string Pick(Rng& r, std::initializer_list<std::u16string_view> texts) {
    return std::u16string(texts.begin()[r.Range(0, int(texts.size()) - 1)]);
  }
  static char16_t Latin(Rng& r) {
    const char16_t c = word_data::Latin(r);
    return r.Range(0, 3) == 0 ? char16_t(c - 32) : c;
  }
  static char16_t Skip(Rng& r) { return Pick(r, IllegalWordDetection::SkipList); }

  // A listed word, perhaps with capitals, decorated, or cut short.
  std::u16string Word(Rng& r) {
    std::u16string w = words_[static_cast<std::size_t>(r.Range(0, int(words_.size()) - 1))];
    if (r.Range(0, 2) == 0) {
      for (auto& u : w) {
        if (u >= u'a' && u <= u'z' && r.Range(0, 2) == 0) u = char16_t(u - 32);
      }
    }
    for (int d = r.Range(-2, 2); d > 0; --d) w.insert(static_cast<std::size_t>(r.Range(0, int(w.size()))), 1, Skip(r));
    if (r.Range(0, 4) == 0 && w.size() > 1) w.resize(static_cast<std::size_t>(r.Range(1, int(w.size()) - 1)));
    return w;
  }

  std::vector<std::u16string> words_;
};

struct WordList {
  const char* name;
  std::vector<std::string> extra;  // added by a second build
  int lines;
};

void PrintTo(const WordList& l, std::ostream* os) { *os << l.name; }

const WordList kLists[] = {
    {"BenchmarkWords", {}, 20000},
    // One-unit words, surrogate pairs, capitals other than ASCII: still the prefix test.
    {"WithOddWords",
     {"ǆ", "😀坏", "坏😀", "ÄB", "ⅻ", "İx", "éa", "abc", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
     5000},
    // Words that begin with a skip character: the plain walk.
    {"WithSkipStarts", {"ǆ", "😀坏", "ÄB", "ⅻ", "★ab", "Ⅻa", "σx", " a", "，坏"}, 5000},
};

// Each list with the wide scan (where the processor has it) and with the plain one.
class WordDetectionReferenceTest : public ConsoleHostTest,
                                   public ::testing::WithParamInterface<std::tuple<WordList, bool>> {
 protected:
  void SetUp() override {
    ConsoleHostTest::SetUp();
    Base::SetWideWordScan(std::get<1>(GetParam()));
  }
  void TearDown() override {
    Base::SetWideWordScan(true);
    ConsoleHostTest::TearDown();
  }
  static const WordList& List() { return std::get<0>(GetParam()); }

  // Builds the detector from the benchmark's words, then adds the list's own; returns all of them.
  static std::vector<std::string> Build(const WordList& list) {
    std::vector<std::string> words = word_data::Words();
    IllegalWordDetection::Init(words, false);
    if (!list.extra.empty()) IllegalWordDetection::Init(list.extra, false);
    words.insert(words.end(), list.extra.begin(), list.extra.end());
    return words;
  }
};

TEST_P(WordDetectionReferenceTest, EveryQueryGivesTheLandedResults) {
  const WordList& list = List();
  const std::vector<std::string> words = Build(list);
  const landed::Detector reference(words);
  LineMaker maker(words);
  Rng r(word_data::kSeed + 7);
  int findings = 0, first = 0;
  for (int i = 0; i < list.lines; ++i) {
    const std::string line = maker.Line(r);
    Found expected{{-1, -1}}, got{{-1, -1}};
    EXPECT_EQ(IllegalWordDetection::DetectIllegalWords(line, false, got),
              reference.DetectIllegalWords(line, false, expected));
    ASSERT_EQ(got, expected) << line;
    findings += int(expected.size());
    const bool stopped = reference.DetectIllegalWords(line, true, expected);
    first += stopped;
    ASSERT_EQ(IllegalWordDetection::DetectIllegalWords(line, true, got), stopped) << line;
    ASSERT_EQ(got, expected) << line;
    ASSERT_EQ(IllegalWordDetection::HasBlockWords(line), reference.HasBlockWords(line)) << line;
    // Masks of one, two and three UTF-8 bytes, and a lone surrogate.
    for (const char16_t mask : {u'*', u'é', u'＊', char16_t(0xD800)}) {
      ASSERT_EQ(IllegalWordDetection::Filter(line, mask), reference.Filter(line, mask)) << line;
    }
  }
  // The lines exercise the scan: many findings, and many lines without one.
  EXPECT_GT(findings, list.lines);
  EXPECT_LT(first, list.lines * 9 / 10);
}

// Texts long enough to be scanned in pieces: words across the cuts, and cuts among ill-formed bytes.
TEST_P(WordDetectionReferenceTest, LongTextsGiveTheLandedResults) {
  const WordList& list = List();
  const std::vector<std::string> words = Build(list);
  const landed::Detector reference(words);
  LineMaker maker(words);
  Rng r(word_data::kSeed + 8);
  for (int t = 0; t < 4; ++t) {
    std::string text;
    while (text.size() < 100000) text += maker.Line(r);
    Found expected{{-1, -1}}, got{{-1, -1}};
    reference.DetectIllegalWords(text, false, expected);
    IllegalWordDetection::DetectIllegalWords(text, false, got);
    ASSERT_EQ(got, expected);
    EXPECT_GT(expected.size(), 1000u);
    ASSERT_EQ(IllegalWordDetection::Filter(text, u'*'), reference.Filter(text, u'*'));
    ASSERT_EQ(IllegalWordDetection::HasBlockWords(text), reference.HasBlockWords(text));
  }
  // And the benchmark's own text.
  const std::string& text = word_data::MegabyteText();
  ASSERT_EQ(IllegalWordDetection::Filter(text, u'*'), reference.Filter(text, u'*'));
}

INSTANTIATE_TEST_SUITE_P(Lists, WordDetectionReferenceTest,
                         ::testing::Combine(::testing::ValuesIn(kLists), ::testing::Bool()), [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "Wide" : "Plain");
                         });

}  // namespace
