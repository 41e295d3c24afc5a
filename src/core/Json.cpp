#include "core/Json.h"

#include "core/NumberText.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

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

}  // namespace

struct JsonNode::Children {
  Items items;
  Members members;
};

// SAX handler that builds the tree. Values pile up on one stack and move into their container, sized
// exactly, when it closes; keys wait on a stack of their own.
class JsonTreeBuilder {
 public:
  using Ch = char;
  using SizeType = rapidjson::SizeType;

  bool Null() { return Scalar("null", 4); }
  bool Bool(bool b) { return b ? Scalar("true", 4) : Scalar("false", 5); }
  bool Int(int v) { return Text(std::to_string(v)); }
  bool Uint(unsigned v) { return Text(std::to_string(v)); }
  bool Int64(std::int64_t v) { return Text(std::to_string(v)); }
  bool Uint64(std::uint64_t v) { return Text(std::to_string(v)); }
  bool Double(double v) { return Text(ShortestText(v)); }
  bool RawNumber(const Ch* s, SizeType n, bool) { return Scalar(s, n); }
  bool String(const Ch* s, SizeType n, bool) { return Scalar(s, n); }
  bool Key(const Ch* s, SizeType n, bool) {
    keys_.emplace_back(s, n);
    return true;
  }
  bool StartObject() { return Open(); }
  bool StartArray() { return Open(); }

  bool EndObject(SizeType) {
    const Frame f = frames_.back();
    frames_.pop_back();
    const std::size_t count = values_.size() - f.values;
    JsonNode node(JsonKind::Object);
    if (count > 0) {
      auto& members = node.Kids().members;
      members.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        // A repeated key keeps its first place and takes the later value.
        members.insert_or_assign(std::move(keys_[f.keys + i]), std::move(values_[f.values + i]));
      }
    }
    keys_.resize(f.keys);
    values_.resize(f.values);
    values_.push_back(std::move(node));
    return true;
  }
  bool EndArray(SizeType) {
    const Frame f = frames_.back();
    frames_.pop_back();
    const std::size_t count = values_.size() - f.values;
    JsonNode node(JsonKind::Array);
    if (count > 0) {
      auto& items = node.Kids().items;
      items.reserve(count);
      for (std::size_t i = 0; i < count; ++i) items.push_back(std::move(values_[f.values + i]));
    }
    values_.resize(f.values);
    values_.push_back(std::move(node));
    return true;
  }

  bool tooDeep() const { return tooDeep_; }
  JsonNode TakeRoot() { return values_.empty() ? JsonNode() : std::move(values_.back()); }

 private:
  struct Frame {
    std::size_t values, keys;
  };

  bool Scalar(const Ch* s, std::size_t n) {
    JsonNode& node = values_.emplace_back();
    node.kind_ = JsonKind::Scalar;
    node.text_.assign(s, n);
    return true;
  }
  bool Text(std::string text) {
    JsonNode& node = values_.emplace_back();
    node.kind_ = JsonKind::Scalar;
    node.text_ = std::move(text);
    return true;
  }
  bool Open() {
    if (frames_.size() >= static_cast<std::size_t>(JsonNode::kMaxDepth)) {
      tooDeep_ = true;
      return false;
    }
    frames_.push_back({values_.size(), keys_.size()});
    return true;
  }

  std::vector<JsonNode> values_;
  std::vector<std::string> keys_;
  std::vector<Frame> frames_;
  bool tooDeep_ = false;
};

void JsonNode::ChildrenDeleter::operator()(Children* c) const noexcept { delete c; }

JsonNode::~JsonNode() = default;

JsonNode::JsonNode(const JsonNode& o)
    : kind_(o.kind_), text_(o.text_), children_(o.children_ ? new Children(*o.children_) : nullptr) {}

JsonNode::JsonNode(JsonNode&& o) noexcept
    : kind_(std::exchange(o.kind_, JsonKind::None)), text_(std::move(o.text_)), children_(std::move(o.children_)) {
  o.text_.clear();
}

JsonNode& JsonNode::operator=(const JsonNode& o) {
  if (this != &o) *this = JsonNode(o);
  return *this;
}

JsonNode& JsonNode::operator=(JsonNode&& o) noexcept {
  if (this == &o) return *this;
  kind_ = std::exchange(o.kind_, JsonKind::None);
  text_ = std::move(o.text_);
  o.text_.clear();
  // `o` may live inside what this node owns; keep the old children alive until the move is done.
  auto old = std::exchange(children_, std::move(o.children_));
  return *this;
}

