#pragma once
// The header table of the expansion file, read from untrusted bytes (other apps can write the file, and
// its digest proves integrity, not origin).
//
// Byte layout (big-endian; a string is a signed 16-bit UTF-8 byte count, then the bytes):
//
//   at 0          headerLength  int32   bytes of the whole header, this field included
//   at 4          digest        string  always 2 + 32 bytes: count 32, then the header's MD5 as upper-case hex
//   at 38         writer        string  ours: the name of the tool that wrote the file ("qel-pack"); skipped
//   after it      fileLength    int64   ours: the length of the whole file in bytes; skipped
//   after it      n             int32   number of entries
//   after it      n entries     name (string), version (int32), offset (int32)
//   headerLength  bundles       each at its entry's absolute offset
//
// Example, one entry "a.9" of version 5 in a file of 100 bytes; the header is 73 bytes, so the bundle is
// at 73:
//   00 00 00 49 | 00 20 <32 hex digits> | 00 08 "qel-pack" | 00 00 00 00 00 00 00 64 | 00 00 00 01 |
//   00 03 61 2E 39 | 00 00 00 05 | 00 00 00 49
//
// Self-test: in a copy of bytes 0 .. headerLength-1, headerLength becomes int32 0 and the digest field the
// placeholder string (count 32, then kDigestPlaceholder); the MD5 of that copy as upper-case hex must equal
// the stored digest exactly. The table is read on from byte 38 only once the test has passed.
//
// What a reader refuses before it allocates: a headerLength below the fixed fields (kMinLength) or above
// the cap; a count that the bytes left cannot hold. Every field is read with the codec's checks, inside the
// header only. An entry whose offset lies outside [headerLength, file length) is dropped, not kept.
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Base::Resource {

// A header that cannot be read: a length out of range, a bad count, a short read.
class ObbHeaderException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ObbHeader {
 public:
  // Shared with the tool that writes expansion files.
  static constexpr std::string_view kDigestPlaceholder = "QelObbHeaderDigestPlaceholder-v1";
  static_assert(kDigestPlaceholder.size() == 32);
  static constexpr int kDigestAt = 4;
  static constexpr int kDigestFieldBytes = 2 + 32;
  static constexpr int kTableAt = kDigestAt + kDigestFieldBytes;
  // headerLength, the digest, an empty writer text, the 64-bit field and the count.
  static constexpr std::int64_t kMinLength = kTableAt + 2 + 8 + 4;
  // The smallest entry: an empty name, the version and the offset.
  static constexpr std::int64_t kMinEntryBytes = 2 + 4 + 4;
  static constexpr const char* kWriterName = "qel-pack";

  // Setting: the largest header read into memory.
  static constexpr const char* kMaxBytesSetting = "obb_max_header_bytes";
  static constexpr std::int64_t kMaxBytesDefault = std::int64_t{16} << 20;

  struct Entry {
    std::string name;
    std::int32_t version = 0;
    std::int32_t offset = 0;
  };

  enum class Status {
    Ok,
    ShorterThanInt,     // the file has fewer than 4 bytes
    ShorterThanHeader,  // the file is shorter than headerLength
    DigestMismatch,     // the self-test failed; no entry was read
  };

  struct Result {
    Status status = Status::Ok;
    std::int32_t headerLength = 0;
    std::vector<Entry> entries;  // in file order, duplicates included
    std::vector<Entry> dropped;  // offsets outside [headerLength, file length)
  };

  // (offset, count) to at most count bytes at offset.
  using ReadAt = std::function<std::vector<std::uint8_t>(std::uint64_t offset, std::size_t count)>;

  // Reads the header of a file of `fileLength` bytes: 4 bytes, then exactly headerLength bytes. Throws
  // ObbHeaderException or XBufferOutOfIndexException for a header that cannot be read.
  static Result Read(std::uint64_t fileLength, const ReadAt& readAt, std::int64_t maxHeaderBytes);
  // The same over the bytes of a whole file. Needs no platform: the entry point of a fuzz harness.
  static Result Read(std::span<const std::uint8_t> file, std::int64_t maxHeaderBytes = kMaxBytesDefault);

  // The self-test's digest of a header of at least kTableAt bytes.
  static std::string Digest(std::span<const std::uint8_t> header);
};

}  // namespace Base::Resource
