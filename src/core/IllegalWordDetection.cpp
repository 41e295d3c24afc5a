#include "core/IllegalWordDetection.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <chrono>
#include <climits>
#include <exception>
#include <functional>
#include <memory>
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

// What the scan needs of a unit, in one load: its code in the word trie (0 when no word holds it),
// whether a word begins with it, and whether it is a skip character.
constexpr std::uint32_t kCodeBits = 0x1FFFF;
constexpr std::uint32_t kSkipBit = 1u << 30;
constexpr std::uint32_t kStartBit = 1u << 31;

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

  const std::uint32_t* Entries(bool lowered) const { return entries.data() + (lowered ? kUnits : 0); }
  std::size_t Bytes() const {
    return sizeof(Tables) + words.Bytes() + entries.capacity() * sizeof(std::uint32_t) +
           cells.capacity() * sizeof(Cell);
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
    for (std::size_t i = 0; i < words.size(); ++i) raw[words[i][0]] |= kStartBit;
    const auto& skip = SkipUnits();
    for (std::size_t u = 0; u < kUnits; ++u) {
      if (skip[u]) raw[u] |= kSkipBit;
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
        if (cells.size() <= offset + children.back().code) cells.resize(offset + children.back().code + 1, Cell{0, kFree});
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
  std::shared_mutex lock;           // queries share the published tables
  std::unique_ptr<const Tables> tables;  // null until a build adds a word
  std::mutex buildLock;             // one build at a time, so that none loses another's words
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

// A query's scratch space, one per thread, reused across queries.
struct Span {
  std::size_t start, length;
};
struct Scratch {
  std::u16string units;
  std::vector<Span> spans;
};
Scratch& LocalScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// A byte of A to Z stands for the same unit in the decoded text, and no other byte decodes to one.
bool HasAsciiCapital(std::string_view text) {
  unsigned any = 0;
  for (const char c : text) any |= static_cast<unsigned>(static_cast<unsigned char>(c) - 'A' < 26);
  return any != 0;
}

// The scan behind every query: from each unit that begins a word, the candidate grows one unit at a
// time along the trie, skip characters passed over, until it is a listed word (the shortest from that
// start wins, and the scan goes on after it) or no listed word begins with it. A one-unit word is
// reported before a longer one from the same start replaces it. `found(start, length)` returns true to
// stop.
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
      if (e & kSkipBit) continue;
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

// Decodes the text into the scratch space and runs `query(tables, lowered, units)` under the shared
// lock; `none` when nothing is listed or the text is empty.
template <class R, class Body>
R Query(const std::string& text, R none, Body&& query) {
  if (text.empty()) return none;
  auto& units = LocalScratch().units;
  Base::Utf8ToUtf16(text, units);
  const bool lowered = HasAsciiCapital(text);
  auto& s = S();
  std::shared_lock g(s.lock);
  if (!s.tables) return none;
  return query(*s.tables, lowered, std::u16string_view(units));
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
  findResult = {};
  return Query(text, false, [&](const Tables& t, bool lowered, std::u16string_view units) {
    bool stopped = false;
    Scan(t, lowered, units, [&](std::size_t start, std::size_t length) {
      // A longer word from the start of a one-unit word replaces it.
      findResult.insert_or_assign(findResult.end(), static_cast<int>(start), static_cast<int>(length));
      stopped = returnWhenFindFirst;
      return stopped;
    });
    return stopped;
  });
}

bool IllegalWordDetection::HasBlockWords(const std::string& text) {
  return Query(text, false, [](const Tables& t, bool lowered, std::u16string_view units) {
    bool any = false;
    Scan(t, lowered, units, [&](std::size_t, std::size_t) { return any = true; });
    return any;
  });
}

std::string IllegalWordDetection::Filter(const std::string& text, char16_t mask) {
  auto& scratch = LocalScratch();
  auto& spans = scratch.spans;
  spans.clear();
  const bool any = Query(text, false, [&](const Tables& t, bool lowered, std::u16string_view units) {
    Scan(t, lowered, units, [&](std::size_t start, std::size_t length) {
      if (!spans.empty() && spans.back().start == start) {
        spans.back().length = length;
      } else {
        spans.push_back({start, length});
      }
      return false;
    });
    return !spans.empty();
  });
  if (!any) return text;
  std::u16string& units = scratch.units;
  for (const Span& span : spans) std::fill_n(units.begin() + static_cast<std::ptrdiff_t>(span.start), span.length, mask);
  return Base::Utf16ToUtf8(units);
}

namespace Base {

std::size_t IllegalWordTableBytes() {
  auto& s = S();
  std::shared_lock g(s.lock);
  return s.tables ? s.tables->Bytes() : 0;
}

}  // namespace Base
