#include "core/Json.h"

#include "core/HexDigit.h"
#include "core/NumberText.h"
#include "core/Utf16.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <charconv>
#include <system_error>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "platform/settings.h"

namespace Base {

namespace {


bool EqualsIgnoreCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

template <class T>
std::string ShortestText(T v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

const char* KindName(JsonKind kind) {
  switch (kind) {
    case JsonKind::None: return "absent node";
    case JsonKind::Scalar: return "scalar";
    case JsonKind::Array: return "array";
    case JsonKind::Object: return "object";
  }
  return "node";
}

// RapidJSON counts string lengths in 32 bits; no cap may let a text reach that.
constexpr std::size_t kHardMaxBytes = std::size_t{1} << 31;

std::size_t SettingMaxBytes() {
  std::int64_t v = JsonNode::kDefaultMaxBytes;
  if (platform::IsInstalled() && platform::Installed().settings)
    v = platform::settings().GetInt(JsonNode::kMaxBytesSetting, JsonNode::kDefaultMaxBytes);
  if (v <= 0) v = JsonNode::kDefaultMaxBytes;
  return static_cast<std::size_t>(v);
}

// Why RapidJSON's iterative reader turns a text down. The tree's reader below takes exactly the texts
// that reader takes, and RapidJSON's runs only on a text the tree's reader turned down, to name the
// failure in the words and at the offset that logs and callers have always had.
class FailureHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, FailureHandler> {
 public:
  bool StartObject() { return Open(); }
  bool StartArray() { return Open(); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }
  bool tooDeep() const { return tooDeep_; }

 private:
  bool Open() {
    if (depth_ >= JsonNode::kMaxDepth) {
      tooDeep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  bool tooDeep_ = false;
};

constexpr unsigned kReaderFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

// RapidJSON turns down numbers too large for a double even when it keeps them as text; only numbers with
// hundreds of integer digits or an exponent over 308 come near, and those are put to it alone.
bool ReaderTakesNumber(const char* begin, const char* end) {
  rapidjson::BaseReaderHandler<> ignore;
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(begin, static_cast<std::size_t>(end - begin));
  return !reader.Parse<kReaderFlags>(stream, ignore).IsError();
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Bytes that end a run of plain string text: the quote, the backslash and the control characters.
// The lowest flagged byte is exact, which is all the scan needs.
inline std::uint64_t StringStops(std::uint64_t v) {
  const std::uint64_t quote = v ^ (kOnes * '"');
  const std::uint64_t slash = v ^ (kOnes * '\\');
  return ((quote - kOnes) & ~quote & kHighs) | ((slash - kOnes) & ~slash & kHighs) | ((v - kOnes * 0x20) & ~v & kHighs);
}

inline bool IsStringStop(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// A stack of plain records whose push is one compare and one store: the standard vector's push is not
// inlined into the reading loop, and the reader pushes once per key and value.
template <class T>
class PlainStack {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  using value_type = T;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return items_.size(); }
  T* data() noexcept { return items_.data(); }
  T& back() noexcept { return items_[size_ - 1]; }
  [[gnu::always_inline]] T& push_back(const T& v) {
    if (size_ == items_.size()) Grow();
    items_[size_] = v;
    return items_[size_++];
  }
  void pop_back() noexcept { --size_; }
  void resize(std::size_t n) noexcept { size_ = n; }  // never above size()
  void clear() noexcept { size_ = 0; }
  void swap(PlainStack& o) noexcept {
    items_.swap(o.items_);
    std::swap(size_, o.size_);
  }

 private:
  [[gnu::noinline]] void Grow() { items_.resize(std::max<std::size_t>(64, items_.size() * 2)); }

  std::vector<T> items_;  // all of it usable; size_ of it in use
  std::size_t size_ = 0;
};

}  // namespace

// The reader's stacks, kept per thread so that a long text grows them once; a stack grown past
// kKeptBytes by an unusual text is let go after it.
struct JsonReadScratch {
  // A value read but not yet in its container: a scalar's text, as a stretch of the given text or of
  // `decoded` (strings with escapes), or a container made already, in `built`.
  struct Pending {
    enum From : std::uint8_t { kGiven, kDecoded, kBuilt };
    std::uint32_t at, size;
    From from;
  };
  struct Frame {
    std::uint32_t values, keys, built;
    bool object;
  };
  static constexpr std::size_t kKeptBytes = std::size_t{512} << 10;

  PlainStack<Pending> values;
  PlainStack<Pending> keys;
  std::vector<JsonNode> built;
  PlainStack<Frame> frames;
  std::string decoded;

  template <class T>
  static void Let(T& v) {
    v.clear();
    if (v.capacity() * sizeof(typename T::value_type) > kKeptBytes) T().swap(v);
  }
  void Reset() {
    Let(values);
    Let(keys);
    Let(built);
    Let(frames);
    Let(decoded);
  }
};

// Reads a text straight into the tree. Scalars wait as stretches of text and containers as finished
// nodes until their container closes; it is then made at its exact size, and each scalar's string is
// made once, in place. Read() is false for any text the reader above would turn down, and then nothing
// is kept.
class JsonTreeBuilder {
  using Pending = JsonReadScratch::Pending;
  using Frame = JsonReadScratch::Frame;

 public:
  JsonTreeBuilder(const char* begin, const char* end, JsonReadScratch& scratch)
      : begin_(begin), p_(begin), end_(end), s_(scratch) {}

  bool Read(JsonNode& root) {
    SkipSpace();
    for (;;) {
      // A value starts at p_.
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
        case '[': {
          const bool object = *p_ == '{';
          if (s_.frames.size() >= static_cast<std::size_t>(JsonNode::kMaxDepth)) return false;
          ++p_;
          s_.frames.push_back({Size(s_.values), Size(s_.keys), Size(s_.built), object});
          SkipSpace();
          if (p_ == end_) return false;
          if (*p_ == (object ? '}' : ']')) {
            ++p_;
            Close();
            break;
          }
          if (object && !Key()) return false;
          continue;
        }
        case '"':
          ++p_;
          if (!String(s_.values.push_back({}))) return false;
          break;
        case 't':
          if (!Literal("true")) return false;
          break;
        case 'f':
          if (!Literal("false")) return false;
          break;
        case 'n':
          if (!Literal("null")) return false;
          break;
        default:
          if (!Number()) return false;
          break;
      }
      // After a value: the next one, or the end of one or more containers.
      for (;;) {
        SkipSpace();
        if (s_.frames.empty()) {
          if (p_ != end_) return false;
          const Pending& last = s_.values.back();
          root = last.from == Pending::kBuilt ? std::move(s_.built.back()) : JsonNode(View(last));
          return true;
        }
        if (p_ == end_) return false;
        const bool object = s_.frames.back().object;
        if (*p_ == ',') {
          ++p_;
          SkipSpace();
          if (object && !Key()) return false;
          break;
        }
        if (*p_ != (object ? '}' : ']')) return false;
        ++p_;
        Close();
      }
    }
  }

 private:
  template <class V>
  static std::uint32_t Size(const V& v) {
    return static_cast<std::uint32_t>(v.size());
  }
  std::uint32_t Offset(const char* at) const { return static_cast<std::uint32_t>(at - begin_); }

  std::string_view View(const Pending& v) const {
    return {(v.from == Pending::kGiven ? begin_ : s_.decoded.data()) + v.at, v.size};
  }

  [[gnu::always_inline]] void SkipSpace() {
    // One test per byte: a byte up to the space is white space when its bit is in the mask.
    constexpr std::uint64_t kSpaces = 1ull << ' ' | 1ull << '\n' | 1ull << '\r' | 1ull << '\t';
    while (p_ != end_ && static_cast<unsigned char>(*p_) <= ' ' && (kSpaces >> static_cast<unsigned char>(*p_) & 1)) ++p_;
  }

  // A member's key and its colon; the value follows.
  [[gnu::always_inline]] bool Key() {
    if (p_ == end_ || *p_ != '"') return false;
    ++p_;
    Pending& key = s_.keys.push_back({});
    if (!String(key)) return false;
    SkipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    SkipSpace();
    return true;
  }

  // Finds the end of a run of plain string text, 16 bytes a step where the processor allows.
  [[gnu::always_inline]] void SkipPlain() {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end_ - p_ >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      // v <= 0x1F, unsigned, is max(v, 0x1F) == 0x1F.
      const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                                         _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
      if (const int mask = _mm_movemask_epi8(stops)) {
        p_ += std::countr_zero(static_cast<unsigned>(mask));
        return;
      }
      p_ += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
      while (end_ - p_ >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p_, 8);
        if (const std::uint64_t stops = StringStops(v)) {
          p_ += std::countr_zero(stops) / 8;
          return;
        }
        p_ += 8;
      }
    }
    while (p_ != end_ && !IsStringStop(static_cast<unsigned char>(*p_))) ++p_;
  }

  // The rest of a string after its opening quote. Without escapes it stays a stretch of the given
  // text; with them it is unescaped into `decoded`.
  [[gnu::always_inline]] bool String(Pending& out) {
    const char* start = p_;
    SkipPlain();
    if (p_ == end_) return false;
    if (*p_ == '"') {
      out = {Offset(start), static_cast<std::uint32_t>(p_ - start), Pending::kGiven};
      ++p_;
      return true;
    }
    std::string& d = s_.decoded;
    const std::size_t from = d.size();
    const char* run = start;
    for (;;) {
      d.append(run, static_cast<std::size_t>(p_ - run));
      const char c = *p_++;
      if (c == '"') break;
      if (c != '\\' || p_ == end_) return false;  // a raw control character, or a text cut short
      char unescaped = 0;
      switch (*p_++) {
        case '"': unescaped = '"'; break;
        case '\\': unescaped = '\\'; break;
        case '/': unescaped = '/'; break;
        case 'b': unescaped = '\b'; break;
        case 'f': unescaped = '\f'; break;
        case 'n': unescaped = '\n'; break;
        case 'r': unescaped = '\r'; break;
        case 't': unescaped = '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!Hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate must be followed by an escaped low one. A lone low one is kept as it is.
            std::uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = (((cp - 0xD800) << 10) | (low - 0xDC00)) + 0x10000;
          }
          AppendUtf8(cp, d);
          break;
        }
        default: return false;
      }
      if (unescaped) d.append(1, unescaped);
      run = p_;
      SkipPlain();
      if (p_ == end_) return false;
    }
    out = {static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(d.size() - from), Pending::kDecoded};
    return true;
  }

