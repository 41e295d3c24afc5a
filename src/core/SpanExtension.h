#pragma once
// Big-endian writes into a byte span with a strict bound check, and the array behind a read-only byte
// memory block. Offered to the game-logic module; nothing in this layer calls it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A read-only block of bytes: a range of a byte array, or memory that no array backs (native memory).
class ReadOnlyByteMemory {
 public:
  ReadOnlyByteMemory() = default;
  // The whole array, or count bytes of it from start (std::out_of_range when the range leaves it).
  explicit ReadOnlyByteMemory(const std::vector<std::uint8_t>& array);
  ReadOnlyByteMemory(const std::vector<std::uint8_t>& array, int start, int count);
  // Memory that no array backs.
  static ReadOnlyByteMemory Native(const std::uint8_t* data, std::size_t length);

  std::span<const std::uint8_t> Span() const { return {data_, length_}; }
  std::size_t Length() const { return length_; }

 private:
  friend class SpanExtension;
  const std::vector<std::uint8_t>* array_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;
  int start_ = 0;
};

// A range of a byte array.
struct ByteArraySegment {
  const std::vector<std::uint8_t>* Array = nullptr;
  int Offset = 0;
  int Count = 0;
};

class SpanExtension {
 public:
  static constexpr int IntSize = 4;
  static constexpr int LongSize = 8;

  // Each throws std::invalid_argument "xbuffer write out of index {0}, {1}" ({0} = the end the write
  // needs, {1} = the span's length) when the span is too short or the offset negative.
  static void WriteInt(std::span<std::uint8_t> span, std::int32_t value, int& offset);
  static void WriteLong(std::span<std::uint8_t> span, std::int64_t value, int& offset);
  // Copies the bytes without a count; the room checked is count + 4.
  static void WriteBytesWithoutLength(std::span<std::uint8_t> span, std::span<const std::uint8_t> bytes,
                                      int& offset);
  // A null array writes a 32-bit zero.
  static void WriteBytesWithoutLength(std::span<std::uint8_t> span, std::nullptr_t, int& offset);

  // Throws std::logic_error "Buffer backed by array was expected" for memory that no array backs.
  static ByteArraySegment GetArray(const ReadOnlyByteMemory& memory);
};
