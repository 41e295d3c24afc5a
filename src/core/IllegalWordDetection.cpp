#include "core/IllegalWordDetection.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <utility>

#include "core/QelDebuger.h"
#include "core/Utf16.h"
#include "core/Utf8Wide.h"
#include "core/XBuffer.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/threads.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QEL_WIDE_WORD_SCAN 1
#else
#define QEL_WIDE_WORD_SCAN 0
#endif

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

// What the scan needs of a unit, in one load: its code in the word trie (0 when no word holds it),
// whether a word begins with it, and whether it is a skip character.
constexpr std::uint32_t kCodeBits = 0x1FFFF;
constexpr int kPrefixShift = 17;  // two bits: the prefix length of the unit's words, less one
constexpr std::uint32_t kStartBit = 1u << 30;
constexpr std::uint32_t kKeptBit = 1u << 31;  // not a skip character; the top bit, so that it counts at once

// A query first tests each start against a bit map of word prefixes, so that most starts cost no walk
// of the trie. The prefix of a word is its first p codes, p the least min(length, 4) of the words that
// begin with its first unit; a start's p is in its unit's entry. Codes go into the hash by their low 16
// bits: a code past them only makes a start pass that then fails in the trie. The hash is in 32-bit
// steps, so that eight starts are hashed at once where the processor can.
constexpr std::size_t kPrefixUnits = 4;
constexpr std::uint32_t kPrefixMul[kPrefixUnits] = {0x9E3779B1u, 0x85EBCA77u, 0xC2B2AE3Du, 0x27D4EB2Fu};
constexpr std::uint32_t kPrefixMix = 0x165667B1u;
// The hash of the prefix that begins at e[0].
std::uint32_t PrefixHash(const std::uint32_t* e) {
  const std::uint32_t p = (e[0] >> kPrefixShift) & 3;
  std::uint32_t h = (e[0] & 0xFFFF) * kPrefixMul[0];
  for (std::uint32_t i = 1; i < kPrefixUnits; ++i) h += ((e[i] & 0xFFFF) * kPrefixMul[i]) & (i <= p ? ~0u : 0u);
  h ^= h >> 16;
  return h * kPrefixMix;
}
// Zero entries after the kept ones: the hashes of the last starts read past them, eight at a time.
constexpr std::size_t kPad = 16;

// The bytes of a long text decoded at a time.
constexpr std::size_t kPieceBytes = 16384;

// The word trie as a double array: the child of node s for code c is cell base(s) + c when that cell's
// check is s. The root is cell 0 with base 0, so the node of a word's first unit is that unit's code.
// A leaf has base 0; its check never matches, since only a node's children name it.
struct Cell {
  std::uint32_t base;   // with kWordBit when a listed word ends at the node
  std::uint32_t check;  // the parent, or kFree
};
constexpr std::uint32_t kWordBit = 1u << 31;
constexpr std::uint32_t kOffsetBits = kWordBit - 1;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

const std::bitset<kUnits>& SkipUnits() {
  static const std::bitset<kUnits> skip = [] {
    std::bitset<kUnits> b;
    for (char16_t u : IllegalWordDetection::SkipList) b.set(u);
    return b;
  }();
  return skip;
}

// The listed words (ASCII capitals lowered), sorted and without repeats, in one block: every build
// makes the tables again from all of them.
class WordList {
 public:
  std::size_t size() const { return ends_.size(); }
  std::u16string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::u16string_view(units_).substr(begin, ends_[i] - begin);
  }
  void Reserve(std::size_t words, std::size_t units) {
    ends_.reserve(words);
    units_.reserve(units);
  }
  void Append(std::u16string_view word) {
    units_ += word;
    ends_.push_back(units_.size());
  }
  std::size_t Units() const { return units_.size(); }
  std::size_t Bytes() const { return units_.capacity() * sizeof(char16_t) + ends_.capacity() * sizeof(std::size_t); }

 private:
  std::u16string units_;
  std::vector<std::size_t> ends_;
};

// The tables of one build; never changed once published.
struct Tables {
  WordList words;
  // kUnits entries for units as they stand, then kUnits for units lowered (a text holding an ASCII
  // capital is lowered as a whole).
  std::vector<std::uint32_t> entries;
  std::vector<Cell> cells;
  std::vector<std::uint32_t> prefixes;  // the prefix map, 1 << (32 - prefixShift) bits
  unsigned prefixShift = 0;
  // Some word begins with a skip character, which the prefix test cannot see: queries take the plain
  // walk over every unit.
  bool skipStarts = false;
  std::size_t longest = 0;  // the units of the longest word