  bool Hex4(std::uint32_t& cp) {
    if (end_ - p_ < 4) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = HexValue(static_cast<unsigned char>(p_[i]));
      if (h < 0) return false;
      cp = (cp << 4) | static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  // A literal is kept as its own letters in the given text.
  [[gnu::always_inline]] bool Literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    s_.values.push_back({Offset(p_), static_cast<std::uint32_t>(word.size()), Pending::kGiven});
    p_ += word.size();
    return true;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, kept as written.
  [[gnu::always_inline]] bool Number() {
    const char* start = p_;
    auto digits = [&]() __attribute__((always_inline)) {
      const char* from = p_;
#if defined(__SSE2__)
      // Most runs of digits end within 16 bytes; one step finds where, without a branch per digit.
      const __m128i below = _mm_set1_epi8('0' - 1);
      const __m128i above = _mm_set1_epi8('9' + 1);
      while (end_ - p_ >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
        // Signed compares: bytes of 0x80 and more are negative, so not digits either.
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
        const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(digit)) & 0xFFFFu;
        if (others) {
          p_ += std::countr_zero(others);
          return static_cast<std::size_t>(p_ - from);
        }
        p_ += 16;
      }
#endif
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return static_cast<std::size_t>(p_ - from);
    };
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    std::size_t whole;
    if (*p_ == '0') {
      ++p_;
      whole = 1;
    } else if (*p_ >= '1' && *p_ <= '9') {
      whole = digits();
    } else {
      return false;
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (digits() == 0) return false;
    }
    bool hugeExponent = false;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      bool negative = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) negative = *p_++ == '-';
      const char* from = p_;
      if (digits() == 0) return false;
      if (!negative) {
        int exponent = 0;
        for (const char* d = from; d != p_ && exponent <= 308; ++d) exponent = exponent * 10 + (*d - '0');
        hugeExponent = exponent > 308;
      }
    }
    if ((whole > 300 || hugeExponent) && !ReaderTakesNumber(start, p_)) return false;
    s_.values.push_back({Offset(start), static_cast<std::uint32_t>(p_ - start), Pending::kGiven});
    return true;
  }

  // A scalar's text or a key as a string made at its final size. Most are short, and for them a copy
  // of a fixed 15 bytes (two moves, inlined) followed by a cut is much cheaper than the call to memcpy
  // that copying a length known only at run time takes; the text or the decoded buffer holds the 15.
  [[gnu::always_inline]] std::string Text(const Pending& v) const {
    const char* at = begin_ + v.at;
    const char* limit = end_;
    if (v.from == Pending::kDecoded) {
      at = s_.decoded.data() + v.at;
      limit = s_.decoded.data() + s_.decoded.size();
    }
    std::string text = v.size <= 15 && limit - at >= 15 ? std::string(at, 15) : std::string(at, v.size);
    text.resize(v.size);
    return text;
  }

  [[gnu::noinline]] void Close() {
    const Frame f = s_.frames.back();
    s_.frames.pop_back();
    const std::size_t count = s_.values.size() - f.values;
    JsonNode node(f.object ? JsonKind::Object : JsonKind::Array);
    if (count > 0) {
      const Pending* values = s_.values.data() + f.values;
      JsonNode* built = s_.built.data() + f.built;
      if (f.object) {
        // Repeated keys are merged by the map: the first place, the later value.
        const Pending* keys = s_.keys.data() + f.keys;
        node.members_.assign_in_order(count, [&](auto emplace) {
          for (std::size_t i = 0; i < count; ++i) {
            const auto key = [&] { return Text(keys[i]); };
            if (values[i].from == Pending::kBuilt)
              emplace(std::in_place, key, [&]() -> JsonNode&& { return std::move(*built++); });
            else
              emplace(std::in_place, key, [&] { return JsonNode(std::in_place, [&] { return Text(values[i]); }); });
          }
        });
        s_.keys.resize(f.keys);
      } else {
        auto& items = node.items_;
        items.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
          if (values[i].from == Pending::kBuilt)
            items.push_back(std::move(*built++));
          else
            items.emplace_back().BecomeScalar([&] { return Text(values[i]); });
        }
      }
      s_.built.resize(f.built);
      s_.values.resize(f.values);
    }
    s_.values.push_back({Size(s_.built), 0, Pending::kBuilt});
    s_.built.push_back(std::move(node));
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  JsonReadScratch& s_;
};

