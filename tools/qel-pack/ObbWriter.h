#pragma once
// The expansion file: a self-checked header table, then the bundles at the offsets it lists. The layout
// and the digest's placeholder are those of resource/ObbHeader.h; the writer's text field holds
// "qel-pack" and its 64-bit field the length of the whole file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qelpack {

// The key of a bundle in the expansion file: the name with ".9" unless it ends so, after the language
// code and "/" for a resource kept per language ("res.9", "english/res.9", "map.bytes.9").
std::string ObbKeyFor(std::string_view resName, std::string_view language = {});

struct ObbEntry {
  std::string key;
  std::int32_t version = 0;
  std::vector<std::uint8_t> bundle;
};

class ObbWriter {
 public:
  // Offsets are 32-bit: no file may be longer.
  static constexpr std::uint64_t kMaxFileBytes = 0x7FFFFFFF;

  // Entries are stored in the order they are added. A key added twice throws PackError.
  ObbWriter& Add(std::string key, std::int32_t version, std::vector<std::uint8_t> bundle);

  const std::vector<ObbEntry>& entries() const { return entries_; }
  std::int32_t HeaderLength() const;
  // Where each entry's bundle starts. Throws PackError when the file would pass kMaxFileBytes.
  std::vector<std::uint64_t> AbsoluteOffsets() const;
  std::vector<std::uint8_t> Build() const;

  // The starts of bundles of these lengths after a header of `headerLength` bytes, and the file's length
  // last. Throws PackError when the file would pass kMaxFileBytes.
  static std::vector<std::uint64_t> Layout(std::uint64_t headerLength, const std::vector<std::uint64_t>& lengths);

 private:
  std::vector<std::uint8_t> Header(std::int32_t headerLength, std::uint64_t fileLength,
                                   const std::vector<std::uint64_t>& offsets) const;
  std::vector<ObbEntry> entries_;
};

}  // namespace qelpack
