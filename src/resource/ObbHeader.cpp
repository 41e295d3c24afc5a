/*
 * Reads the header in two steps, the 4-byte length and then exactly that many bytes, and parses
 * the entry table only when the stored digest equals the one computed here. Both Read overloads
 * run the same code, the one over a span by wrapping its bytes in a ReadAt. A file that is too
 * short or fails the digest gives a status, while a bad length, a short read or an impossible
 * count throws. The position is carried from field to field, so they must be read in file order.
 */
#include "resource/ObbHeader.h"

#include <algorithm>

#include "core/XBuffer.h"
#include "resource/QelPathUtil.h"

namespace Base::Resource {

namespace {

void ReadTable(std::span<const std::uint8_t> header, std::uint64_t fileLength, ObbHeader::Result& out) {
  int at = ObbHeader::kTableAt;
  XBuffer::ReadString(header, at);  // the writer's name
  XBuffer::ReadLong(header, at);    // the file's length
  const std::int32_t n = XBuffer::ReadInt(header, at);
  const auto left = static_cast<std::int64_t>(header.size()) - at;
  // Dividing the bytes left avoids a product that could overflow. In the 73-byte example header
  // the table starts at 60, so 13 bytes are left and 13 / 10 allows one entry; a count of 2
  // throws.
  if (n < 0 || n > left / ObbHeader::kMinEntryBytes)
    throw ObbHeaderException("obb header: " + std::to_string(n) + " entries do not fit in " + std::to_string(left) +
                             " bytes");
  for (std::int32_t i = 0; i < n; ++i) {
    ObbHeader::Entry e;
    e.name = XBuffer::ReadString(header, at);
    e.version = XBuffer::ReadInt(header, at);
    e.offset = XBuffer::ReadInt(header, at);
    // The signed comparison comes first, so a negative offset is dropped before the cast could
    // turn it into a huge value.
    const bool inside = e.offset >= out.headerLength && static_cast<std::uint64_t>(e.offset) < fileLength;
    (inside ? out.entries : out.dropped).push_back(std::move(e));
  }
}

}  // namespace

std::string ObbHeader::Digest(std::span<const std::uint8_t> header) {
  if (header.size() < static_cast<std::size_t>(kTableAt)) throw ObbHeaderException("obb header too short for its digest");
  std::vector<std::uint8_t> copy(header.begin(), header.end());
  int at = 0;
  XBuffer::WriteInt(0, copy, at);
  XBuffer::WriteString(kDigestPlaceholder, copy, at);
  return QelPathUtil::GetMd5(copy);
}

ObbHeader::Result ObbHeader::Read(std::uint64_t fileLength, const ReadAt& readAt, std::int64_t maxHeaderBytes) {
  Result out;
  if (fileLength < 4) {
    out.status = Status::ShorterThanInt;
    return out;
  }
  const auto first = readAt(0, 4);
  if (first.size() != 4) throw ObbHeaderException("obb header: short read of its length");
  int at = 0;
  const std::int32_t length = XBuffer::ReadInt(first, at);
  out.headerLength = length;
  // A negative length must not reach the cast, where -1 would become 2^64 - 1 and look like a
  // truncated file; it goes on to the range check and throws.
  if (length > 0 && fileLength < static_cast<std::uint64_t>(length)) {
    out.status = Status::ShorterThanHeader;
    return out;
  }
  if (length < kMinLength || length > maxHeaderBytes)
    throw ObbHeaderException("obb header length " + std::to_string(length) + " outside [" + std::to_string(kMinLength) +
                             ", " + std::to_string(maxHeaderBytes) + "]");
  const auto header = readAt(0, static_cast<std::size_t>(length));
  if (header.size() != static_cast<std::size_t>(length))
    throw ObbHeaderException("obb header: short read, " + std::to_string(header.size()) + " of " +
                             std::to_string(length) + " bytes");
  at = kDigestAt;
  const std::string stored = XBuffer::ReadString(header, at);
  if (Digest(header) != stored) {
    out.status = Status::DigestMismatch;
    return out;
  }
  ReadTable(header, fileLength, out);
  return out;
}

ObbHeader::Result ObbHeader::Read(std::span<const std::uint8_t> file, std::int64_t maxHeaderBytes) {
  return Read(
      file.size(),
      [file](std::uint64_t offset, std::size_t count) {
        // Keeps the subtraction below from wrapping around when the offset is past the end.
        if (offset >= file.size()) return std::vector<std::uint8_t>();
        const auto n = std::min<std::uint64_t>(count, file.size() - offset);
        const auto* p = file.data() + offset;
        return std::vector<std::uint8_t>(p, p + n);
      },
      maxHeaderBytes);
}

}  // namespace Base::Resource
