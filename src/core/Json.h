#pragma once
// The JSON tree shared by configuration readers, version tables, record files and the download cache.
//
// Reading is lenient: every scalar is held as its text (numbers exactly as written, "true", "false",
// "null" for null). Typed reads never fail: a missing key, an index out of range or a container read as
// a scalar give "" / 0 / false. Numbers are the text parsed as an integer (0 when that fails); a flag is
// true for "true", false for "false" (any letter case), else true exactly when the text is not empty.
// Object members keep insertion order; a repeated key keeps its first position and its last value.
//
// Writing gives one compact form: "{", `"key":value` joined by ", ", "}" (arrays "[", items joined by
// ", ", "]"); every scalar is written as a JSON string; only backslash, double quote, backspace, tab,
// line feed, form feed and carriage return are escaped. Peers read exactly this form, so the other
// control characters go out raw, and a text holding them does not read back.
#include <cstddef>
#include <cstdint>
#include <new>
#include <concepts>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/OrderedMap.h"

namespace Base {

enum class JsonKind : std::uint8_t {
  None,    // absent: what a lookup of a missing key or index returns
  Scalar,  // text, number, flag or null, held as text
  Array,
  Object,
};

enum class JsonError : std::uint8_t {
  None = 0,
  Empty,     // nothing but white space (and a byte-order mark)
  Syntax,    // not well-formed JSON
  TooDeep,   // more than JsonNode::kMaxDepth containers open at once
  TooLarge,  // longer than the size cap
};

// Thrown by the building calls when used on a node of the wrong kind (Set on an array, Add on an object).
class JsonTypeException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

struct JsonParseResult;

class JsonNode {
 public:
  using Members = OrderedMap<std::string, JsonNode>;
  using Items = std::vector<JsonNode>;

  static constexpr int kMaxDepth = 256;
  // Setting that caps the length of a text given to Parse, in bytes.
  static constexpr const char* kMaxBytesSetting = "json_max_text_bytes";
  static constexpr std::int64_t kDefaultMaxBytes = std::int64_t{64} << 20;

  // An absent node. A moved-from node is absent too.
  JsonNode() noexcept : text_() {}
  ~JsonNode() { Destroy(); }
  JsonNode(const JsonNode& o);
  JsonNode(JsonNode&& o) noexcept { TakeFrom(o); }
  JsonNode& operator=(const JsonNode& o);
  JsonNode& operator=(JsonNode&& o) noexcept;
  // Scalars. Numbers take their decimal text (floating point: the shortest text that reads back the
  // same); flags "true" / "false".
  JsonNode(std::string text) : kind_(JsonKind::Scalar), text_(std::move(text)) {}
  JsonNode(std::string_view text) : kind_(JsonKind::Scalar), text_(text) {}
  JsonNode(const char* text) : kind_(JsonKind::Scalar), text_(text ? text : "") {}
  JsonNode(bool flag) : kind_(JsonKind::Scalar), text_(flag ? "true" : "false") {}
  template <std::integral T>
    requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char>)
  JsonNode(T number) : kind_(JsonKind::Scalar), text_(std::to_string(number)) {}
  JsonNode(double number);
  JsonNode(float number);

  static JsonNode Object() { return JsonNode(JsonKind::Object); }
  static JsonNode Array() { return JsonNode(JsonKind::Array); }
  static JsonNode Null() { return JsonNode(std::string("null")); }
  // The shared absent node that failed lookups return.
  static const JsonNode& Missing() noexcept;

  JsonKind Kind() const noexcept { return kind_; }
  bool IsNone() const noexcept { return kind_ == JsonKind::None; }
  bool IsScalar() const noexcept { return kind_ == JsonKind::Scalar; }
  bool IsArray() const noexcept { return kind_ == JsonKind::Array; }
  bool IsObject() const noexcept { return kind_ == JsonKind::Object; }
  // A scalar whose text is "null" (as read from a JSON null, or a string "null").
  bool IsNull() const noexcept { return kind_ == JsonKind::Scalar && text_ == "null"; }

  // Lenient reads of this node. Containers and absent nodes read as the text "".
  const std::string& AsString() const noexcept { return kind_ <= JsonKind::Scalar ? text_ : kNoText; }
  int AsInt() const noexcept;
  std::int64_t AsLong() const noexcept;
  double AsDouble() const noexcept;
  float AsFloat() const noexcept;
  bool AsBool() const noexcept;

  // Members (objects; other kinds have none).
  bool Has(std::string_view key) const;
  const JsonNode& Get(std::string_view key) const;  // Missing() when absent
  const JsonNode& operator[](std::string_view key) const { return Get(key); }
  JsonNode* Find(std::string_view key);  // null when absent
  const JsonNode* Find(std::string_view key) const;
  const std::string& GetString(std::string_view key) const { return Get(key).AsString(); }
  int GetInt(std::string_view key) const { return Get(key).AsInt(); }
  std::int64_t GetLong(std::string_view key) const { return Get(key).AsLong(); }
  double GetDouble(std::string_view key) const { return Get(key).AsDouble(); }
  float GetFloat(std::string_view key) const { return Get(key).AsFloat(); }
  bool GetBool(std::string_view key) const { return Get(key).AsBool(); }

