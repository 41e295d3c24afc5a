/*
 * Checks names segment by segment and joins them to a folder only once they pass. The Is functions
 * answer without throwing, the Require functions turn a refusal into an exception, and the Join
 * functions call Require first, so no path is built from a refused name.
 */
#include "resource/SafePath.h"

namespace Base::Resource {

namespace {

bool IsSegment(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (const char c : s)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return true;
}

// Control characters are written as "\xNN" so a refused name cannot forge log lines.
std::string Quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : s) {
    // A newline, 0x0A, becomes \x0A from its high and low four bits. The cast matters where char
    // is signed: UTF-8 bytes from 0x80 up would be negative, pass the test below and index before
    // the start of kHex.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JoinRaw(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // An empty folder adds no slash, so the name stays relative.
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

bool SafePath::IsRelativeName(std::string_view name) {
  if (name.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    // "a//b" fails on its empty middle segment, and "a/" on the empty one after the slash, where
    // start equals the length.
    const auto at = name.find('/', start);
    if (!IsSegment(name.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)))
      return false;
    if (at == std::string_view::npos) return true;
    start = at + 1;
  }
}

bool SafePath::IsFileName(std::string_view name) { return IsSegment(name); }

bool SafePath::IsLanguageCode(std::string_view code) {
  if (code.empty()) return false;
  for (const char c : code)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

void SafePath::RequireRelativeName(std::string_view name) {
  if (!IsRelativeName(name)) throw UnsafePathException("refused path name " + Quoted(name));
}

void SafePath::RequireFileName(std::string_view name) {
  if (!IsFileName(name)) throw UnsafePathException("refused file name " + Quoted(name));
}

void SafePath::RequireLanguageCode(std::string_view code) {
  if (!IsLanguageCode(code)) throw UnsafePathException("refused language code " + Quoted(code));
}

std::string SafePath::Join(std::string_view folder, std::string_view relativeName) {
  RequireRelativeName(relativeName);
  return JoinRaw(folder, relativeName);
}

std::string SafePath::JoinFileName(std::string_view folder, std::string_view fileName) {
  RequireFileName(fileName);
  return JoinRaw(folder, fileName);
}

}  // namespace Base::Resource