  const std::uint32_t* Entries(bool lowered) const { return entries.data() + (lowered ? kUnits : 0); }
  // `e` points at the start's entry, with the three after it.
  bool Listed(const std::uint32_t* e) const {
    const std::uint32_t bit = PrefixHash(e) >> prefixShift;
    return (prefixes[bit >> 5] >> (bit & 31) & 1) != 0;
  }
  std::size_t Bytes() const {
    return sizeof(Tables) + words.Bytes() + entries.capacity() * sizeof(std::uint32_t) +
           cells.capacity() * sizeof(Cell) + prefixes.capacity() * sizeof(std::uint32_t);
  }
};

// Which cells are taken, a bit each, and which 64-cell blocks are full, so that looking for a free cell
// past a crowded stretch costs a few word reads.
class CellSpace {
 public:
  bool Taken(std::size_t cell) const {
    const std::size_t w = cell >> 6;
    return w < taken_.size() && (taken_[w] >> (cell & 63) & 1);
  }
  void Take(std::size_t cell) {
    const std::size_t w = cell >> 6;
    if (w >= taken_.size()) {
      taken_.resize(std::max(w + 1, taken_.size() * 2), 0);
      full_.resize((taken_.size() + 63) / 64, 0);
    }
    taken_[w] |= std::uint64_t{1} << (cell & 63);
    if (taken_[w] == ~std::uint64_t{0}) full_[w >> 6] |= std::uint64_t{1} << (w & 63);
  }
  // The first free cell from `cell` on.
  std::size_t FreeFrom(std::size_t cell) const {
    std::size_t w = cell >> 6;
    if (w >= taken_.size()) return cell;
    if (const std::uint64_t free = ~taken_[w] & (~std::uint64_t{0} << (cell & 63)))
      return (w << 6) + static_cast<std::size_t>(std::countr_zero(free));
    // The next block that is not full.
    for (++w; w < taken_.size();) {
      const std::uint64_t open = ~full_[w >> 6] & (~std::uint64_t{0} << (w & 63));
      if (open == 0) {
        w = (w | 63) + 1;
        continue;
      }
      w = (w & ~std::size_t{63}) + static_cast<std::size_t>(std::countr_zero(open));
      if (w >= taken_.size()) break;
      return (w << 6) + static_cast<std::size_t>(std::countr_zero(~taken_[w]));
    }
    return taken_.size() << 6;
  }

 private:
  std::vector<std::uint64_t> taken_;
  std::vector<std::uint64_t> full_;
};

// Makes the unit entries and the double array from the sorted words.
class TableBuilder {
 public:
  explicit TableBuilder(Tables& t) : t_(t) {}

  void Build() {
    const WordList& words = t_.words;
    // Codes in unit order, so that the sorted words list every node's children in code order.
    t_.entries.assign(2 * kUnits, 0);
    std::uint32_t* raw = t_.entries.data();
    for (std::size_t i = 0; i < words.size(); ++i) {
      for (char16_t u : words[i]) raw[u] = 1;
    }
    std::uint32_t codes = 0;
    for (std::size_t u = 0; u < kUnits; ++u) {
      if (raw[u]) raw[u] = ++codes;
    }
    codes_ = codes;
    Place();
    MakePrefixes();
    for (std::size_t i = 0; i < words.size(); ++i) t_.longest = std::max(t_.longest, words[i].size());
    const auto& skip = SkipUnits();
    for (std::size_t u = 0; u < kUnits; ++u) {
      if (!skip[u]) raw[u] |= kKeptBit;
      t_.skipStarts = t_.skipStarts || (skip[u] && (raw[u] & kStartBit));
    }
    std::uint32_t* lowered = raw + kUnits;
    for (std::size_t u = 0; u < kUnits; ++u) lowered[u] = raw[Base::LowerUnit(static_cast<char16_t>(u))];
  }

 private:
  struct Pending {
    std::uint32_t node;
    std::size_t lo, hi, depth;  // the words below the node, and its depth
  };
  struct Child {
    std::uint32_t code;
    std::size_t lo, hi;
  };

  std::uint32_t Code(char16_t u) const { return t_.entries[u] & kCodeBits; }

