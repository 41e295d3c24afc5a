/*
 * Turns a JsonNode tree into a compact binary record and back. A one-byte tag opens each node,
 * followed by a little-endian number, a flag byte, length-prefixed text, or a count and the
 * children. Writer stores a scalar as a number only if printing that number gives the same text
 * again, and Reader prints it with the same TextOf functions, so the text survives the trip. Both
 * recurse with a depth that limits nesting, and Reader checks the bytes left before it consumes
 * them.
 */
#include "resource/JsonRecord.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"
#include "resource/ReplaceFile.h"

namespace Base::Resource {

namespace {

// These values are written into the records, so changing one makes existing records unreadable or
// misread.
enum Tag : std::uint8_t { kArray = 1, kObject = 2, kText = 3, kInt = 4, kDouble = 5, kFlag = 6, kFloat = 7 };

constexpr const char* kError = "Error deserializing JSON. ";

// The scalar's text as the tree itself writes a number of that type.
std::string TextOf(std::int32_t v) { return std::to_string(v); }
std::string TextOf(float v) { return JsonNode(v).AsString(); }
std::string TextOf(double v) { return JsonNode(v).AsString(); }

// Succeeds only if the number takes up the whole text: "12x" stops at the x and fails, as do empty
// text and values out of range for T.
template <class T>
bool ParseWhole(const std::string& text, T& out) {
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

class Writer {
 public:
  std::vector<std::uint8_t> out;

  void Node(const JsonNode& node, int depth) {
    switch (node.Kind()) {
      case JsonKind::Array: {
        Open(depth);
        Byte(kArray);
        Count(node.Count());
        for (const auto& item : node.ItemList()) Node(item, depth + 1);
        return;
      }
      case JsonKind::Object: {
        Open(depth);
        Byte(kObject);
        Count(node.Count());
        for (const auto& [key, value] : node.MemberList()) {
          String(key);
          Node(value, depth + 1);
        }
        return;
      }
      case JsonKind::Scalar:
        Scalar(node.AsString());
        return;
      // Has no tag of its own: it is written as empty text and is read back as such.
      case JsonKind::None:
        Byte(kText);
        String("");
        return;
    }
  }

 private:
  // The root is at depth 0 and only arrays and objects are tested, so a scalar may still sit one
  // level below the deepest container allowed.
  static void Open(int depth) {
    if (depth >= JsonRecord::kMaxDepth)
      throw JsonRecordException(std::string(kError) + "Nesting deeper than " + std::to_string(JsonRecord::kMaxDepth));
  }

  void Scalar(const std::string& text) {
    std::int32_t i;
    // The printed form has to match too: "007" parses as 7 but prints as "7", so it is not stored
    // as an integer and keeps its zeros.
    if (ParseWhole(text, i) && TextOf(i) == text) {
      Byte(kInt);
      Little(std::bit_cast<std::uint32_t>(i));
      return;
    }
    float f;
    // Tried before double because it takes four bytes instead of eight. Text with more digits than
    // a float reproduces fails the comparison and moves on.
    if (ParseWhole(text, f) && TextOf(f) == text) {
      Byte(kFloat);
      Little(std::bit_cast<std::uint32_t>(f));
      return;
    }
    double d;
    if (ParseWhole(text, d) && TextOf(d) == text) {
      Byte(kDouble);
      Little(std::bit_cast<std::uint64_t>(d));
      return;
    }
    if (text == "true" || text == "false") {
      Byte(kFlag);
      Byte(text == "true" ? 1 : 0);
      return;
    }
    Byte(kText);
    String(text);
  }

  void Byte(std::uint8_t b) { out.push_back(b); }

  template <class U>
  void Little(U v) {
    // Shifting sets the byte order whatever the machine uses: 0x01020304 goes out as 04 03 02 01.
    for (std::size_t i = 0; i < sizeof(U); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  void Count(std::size_t n) {
    // Reader takes the count as a signed 32-bit number, so a larger one would come back negative.
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      throw JsonRecordException("JSON record: more entries than a count can hold");
    Little(static_cast<std::uint32_t>(n));
  }

  void String(std::string_view s) {
    if (s.size() > std::numeric_limits<std::uint32_t>::max())
      throw JsonRecordException("JSON record: text too long");
    auto n = static_cast<std::uint32_t>(s.size());
    // Seven bits go out per byte, lowest first, with the high bit set while more follow: a length
    // of 300 is written as AC 02.
    while (n >= 0x80) {
      out.push_back(static_cast<std::uint8_t>(n | 0x80));
      n >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), s.begin(), s.end());
  }
};

class Reader {
 public:
  // Only a view is kept, so the bytes must outlive the reader.
  explicit Reader(std::span<const std::uint8_t> bytes) : data_(bytes) {}

  JsonNode Node(int depth) {
    const std::uint8_t tag = Byte();
    switch (tag) {
      case kArray: {
        Open(depth);
        const std::size_t n = Count(2);  // the smallest node is two bytes
        JsonNode node = JsonNode::Array();
        auto& items = node.MutableItems();
        // Count has already limited n by the bytes left, so a damaged count cannot ask for a huge
        // reservation.
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) items.push_back(Node(depth + 1));
        return node;
      }
      case kObject: {
        Open(depth);
        const std::size_t n = Count(3);  // a one-byte key length and the smallest node
        JsonNode node = JsonNode::Object();
        for (std::size_t i = 0; i < n; ++i) {
          // Read in a statement of its own because the order in which call arguments are evaluated
          // is not fixed, and the key's bytes come before the value's.
          std::string key = String();
          node.Set(std::move(key), Node(depth + 1));
        }
        return node;
      }
      case kText:
        return JsonNode(String());
      case kInt:
        return JsonNode(TextOf(std::bit_cast<std::int32_t>(Little<std::uint32_t>())));
      case kDouble:
        return JsonNode(TextOf(std::bit_cast<double>(Little<std::uint64_t>())));
      case kFlag:
        return JsonNode(Byte() != 0);
      case kFloat:
        return JsonNode(TextOf(std::bit_cast<float>(Little<std::uint32_t>())));
      default:
        throw JsonRecordException(std::string(kError) + "Unknown tag: " + std::to_string(tag));
    }
  }

 private:
  std::size_t Left() const { return data_.size() - pos_; }

  [[noreturn]] void Truncated() const {
    throw JsonRecordException(std::string(kError) + "Unexpected end of data at byte " + std::to_string(pos_));
  }

  static void Open(int depth) {
    if (depth >= JsonRecord::kMaxDepth)
      throw JsonRecordException(std::string(kError) + "Nesting deeper than " + std::to_string(JsonRecord::kMaxDepth));
  }

  std::uint8_t Byte() {
    if (Left() < 1) Truncated();
    return data_[pos_++];
  }

  template <class U>
  U Little() {
    if (Left() < sizeof(U)) Truncated();
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(data_[pos_ + i]) << (8 * i));
    pos_ += sizeof(U);
    return v;
  }

  // A count whose entries, each at least `minBytes` long, fit in the bytes left.
  std::size_t Count(std::size_t minBytes) {
    const std::size_t at = pos_;
    const auto n = std::bit_cast<std::int32_t>(Little<std::uint32_t>());
    // Dividing the bytes left avoids the overflow that multiplying n could cause: with 10 bytes
    // left and 3 per entry, a count of 3 passes and 4 is refused.
    if (n < 0 || static_cast<std::size_t>(n) > Left() / minBytes)
      throw JsonRecordException(std::string(kError) + "Count " + std::to_string(n) + " at byte " + std::to_string(at) +
                                " does not fit in the " + std::to_string(Left()) + " bytes left");
    return static_cast<std::size_t>(n);
  }

  std::string String() {
    const std::size_t at = pos_;
    std::uint64_t n = 0;
    for (int i = 0;; ++i) {
      // Five groups of seven bits cover a 32-bit length, so a sixth byte is refused. The 64-bit n
      // holds all 35 bits without loss until the size test below.
      if (i == 5) throw JsonRecordException(std::string(kError) + "Bad string length at byte " + std::to_string(at));
      const std::uint8_t b = Byte();
      n |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    if (n > Left())
      throw JsonRecordException(std::string(kError) + "String of " + std::to_string(n) + " bytes at byte " +
                                std::to_string(at) + " does not fit in the " + std::to_string(Left()) + " bytes left");
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::uint8_t> JsonRecord::Serialize(const JsonNode& root) {
  Writer w;
  w.Node(root, 0);
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // buffer would be copied.
  return std::move(w.out);
}

JsonNode JsonRecord::Deserialize(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  return r.Node(0);
}

// Serialize finishes before ReplaceFileBytes is entered, so a tree that is too deep throws while
// the file is still untouched.
void JsonRecord::Save(std::string_view path, const JsonNode& root) { ReplaceFileBytes(path, Serialize(root)); }

JsonNode JsonRecord::Load(std::string_view path) {
  const std::vector<std::uint8_t> bytes = platform::files().ReadAllBytes(path);
  // Reader copies text into the nodes, so the tree does not depend on this local buffer.
  return Deserialize(bytes);
}

}  // namespace Base::Resource