JsonNode::JsonNode(const JsonNode& o) : kind_(o.kind_) {
  switch (kind_) {
    case JsonKind::Array: new (&items_) Items(o.items_); break;
    case JsonKind::Object: new (&members_) Members(o.members_); break;
    default: new (&text_) std::string(o.text_); break;
  }
}

JsonNode& JsonNode::operator=(const JsonNode& o) {
  if (this != &o) *this = JsonNode(o);
  return *this;
}

JsonNode& JsonNode::operator=(JsonNode&& o) noexcept {
  if (this == &o) return *this;
  if (kind_ == JsonKind::Array || kind_ == JsonKind::Object) {
    // `o` may live inside what this node owns; take it out before that goes.
    JsonNode taken(std::move(o));
    Destroy();
    TakeFrom(taken);
  } else {
    Destroy();
    TakeFrom(o);
  }
  return *this;
}


JsonNode::JsonNode(double number) : kind_(JsonKind::Scalar), text_(ShortestText(number)) {}
JsonNode::JsonNode(float number) : kind_(JsonKind::Scalar), text_(ShortestText(number)) {}

const JsonNode& JsonNode::Missing() noexcept {
  static const JsonNode missing;
  return missing;
}

int JsonNode::AsInt() const noexcept { return ParseNumberOrZero<std::int32_t>(AsString()); }
std::int64_t JsonNode::AsLong() const noexcept { return ParseNumberOrZero<std::int64_t>(AsString()); }
double JsonNode::AsDouble() const noexcept { return ParseNumberOrZero<double>(AsString()); }
float JsonNode::AsFloat() const noexcept { return ParseNumberOrZero<float>(AsString()); }