  void MakePrefixes() {
    const WordList& words = t_.words;
    std::uint32_t* raw = t_.entries.data();
    // The prefix lengths of the first units, their entries marked as starts.
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::uint32_t& e = raw[words[i][0]];
      const auto p = static_cast<std::uint32_t>(std::min(words[i].size(), kPrefixUnits)) - 1;
      if (!(e & kStartBit) || p < ((e >> kPrefixShift) & 3))
        e = (e & ~(3u << kPrefixShift)) | kStartBit | p << kPrefixShift;
    }
    // About 128 bits per word, so that few starts pass by chance.
    unsigned bits = 15;
    while (bits < 25 && (std::size_t{1} << bits) < words.size() * 128) ++bits;
    t_.prefixShift = 32 - bits;
    t_.prefixes.assign(std::size_t{1} << (bits - 5), 0);
    std::uint32_t prefix[kPrefixUnits];
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::u16string_view w = words[i];
      for (std::size_t k = 0; k < kPrefixUnits; ++k) prefix[k] = k < w.size() ? raw[w[k]] : 0;
      const std::uint32_t bit = PrefixHash(prefix) >> t_.prefixShift;
      t_.prefixes[bit >> 5] |= 1u << (bit & 31);
    }
  }

  void Place() {
    const WordList& words = t_.words;
    auto& cells = t_.cells;
    cells.assign(codes_ + 1, Cell{0, kFree});
    space_.Take(0);  // the root
    std::size_t maxOffset = 0;
    std::vector<Pending> stack{{0, 0, words.size(), 0}};
    std::vector<Child> children;
    while (!stack.empty()) {
      const Pending at = stack.back();
      stack.pop_back();
      std::size_t i = at.lo;
      const bool word = at.depth > 0 && words[i].size() == at.depth;  // sorted first, and alone
      if (word) ++i;
      children.clear();
      while (i < at.hi) {
        const char16_t u = words[i][at.depth];
        std::size_t j = i + 1;
        while (j < at.hi && words[j][at.depth] == u) ++j;
        children.push_back({Code(u), i, j});
        i = j;
      }
      std::size_t offset = 0;
      if (!children.empty()) {
        offset = at.node == 0 ? 0 : FindOffset(children);
        maxOffset = std::max(maxOffset, offset);
        if (cells.size() <= offset + children.back().code)
          cells.resize(offset + children.back().code + 1, Cell{0, kFree});
        for (auto c = children.rbegin(); c != children.rend(); ++c) {
          const std::size_t cell = offset + c->code;
          space_.Take(cell);
          cells[cell].check = at.node;
          stack.push_back({static_cast<std::uint32_t>(cell), c->lo, c->hi, at.depth + 1});
        }
      }
      cells[at.node].base = static_cast<std::uint32_t>(offset) | (word ? kWordBit : 0);
    }
    // Any code from any node's base stays inside the array.
    if (cells.size() < maxOffset + codes_ + 1) cells.resize(maxOffset + codes_ + 1, Cell{0, kFree});
    cells.shrink_to_fit();
  }

  // The lowest base that puts every child on a free cell.
  std::size_t FindOffset(const std::vector<Child>& children) const {
    const std::size_t first = children.front().code;
    for (std::size_t cell = space_.FreeFrom(first);; cell = space_.FreeFrom(cell + 1)) {
      const std::size_t offset = cell - first;
      const bool fits = std::none_of(children.begin() + 1, children.end(),
                                     [&](const Child& c) { return space_.Taken(offset + c.code); });
      if (fits) return offset;
    }
  }

  Tables& t_;
  std::uint32_t codes_ = 0;
  CellSpace space_;
};

// The tables with the new words added; `added` counts the words that were not listed yet. `words` is
// sorted and without repeats.
std::unique_ptr<Tables> WithWords(const Tables* old, const std::vector<std::u16string>& words, int& added) {
  auto t = std::make_unique<Tables>();
  const std::size_t oldCount = old ? old->words.size() : 0;
  std::size_t units = old ? old->words.Units() : 0;
  for (const auto& w : words) units += w.size();
  t->words.Reserve(oldCount + words.size(), units);
  std::size_t i = 0, j = 0;
  while (i < oldCount || j < words.size()) {
    if (j == words.size() || (i < oldCount && old->words[i] < words[j])) {
      t->words.Append(old->words[i++]);
      continue;
    }
    if (i < oldCount && old->words[i] == words[j]) {
      ++i;
    } else {
      ++added;
    }
    t->words.Append(words[j++]);
  }
  return t;
}

