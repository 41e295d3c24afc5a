#include "core/XBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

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

// The byte order of n fixed-width fields reversed, from src to dst (which do not overlap).
template <std::size_t W>
[[gnu::always_inline]] inline void SwapLoop(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src,
                                            std::size_t n) {
  using U = std::conditional_t<W == 2, std::uint16_t, std::conditional_t<W == 4, std::uint32_t, std::uint64_t>>;
  for (std::size_t i = 0; i < n; ++i) {
    U bits;
    std::memcpy(&bits, src + i * W, W);
    bits = detail::BigEndian(bits);
    std::memcpy(dst + i * W, &bits, W);
  }
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// GCC vectorises the 32- and 64-bit swaps only with a byte shuffle, which the base x86-64 set lacks, so the
// loop is also built for the wider set and chosen at run time. Chosen in code, not by the loader: a
// load-time choice runs before the sanitizers' runtimes are ready.
template <std::size_t W>
[[gnu::target("avx2")]] void SwapLoopWide(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src,
                                          std::size_t n) {
  SwapLoop<W>(dst, src, n);
}

bool HasWideSet() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

template <std::size_t W>
void SwapFields(std::uint8_t* __restrict dst, const std::uint8_t* __restrict src, std::size_t n) {
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
  if (HasWideSet()) return SwapLoopWide<W>(dst, src, n);
#endif
  SwapLoop<W>(dst, src, n);
}

}  // namespace

template <class T>
void XBuffer::WriteArray(std::span<const T> values, std::span<std::uint8_t> buffer, int& offset) {
  constexpr std::int64_t w = sizeof(T);
  if (values.empty()) return;
  if (values.size() > static_cast<std::size_t>(kMaxOffset)) OutOfIndex();
  const int next = Advance(offset, w * static_cast<std::int64_t>(values.size()));
  // Fields fit while they start early enough, so the measuring rule writes a prefix of the values.
  const std::size_t left = static_cast<std::size_t>(offset) < buffer.size() ? buffer.size() - offset : 0;
  const std::size_t fit = std::min(values.size(), left / w);
  if (fit > 0) SwapFields<w>(buffer.data() + offset, reinterpret_cast<const std::uint8_t*>(values.data()), fit);
  offset = next;
}

template <class T>
void XBuffer::ReadArray(std::span<const std::uint8_t> buffer, int& offset, std::span<T> values) {
  constexpr std::int64_t w = sizeof(T);
  if (values.empty()) return;
  if (values.size() > static_cast<std::size_t>(kMaxOffset)) OutOfIndex();
  const std::int64_t width = w * static_cast<std::int64_t>(values.size());
  const std::uint8_t* p = Take(buffer, offset, width);
  SwapFields<w>(reinterpret_cast<std::uint8_t*>(values.data()), p, values.size());
  offset += static_cast<int>(width);
}

void XBuffer::WriteShorts(std::span<const std::int16_t> v, std::span<std::uint8_t> b, int& o) { WriteArray(v, b, o); }
void XBuffer::WriteInts(std::span<const std::int32_t> v, std::span<std::uint8_t> b, int& o) { WriteArray(v, b, o); }
void XBuffer::WriteLongs(std::span<const std::int64_t> v, std::span<std::uint8_t> b, int& o) { WriteArray(v, b, o); }
void XBuffer::WriteFloats(std::span<const float> v, std::span<std::uint8_t> b, int& o) { WriteArray(v, b, o); }
void XBuffer::WriteDoubles(std::span<const double> v, std::span<std::uint8_t> b, int& o) { WriteArray(v, b, o); }
void XBuffer::ReadShorts(std::span<const std::uint8_t> b, int& o, std::span<std::int16_t> v) { ReadArray(b, o, v); }
void XBuffer::ReadInts(std::span<const std::uint8_t> b, int& o, std::span<std::int32_t> v) { ReadArray(b, o, v); }
void XBuffer::ReadLongs(std::span<const std::uint8_t> b, int& o, std::span<std::int64_t> v) { ReadArray(b, o, v); }
void XBuffer::ReadFloats(std::span<const std::uint8_t> b, int& o, std::span<float> v) { ReadArray(b, o, v); }
void XBuffer::ReadDoubles(std::span<const std::uint8_t> b, int& o, std::span<double> v) { ReadArray(b, o, v); }

void XBuffer::StringTooLong(std::size_t bytes) {
  throw std::length_error("xbuffer string longer than 32767 bytes: " + std::to_string(bytes));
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