bool JsonNode::AsBool() const noexcept {
  const std::string& text = AsString();
  if (EqualsIgnoreCase(text, "true")) return true;
  if (EqualsIgnoreCase(text, "false")) return false;
  return !text.empty();
}

const JsonNode::Members& JsonNode::MemberList() const noexcept {
  static const Members empty;
  return kind_ == JsonKind::Object ? members_ : empty;
}

const JsonNode::Items& JsonNode::ItemList() const noexcept {
  static const Items empty;
  return kind_ == JsonKind::Array ? items_ : empty;
}

bool JsonNode::Has(std::string_view key) const { return MemberList().contains(key); }

const JsonNode& JsonNode::Get(std::string_view key) const {
  const JsonNode* v = Find(key);
  return v ? *v : Missing();
}

JsonNode* JsonNode::Find(std::string_view key) {
  return kind_ == JsonKind::Object ? members_.get(key) : nullptr;
}

const JsonNode* JsonNode::Find(std::string_view key) const { return MemberList().get(key); }

const JsonNode& JsonNode::At(std::size_t index) const noexcept {
  const Items& items = ItemList();
  return index < items.size() ? items[index] : Missing();
}

std::size_t JsonNode::Count() const noexcept {
  switch (kind_) {
    case JsonKind::Array: return ItemList().size();
    case JsonKind::Object: return MemberList().size();
    default: return 0;
  }
}