struct State {
  std::shared_mutex lock;                // queries share the published tables
  std::unique_ptr<const Tables> tables;  // null until a build adds a word
  std::mutex buildLock;                  // one build at a time, so that none loses another's words
  // Moves on at each reset, so that a build queued on the pool before it adds nothing after it.
  std::atomic<std::uint64_t> generation{0};
};

State& S() {
  static State s;
  return s;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] {
    auto& s = S();
    std::unique_ptr<const Tables> old;
    std::unique_lock g(s.lock);
    ++s.generation;
    old = std::move(s.tables);
  });
  return 0;
}();

std::u16string PrepareWord(std::string_view word) {
  auto u = Base::Utf8ToUtf16(word);
  Base::LowerAscii(u);
  return u;
}

// Makes and publishes the tables with the words added. False when a reset came after the build was
// asked for. Queries go on with the old tables while the new ones are made.
bool Commit(std::vector<std::u16string>& words, std::uint64_t generation, int& added) {
  auto& s = S();
  std::lock_guard building(s.buildLock);
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  int newWords = 0;
  std::unique_ptr<Tables> next;
  {
    std::shared_lock g(s.lock);
    if (s.generation.load() != generation) return false;
    next = WithWords(s.tables.get(), words, newWords);
  }
  TableBuilder(*next).Build();
  std::unique_ptr<const Tables> old(std::move(next));
  {
    std::unique_lock g(s.lock);
    if (s.generation.load() != generation) return false;
    std::swap(s.tables, old);
  }
  added += newWords;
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

// ---- queries ----

// Grows without clearing: a query writes every element it reads.
template <class T>
class Buffer {
 public:
  T* Get(std::size_t n) {
    if (n > size_) {
      data_ = std::make_unique_for_overwrite<T[]>(n);
      size_ = n;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

// A query's scratch space, one per thread, reused across queries.
struct Span {
  std::size_t start, length;
};
struct Scratch {
  Buffer<std::uint32_t> kept;  // the entries of the units that are not skip characters
  Buffer<std::uint32_t> at;    // and their indexes in the text
  Buffer<char16_t> decoded;    // a piece's units from the wide decoder
  std::u16string units;
  std::vector<Span> spans;
};
Scratch& LocalScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// A character at b[i] other than the two forms Keep takes itself: its units, their count returned (0
// when it is ill-formed), `i` moved past it. Out of line, so that the loop keeps its registers.
[[gnu::noinline]] int OtherCharacter(const unsigned char* b, std::size_t n, std::size_t& i, std::uint32_t units[2]) {
  auto continuation = [&](std::size_t j) { return (b[j] & 0xC0) == 0x80; };
  const std::uint32_t c = b[i];
  const std::size_t left = n - i;
  if (c >= 0xC2 && c <= 0xDF && left >= 2 && continuation(i + 1)) {
    units[0] = (c & 0x1F) << 6 | (b[i + 1] & 0x3Fu);
    i += 2;
    return 1;
  }
  if (c >= 0xE0 && c <= 0xEF && left >= 3 && continuation(i + 1) && continuation(i + 2)) {
    const std::uint32_t cp = (c & 0x0F) << 12 | (b[i + 1] & 0x3Fu) << 6 | (b[i + 2] & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    units[0] = cp;
    i += 3;
    return 1;
  }
  if (c >= 0xF0 && c <= 0xF4 && left >= 4 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
    const std::uint32_t cp = (c & 0x07) << 18 | (b[i + 1] & 0x3Fu) << 12 | (b[i + 2] & 0x3Fu) << 6 | (b[i + 3] & 0x3Fu);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    units[0] = 0xD800 + ((cp - 0x10000) >> 10);
    units[1] = 0xDC00 + ((cp - 0x10000) & 0x3FF);
    i += 4;
    return 2;
  }
  return 0;
}

// Decodes the text as Base::Utf8ToUtf16 does, keeping the entry of every unit that is not a skip
// character (and with kPositions its index in the text, counted on from `unit`), followed by kPad
// zero entries. Returns the count kept; `wellFormed` is cleared when the text is not
// well-formed UTF-8, so that it would not come back unchanged from its units.
template <bool kPositions>
[[gnu::noinline]] std::size_t Keep(std::string_view text, const std::uint32_t* entries, std::uint32_t* kept,
                                   std::uint32_t* at, std::uint32_t& unitCount, bool& wellFormed) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0, k = 0;
  std::uint32_t unit = unitCount;  // a local, which the stores into `kept` cannot alias
  auto keep = [&](std::uint32_t u) {
    const std::uint32_t e = entries[u];
    kept[k] = e;
    if constexpr (kPositions) at[k] = unit;
    k += e >> 31;
    ++unit;
  };
  while (i < n) {
    const std::uint32_t c = b[i];
    if (c < 0x80) {
      keep(c);
      ++i;
      continue;
    }
    if (n - i >= 3 && (c & 0xF0) == 0xE0) {
      const std::uint32_t c1 = b[i + 1], c2 = b[i + 2];
      const std::uint32_t cp = (c & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F);
      if (((c1 | c2 << 8) & 0xC0C0) == 0x8080 && cp >= 0x800 && (cp & 0xF800) != 0xD800) {
        keep(cp);
        i += 3;
        continue;
      }
    }
    std::uint32_t units[2];
    const int count = OtherCharacter(b, n, i, units);
    for (int m = 0; m < count; ++m) keep(units[m]);
    if (count == 0) {
      // Ill-formed: the rest as the codec's decoder reads it, which starts afresh at every character.
      wellFormed = false;
      for (const char16_t u : Base::Utf8ToUtf16(text.substr(i))) keep(u);
      break;
    }
  }
  std::fill_n(kept + k, kPad, 0u);
  unitCount = unit;
  return k;
}

// Keep for units the wide decoder made.
template <bool kPositions>
std::size_t KeepUnits(const char16_t* units, std::size_t n, const std::uint32_t* entries, std::uint32_t* kept,
                      std::uint32_t* at, std::uint32_t& unitCount) {
  std::size_t k = 0;
  const std::uint32_t unit = unitCount;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t e = entries[units[i]];
    kept[k] = e;
    if constexpr (kPositions) at[k] = unit + static_cast<std::uint32_t>(i);
    k += e >> 31;
  }
  std::fill_n(kept + k, kPad, 0u);
  unitCount = unit + static_cast<std::uint32_t>(n);
  return k;
}

// The scan behind every query: from each unit that begins a word, the candidate grows one unit at a
// time along the trie, skip characters passed over, until it is a listed word (the shortest from that
// start wins, and the scan goes on after it) or no listed word begins with it. A one-unit word is
// reported before a longer one from the same start replaces it. `found(start, length)` returns true to
// stop. This form walks from every start; the one below runs on the kept entries.
template <class Found>
void Scan(const Tables& t, bool lowered, std::u16string_view text, Found&& found) {
  const std::uint32_t* entries = t.Entries(lowered);
  const Cell* cells = t.cells.data();
  const char16_t* s = text.data();
  const std::size_t n = text.size();
  for (std::size_t p = 0; p < n; ++p) {
    const std::uint32_t first = entries[s[p]];
    if ((first & kStartBit) == 0) continue;
    std::uint32_t node = first & kCodeBits;
    std::uint32_t base = cells[node].base;
    if ((base & kWordBit) && found(p, 1)) return;
    for (std::size_t i = p + 1; i < n; ++i) {
      const std::uint32_t e = entries[s[i]];
      if ((e & kKeptBit) == 0) continue;
      const std::uint32_t child = (base & kOffsetBits) + (e & kCodeBits);
      if (cells[child].check != node) break;
      node = child;
      base = cells[child].base;
      if (base & kWordBit) {
        if (found(p, i - p + 1)) return;
        p = i;
        break;
      }
    }
  }
}

// The walk from the start at kept[j], whose unit begins a word: `found(first, last)` for the words from
// it (a one-unit word, then the shortest longer one). Returns npos when told to stop, the last entry of
// the longer word found, or 0 when there is none.
template <class Found>
[[gnu::always_inline]] inline std::size_t WalkFrom(const Cell* cells, const std::uint32_t* kept, std::size_t j,
                                                   std::size_t k, Found& found) {
  std::uint32_t node = kept[j] & kCodeBits;
  std::uint32_t base = cells[node].base;
  if ((base & kWordBit) && found(j, j)) return std::string_view::npos;
  for (std::size_t m = j + 1; m < k; ++m) {
    const std::uint32_t child = (base & kOffsetBits) + (kept[m] & kCodeBits);
    if (cells[child].check != node) return 0;
    node = child;
    base = cells[child].base;
    if (base & kWordBit) return found(j, m) ? std::string_view::npos : m;
  }
  return 0;
}

// The same scan over the kept entries (no skip character among them, and none begins a word), a start
// walked only when its prefix is listed: the starts from `from` to `to`, the walks reading up to `k`.
// `found(first, last)` takes indexes into `kept` and returns true to stop. Returns the next start, or
// npos when stopped.
template <class Found>
[[gnu::noinline]] std::size_t ScanKept(const Tables& t, const std::uint32_t* kept, std::size_t from, std::size_t to,
                                       std::size_t k, Found&& found) {
  const Cell* cells = t.cells.data();
  std::size_t j = from;
  for (; j < to; ++j) {
    if (!t.Listed(kept + j)) continue;
    // A unit that begins no word passes only by chance; its code names no child of the root.
    if (cells[kept[j] & kCodeBits].check != 0) continue;
    const std::size_t m = WalkFrom(cells, kept, j, k, found);
    if (m == std::string_view::npos) return m;
    if (m != 0) j = m;
  }
  return j;
}

#if QEL_WIDE_WORD_SCAN
#define QEL_WIDE __attribute__((target("avx2")))
QEL_WIDE inline __m256i LoadEntries(const std::uint32_t* e) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(e));
}
// The hash term of the entries at e, for the starts whose prefix is longer than `least`.
QEL_WIDE inline __m256i PrefixTerm(const std::uint32_t* e, std::uint32_t mul, __m256i p, int least) {
  const __m256i h = _mm256_mullo_epi32(_mm256_and_si256(LoadEntries(e), _mm256_set1_epi32(0xFFFF)),
                                       _mm256_set1_epi32(static_cast<int>(mul)));
  return _mm256_and_si256(h, _mm256_cmpgt_epi32(p, _mm256_set1_epi32(least)));
}

// ScanKept with eight starts hashed and looked up at once; the walks are the same.
template <class Found>
[[gnu::noinline]] __attribute__((target("avx2"))) std::size_t ScanKeptWide(const Tables& t, const std::uint32_t* kept,
                                                                           std::size_t from, std::size_t to,
                                                                           std::size_t k, Found&& found) {
  const Cell* cells = t.cells.data();
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(t.prefixShift));
  const std::uint32_t* map = t.prefixes.data();
  std::size_t next = from;  // no start before it: a word found ends after it
  for (std::size_t j = from; j < to; j += 8) {
    const std::uint32_t* e = kept + j;
    const __m256i p = _mm256_and_si256(_mm256_srli_epi32(LoadEntries(e), kPrefixShift), _mm256_set1_epi32(3));
    __m256i h = PrefixTerm(e, kPrefixMul[0], p, -1);
    h = _mm256_add_epi32(h, _mm256_add_epi32(PrefixTerm(e + 1, kPrefixMul[1], p, 0),
                                             _mm256_add_epi32(PrefixTerm(e + 2, kPrefixMul[2], p, 1),
                                                              PrefixTerm(e + 3, kPrefixMul[3], p, 2))));
    h = _mm256_mullo_epi32(_mm256_xor_si256(h, _mm256_srli_epi32(h, 16)),
                           _mm256_set1_epi32(static_cast<int>(kPrefixMix)));
    const __m256i bit = _mm256_srl_epi32(h, shift);
    alignas(32) std::uint32_t bits[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bits), bit);
    // Listed, and a word begins with the unit.
    unsigned hits =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(LoadEntries(e), 1))));
    unsigned listed = 0;
    for (unsigned i = 0; i < 8; ++i) listed |= (map[bits[i] >> 5] >> (bits[i] & 31) & 1u) << i;
    hits &= listed;
    if (to - j < 8) hits &= (1u << (to - j)) - 1;
    for (; hits != 0; hits &= hits - 1) {
      const std::size_t start = j + static_cast<std::size_t>(__builtin_ctz(hits));
      if (start < next) continue;
      const std::size_t m = WalkFrom(cells, kept, start, k, found);
      if (m == std::string_view::npos) return m;
      if (m != 0) next = m + 1;
    }
  }
  return std::max(to, next);
}
#else
template <class Found>
std::size_t ScanKeptWide(const Tables& t, const std::uint32_t* kept, std::size_t from, std::size_t to, std::size_t k,
                         Found&& found) {
  return ScanKept(t, kept, from, to, k, found);
}
#endif

