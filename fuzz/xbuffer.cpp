// The big-endian codec's readers, driven by a script: a start offset, a list of reads, then the buffer.
// A read that fails leaves the offset where it was; one that succeeds moves it by the field's width, and
// what it read, written back, reads back equal.
#include <bit>
#include <type_traits>
#include <vector>

#include "core/XBuffer.h"
#include "fuzz.h"

using Base::XBuffer;
using Base::XBufferOutOfIndexException;

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T, class Read, class Write>
void Fixed(std::span<const std::uint8_t> buffer, int& offset, int width, Read read, Write write) {
  const int before = offset;
  T value;
  try {
    value = read(buffer, offset);
  } catch (const XBufferOutOfIndexException&) {
    QEL_FUZZ_CHECK(offset == before);
    return;
  }
  QEL_FUZZ_CHECK(offset == before + width);
  Bytes out(static_cast<std::size_t>(width));
  int w = 0;
  write(value, out, w);
  QEL_FUZZ_CHECK(w == width);
  int r = 0;
  const T back = read(out, r);
  if constexpr (std::is_floating_point_v<T>) {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    QEL_FUZZ_CHECK(std::bit_cast<Bits>(back) == std::bit_cast<Bits>(value));
  } else {
    QEL_FUZZ_CHECK(back == value);
  }
}

void String(std::span<const std::uint8_t> buffer, int& offset) {
  const int before = offset;
  std::string value;
  try {
    value = XBuffer::ReadString(buffer, offset);
  } catch (const XBufferOutOfIndexException&) {
    QEL_FUZZ_CHECK(offset == before);
    return;
  }
  QEL_FUZZ_CHECK(offset >= before + 2 && offset <= before + 2 + XBuffer::maxStringBytes);
  // Ill-formed UTF-8 reads as U+FFFD, which may make the text longer than a field holds.
  if (value.size() > XBuffer::maxStringBytes) return;
  int measured = 0;
  XBuffer::WriteString(value, {}, measured);
  QEL_FUZZ_CHECK(measured == 2 + static_cast<int>(value.size()));
  Bytes out(static_cast<std::size_t>(measured));
  int w = 0;
  XBuffer::WriteString(value, out, w);
  int r = 0;
  QEL_FUZZ_CHECK(XBuffer::ReadString(out, r) == value && r == measured);
}

void Block(std::span<const std::uint8_t> buffer, int& offset) {
  const int before = offset;
  Bytes value;
  try {
    value = XBuffer::ReadBytes(buffer, offset);
  } catch (const XBufferOutOfIndexException&) {
    QEL_FUZZ_CHECK(offset == before);
    return;
  }
  QEL_FUZZ_CHECK(offset == before + 4 + static_cast<int>(value.size()));
  Bytes out(4 + value.size());
  int w = 0;
  XBuffer::WriteBytes(value, out, w);
  int r = 0;
  QEL_FUZZ_CHECK(XBuffer::ReadBytes(out, r) == value && r == w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // Mostly small offsets, now and then any 32-bit value (negative ones included).
  const std::uint32_t raw = in.U32();
  int offset = (raw & 0x80000000u) && (raw & 1) ? static_cast<int>(raw) : static_cast<int>(raw % 64);
  const auto ops = in.Chunk(64);
  const auto buffer = in.Rest();
  for (const std::uint8_t op : ops) {
    switch (op % 10) {
      case 0: Fixed<std::int32_t>(buffer, offset, 4, XBuffer::ReadInt, XBuffer::WriteInt); break;
      case 1: Fixed<std::int16_t>(buffer, offset, 2, XBuffer::ReadShort, XBuffer::WriteShort); break;
      case 2: Fixed<std::int64_t>(buffer, offset, 8, XBuffer::ReadLong, XBuffer::WriteLong); break;
      case 3: Fixed<float>(buffer, offset, 4, XBuffer::ReadFloat, XBuffer::WriteFloat); break;
      case 4: Fixed<double>(buffer, offset, 8, XBuffer::ReadDouble, XBuffer::WriteDouble); break;
      case 5: Fixed<std::uint8_t>(buffer, offset, 1, XBuffer::ReadByte, XBuffer::WriteByte); break;
      case 6: Fixed<std::int8_t>(buffer, offset, 1, XBuffer::ReadSByte, XBuffer::WriteSByte); break;
      case 7: Fixed<bool>(buffer, offset, 1, XBuffer::ReadBool, XBuffer::WriteBool); break;
      case 8: String(buffer, offset); break;
      default: Block(buffer, offset); break;
    }
  }
  return 0;
}