JsonNode::Members& JsonNode::MutableMembers() {
  MakeKind(JsonKind::Object, "MutableMembers");
  return members_;
}

JsonNode::Items& JsonNode::MutableItems() {
  MakeKind(JsonKind::Array, "MutableItems");
  return items_;
}

void JsonNode::MakeKind(JsonKind kind, const char* what) {
  if (kind_ == kind) return;
  if (kind_ != JsonKind::None)
    throw JsonTypeException(std::string("JSON ") + what + " on a " + KindName(kind_) + ", not an " + KindName(kind));
  Become(kind);
}

bool JsonNode::Remove(std::string_view key) {
  return kind_ == JsonKind::Object && members_.erase(key) > 0;
}

JsonNode& JsonNode::Add(JsonNode value) { return MutableItems().emplace_back(std::move(value)); }

bool JsonNode::RemoveAt(std::size_t index) {
  if (kind_ != JsonKind::Array || index >= items_.size()) return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void JsonNode::Clear() noexcept {
  switch (kind_) {
    case JsonKind::Array: items_ = Items(); break;
    case JsonKind::Object: members_ = Members(); break;
    default: text_.clear(); break;
  }
}

bool JsonNode::operator==(const JsonNode& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case JsonKind::Array: return items_ == o.items_;
    case JsonKind::Object: return members_ == o.members_;
    default: return text_ == o.text_;
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the stretch not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* esc = nullptr;
    switch (text[i]) {
      case '\\': esc = "\\\\"; break;
      case '"': esc = "\\\""; break;
      case '\b': esc = "\\b"; break;
      case '\t': esc = "\\t"; break;
      case '\n': esc = "\\n"; break;
      case '\f': esc = "\\f"; break;
      case '\r': esc = "\\r"; break;
      default: continue;
    }
    out.append(text.data() + run, i - run);
    out.append(esc, 2);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void JsonNode::AppendTo(std::string& out) const {
  switch (kind_) {
    case JsonKind::None:
    case JsonKind::Scalar:
      AppendJsonString(out, text_);
      return;
    case JsonKind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < ItemList().size(); ++i) {
        if (i) out.append(", ");
        ItemList()[i].AppendTo(out);
      }
      out.push_back(']');
      return;
    case JsonKind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : MemberList()) {
        if (!first) out.append(", ");
        first = false;
        AppendJsonString(out, key);
        out.push_back(':');
        value.AppendTo(out);
      }
      out.push_back('}');
      return;
    }
  }
}

