#include "core/IllegalWordDetection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <climits>
#include <exception>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <utility>

#include "core/QelDebuger.h"
#include "core/Utf16.h"
#include "core/XBuffer.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/threads.h"

const std::u16string_view IllegalWordDetection::SkipList =
    u" \t\r\n~!@#$%^&*()_+-=【】、{}|;':\""
    u"，。、《》？αβγδεζηθικλμνξοπρστυφχψωΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ。，、；：？！…—·"
    u"ˉ¨‘’“”々～‖∶＂＇｀｜〃〔〕〈〉《》「」『』．〖〗【】（）［］｛｝ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩⅪⅫ⒈⒉⒊⒋⒌⒍⒎⒏⒐⒑⒒⒓⒔⒕⒖⒗"
    u"⒘⒙⒚⒛㈠㈡㈢㈣㈤㈥㈦㈧㈨㈩①②③④⑤⑥⑦⑧⑨⑩⑴⑵⑶⑷⑸⑹⑺⑻⑼⑽⑾⑿⒀⒁⒂⒃⒄⒅⒆⒇≈≡≠＝≤≥＜＞≮≯∷±＋－×÷／∫∮∝"
    u"∞∧∨∑∏∪∩∈∵∴⊥∥∠⌒⊙≌∽√§№☆★○●◎◇◆□℃‰€■△▲※→←↑↓〓¤°＃＆＠＼︿＿￣―♂♀┌┍┎┐┑┒┓─┄┈├┝"
    u"┞┟┠┡┢┣│┆┊┬┭┮┯┰┱┲┳┼┽┾┿╀╁╂╃└┕┖┗┘┙┚┛━┅┉┤┥┦┧┨┩┪┫┃┇┋┴┵┶┷┸┹┺┻╋╊╉╈╇╆╅╄";

namespace {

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

struct State {
  std::shared_mutex lock;
  Tables tables;
  // Moves on at each reset, so that a build queued on the pool before it adds nothing after it.
  std::atomic<std::uint64_t> generation{0};

  State() {
    for (char16_t u : IllegalWordDetection::SkipList) tables.SkipBitArray.set(u);
  }
};

State& S() {
  static State s;
  return s;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] {
    auto& s = S();
    std::unique_lock g(s.lock);
    ++s.generation;
    auto& t = s.tables;
    t.fastCheck.fill(0);
    t.fastLength.fill(0);
    t.startCache.fill(0);
    t.startLongest.fill(0);
    t.endCache.reset();
    t.wordsSet.Clear();
  });
  return 0;
}();

// A query's scratch space, one per thread, reused across queries.
struct Scratch {
  std::u16string text;
  std::u16string lowered;
};
thread_local Scratch t_scratch;

std::u16string PrepareWord(std::string_view word) {
  auto u = Base::Utf8ToUtf16(word);
  Base::LowerAscii(u);
  return u;
}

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

// Adds the words under the exclusive lock. False when a reset came after the build was asked for.
bool Commit(std::vector<std::u16string>& words, std::uint64_t generation, int& added) {
  auto& s = S();
  std::unique_lock g(s.lock);
  if (s.generation.load() != generation) return false;
  for (auto& w : words) {
    if (AddWord(s.tables, w)) ++added;
  }
  return true;
}

void LogBuilt(std::chrono::steady_clock::time_point start, int added) {
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  Base::QelDebuger::Log("敏感词初始化耗时:" + Base::ToLogText(ms) + "ms, 有效数量:" + std::to_string(added));
}

void BuildFromArray(const std::vector<std::string>& badwords, std::uint64_t generation) {
  if (badwords.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::u16string> words;
  words.reserve(badwords.size());
  for (const auto& w : badwords) {
    if (!w.empty()) words.push_back(PrepareWord(w));
  }
  if (words.empty()) return;
  int added = 0;
  if (Commit(words, generation, added)) LogBuilt(start, added);
}

using Bytes = std::span<const std::uint8_t>;

// Reads a string field's count and checks it before anything moves past it.
int StringCount(Bytes data, int& offset) {
  const int at = offset;
  const int n = Base::XBuffer::ReadShort(data, offset);
  if (n < 0) {
    throw IllegalWordTableException("word table corrupt: negative string count " + std::to_string(n) + " at offset " +
                                    std::to_string(at));
  }
  if (static_cast<std::size_t>(n) > data.size() - static_cast<std::size_t>(offset)) {
    offset = at;
    throw Base::XBufferOutOfIndexException();
  }
  return n;
}

void SkipString(Bytes data, int& offset) { offset += StringCount(data, offset); }

std::string ReadWord(Bytes data, int& offset) {
  int peek = offset;
  StringCount(data, peek);
  return Base::XBuffer::ReadString(data, offset);
}

}  // namespace

