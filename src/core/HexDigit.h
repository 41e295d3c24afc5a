#pragma once
// The value of one hexadecimal digit, either case, for the readers of "\u" escapes and of hex texts.

namespace Base {

// 0-15, or -1 for a byte that is no hexadecimal digit.
constexpr int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace Base
