/*
 * Writes integers and raw bytes at a caller-held offset, and gives back the array range behind a
 * memory block. The writers go through Room, which throws before a byte is stored, so a failed
 * write leaves span and offset as they were. After a success the offset has moved past the bytes
 * written, ready for the next call.
 */
#include "core/SpanExtension.h"

#include <cstring>
#include <stdexcept>
#include <string>

ReadOnlyByteMemory::ReadOnlyByteMemory(const std::vector<std::uint8_t>& array)
    : ReadOnlyByteMemory(array, 0, static_cast<int>(array.size())) {}

ReadOnlyByteMemory::ReadOnlyByteMemory(const std::vector<std::uint8_t>& array, int start, int count) {
  // The signs are tested first because a negative value would turn huge in the unsigned sum.
  if (start < 0 || count < 0 || static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(count) > array.size()) {
    throw std::out_of_range("ReadOnlyByteMemory range outside its array");
  }
  // Only the array's address is kept: the array must outlive this block and must not reallocate,
  // or data_ dangles.
  array_ = &array;
  data_ = array.data() + start;
  length_ = static_cast<std::size_t>(count);
  start_ = start;
}

ReadOnlyByteMemory ReadOnlyByteMemory::Native(const std::uint8_t* data, std::size_t length) {
  ReadOnlyByteMemory m;
  m.data_ = data;
  // A null pointer gets length 0, so Span never pairs null with a count.
  m.length_ = data ? length : 0;
  return m;
}

namespace {

// Checks that end = offset + need fits the span, in 64 bits so that nothing wraps.
std::uint8_t* Room(std::span<std::uint8_t> span, int offset, std::int64_t need) {
  const std::int64_t end = static_cast<std::int64_t>(offset) + need;
  // The INT32_MAX limit keeps the advanced offset within an int.
  if (offset < 0 || end > static_cast<std::int64_t>(span.size()) || end > INT32_MAX) {
    throw std::invalid_argument("xbuffer write out of index " + std::to_string(end) + ", " +
                                std::to_string(span.size()));
  }
  return span.data() + offset;
}

template <class U>
void PutBig(std::span<std::uint8_t> span, U bits, int& offset) {
  std::uint8_t* p = Room(span, offset, sizeof(U));
  // Fills from the last byte back, low bits first: 0x01020304 is stored as 01 02 03 04.
  for (int i = static_cast<int>(sizeof(U)) - 1; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(bits);
    bits >>= 8;
  }
  offset += static_cast<int>(sizeof(U));
}

}  // namespace

void SpanExtension::WriteInt(std::span<std::uint8_t> span, std::int32_t value, int& offset) {
  PutBig(span, static_cast<std::uint32_t>(value), offset);
}

void SpanExtension::WriteLong(std::span<std::uint8_t> span, std::int64_t value, int& offset) {
  PutBig(span, static_cast<std::uint64_t>(value), offset);
}

void SpanExtension::WriteBytesWithoutLength(std::span<std::uint8_t> span, std::span<const std::uint8_t> bytes,
                                            int& offset) {
  const auto n = static_cast<std::int64_t>(bytes.size());
  // Six bytes at offset 0 need a span of 10, yet the offset moves to 6.
  std::uint8_t* p = Room(span, offset, n + IntSize);
  if (n > 0) std::memcpy(p, bytes.data(), bytes.size());
  offset += static_cast<int>(n);
}

// Unlike an empty span, which leaves the offset alone, this moves it by 4.
void SpanExtension::WriteBytesWithoutLength(std::span<std::uint8_t> span, std::nullptr_t, int& offset) {
  WriteInt(span, 0, offset);
}

ByteArraySegment SpanExtension::GetArray(const ReadOnlyByteMemory& memory) {
  if (!memory.array_) throw std::logic_error("Buffer backed by array was expected");
  return {memory.array_, memory.start_, static_cast<int>(memory.length_)};
}
