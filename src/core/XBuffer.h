#pragma once
// The framework's static big-endian codec over a byte array and an offset passed by reference.
//
// Byte layout (every multi-byte value most significant byte first, no padding, no alignment):
//
//   int     4      signed 32-bit, two's complement
//   short   2      signed 16-bit
//   long    8      signed 64-bit
//   float   4      IEEE 754 single-precision bit pattern
//   double  8      IEEE 754 double-precision bit pattern
//   byte    1      unsigned 8-bit
//   sbyte   1      signed 8-bit
//   bool    1      written 01 for true, 00 for false; read: any non-zero byte is true
//   string  2 + n  signed 16-bit n = UTF-8 byte count (0..32767), then the n bytes; empty text: n = 0
//   bytes   4 + n  signed 32-bit n = byte count (0..2^31-1), then the n bytes; empty array: n = 0
//
// Example: int 7, string "abc", bytes [1, 2] ->
//   00 00 00 07 | 00 03 61 62 63 | 00 00 00 02 01 02        (15 bytes)
//
// Writers double as a measuring pass: a field that does not fit is not written, but the offset still
// advances by its width, so writing a record into an empty array yields its length. Writers throw only for
// what no buffer could hold (a negative offset, an offset past 2^31 - 1, a string over 32767 bytes).
// Readers check every field and count against the bytes left before they touch or allocate anything and
// throw XBufferOutOfIndexException otherwise, leaving the offset where it was.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Base {

namespace detail {
// An unsigned value with its bytes in the codec's order, or back: the same step both ways.
template <class U>
U BigEndian(U bits) {
  if constexpr (std::endian::native == std::endian::big || sizeof(U) == 1) {
    return bits;
  } else if constexpr (sizeof(U) == 2) {
    return __builtin_bswap16(bits);
  } else if constexpr (sizeof(U) == 4) {
    return __builtin_bswap32(bits);
  } else {
    return __builtin_bswap64(bits);
  }
}
}  // namespace detail

class XBufferOutOfIndexException : public std::exception {
 public:
  const char* what() const noexcept override;
};

class XBuffer {
 public:
  static constexpr int intSize = 4;
  static constexpr int shortSize = 2;
  static constexpr int longSize = 8;
  static constexpr int floatSize = 4;
  static constexpr int doubleSize = 8;
  static constexpr int byteSize = 1;
  static constexpr int sbyteSize = 1;
  static constexpr int boolSize = 1;

  // The most UTF-8 bytes a string field holds.
  static constexpr int maxStringBytes = 32767;

  // Fixed-width fields are defined inline below: they are the hot path of every table reader.
  static void WriteInt(std::int32_t value, std::span<std::uint8_t> buffer, int& offset) {
    WriteFixed(static_cast<std::uint32_t>(value), buffer, offset);
  }
  static void WriteShort(std::int16_t value, std::span<std::uint8_t> buffer, int& offset) {
    WriteFixed(static_cast<std::uint16_t>(value), buffer, offset);
  }
  static void WriteLong(std::int64_t value, std::span<std::uint8_t> buffer, int& offset) {
    WriteFixed(static_cast<std::uint64_t>(value), buffer, offset);
  }
  static void WriteFloat(float value, std::span<std::uint8_t> buffer, int& offset) {
    WriteFixed(std::bit_cast<std::uint32_t>(value), buffer, offset);
  }
  static void WriteDouble(double value, std::span<std::uint8_t> buffer, int& offset) {
    WriteFixed(std::bit_cast<std::uint64_t>(value), buffer, offset);
  }
  static void WriteByte(std::uint8_t value, std::span<std::uint8_t> buffer, int& offset) {
    WriteFixed(value, buffer, offset);
  }
  static void WriteSByte(std::int8_t value, std::span<std::uint8_t> buffer, int& offset) {
    WriteFixed(static_cast<std::uint8_t>(value), buffer, offset);
  }
  static void WriteBool(bool value, std::span<std::uint8_t> buffer, int& offset) {
    WriteFixed(static_cast<std::uint8_t>(value ? 1 : 0), buffer, offset);
  }
  // Throws std::length_error when the text is longer than maxStringBytes (in measuring too).
  static void WriteString(std::string_view value, std::span<std::uint8_t> buffer, int& offset) {
    // A longer text would wrap its 16-bit count and corrupt every field after it.
    if (value.size() > static_cast<std::size_t>(maxStringBytes)) StringTooLong(value.size());
    WriteCounted<std::uint16_t>(reinterpret_cast<const std::uint8_t*>(value.data()), value.size(), buffer, offset);
  }
  static void WriteBytes(std::span<const std::uint8_t> value, std::span<std::uint8_t> buffer, int& offset) {
    if (value.size() > static_cast<std::size_t>(kMaxOffset)) OutOfIndex();
    WriteCounted<std::uint32_t>(value.data(), value.size(), buffer, offset);
  }

