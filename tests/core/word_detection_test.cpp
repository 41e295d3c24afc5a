/*
 * Checks word detection by its findings, its masked text, its log lines and the step count of its
 * table reader. The detector's tests run in one order: Init lists the words, then queries run over
 * texts. Builds add to each other, so words left over from another test would change the expected
 * results. A finding maps a start to a length, both in UTF-16 units, with skip characters inside
 * the span counted. Random words are also run through a small second scan that serves as the
 * yardstick, and binary tables are put together byte by byte so that a fault can sit at a chosen
 * place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/IllegalWordDetection.h"
#include "core/QelDebuger.h"
#include "core/Utf16.h"
#include "support/console_fixture.h"
#include "support/host_fixture.h"

using Base::QelDebuger;
using Found = std::map<int, int>;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Shared by BuildLines, which picks the log lines to count, and NewWordsLogged, which parses what
// follows it.
const std::string kBuiltPrefix = "敏感词初始化耗时:";

class WordDetectionTest : public ConsoleHostTest {
 protected:
  static std::vector<std::string> BuildLines() { return Lines(kBuiltPrefix); }
  static std::vector<std::string> ErrorLines() { return Lines("Exception: "); }
  // The map starts with an entry no scan can produce, so a result equal to the expected one also
  // shows that the old content was dropped, even when nothing is found. The return value is false
  // even with findings: true is kept for a scan that stopped at its first one.
  static Found FullScan(const std::string& text) {
    Found found{{-1, -1}};  // replaced, never merged
    EXPECT_FALSE(IllegalWordDetection::DetectIllegalWords(text, false, found));
    return found;
  }
};

// ---- detection against small word lists ----

struct Case {
  const char* name;
  std::vector<std::string> words;
  std::string text;
  std::string filtered;  // with the mask '#'
  // In "xa by" with "ab" listed, the start is 1 and the length 3: the blank counts although it is
  // no part of the word.
  Found found;           // of the whole scan
};

// The three UTF-8 bytes of U+FFFF, the highest UTF-16 unit and so the last index of a table with
// an entry per unit.
const std::string kFFFF = "\xEF\xBF\xBF";
const std::string kLongText = std::string(10000, 'z') + "ab";

// Where lengths look odd, count the skipped units: "abc-def ghi jkl" is 12 letters and 3 skip
// characters, hence 15. "a b" as a listed word is never found because the scan passes over the
// blank in the text, while the stored word still needs it. With "ab" and "bc" listed, "abc" gives
// one finding, since the scan goes on after the "b" it has already used.
const Case kCases[] = {
    {"WordInText", {"ab"}, "xaby", "x##y", {{1, 2}}},
    {"BlankInsideIsMaskedWithTheSpan", {"ab"}, "xa by", "x###y", {{1, 3}}},
    {"ShortestWordAtAStartWins", {"ab", "abc"}, "abc", "##c", {{0, 2}}},
    {"OneCharacterWord", {"x"}, "axb", "a#b", {{1, 1}}},
    {"ListedCapitalsAreStoredLowered", {"AB"}, "AB Ab ab", "## ## ##", {{0, 2}, {3, 2}, {6, 2}}},
    {"WordAfterAnotherCharacter", {"ab"}, "zab", "z##", {{1, 2}}},
    {"WordHoldingASkipCharacterIsNeverFound", {"a b"}, "a b ab", "a b ab", {}},
    {"PeriodIsNotSkipped", {"ab"}, "a.b", "a.b", {}},
    {"ScanResumesAfterAFoundWord", {"ab", "bc"}, "abc", "##c", {{0, 2}}},
    {"LongerWordReplacesAOneCharacterEntry", {"x", "xy"}, "xy", "##", {{0, 2}}},
    {"FirstCharacterIsTakenAsItStands", {"#ab"}, "#ab", "###", {{0, 3}}},
    {"ChineseWithDecoration", {"傻瓜"}, "你是傻★瓜吗", "你是###吗", {{2, 3}}},
    {"PositionsCountUtf16Units", {"傻瓜"}, "😀傻瓜", "😀##", {{2, 2}}},
    {"AsciiCapitalLowersTheWholeText", {"ä"}, "XÄ", "X#", {{1, 1}}},
    {"NoAsciiCapitalNoLowering", {"ä"}, "Ä", "Ä", {}},
    {"FFFFInText", {"ab"}, kFFFF + "ab" + kFFFF, kFFFF + "##" + kFFFF, {{1, 2}}},
    {"FFFFInWord", {kFFFF + "z"}, "a" + kFFFF + "z", "a##", {{1, 2}}},
    {"TenCharacterWord", {"abcdefghij"}, "xabcdefghijy", "x##########y", {{1, 10}}},
    {"WordOverTenCharacters", {"abcdefghijkl"}, "xabcdefghijkly", "x############y", {{1, 12}}},
    {"DecoratedWordOverTenCharacters", {"abcdefghijkl"}, "abc-def ghi jkl", "###############", {{0, 15}}},
    {"TextLongerThanAnyScratch", {"ab"}, kLongText, std::string(10000, 'z') + "##", {{10000, 2}}},
    {"EmptyText", {"ab"}, "", "", {}},
};

// GoogleTest calls this to show a parameter; the name alone keeps the 10,002-character text out of
// the messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WordDetectionCaseTest : public WordDetectionTest, public ::testing::WithParamInterface<Case> {};

// Runs the three queries over one text, so they must agree: HasBlockWords is true exactly when the
// full scan has a finding.
TEST_P(WordDetectionCaseTest, FindsAndMasks) {
  const Case& c = GetParam();
  IllegalWordDetection::Init(c.words, false);
  EXPECT_EQ(FullScan(c.text), c.found);
  EXPECT_EQ(IllegalWordDetection::Filter(c.text, u'#'), c.filtered);
  EXPECT_EQ(IllegalWordDetection::HasBlockWords(c.text), !c.found.empty());
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, WordDetectionCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Stopping early can change a finding and not just drop later ones: "xy" gives {0, 1} here for the
// word "x", while a full scan goes on to replace it with {0, 2}.
TEST_F(WordDetectionTest, StoppingAtTheFirstFindingKeepsOnlyIt) {
  IllegalWordDetection::Init({"ab", "x", "xy"}, false);
  Found found;
  EXPECT_TRUE(IllegalWordDetection::DetectIllegalWords("ab ab", true, found));
  EXPECT_EQ(found, (Found{{0, 2}}));
  EXPECT_EQ(FullScan("ab ab"), (Found{{0, 2}, {3, 2}}));
  // The one-character word is reported before a longer word at the same start is tried.
  EXPECT_TRUE(IllegalWordDetection::DetectIllegalWords("xy", true, found));
  EXPECT_EQ(found, (Found{{0, 1}}));
  // An empty text must still clear the map, which holds the finding of the previous query at this
  // point.
  EXPECT_FALSE(IllegalWordDetection::DetectIllegalWords("", true, found));
  EXPECT_TRUE(found.empty());
}

TEST_F(WordDetectionTest, QueriesBeforeAnyBuildFindNothing) {
  EXPECT_EQ(FullScan("ab"), Found{});
  EXPECT_FALSE(IllegalWordDetection::HasBlockWords("ab"));
  EXPECT_EQ(IllegalWordDetection::Filter("ab", u'#'), "ab");
}

TEST_F(WordDetectionTest, EverySkipCharacterIsPassedOverAndNoOther) {
  EXPECT_EQ(IllegalWordDetection::SkipList.size(), 348u);
  IllegalWordDetection::Init({"ab"}, false);
  for (char16_t skip : IllegalWordDetection::SkipList) {
    // The skip character stands between the two letters, so the match spans three units and the
    // mask is "###", however many UTF-8 bytes the skip character takes.
    const std::string text = Base::Utf16ToUtf8(std::u16string{u'a', skip, u'b'});
    EXPECT_EQ(IllegalWordDetection::Filter(text, u'#'), "###") << "U+" << std::hex << int(skip);
  }
  for (char other : std::string(".,/?[]<>\\`")) {
    const std::string text{'a', other, 'b'};
    EXPECT_EQ(IllegalWordDetection::Filter(text, u'#'), text) << other;
  }
}

// The mask is written once per UTF-16 unit of the span: the two characters and the blank between
// them give three masks, each of three UTF-8 bytes.
TEST_F(WordDetectionTest, MaskIsAnyUtf16Unit) {
  IllegalWordDetection::Init({"坏蛋"}, false);
  EXPECT_EQ(IllegalWordDetection::Filter("你这个坏 蛋", u'＊'), "你这个＊＊＊");
}

// The count of "敏感词初始化耗时:{0}ms, 有效数量:{1}", {0} a number of milliseconds; -1 when the line has
// another form.
int NewWordsLogged(const std::string& line) {
  const std::string mid = "ms, 有效数量:";
  // Searching backwards from position 0 can match only there, so this is a test for the prefix.
  if (line.rfind(kBuiltPrefix, 0) != 0) return -1;
  const char* p = line.data() + kBuiltPrefix.size();
  const char* end = line.data() + line.size();
  double ms = -1;
  auto r = std::from_chars(p, end, ms);
  if (r.ec != std::errc() || ms < 0 || std::string_view(r.ptr, std::size_t(end - r.ptr)).rfind(mid, 0) != 0) return -1;
  int count = -1;
  auto c = std::from_chars(r.ptr + mid.size(), end, count);
  // The count must reach the end of the line; text after it makes the whole line count as
  // malformed.
  return c.ec == std::errc() && c.ptr == end ? count : -1;
}

// The first build has two new words: "ab" counts once despite its repeat and "AB", which is
// lowered to it, and the empty string does not count. In the second, "cd" is already listed, so
// only "ef" is new.
TEST_F(WordDetectionTest, BuildsAddUpAndLogTheCountOfNewWords) {
  IllegalWordDetection::Init({"ab", "ab", "AB", "", "cd"}, false);
  IllegalWordDetection::Init({"cd", "ef"}, false);
  EXPECT_EQ(IllegalWordDetection::Filter("ab cd ef gh", u'#'), "## ## ## gh");
  const auto lines = BuildLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(NewWordsLogged(lines[0]), 2) << lines[0];
  EXPECT_EQ(NewWordsLogged(lines[1]), 1) << lines[1];
}

TEST_F(WordDetectionTest, BuildsWithoutUsableWordsChangeAndLogNothing) {
  IllegalWordDetection::Init(std::vector<std::string>{}, false);
  IllegalWordDetection::Init({"", ""}, false);
  EXPECT_TRUE(BuildLines().empty());
  EXPECT_FALSE(IllegalWordDetection::HasBlockWords("a b"));
}

// ---- the scan as first written, with its caps, as a reference ----
//
// Words of up to ten characters must give exactly its results; longer words, which it finds only in
// rare cases, are always found.

class CappedScan {
 public:
  // Words must not be empty, as the first and last units are read. For "abc", fastCheck_ gets bit
  // 0 for a, bit 1 for b and bit 2 for c; fastLength_ of a gets bit 2, its startCache_ becomes 3,
  // and c is marked in endCache_. Positions from 7 on share bit 7, and lengths from 8 on count as
  // 8.
  explicit CappedScan(const std::vector<std::u16string>& words) {
    for (char16_t s : IllegalWordDetection::SkipList) skip_.set(s);
    for (const auto& w : words) {
      for (std::size_t j = 0; j < w.size(); ++j) fastCheck_[w[j]] |= 1 << std::min<std::size_t>(j, 7);
      const auto m = std::min<std::size_t>(w.size(), 8);
      fastLength_[w[0]] |= 1 << (m - 1);
      startCache_[w[0]] = std::max<int>(startCache_[w[0]], int(m));
      endCache_.set(w.back());
      set_.insert(w);
    }
  }
  // Moves a start p along the text and grows a candidate from it, using the tables to give up
  // early and the set to decide. The result holds at most one entry per start.
  Found Run(const std::u16string& s) const {
    Found r;
    std::size_t p = (fastCheck_[s[0]] & 1) ? 0 : 1;
    for (; p < s.size(); ++p) {
      while (!(fastCheck_[s[p]] & 1) && p < s.size() - 1) ++p;
      const char16_t c = s[p];
      // Only provisional: a longer word found from the same start overwrites this entry below.
      if (startCache_[c] != 0 && (fastLength_[c] & 1)) r[int(p)] = 1;
      std::u16string buf(1, c);
      for (std::size_t i = 1, skips = 0; p + i < s.size(); ++i) {
        const char16_t ch = s[p + i];
        if (skip_[ch]) {
          ++skips;
          continue;
        }
        // The position of ch in the candidate without skip characters: in "a-b" the b has i = 2
        // and one skip, so k = 1.
        const std::size_t k = i - skips;
        // The shift keeps bit k and those above it, so the candidate ends only when ch stands at
        // position k or later in no word. It is a filter, not a match.
        if ((fastCheck_[ch] >> std::min<std::size_t>(k, 7)) == 0) break;
        buf += ch;
        // The set is asked only if some word from c has a length of at least k, as capped, and ch
        // ends some word. If the set then lacks the candidate, it grows on without the length
        // check below.
        if ((fastLength_[c] >> std::min<std::size_t>(k - 1, 7)) != 0 && endCache_[ch]) {
          if (set_.count(buf)) {
            r[int(p)] = int(i + 1);
            // With the loop's own increment the next start is the unit after the found span, so
            // findings never overlap.
            p += i;
            break;
          }
        } else if (k > std::size_t(startCache_[c])) {
          // startCache_ is at most 8, so a candidate is cut at k = 9, its tenth character, unless
          // that character ends some word. This is why words of up to ten characters are found
          // reliably and longer ones only by luck.
          break;
        }
      }
    }
    return r;
  }

 private:
  std::array<int, 65536> fastCheck_{}, fastLength_{}, startCache_{};
  std::bitset<65536> endCache_, skip_;
  std::set<std::u16string> set_;
};

// Both length bounds are inclusive. The alphabet must not be empty, or the upper bound of pick
// would wrap round.
std::u16string RandomWord(std::mt19937& rng, std::size_t minLen, std::size_t maxLen, std::u16string_view alphabet) {
  std::uniform_int_distribution<std::size_t> len(minLen, maxLen), pick(0, alphabet.size() - 1);
  std::u16string w(len(rng), u'a');
  for (auto& ch : w) ch = alphabet[pick(rng)];
  return w;
}

TEST_F(WordDetectionTest, WordsOfUpToTenCharactersGiveTheCappedScansResults) {
  // The seed fixes the engine's numbers, but the distributions may turn them into other words with
  // another standard library, so the checks must hold for any draw.
  std::mt19937 rng(108);
  const std::u16string_view letters = u"abcd";
  std::vector<std::u16string> words;
  for (int i = 0; i < 60; ++i) words.push_back(RandomWord(rng, 1, 10, letters));
  std::vector<std::string> utf8;
  for (const auto& w : words) utf8.push_back(Base::Utf16ToUtf8(w));
  IllegalWordDetection::Init(utf8, false);
  const CappedScan reference(words);
  int findings = 0;
  for (int t = 0; t < 2000; ++t) {
    // The blank and the hyphen are skip characters, so many candidates are interrupted and the two
    // scans must also agree on span lengths.
    const std::u16string text = RandomWord(rng, 1, 40, u"abcd -");
    const Found expected = reference.Run(text);
    findings += int(expected.size());
    ASSERT_EQ(FullScan(Base::Utf16ToUtf8(text)), expected) << Base::Utf16ToUtf8(text);
  }
  EXPECT_GT(findings, 1000);  // the texts exercise the scan
}

TEST_F(WordDetectionTest, EveryWordOverTenCharactersIsFound) {
  std::mt19937 rng(1108);
  // The last characters end no other character of any word, so the caps would miss every word.
  std::vector<std::u16string> words;
  // Lengths run from 11 to 30. Each word ends in a Chinese character and has only Latin letters
  // before it, so its tenth character ends no word.
  for (int i = 0; i < 200; ++i)
    words.push_back(RandomWord(rng, 10, 29, u"abcdefghijklmnopqrstuvwxyz") + RandomWord(rng, 1, 1, u"敏感词"));
  std::vector<std::string> utf8;
  for (const auto& w : words) utf8.push_back(Base::Utf16ToUtf8(w));
  IllegalWordDetection::Init(utf8, false);
  const CappedScan reference(words);
  int missedByTheCaps = 0;
  for (const auto& w : words) {
    // A text of the word alone: nothing shorter can be found first.
    const Found expected{{0, int(w.size())}};
    EXPECT_EQ(FullScan(Base::Utf16ToUtf8(w)), expected) << Base::Utf16ToUtf8(w);
    if (reference.Run(w) != expected) ++missedByTheCaps;
  }
  // Shows that the words really are beyond the caps: the reference stops at the tenth character of
  // each one, so the detector's findings above cannot come from a capped scan.
  EXPECT_EQ(missedByTheCaps, int(words.size()));
}

// ---- the binary word table ----

// A table written byte by byte, big-endian.
struct Table {
  Bytes b;
  // Keeps the low eight bits only, so the wider writers can pass shifted values unmasked and
  // negative numbers come out in two's complement: Short(-3) writes FF FD. Each writer returns the
  // table for chaining.
  Table& Byte(int v) {
    b.push_back(std::uint8_t(v));
    return *this;
  }
  Table& Short(int v) { return Byte(v >> 8).Byte(v); }
  Table& Int(std::int64_t v) { return Byte(int(v >> 24)).Byte(int(v >> 16)).Byte(int(v >> 8)).Byte(int(v)); }
  Table& Long(std::int64_t v) { return Int(v >> 32).Int(v); }
  // The count is in UTF-8 bytes, not characters. The reader takes it as a signed 16-bit number, so
  // a text must stay below 32,768 bytes.
  Table& Str(const std::string& s) {
    Short(int(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

// Columns: id (int), word (string), stamp (long), note (string), flag (type 3, four bytes), an unknown
// type 9 that takes no bytes.
Table Header() {
  Table t;
  // The column count comes first, then one type byte per column, then one name per column; the
  // rows follow without any count of their own.
  t.Int(6).Byte(0).Byte(2).Byte(1).Byte(2).Byte(3).Byte(9);
  t.Str("id").Str("word").Str("stamp").Str("note").Str("flag").Str("");
  return t;
}
// Fields carry no tags, so they must be written in Header's column order. The sixth column takes
// no bytes, so the row ends after the flag.
Table& Row(Table& t, int id, const std::string& word, const std::string& note = "n") {
  return t.Int(id).Str(word).Long(-1).Str(note).Int(7);
}

// Column 1 is the word column; "ef" stands in the note column and must stay unmasked. Of four rows
// three add a word, as the second one is empty.
TEST_F(WordDetectionTest, BinaryTableAddsTheWordColumn) {
  Table t = Header();
  Row(t, 1, "ab", "ef");
  Row(t, 2, "");  // an empty word adds nothing
  Row(t, 3, "CD");
  Row(t, 4, "傻瓜", "");
  IllegalWordDetection::Init(t.b, 1, false);
  EXPECT_EQ(IllegalWordDetection::Filter("ab cd ef 傻瓜", u'#'), "## ## ef ##");
  ASSERT_EQ(BuildLines().size(), 1u);
  EXPECT_EQ(NewWordsLogged(BuildLines()[0]), 3);
  EXPECT_TRUE(ErrorLines().empty());
}

struct TableCase {
  const char* name;
  Bytes data;
  // The column index passed to Init as the word column. It suits the table in most cases; where it
  // does not, the build ends without a word and without an error.
  int badIdx;
  std::string kept;   // a word read before the fault ("" for none)
  std::string error;  // part of the logged error ("" for none)
};

std::vector<TableCase> TableCases() {
  std::vector<TableCase> cases;
  // Three bytes cannot hold the four-byte column count; such data is passed over without an error.
  cases.push_back({"ShorterThanFourBytes", {0, 0, 1}, 0, "", ""});
  cases.push_back({"NegativeColumnCount", Table().Int(-1).Byte(2).Str("w").Str("ab").b, 0, "", "column count -1"});
  cases.push_back({"ColumnCountPastTheData", Table().Int(0x7FFFFFFF).Byte(2).Str("w").Str("ab").b, 0, "",
                   "column count 2147483647"});
  // Rows that no column reads could never end: refused as corrupt.
  cases.push_back({"NoColumns", Table().Int(0).Str("ab").b, 0, "", "no column takes bytes"});
  cases.push_back({"NoColumnOfAKnownType", Table().Int(1).Byte(9).Str("w").Str("ab").b, 0, "", "no column takes bytes"});
  cases.push_back(
      {"WordColumnIsNotAString", Table().Int(2).Byte(0).Byte(2).Str("id").Str("w").Int(1).Str("ab").b, 0, "", ""});
  cases.push_back({"WordColumnOutOfRange", Table().Int(1).Byte(2).Str("w").Str("ab").b, 5, "", ""});
  {
    Table t = Header();
    Row(t, 1, "ab");
    // By the time the fault is met "cd" has been read in full, yet it must not be listed: a row
    // counts only when all its columns were read.
    t.Int(2).Str("cd").Long(0).Short(-3);  // a negative count in a passed-over column
    cases.push_back({"NegativeStringCount", t.b, 1, "ab", "negative string count -3"});
  }
  {
    Table t = Header();
    Row(t, 1, "ab");
    t.Int(2).Short(-2).Byte('c').Byte('d');  // a negative count in the word column
    cases.push_back({"NegativeWordCount", t.b, 1, "ab", "negative string count -2"});
  }
  {
    Table t = Header();
    Row(t, 1, "ab");
    t.Int(2).Str("cd").Long(0).Short(1000).Byte('x');  // a count past the end of the data
    cases.push_back({"StringCountPastTheData", t.b, 1, "ab", "XBufferOutOfIndexException"});
  }
  {
    Table t = Header();
    Row(t, 1, "ab");
    t.Int(2).Str("cd").Byte(0);  // cut short inside the long
    cases.push_back({"CutShort", t.b, 1, "ab", "XBufferOutOfIndexException"});
  }
  cases.push_back({"NameCutShort", Table().Int(1).Byte(2).Short(40).Byte('w').b, 0, "", "XBufferOutOfIndexException"});
  return cases;
}

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class WordTableCaseTest : public WordDetectionTest, public ::testing::WithParamInterface<TableCase> {};

// Rows before the fault stay listed, the faulty row does not. Init itself must return normally:
// the fault shows up as one logged error that names Init, or as nothing for the cases without an
// error text.
TEST_P(WordTableCaseTest, StopsWithoutLosingWhatWasRead) {
  const TableCase& c = GetParam();
  IllegalWordDetection::Init(c.data, c.badIdx, false);
  if (c.kept.empty()) {
    EXPECT_FALSE(IllegalWordDetection::HasBlockWords("ab cd"));
  } else {
    EXPECT_TRUE(IllegalWordDetection::HasBlockWords(c.kept));
    EXPECT_FALSE(IllegalWordDetection::HasBlockWords("cd"));  // the faulty row adds nothing
  }
  // A build cut short by a fault does not report itself as done.
  EXPECT_TRUE(BuildLines().empty());
  const auto errors = ErrorLines();
  if (c.error.empty()) {
    EXPECT_TRUE(errors.empty());
  } else {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("IllegalWordDetection.Init"), std::string::npos) << errors[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Corrupt, WordTableCaseTest, ::testing::ValuesIn(TableCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// A row costs its byte columns only: the many columns that take no bytes are worked out once.
TEST_F(WordDetectionTest, BinaryTableReadIsLinearInItsBytes) {
  // Of 20,002 columns only the id and the word take bytes, so 1,000 rows should cost 2,000 steps.
  // Visiting every column in every row would cost about 20 million.
  constexpr int kEmpty = 20000, kRows = 1000;
  Table t;
  t.Int(kEmpty + 2).Byte(0);
  // The types run from 4 to 253, so they fit in a byte and never reach 0 to 3, which do take
  // bytes.
  for (int c = 0; c < kEmpty; ++c) t.Byte(4 + c % 250);  // every type above 3 takes no bytes
  t.Byte(2);
  for (int c = 0; c < kEmpty + 2; ++c) t.Str("");
  for (int r = 0; r < kRows; ++r) t.Int(r).Str("w" + std::to_string(r));
  std::vector<std::u16string> words;
  const auto steps = Base::ReadIllegalWordTable(t.b, kEmpty + 1, words);
  EXPECT_EQ(steps, 2u * kRows);
  EXPECT_LE(steps, t.b.size());
  ASSERT_EQ(words.size(), std::size_t{kRows});
  EXPECT_EQ(words.back(), u"w999");

  IllegalWordDetection::Init(t.b, kEmpty + 1, false);
  EXPECT_TRUE(IllegalWordDetection::HasBlockWords("x w517 y"));
  EXPECT_TRUE(ErrorLines().empty());
}

// ---- the UTF-16 helpers ----

TEST(Utf16Test, ConvertsBothWaysAndCountsUnits) {
  struct Row {
    std::string utf8;
    std::u16string utf16;
  };
  // The rows cover one to four UTF-8 bytes per character. "😀x" is five bytes but three units, as
  // the emoji is a surrogate pair.
  const Row rows[] = {
      {"", u""}, {"abc", u"abc"}, {"é傻", u"é傻"}, {"😀x", u"😀x"}, {"\xEF\xBF\xBF", u"\uFFFF"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Base::Utf8ToUtf16(r.utf8), r.utf16) << r.utf8;
    EXPECT_EQ(Base::Utf16ToUtf8(r.utf16), r.utf8) << r.utf8;
    EXPECT_EQ(Base::Utf16Length(r.utf8), r.utf16.size()) << r.utf8;
  }
}

TEST(Utf16Test, IllFormedInputBecomesReplacementCharacters) {
  struct Row {
    std::string utf8;
    std::u16string utf16;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\x80b" in one
  // piece would be read as a single, too large number.
  const Row rows[] = {
      {"a\x80"
       "b",
       u"a\uFFFDb"},                  // a lone continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},  // an overlong form: two subparts
      {"\xE4\xBD", u"\uFFFD"},        // cut short: one maximal subpart
      {"\xE4\xBD"
       "a",
       u"\uFFFDa"},                                       // the next character survives
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Base::Utf8ToUtf16(r.utf8), r.utf16);
    // The length must count each replacement character, or it would differ from the size of the
    // converted text.
    EXPECT_EQ(Base::Utf16Length(r.utf8), r.utf16.size());
  }
  // Lone surrogates cannot be written in UTF-8.
  EXPECT_EQ(Base::Utf16ToUtf8(std::u16string{u'a', char16_t(0xD83D), u'b', char16_t(0xDE00)}), "a\uFFFDb\uFFFD");
}

// Findings made in a lowered copy are used as positions in the original text, so no unit may be
// added or removed. "İ" therefore becomes a plain "i" without a combining dot, and the emoji's two
// surrogates pass unchanged.
TEST(Utf16Test, LoweringKeepsTheLength) {
  std::u16string text = u"ABC ÄÖ ΣΑ Ⅻ İ Ǆ 😀 Z";
  const std::size_t before = text.size();
  Base::LowerPerUnit(text);
  EXPECT_EQ(text.size(), before);
  EXPECT_EQ(text, u"abc äö σα ⅻ i ǆ 😀 z");

  // LowerAscii touches A to Z only, so "Ä" stays, whereas LowerPerUnit lowers it above.
  std::u16string ascii = u"ABÄ";
  Base::LowerAscii(ascii);
  EXPECT_EQ(ascii, u"abÄ");
}

}  // namespace
