#include "core/XBuffer.h"

#include <cstring>
#include <limits>

namespace Base {

const char* XBufferOutOfIndexException::what() const noexcept {
  return "Exception of type 'Base.XBufferOutOfIndexException' was thrown.";
}

void XBuffer::OutOfIndex() { throw XBufferOutOfIndexException(); }

namespace {

// Length of the well-formed UTF-8 sequence at p (1..4), or 0 when the bytes there start an ill-formed
// one; *bad then gets the length of its maximal subpart, which becomes one U+FFFD.
std::size_t Utf8Sequence(const std::uint8_t* p, std::size_t left, std::size_t* bad) {
  const std::uint8_t b0 = p[0];
  if (b0 < 0x80) return 1;
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    *bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i < need; ++i) {
    if (i >= left) break;
    const std::uint8_t b = p[i];
    const std::uint8_t l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
  }
  if (i == need) return need;
  *bad = i;
  return 0;
}

std::string DecodeUtf8(const std::uint8_t* p, std::size_t n) {
  std::string out;
  std::size_t i = 0;
  // Well-formed text, the usual case, is copied in one piece.
  for (std::size_t bad = 0; i < n;) {
    const std::size_t len = Utf8Sequence(p + i, n - i, &bad);
    if (len == 0) break;
    i += len;
  }
  out.assign(reinterpret_cast<const char*>(p), i);
  while (i < n) {
    std::size_t bad = 0;
    const std::size_t len = Utf8Sequence(p + i, n - i, &bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(reinterpret_cast<const char*>(p + i), len);
      i += len;
    }
  }
  return out;
}

}  // namespace

void XBuffer::WriteString(std::string_view value, std::span<std::uint8_t> buffer, int& offset) {
  // A longer text would wrap its 16-bit count and corrupt every field after it.
  if (value.size() > static_cast<std::size_t>(maxStringBytes)) {
    throw std::length_error("xbuffer string longer than 32767 bytes: " + std::to_string(value.size()));
  }
  const auto n = static_cast<std::int64_t>(value.size());
  const int next = Advance(offset, shortSize + n);
  if (Fits(offset, shortSize + n, buffer.size())) {
    std::uint8_t* p = buffer.data() + offset;
    PutBig(static_cast<std::uint16_t>(n), p);
    if (n > 0) std::memcpy(p + shortSize, value.data(), value.size());
  }
  offset = next;
}

void XBuffer::WriteBytes(std::span<const std::uint8_t> value, std::span<std::uint8_t> buffer, int& offset) {
  if (value.size() > static_cast<std::size_t>(kMaxOffset)) throw XBufferOutOfIndexException();
  const auto n = static_cast<std::int64_t>(value.size());
  const int next = Advance(offset, intSize + n);
  if (Fits(offset, intSize + n, buffer.size())) {
    std::uint8_t* p = buffer.data() + offset;
    PutBig(static_cast<std::uint32_t>(n), p);
    if (n > 0) std::memcpy(p + intSize, value.data(), value.size());
  }
  offset = next;
}

std::string XBuffer::ReadString(std::span<const std::uint8_t> buffer, int& offset) {
  const std::int64_t n = static_cast<std::int16_t>(GetBig<std::uint16_t>(Take(buffer, offset, shortSize)));
  if (n < 0) throw XBufferOutOfIndexException();
  const std::uint8_t* p = Take(buffer, offset, shortSize + n) + shortSize;
  offset += shortSize + static_cast<int>(n);
  return n == 0 ? std::string() : DecodeUtf8(p, static_cast<std::size_t>(n));
}

std::vector<std::uint8_t> XBuffer::ReadBytes(std::span<const std::uint8_t> buffer, int& offset) {
  const std::int64_t n = static_cast<std::int32_t>(GetBig<std::uint32_t>(Take(buffer, offset, intSize)));
  // The count is checked against what is left before the array is made: a hostile count allocates nothing.
  if (n < 0) throw XBufferOutOfIndexException();
  const std::uint8_t* p = Take(buffer, offset, intSize + n) + intSize;
  offset += intSize + static_cast<int>(n);
  return std::vector<std::uint8_t>(p, p + n);
}

}  // namespace Base