namespace Base {

std::uint64_t ReadIllegalWordTable(std::span<const std::uint8_t> data, std::int32_t badIdx,
                                   std::vector<std::u16string>& words) {
  if (data.size() > static_cast<std::size_t>(INT_MAX)) {
    throw IllegalWordTableException("word table too large: " + std::to_string(data.size()) + " bytes");
  }
  const int size = static_cast<int>(data.size());
  int offset = 0;
  const std::int32_t columns = Base::XBuffer::ReadInt(data, offset);
  // Each column takes at least its type byte and an empty name, so a larger count cannot be right and
  // must not size anything.
  if (columns < 0 || columns > (size - offset) / 3) {
    throw IllegalWordTableException("word table corrupt: column count " + std::to_string(columns) + " for " +
                                    std::to_string(size) + " bytes");
  }
  std::vector<std::uint8_t> types(static_cast<std::size_t>(columns));
  for (auto& t : types) t = Base::XBuffer::ReadByte(data, offset);
  for (std::int32_t c = 0; c < columns; ++c) SkipString(data, offset);  // names are not used

  // Rows visit only the columns that take bytes: a table of many empty columns costs no more per row
  // than one of its byte columns alone.
  struct Field {
    std::uint8_t type;
    bool word;
  };
  std::vector<Field> fields;
  for (std::int32_t c = 0; c < columns; ++c) {
    const std::uint8_t t = types[static_cast<std::size_t>(c)];
    if (t <= 3) fields.push_back({t, t == 2 && c == badIdx});
  }
  if (fields.empty() && offset < size) {
    throw IllegalWordTableException("word table corrupt: " + std::to_string(size - offset) +
                                    " bytes of rows, but no column takes bytes");
  }

  std::uint64_t steps = 0;
  while (offset < size) {
    std::string word;
    for (const Field& f : fields) {
      ++steps;
      switch (f.type) {
        case 0:
        case 3:
          Base::XBuffer::ReadInt(data, offset);
          break;
        case 1:
          Base::XBuffer::ReadLong(data, offset);
          break;
        default:
          if (f.word) {
            word = ReadWord(data, offset);
          } else {
            SkipString(data, offset);
          }
          break;
      }
    }
    if (!word.empty()) words.push_back(PrepareWord(word));
  }
  return steps;
}

}  // namespace Base

namespace {

void BuildFromTable(const std::vector<std::uint8_t>& badData, std::int32_t badIdx, std::uint64_t generation) {
  if (badData.size() < 4) return;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::u16string> words;
  std::exception_ptr fault;
  try {
    Base::ReadIllegalWordTable(badData, badIdx, words);
  } catch (...) {
    fault = std::current_exception();
  }
  int added = 0;
  const bool committed = !words.empty() && Commit(words, generation, added);
  if (fault) std::rethrow_exception(fault);
  if (committed) LogBuilt(start, added);
}

void ReportFailure() {
  try {
    auto* log = platform::Installed().log;
    Base::QelDebuger::Err(platform::ExceptionText(std::current_exception()) + "\n  at IllegalWordDetection.Init\n" +
                          (log ? log->StackText() : std::string()));
  } catch (...) {
  }
}

void Run(std::function<void(std::uint64_t)> build, bool backThread) {
  auto task = [build = std::move(build), generation = S().generation.load()] {
    try {
      build(generation);
    } catch (...) {
      ReportFailure();
    }
  };
  if (!backThread) {
    task();
    return;
  }
  try {
    platform::threads().RunTask(std::move(task));
  } catch (...) {
    ReportFailure();
  }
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

bool Detect(std::u16string_view text, bool returnWhenFindFirst, std::map<int, int>& findResult) {
  findResult = {};
  if (text.empty()) return false;
  auto& scratch = t_scratch;
  std::u16string_view scanned = text;
  if (HasAsciiCapital(text)) {
    scratch.lowered.assign(text);
    Base::LowerPerUnit(scratch.lowered);
    scanned = scratch.lowered;
  }
  auto& s = S();
  std::shared_lock g(s.lock);
  return Scan(s.tables, scanned, returnWhenFindFirst, findResult);
}

}  // namespace

void IllegalWordDetection::Init(std::vector<std::string> badwords, bool backThread) {
  Run([words = std::move(badwords)](std::uint64_t generation) { BuildFromArray(words, generation); }, backThread);
}

void IllegalWordDetection::Init(std::vector<std::uint8_t> badData, std::int32_t badIdx, bool backThread) {
  Run([data = std::move(badData), badIdx](std::uint64_t generation) { BuildFromTable(data, badIdx, generation); },
      backThread);
}

bool IllegalWordDetection::DetectIllegalWords(const std::string& text, bool returnWhenFindFirst,
                                              std::map<int, int>& findResult) {
  auto& units = t_scratch.text;
  Base::Utf8ToUtf16(text, units);
  return Detect(units, returnWhenFindFirst, findResult);
}

bool IllegalWordDetection::HasBlockWords(const std::string& text) {
  std::map<int, int> found;
  return DetectIllegalWords(text, true, found);
}

std::string IllegalWordDetection::Filter(const std::string& text, char16_t mask) {
  std::u16string units = Base::Utf8ToUtf16(text);
  std::map<int, int> found;
  Detect(units, false, found);
  if (found.empty()) return text;
  for (const auto& [start, length] : found) {
    std::fill_n(units.begin() + start, length, mask);
  }
  return Base::Utf16ToUtf8(units);
}