std::atomic<bool> wideScanOff{false};
bool WideScan() { return Base::WideUtf8Available() && !wideScanOff.load(std::memory_order_relaxed); }

// What a query's text became: units in the scratch space, or kept entries from well-formed or
// ill-formed UTF-8.
enum class Decoded { kNothing, kUnits, kWellFormed, kIllFormed };

// Runs the scan over the text under the shared lock. `found(start, length)` counts units of the text
// (with kPositions; otherwise both are 0) and returns true to stop.
template <bool kPositions, class Found>
Decoded Find(const std::string& text, Found&& found) {
  if (text.empty()) return Decoded::kNothing;
  const bool wide = WideScan();
  auto& scratch = LocalScratch();
  auto& s = S();
  std::shared_lock g(s.lock);
  if (!s.tables) return Decoded::kNothing;
  const Tables& t = *s.tables;
  // Indexes are kept in 32 bits.
  if (t.skipStarts || text.size() > 0xFFFFFFF0u) {
    Base::Utf8ToUtf16(text, scratch.units);
    Scan(t, Base::HasAsciiCapital(text, wide), scratch.units, found);
    return Decoded::kUnits;
  }
  // A long text goes in pieces, so that its entries stay in the caches, each piece cut before a byte
  // that begins a character (where decoding starts afresh). The entries a walk from a start of the
  // piece may still read move on with the next piece.
  const std::size_t carry = t.longest + kPrefixUnits;
  const std::size_t piece = std::max(kPieceBytes, 4 * carry);
  const std::size_t capacity = std::min(text.size(), piece + 3) + carry + kPad;
  std::uint32_t* kept = scratch.kept.Get(capacity);
  std::uint32_t* at = kPositions ? scratch.at.Get(capacity) : nullptr;
  char16_t* decoded = wide ? scratch.decoded.Get(std::min(text.size(), piece + 3) + 16) : nullptr;
  // A text of one piece is looked through for capitals as it is checked; a longer one first.
  const bool single = text.size() <= piece;
  bool lowered = false;
  const std::size_t firstUnits =
      wide && single ? Base::DecodeWellFormedUtf8(text, 0, text.size(), decoded, &lowered) : std::string_view::npos;
  if (!(wide && single)) lowered = Base::HasAsciiCapital(text, wide);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  bool wellFormed = true;
  std::uint32_t unit = 0;
  std::size_t held = 0, next = 0;  // entries carried over, and the next start among them
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = std::min(text.size(), begin + piece);
    // A fourth continuation byte in a row belongs to no character.
    for (int c = 0; c < 3 && end < text.size() && (bytes[end] & 0xC0) == 0x80; ++c) ++end;
    const std::uint32_t* entries = t.Entries(lowered);
    std::uint32_t* atHeld = kPositions ? at + held : nullptr;
    const std::size_t units = !wide   ? std::string_view::npos
                              : single ? firstUnits
                                       : Base::DecodeWellFormedUtf8(text, begin, end, decoded);
    const std::size_t k =
        held + (units != std::string_view::npos
                    ? KeepUnits<kPositions>(decoded, units, entries, kept + held, atHeld, unit)
                    : Keep<kPositions>(text.substr(begin, end - begin), entries, kept + held, atHeld, unit,
                                       wellFormed));
    const bool whole = end == text.size();
    const std::size_t to = whole ? k : (k > carry ? k - carry : 0);
    auto keptFound = [&](std::size_t first, std::size_t last) {
      if constexpr (kPositions) {
        return found(std::size_t{at[first]}, std::size_t{at[last] - at[first] + 1});
      } else {
        return found(std::size_t{0}, std::size_t{0});
      }
    };
    next = wide ? ScanKeptWide(t, kept, next, to, k, keptFound) : ScanKept(t, kept, next, to, k, keptFound);
    if (next == std::string_view::npos || whole) break;
    // From the first entry a later start or walk can read.
    const std::size_t from = std::min(next, to);
    held = k - from;
    std::memmove(kept, kept + from, held * sizeof(std::uint32_t));
    if constexpr (kPositions) std::memmove(at, at + from, held * sizeof(std::uint32_t));
    next -= from;
    begin = end;
  }
  return wellFormed ? Decoded::kWellFormed : Decoded::kIllFormed;
}

