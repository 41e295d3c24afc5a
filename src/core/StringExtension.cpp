/*
 * Turns delimited text into integer lists or rows, parses single numbers and creates missing
 * folders. The split pieces are views into the caller's text and are parsed before the call
 * returns, so no text is copied.
 */
#include "core/StringExtension.h"

#include <charconv>
#include <string>

#include "core/NumberText.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace {

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto at = s.find(sep);
    // With no separator left, substr takes the rest, so the last piece is kept too. "1,,2" gives
    // "1", "" and "2"; empty text gives one empty piece.
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::vector<std::int32_t> StringExtension::SplitToIntArray(std::string_view str, char sep) {
  std::vector<std::int32_t> out;
  for (auto piece : Split(str, sep)) out.push_back(Base::ParseNumberOrZero<std::int32_t>(piece));
  return out;
}

std::vector<std::vector<std::int32_t>> StringExtension::SplitTo2IntArray(std::string_view str, char sep1, char sep2) {
  std::vector<std::vector<std::int32_t>> out;
  for (auto piece : Split(str, sep1)) out.push_back(SplitToIntArray(piece, sep2));
  return out;
}

std::vector<std::vector<std::int32_t>> StringExtension::SplitTo2IntArray2(std::string_view str, char sep1, char sep2) {
  // With ';' and ',', "1,2" gives the single row {1, 2}, while "7" gives no rows, where
  // SplitTo2IntArray would give {7}.
  if (str.find(sep1) != std::string_view::npos) return SplitTo2IntArray(str, sep1, sep2);
  if (str.find(sep2) != std::string_view::npos) return {SplitToIntArray(str, sep2)};
  return {};
}

std::int32_t StringExtension::IntValue(std::string_view str) { return Base::ParseNumberOrZero<std::int32_t>(str); }
std::int64_t StringExtension::LongValue(std::string_view str) { return Base::ParseNumberOrZero<std::int64_t>(str); }

void StringExtension::CreateAsDirectory(std::string_view path, bool isFile) {
  std::string dir(path);
  if (isFile) {
    const auto cut = dir.find_last_of('/');
    if (cut == std::string::npos) return;  // no parent left
    dir.resize(cut);
  }
  if (dir.empty()) return;
  auto& files = platform::files();
  if (files.DirectoryExists(dir)) return;
  // Parents come first: for "a/b/c" the recursion goes up to "a", then creates "a", "a/b" and
  // "a/b/c". It stops at an existing folder or when no parent is left.
  CreateAsDirectory(dir, true);
  files.CreateDirectory(dir);
}