namespace {

// The length of the written form, escapes not counted: one allocation for the common text.
std::size_t WrittenSizeWithoutEscapes(const JsonNode& node) {
  switch (node.Kind()) {
    case JsonKind::Array: {
      std::size_t n = 2 + 2 * node.Count();
      for (const JsonNode& item : node.ItemList()) n += WrittenSizeWithoutEscapes(item);
      return n;
    }
    case JsonKind::Object: {
      std::size_t n = 2 + 5 * node.Count();
      for (const auto& [key, value] : node.MemberList()) n += key.size() + WrittenSizeWithoutEscapes(value);
      return n;
    }
    default: return 2 + node.AsString().size();
  }
}

}  // namespace

std::string JsonNode::ToString() const {
  std::string out;
  const std::size_t n = WrittenSizeWithoutEscapes(*this);
  out.reserve(n + n / 32);
  AppendTo(out);
  return out;
}

JsonParseResult JsonNode::Parse(std::string_view text) { return Parse(text, SettingMaxBytes()); }

JsonParseResult JsonNode::Parse(std::span<const std::uint8_t> bytes) {
  return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

JsonParseResult JsonNode::Parse(std::string_view text, std::size_t maxBytes) {
  JsonParseResult result;
  const std::size_t cap = std::min(maxBytes, kHardMaxBytes);
  if (text.size() > cap) {
    result.error = JsonError::TooLarge;
    result.message = "JSON text of " + std::to_string(text.size()) + " bytes is over the cap of " +
                     std::to_string(cap) + " bytes";
    return result;
  }

  // Built-in texts are often saved with a byte-order mark; it is no part of the JSON.
  std::size_t skipped = 0;
  if (text.starts_with("\xEF\xBB\xBF")) skipped = 3;
  const char* begin = text.data() + skipped;
  const std::size_t size = text.size() - skipped;

  thread_local JsonReadScratch scratch;
  struct Emptied {
    JsonReadScratch& s;
    ~Emptied() { s.Reset(); }  // after a throw too, or the next read would find it half full
  };
  {
    const Emptied emptied{scratch};
    JsonTreeBuilder builder(begin, begin + size, scratch);
    if (builder.Read(result.node)) return result;
  }

  rapidjson::MemoryStream stream(begin, size);
  rapidjson::Reader reader;
  FailureHandler handler;
  const rapidjson::ParseResult parsed = reader.Parse<kReaderFlags>(stream, handler);
  if (parsed.IsError()) {
    result.offset = skipped + parsed.Offset();
    if (handler.tooDeep()) {
      result.error = JsonError::TooDeep;
      result.message = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
    } else if (parsed.Code() == rapidjson::kParseErrorDocumentEmpty && parsed.Offset() >= size) {
      result.error = JsonError::Empty;
      result.message = "JSON text is empty";
    } else {
      result.error = JsonError::Syntax;
      result.message = rapidjson::GetParseError_En(parsed.Code());
    }
  } else {
    // The reader stops at a NUL byte as if the text ended there.
    result.error = JsonError::Syntax;
    result.offset = skipped + stream.Tell();
    result.message = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
  }
  result.message += " (offset " + std::to_string(result.offset) + ")";
  return result;
}

}  // namespace Base