// The count of bytes whose top bit is set in `w`, which has no other bit set.
std::size_t HighBits(std::uint64_t w) { return static_cast<std::size_t>(((w >> 7) * 0x0101010101010101ULL) >> 56); }

// The byte offset of unit `target` in well-formed UTF-8, counting on from byte `i` at unit `unit`;
// npos when the unit is the second half of a pair.
std::size_t UnitOffset(std::string_view text, std::size_t i, std::size_t unit, std::size_t target) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  // Whole blocks of eight bytes while they stay short of the target: a unit per byte that is not a
  // continuation byte, and one more per four-byte lead.
  while (target - unit >= 16 && n - i >= 8) {
    std::uint64_t w;
    std::memcpy(&w, b + i, 8);
    const std::size_t continuations = HighBits(w & ~(w << 1) & kHigh);
    const std::size_t fourByteLeads = HighBits(w & (w << 1) & (w << 2) & (w << 3) & kHigh);
    const std::size_t units = 8 - continuations + fourByteLeads;
    if (unit + units > target) break;
    unit += units;
    i += 8;
  }
  while (i < n && (unit < target || (b[i] & 0xC0) == 0x80)) {
    if ((b[i] & 0xC0) != 0x80) unit += b[i] >= 0xF0 ? 2 : 1;
    ++i;
  }
  return unit == target ? i : std::string_view::npos;
}

