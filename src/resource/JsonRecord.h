#pragma once
// The binary form in which every record file of the config folder stores a JSON tree.
//
// A node is one tag byte and its payload, integers and floats little-endian: 1 array (int32 count, then
// the items), 2 object (int32 count, then key string and value node per member, in member order), 3 text
// (string), 4 int32, 5 double, 6 flag (one byte, non-zero is true), 7 float. A string is its UTF-8 byte
// count as a base-128 varint (low group first, top bit on every byte but the last), then the bytes.
//
// A scalar (held as text) is written with the first of int32, float, double, flag whose value, written
// back as text, is the scalar's text exactly; otherwise as text. So loading gives every text back.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/Json.h"

namespace Base::Resource {

// Bytes that are no record ("Error deserializing JSON. Unknown tag: 9", truncation, a count larger than
// the bytes left, a bad string length, nesting too deep), or a tree too deep to be written.
class JsonRecordException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonRecord {
 public:
  // Containers open at once, at most; deeper data is refused both ways.
  static constexpr int kMaxDepth = JsonNode::kMaxDepth;

  // An absent node is written as the text "".
  static std::vector<std::uint8_t> Serialize(const JsonNode& root);
  // Reads one node from the first byte; bytes after it are ignored.
  static JsonNode Deserialize(std::span<const std::uint8_t> bytes);

  // Writes the record to a temporary name unique to this call, then renames it over `path` (its folder
  // is made when missing): a kill or a full disk leaves the old file or the new one. A failure throws
  // platform::IOException (or JsonRecordException for a tree too deep) and leaves the old file.
  // Callable from any thread.
  static void Save(std::string_view path, const JsonNode& root);
  // Throws platform::IOException when the file cannot be read, JsonRecordException when it is no record.
  static JsonNode Load(std::string_view path);
};

}  // namespace Base::Resource