  static std::int32_t ReadInt(std::span<const std::uint8_t> buffer, int& offset) {
    return static_cast<std::int32_t>(ReadFixed<std::uint32_t>(buffer, offset));
  }
  static std::int16_t ReadShort(std::span<const std::uint8_t> buffer, int& offset) {
    return static_cast<std::int16_t>(ReadFixed<std::uint16_t>(buffer, offset));
  }
  static std::int64_t ReadLong(std::span<const std::uint8_t> buffer, int& offset) {
    return static_cast<std::int64_t>(ReadFixed<std::uint64_t>(buffer, offset));
  }
  static float ReadFloat(std::span<const std::uint8_t> buffer, int& offset) {
    return std::bit_cast<float>(ReadFixed<std::uint32_t>(buffer, offset));
  }
  static double ReadDouble(std::span<const std::uint8_t> buffer, int& offset) {
    return std::bit_cast<double>(ReadFixed<std::uint64_t>(buffer, offset));
  }
  static std::uint8_t ReadByte(std::span<const std::uint8_t> buffer, int& offset) {
    return ReadFixed<std::uint8_t>(buffer, offset);
  }
  static std::int8_t ReadSByte(std::span<const std::uint8_t> buffer, int& offset) {
    return static_cast<std::int8_t>(ReadFixed<std::uint8_t>(buffer, offset));
  }
  static bool ReadBool(std::span<const std::uint8_t> buffer, int& offset) {
    return ReadFixed<std::uint8_t>(buffer, offset) != 0;
  }
  // Invalid UTF-8 sequences read as U+FFFD, one per maximal ill-formed subpart.
  static std::string ReadString(std::span<const std::uint8_t> buffer, int& offset);
  static std::vector<std::uint8_t> ReadBytes(std::span<const std::uint8_t> buffer, int& offset);

  // Whole arrays of one fixed-width field, back to back and with no count: the same bytes, and the same
  // measuring rule field by field, as one writer call per value, but checked once and swapped in one
  // vectorised pass. They throw only where the first writer call would (a bad offset), writing nothing.
  static void WriteShorts(std::span<const std::int16_t> values, std::span<std::uint8_t> buffer, int& offset);
  static void WriteInts(std::span<const std::int32_t> values, std::span<std::uint8_t> buffer, int& offset);
  static void WriteLongs(std::span<const std::int64_t> values, std::span<std::uint8_t> buffer, int& offset);
  static void WriteFloats(std::span<const float> values, std::span<std::uint8_t> buffer, int& offset);
  static void WriteDoubles(std::span<const double> values, std::span<std::uint8_t> buffer, int& offset);
  // Fill every value from the fields at offset. When fewer are left they throw XBufferOutOfIndexException
  // before reading any, leaving the values and the offset as they were.
  static void ReadShorts(std::span<const std::uint8_t> buffer, int& offset, std::span<std::int16_t> values);
  static void ReadInts(std::span<const std::uint8_t> buffer, int& offset, std::span<std::int32_t> values);
  static void ReadLongs(std::span<const std::uint8_t> buffer, int& offset, std::span<std::int64_t> values);
  static void ReadFloats(std::span<const std::uint8_t> buffer, int& offset, std::span<float> values);
  static void ReadDoubles(std::span<const std::uint8_t> buffer, int& offset, std::span<double> values);