// The text with the spans masked, written from its own bytes; false when a span splits a pair.
bool MaskBytes(std::string_view text, const std::vector<Span>& spans, char16_t mask, std::string& out) {
  const std::string maskText = Base::Utf16ToUtf8(std::u16string_view(&mask, 1));
  std::size_t extra = 0;
  for (const Span& span : spans) extra += span.length * maskText.size();
  out.clear();
  out.reserve(text.size() + extra);
  std::size_t byte = 0, unit = 0;
  for (const Span& span : spans) {
    const std::size_t from = UnitOffset(text, byte, unit, span.start);
    if (from == std::string_view::npos) return false;
    const std::size_t to = UnitOffset(text, from, span.start, span.start + span.length);
    if (to == std::string_view::npos) return false;
    out.append(text.substr(byte, from - byte));
    for (std::size_t m = 0; m < span.length; ++m) out += maskText;
    byte = to;
    unit = span.start + span.length;
  }
  out.append(text.substr(byte));
  return true;
}

bool IsSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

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
  findResult = {};
  bool stopped = false;
  Find<true>(text, [&](std::size_t start, std::size_t length) {
    // A longer word from the start of a one-unit word replaces it.
    findResult.insert_or_assign(findResult.end(), static_cast<int>(start), static_cast<int>(length));
    stopped = returnWhenFindFirst;
    return stopped;
  });
  return stopped;
}