JsonNode::JsonNode(double number) : kind_(JsonKind::Scalar), text_(ShortestText(number)) {}
JsonNode::JsonNode(float number) : kind_(JsonKind::Scalar), text_(ShortestText(number)) {}

const JsonNode& JsonNode::Missing() noexcept {
  static const JsonNode missing;
  return missing;
}

JsonNode::Children& JsonNode::Kids() {
  if (!children_) children_.reset(new Children());
  return *children_;
}

int JsonNode::AsInt() const noexcept { return ParseNumberOrZero<std::int32_t>(text_); }
std::int64_t JsonNode::AsLong() const noexcept { return ParseNumberOrZero<std::int64_t>(text_); }
double JsonNode::AsDouble() const noexcept { return ParseNumberOrZero<double>(text_); }
float JsonNode::AsFloat() const noexcept { return ParseNumberOrZero<float>(text_); }

bool JsonNode::AsBool() const noexcept {
  if (EqualsIgnoreCase(text_, "true")) return true;
  if (EqualsIgnoreCase(text_, "false")) return false;
  return !text_.empty();
}

const JsonNode::Members& JsonNode::MemberList() const noexcept {
  static const Members empty;
  return kind_ == JsonKind::Object && children_ ? children_->members : empty;
}

const JsonNode::Items& JsonNode::ItemList() const noexcept {
  static const Items empty;
  return kind_ == JsonKind::Array && children_ ? children_->items : empty;
}

bool JsonNode::Has(std::string_view key) const { return MemberList().contains(key); }

const JsonNode& JsonNode::Get(std::string_view key) const {
  const JsonNode* v = Find(key);
  return v ? *v : Missing();
}

JsonNode* JsonNode::Find(std::string_view key) {
  return kind_ == JsonKind::Object && children_ ? children_->members.get(key) : nullptr;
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
  return Kids().members;
}

JsonNode::Items& JsonNode::MutableItems() {
  MakeKind(JsonKind::Array, "MutableItems");
  return Kids().items;
}

void JsonNode::MakeKind(JsonKind kind, const char* what) {
  if (kind_ == kind) return;
  if (kind_ != JsonKind::None)
    throw JsonTypeException(std::string("JSON ") + what + " on a " + KindName(kind_) + ", not an " + KindName(kind));
  kind_ = kind;
}

bool JsonNode::Remove(std::string_view key) {
  return kind_ == JsonKind::Object && children_ && children_->members.erase(key) > 0;
}

JsonNode& JsonNode::Add(JsonNode value) { return MutableItems().emplace_back(std::move(value)); }

bool JsonNode::RemoveAt(std::size_t index) {
  if (kind_ != JsonKind::Array || !children_ || index >= children_->items.size()) return false;
  children_->items.erase(children_->items.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void JsonNode::Clear() noexcept {
  text_.clear();
  children_.reset();
}

bool JsonNode::operator==(const JsonNode& o) const {
  return kind_ == o.kind_ && text_ == o.text_ && ItemList() == o.ItemList() && MemberList() == o.MemberList();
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

std::string JsonNode::ToString() const {
  std::string out;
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

  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::MemoryStream stream(begin, size);
  rapidjson::Reader reader;
  JsonTreeBuilder builder;
  const rapidjson::ParseResult parsed = reader.Parse<kFlags>(stream, builder);

  if (parsed.IsError()) {
    result.offset = skipped + parsed.Offset();
    if (builder.tooDeep()) {
      result.error = JsonError::TooDeep;
      result.message = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
    } else if (parsed.Code() == rapidjson::kParseErrorDocumentEmpty && parsed.Offset() >= size) {
      result.error = JsonError::Empty;
      result.message = "JSON text is empty";
    } else {
      result.error = JsonError::Syntax;
      result.message = rapidjson::GetParseError_En(parsed.Code());
    }
  } else if (stream.Tell() != size) {
    // The reader stops at a NUL byte as if the text ended there.
    result.error = JsonError::Syntax;
    result.offset = skipped + stream.Tell();
    result.message = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
  } else {
    result.node = builder.TakeRoot();
    return result;
  }
  result.message += " (offset " + std::to_string(result.offset) + ")";
  return result;
}

}  // namespace Base