 private:
  static constexpr std::int64_t kMaxOffset = 0x7FFFFFFF;

  [[noreturn]] static void OutOfIndex();
  [[noreturn]] static void StringTooLong(std::size_t bytes);

  // Positions are computed in 64 bits from a 32-bit offset and a width below 2^32: nothing can overflow.
  static bool Fits(std::int64_t offset, std::int64_t width, std::size_t length) {
    return offset + width <= static_cast<std::int64_t>(length);
  }
  // A writer's new offset; one that a 32-bit offset cannot hold is refused rather than wrapped.
  // One unsigned comparison: a negative offset wraps past every limit.
  static int Advance(int offset, std::int64_t width) {
    if (static_cast<std::uint64_t>(static_cast<std::uint32_t>(offset)) + static_cast<std::uint64_t>(width) >
        static_cast<std::uint64_t>(kMaxOffset)) [[unlikely]]
      OutOfIndex();
    return static_cast<int>(offset + width);
  }
  // Checks that width bytes are left at offset and returns where they start.
  static const std::uint8_t* Take(std::span<const std::uint8_t> buffer, int offset, std::int64_t width) {
    if (offset < 0 || width < 0 || !Fits(offset, width, buffer.size()) || offset + width > kMaxOffset) OutOfIndex();
    return buffer.data() + offset;
  }
  // One whole-width store and load: byte-wise access would make the compiler reload the buffer's
  // pointer and the offset after every byte, as bytes may alias anything.
  template <class U>
  static void PutBig(U bits, std::uint8_t* p) {
    bits = detail::BigEndian(bits);
    std::memcpy(p, &bits, sizeof(U));
  }
  template <class U>
  static U GetBig(const std::uint8_t* p) {
    U bits;
    std::memcpy(&bits, p, sizeof(U));
    return detail::BigEndian(bits);
  }
  template <class T>
  static void WriteArray(std::span<const T> values, std::span<std::uint8_t> buffer, int& offset);
  template <class T>
  static void ReadArray(std::span<const std::uint8_t> buffer, int& offset, std::span<T> values);
  // Short strings and byte arrays are the bulk of every record: they are copied inline, in two
  // overlapping moves of a fixed width, rather than through a call to memcpy.
  static void CopyBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    if (n >= 16 && n <= 32) {
      std::memcpy(dst, src, 16);
      std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8 && n < 16) {
      std::memcpy(dst, src, 8);
      std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(dst, src, 4);
      std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 0 && n < 4) {
      dst[0] = src[0];
      dst[n / 2] = src[n / 2];
      dst[n - 1] = src[n - 1];
    } else if (n > 32) {
      std::memcpy(dst, src, n);
    }
  }
  // A count of type U, then the n bytes, under the measuring rule.
  template <class U>
  static void WriteCounted(const std::uint8_t* data, std::size_t n, std::span<std::uint8_t> buffer, int& offset) {
    const auto width = static_cast<std::int64_t>(sizeof(U) + n);
    const int next = Advance(offset, width);
    if (Fits(offset, width, buffer.size())) [[likely]] {
      std::uint8_t* p = buffer.data() + offset;
      PutBig(static_cast<U>(n), p);
      CopyBytes(p + sizeof(U), data, n);
    }
    offset = next;
  }
  template <class U>
  static void WriteFixed(U bits, std::span<std::uint8_t> buffer, int& offset) {
    const int next = Advance(offset, sizeof(U));
    if (Fits(offset, sizeof(U), buffer.size())) [[likely]]
      PutBig(bits, buffer.data() + offset);
    offset = next;
  }
  template <class U>
  static U ReadFixed(std::span<const std::uint8_t> buffer, int& offset) {
    const U bits = GetBig<U>(Take(buffer, offset, sizeof(U)));
    offset += static_cast<int>(sizeof(U));
    return bits;
  }
};

}  // namespace Base
