/*
 * Percent-encodes text byte by byte, leaving unreserved characters as they are; the path variant
 * also keeps slashes, so separators survive.
 */
#include "core/PercentEncode.h"

namespace Base {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

void Append(std::string& out, std::string_view value, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : value) {
    // Unsigned, so bytes from 0x80 up index kHex within 0 to 15; byte 0xC3 becomes %C3.
    auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c) || (keepSlash && c == '/')) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
}

}  // namespace

std::string PercentEncode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  Append(out, value, false);
  return out;
}

std::string PercentEncodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  Append(out, path, true);
  return out;
}

}  // namespace Base