  // Items (arrays; other kinds have none).
  const JsonNode& At(std::size_t index) const noexcept;  // Missing() when out of range
  const JsonNode& operator[](std::size_t index) const noexcept { return At(index); }
  const std::string& GetString(std::size_t index) const noexcept { return At(index).AsString(); }
  int GetInt(std::size_t index) const noexcept { return At(index).AsInt(); }
  std::int64_t GetLong(std::size_t index) const noexcept { return At(index).AsLong(); }
  double GetDouble(std::size_t index) const noexcept { return At(index).AsDouble(); }
  float GetFloat(std::size_t index) const noexcept { return At(index).AsFloat(); }
  bool GetBool(std::size_t index) const noexcept { return At(index).AsBool(); }

  // Members of an object or items of an array; 0 for other kinds.
  std::size_t Count() const noexcept;

  // In order; empty for other kinds. `for (const auto& [key, value] : node.MemberList())`.
  const Members& MemberList() const noexcept;
  const Items& ItemList() const noexcept;
  // For editing in place: an absent node becomes an empty container of that kind first; any other kind
  // throws JsonTypeException.
  Members& MutableMembers();
  Items& MutableItems();

  // Building. Set replaces the value of an existing key in place, or appends the member; it returns
  // the stored value. An absent node becomes an object (Set) or an array (Add) first; any other kind
  // throws JsonTypeException.
  template <class K>
    requires std::constructible_from<std::string, K&&>
  JsonNode& Set(K&& key, JsonNode value) {
    return MutableMembers().insert_or_assign(std::forward<K>(key), std::move(value)).first->value();
  }
  bool Remove(std::string_view key);  // false when absent
  JsonNode& Add(JsonNode value);
  bool RemoveAt(std::size_t index);   // false when out of range
  // Empties a container (keeping its kind) or an absent node; a scalar becomes "".
  void Clear() noexcept;

  // Writing (the compact form above). An absent node is written as "".
  std::string ToString() const;
  void AppendTo(std::string& out) const;

  // Reading; callable from any thread. A leading UTF-8 byte-order mark is skipped. The text is capped
  // by the setting kMaxBytesSetting (default kDefaultMaxBytes; values of 0 or less mean the default),
  // or by maxBytes in the second form. Strings are not checked for valid UTF-8.
  static JsonParseResult Parse(std::string_view text);
  static JsonParseResult Parse(std::string_view text, std::size_t maxBytes);
  static JsonParseResult Parse(std::span<const std::uint8_t> bytes);

  // Same kind, text, items and members in the same order.
  bool operator==(const JsonNode& o) const;

 private:
  friend class JsonTreeBuilder;

  explicit JsonNode(JsonKind kind) noexcept : kind_(JsonKind::None), text_() { Become(kind); }
  // A scalar whose text make() makes right in place.
  template <class Make>
  JsonNode(std::in_place_t, Make&& make) : kind_(JsonKind::Scalar), text_(std::forward<Make>(make)()) {}
  // An absent node becomes the scalar whose text make() makes in place.
  template <class Make>
  void BecomeScalar(Make&& make) {
    text_.~basic_string();
    try {
      new (&text_) std::string(std::forward<Make>(make)());
    } catch (...) {
      new (&text_) std::string();
      throw;
    }
    kind_ = JsonKind::Scalar;
  }
  // An absent node (holding the empty text) takes up the empty container of `kind`.
  void Become(JsonKind kind) noexcept;
  void MakeKind(JsonKind kind, const char* what);
  // Ends whatever this node holds; the storage is then raw until something is made in it.
  void Destroy() noexcept;
  // Makes in raw storage what `o` holds, leaving `o` absent.
  void TakeFrom(JsonNode& o) noexcept;

  static inline const std::string kNoText{};

  JsonKind kind_ = JsonKind::None;
  union {
    std::string text_;    // absent nodes (always empty) and scalars
    Items items_;         // arrays
    Members members_;     // objects
  };
};

// Inline: the reader and every container move and end nodes by the thousand.
inline void JsonNode::Destroy() noexcept {
  switch (kind_) {
    case JsonKind::Array: items_.~Items(); break;
    case JsonKind::Object: members_.~Members(); break;
    default: text_.~basic_string(); break;
  }
}

inline void JsonNode::Become(JsonKind kind) noexcept {
  if (kind == JsonKind::Array) {
    text_.~basic_string();
    new (&items_) Items();
  } else if (kind == JsonKind::Object) {
    text_.~basic_string();
    new (&members_) Members();
  }
  kind_ = kind;
}

inline void JsonNode::TakeFrom(JsonNode& o) noexcept {
  kind_ = o.kind_;
  switch (kind_) {
    case JsonKind::Array:
      new (&items_) Items(std::move(o.items_));
      o.items_.~Items();
      new (&o.text_) std::string();
      break;
    case JsonKind::Object:
      new (&members_) Members(std::move(o.members_));
      o.members_.~Members();
      new (&o.text_) std::string();
      break;
    default:
      new (&text_) std::string(std::move(o.text_));
      o.text_.clear();
      break;
  }
  o.kind_ = JsonKind::None;
}

struct JsonParseResult {
  JsonNode node;  // absent on failure
  JsonError error = JsonError::None;
  std::size_t offset = 0;  // byte offset of the failure in the given text
  std::string message;     // why it failed, for the log

  bool ok() const noexcept { return error == JsonError::None; }
  explicit operator bool() const noexcept { return ok(); }
};

// The text written for one key or scalar, quotes included (same escapes as ToString).
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace Base
