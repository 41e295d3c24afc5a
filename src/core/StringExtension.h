#pragma once
// Text helpers; a null text reads as empty.
#include <cstdint>
#include <string_view>
#include <vector>

class StringExtension {
 public:
  static bool IsNullOrEmpty(std::string_view str) { return str.empty(); }
  // One number per piece between separators, empty pieces kept; a piece that is no 32-bit decimal
  // (sign and surrounding blanks allowed) gives 0.
  static std::vector<std::int32_t> SplitToIntArray(std::string_view str, char sep);
  static std::vector<std::vector<std::int32_t>> SplitTo2IntArray(std::string_view str, char sep1, char sep2);
  // Like SplitTo2IntArray when the text holds sep1; one row when it holds only sep2; else no rows.
  static std::vector<std::vector<std::int32_t>> SplitTo2IntArray2(std::string_view str, char sep1, char sep2);
  static std::int32_t IntValue(std::string_view str);
  static std::int64_t LongValue(std::string_view str);
  // Makes sure a folder exists: the parent of `path` with `isFile`, else `path` itself.
  static void CreateAsDirectory(std::string_view path, bool isFile);
};
