#pragma once
// The built-in pack and the files that go with it: the pack table, the packed table files and the review
// pack.
//
// Built-in pack: a table bundle holding one text asset named after the pack file without its extension,
// padded with zeros to exactly the table region's length, then every entry's bundle at the region's end
// plus the entry's offset. The table text, big-endian: a flag byte, an int32 count, then per entry its
// key (int16 byte count and UTF-8), the upper-case MD5 of its bundle bytes (the same form) and its
// offset (int32).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BundleWriter.h"

namespace qelpack {

// Writes through the codec's measuring pass first, then into a buffer of the measured length.
template <class F>
std::vector<std::uint8_t> Encode(F&& write) {
  int length = 0;
  write(std::span<std::uint8_t>(), length);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
  int offset = 0;
  write(std::span<std::uint8_t>(out), offset);
  return out;
}
// A codec string; a text too long for its count throws PackError.
void WriteString(std::string_view s, std::span<std::uint8_t> b, int& o);
// A count of an int32 field; throws PackError when it does not fit.
std::int32_t Count32(std::size_t n);

// The table key of a resource bundle: the name with ".9" when it has no ".", after the language code and
// "/" for a resource kept per language. Table files keep their file names ("dc_pkg_711_.bytes").
std::string KeyFor(std::string_view resName, std::string_view language = {});

struct PackEntry {
  std::string key;
  std::vector<std::uint8_t> bundle;
  std::string md5;  // filled from the bundle when empty
};

class PackWriter {
 public:
  static constexpr std::size_t kTableRegion = 243212;
  static constexpr const char* kPackName = "ferociousSoliloquyVitrify.bytes";

  // Entries are stored, and listed in the table, in the order they are added; a repeated key is listed
  // again (readers keep the later one).
  PackWriter& Add(std::string key, std::vector<std::uint8_t> bundle);
  PackWriter& Add(std::string key, const BundleWriter& bundle) { return Add(std::move(key), bundle.Build()); }
  // An entry whose table MD5 is given (tests of a forced MD5 check).
  PackWriter& AddWithMd5(std::string key, std::vector<std::uint8_t> bundle, std::string md5);

  const std::vector<PackEntry>& entries() const { return entries_; }
  // The table text asset's bytes, and the table bundle (unpadded).
  std::vector<std::uint8_t> TableText() const;
  std::vector<std::uint8_t> TableBundle() const;
  // The whole pack; a table bundle longer than the region throws PackError.
  std::vector<std::uint8_t> Build() const;
  // Where each entry's bundle starts in the built pack: region + offset.
  std::vector<std::uint64_t> AbsoluteOffsets() const;

 private:
  std::vector<PackEntry> entries_;
};

// A packed table file: a bundle named by the file name, holding one text asset of that same name.
std::vector<std::uint8_t> TableFileBundle(const std::string& fileName, std::vector<std::uint8_t> content);

// Big-endian table codecs. The dependency table: int32 n, then n times the resource, an int16 count and
// that many dependency names. The language table: int32 n, n resource names kept per language, int32 m,
// m languages that have a sub-folder.
std::vector<std::uint8_t> DependencyTable(const std::vector<std::pair<std::string, std::vector<std::string>>>& deps);
std::vector<std::uint8_t> LanguageTable(const std::vector<std::string>& resources, const std::vector<std::string>& languages);

// The review pack "b": a bundle holding one text asset "b" with the module bytes (int32 length, then
// the bytes), the dependencies (int32 n; resource, int16 k, k names), the tables (int32 m; name, int32
// length, bytes) and the bundles (int32 p; name, an unused text, int32 offset).
struct ReviewPack {
  std::vector<std::uint8_t> module;
  std::vector<std::pair<std::string, std::vector<std::string>>> dependencies;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> tables;
  struct Bundle {
    std::string name;
    std::string unused;
    std::int32_t offset = 0;
  };
  std::vector<Bundle> bundles;
};
std::vector<std::uint8_t> ReviewPackText(const ReviewPack& pack);
std::vector<std::uint8_t> ReviewPackBundle(const ReviewPack& pack);

}  // namespace qelpack
