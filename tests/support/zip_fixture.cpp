/*
 * Makes zip archives in memory and damages them in chosen places. The patching functions find the
 * first entry by going from the end record to its central header and from there to its local
 * header, then overwrite fields at fixed offsets without changing the archive's length. A missing
 * signature throws std::runtime_error.
 */
#include "support/zip_fixture.h"

#include <stdexcept>

namespace testzip {

namespace {

// The top byte is widened before its shift, because as a plain int a value from 0x80 up would
// reach the sign bit.
std::uint32_t Read32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t Read16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
void Write32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The first central header, found through the end record (archives made here carry no comment).
std::size_t Central(const std::vector<std::uint8_t>& b) {
  if (b.size() < 22 || Read32(b, b.size() - 22) != 0x06054b50) throw std::runtime_error("zip fixture: no end record");
  const std::size_t at = Read32(b, b.size() - 22 + 16);
  if (at + 46 > b.size() || Read32(b, at) != 0x02014b50) throw std::runtime_error("zip fixture: no central header");
  return at;
}
std::size_t Local(const std::vector<std::uint8_t>& b) {
  const std::size_t at = Read32(b, Central(b) + 42);
  if (at + 30 > b.size() || Read32(b, at) != 0x04034b50) throw std::runtime_error("zip fixture: no local header");
  return at;
}

}  // namespace

std::vector<std::uint8_t> Make(const std::vector<Entry>& entries, const std::string& password, std::uint16_t method) {
  return qelpack::ZipArchive(entries, password, method);
}

// Zero counts, size and offset follow the signature. The patching functions throw on this archive,
// as 22 bytes cannot hold a central header.
std::vector<std::uint8_t> Empty() {
  std::vector<std::uint8_t> b(22, 0);
  Write32(b, 0, 0x06054b50);
  return b;
}

void PatchDeclaredSize(std::vector<std::uint8_t>& archive, std::uint32_t size) {
  Write32(archive, Local(archive) + 22, size);
  Write32(archive, Central(archive) + 24, size);
}

// Bits are added to those already set, and the local header keeps its old flags.
void SetCentralFlags(std::vector<std::uint8_t>& archive, std::uint16_t bits) {
  const std::size_t at = Central(archive) + 8;
  const auto flags = static_cast<std::uint16_t>(Read16(archive, at) | bits);
  archive[at] = static_cast<std::uint8_t>(flags);
  archive[at + 1] = static_cast<std::uint8_t>(flags >> 8);
}

// A local header at 0 with the name "a.txt" and no extra field gives 30 + 5 + 0 = 35.
std::size_t FirstDataOffset(const std::vector<std::uint8_t>& archive) {
  const std::size_t local = Local(archive);
  return local + 30 + Read16(archive, local + 26) + Read16(archive, local + 28);
}

}  // namespace testzip