bool IllegalWordDetection::HasBlockWords(const std::string& text) {
  bool any = false;
  Find<false>(text, [&](std::size_t, std::size_t) { return any = true; });
  return any;
}

std::string IllegalWordDetection::Filter(const std::string& text, char16_t mask) {
  auto& scratch = LocalScratch();
  auto& spans = scratch.spans;
  spans.clear();
  const Decoded decoded = Find<true>(text, [&](std::size_t start, std::size_t length) {
    if (!spans.empty() && spans.back().start == start) {
      spans.back().length = length;
    } else {
      spans.push_back({start, length});
    }
    return false;
  });
  if (spans.empty()) return text;
  std::string out;
  // Masks written straight into the bytes, unless the units would not give the same text back.
  if (decoded == Decoded::kWellFormed && !IsSurrogate(mask) && MaskBytes(text, spans, mask, out)) return out;
  std::u16string& units = scratch.units;
  if (decoded != Decoded::kUnits) Base::Utf8ToUtf16(text, units);
  for (const Span& span : spans)
    std::fill_n(units.begin() + static_cast<std::ptrdiff_t>(span.start), span.length, mask);
  Base::Utf16ToUtf8(units, out);
  return out;
}

namespace Base {

void SetWideWordScan(bool on) { wideScanOff.store(!on, std::memory_order_relaxed); }

std::size_t IllegalWordTableBytes() {
  auto& s = S();
  std::shared_lock g(s.lock);
  return s.tables ? s.tables->Bytes() : 0;
}

}  // namespace Base
