/*
 * Encodes the pack and the small table files around it. A pack is a table region of fixed size,
 * holding a bundle whose one asset lists key, digest and offset per entry, followed by the bundles
 * in the order added. TableText, AbsoluteOffsets and Build each walk the entries in that same
 * order, which keeps the offsets true. The other tables are plain encoded bytes wrapped as
 * single-asset bundles.
 */
#include "PackWriter.h"

#include <limits>

#include "core/XBuffer.h"
#include "resource/QelPathUtil.h"

namespace qelpack {

using Base::XBuffer;

namespace {

// The per-resource count is a signed 16-bit number, so 32767 names are the most one list can have;
// the check keeps the cast from wrapping.
std::int16_t Count16(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) throw PackError("too many dependencies");
  return static_cast<std::int16_t>(n);
}

// Shared by the dependency table and the review pack, so a change of layout here alters both. The
// outer count has 32 bits, the inner ones 16.
void WriteDeps(const std::vector<std::pair<std::string, std::vector<std::string>>>& deps, std::span<std::uint8_t> b, int& o) {
  XBuffer::WriteInt(Count32(deps.size()), b, o);
  for (const auto& [res, list] : deps) {
    WriteString(res, b, o);
    XBuffer::WriteShort(Count16(list.size()), b, o);
    for (const auto& d : list) WriteString(d, b, o);
  }
}

// Cuts at the last dot only: "a.b.c" gives "a.b", and a name without a dot is returned whole.
std::string StemOf(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

}  // namespace

// The limit counts bytes, not characters. The error quotes at most the first 40 bytes.
void WriteString(std::string_view s, std::span<std::uint8_t> b, int& o) {
  if (s.size() > static_cast<std::size_t>(XBuffer::maxStringBytes)) throw PackError("text too long for the codec: " + std::string(s.substr(0, 40)));
  XBuffer::WriteString(s, b, o);
}

std::int32_t Count32(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) throw PackError("count too large");
  return static_cast<std::int32_t>(n);
}

// A dot anywhere in the name stops the suffix: "hero" with "english" gives "english/hero.9", while
// "map.bytes" stays as it is. The test runs before the language is put in front, so a dot there
// has no effect.
std::string KeyFor(std::string_view resName, std::string_view language) {
  std::string key(resName);
  if (key.find('.') == std::string::npos) key += ".9";
  if (!language.empty()) key = std::string(language) + "/" + key;
  return key;
}

// The digest is computed in its own statement because the bundle is moved in the next one.
PackWriter& PackWriter::Add(std::string key, std::vector<std::uint8_t> bundle) {
  auto md5 = Base::Resource::QelPathUtil::GetMd5(bundle);
  return AddWithMd5(std::move(key), std::move(bundle), std::move(md5));
}

// Stores the digest as given, without comparing it to the bundle.
PackWriter& PackWriter::AddWithMd5(std::string key, std::vector<std::uint8_t> bundle, std::string md5) {
  if (key.empty()) throw PackError("a pack entry has no key");
  entries_.push_back({std::move(key), std::move(bundle), std::move(md5)});
  return *this;
}

// These count from the start of the file, while the table's offsets count from the end of the
// table region. Bundles of 10 and 20 bytes have 0 and 10 in the table, and kTableRegion and
// kTableRegion + 10 here.
std::vector<std::uint64_t> PackWriter::AbsoluteOffsets() const {
  std::vector<std::uint64_t> out;
  std::uint64_t at = 0;
  for (const auto& e : entries_) {
    out.push_back(kTableRegion + at);
    at += e.bundle.size();
  }
  return out;
}

std::vector<std::uint8_t> PackWriter::TableText() const {
  return Encode([this](std::span<std::uint8_t> b, int& o) {
    XBuffer::WriteBool(true, b, o);
    XBuffer::WriteInt(Count32(entries_.size()), b, o);
    std::uint64_t at = 0;
    for (const auto& e : entries_) {
      // Only the start of a bundle has to fit 32 bits, so the last one may run past that limit.
      if (at > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw PackError("the pack is too large: the offset of " + e.key + " does not fit 32 bits");
      WriteString(e.key, b, o);
      WriteString(e.md5, b, o);
      XBuffer::WriteInt(static_cast<std::int32_t>(at), b, o);
      at += e.bundle.size();
    }
  });
}

std::vector<std::uint8_t> PackWriter::TableBundle() const {
  BundleWriter w(StemOf(kPackName));
  w.Bytes(StemOf(kPackName), TableText());
  return w.Build();
}

// A table bundle that exactly fills the region is accepted; a larger one would push the bundles
// away from their listed offsets.
std::vector<std::uint8_t> PackWriter::Build() const {
  auto out = TableBundle();
  if (out.size() > kTableRegion)
    throw PackError("the pack table bundle is " + std::to_string(out.size()) + " bytes; the table region holds " +
                    std::to_string(kTableRegion));
  // Zero padding puts the first bundle at exactly kTableRegion, where offset 0 of the table
  // points.
  out.resize(kTableRegion, 0);
  for (const auto& e : entries_) out.insert(out.end(), e.bundle.begin(), e.bundle.end());
  return out;
}

// The file name serves as both the bundle's name and the name of its only asset.
std::vector<std::uint8_t> TableFileBundle(const std::string& fileName, std::vector<std::uint8_t> content) {
  BundleWriter w(fileName);
  w.Bytes(fileName, std::move(content));
  return w.Build();
}

std::vector<std::uint8_t> DependencyTable(const std::vector<std::pair<std::string, std::vector<std::string>>>& deps) {
  return Encode([&](std::span<std::uint8_t> b, int& o) { WriteDeps(deps, b, o); });
}

// Two separate lists, each behind its own count; they need not be equally long.
std::vector<std::uint8_t> LanguageTable(const std::vector<std::string>& resources, const std::vector<std::string>& languages) {
  return Encode([&](std::span<std::uint8_t> b, int& o) {
    XBuffer::WriteInt(Count32(resources.size()), b, o);
    for (const auto& r : resources) WriteString(r, b, o);
    XBuffer::WriteInt(Count32(languages.size()), b, o);
    for (const auto& l : languages) WriteString(l, b, o);
  });
}

// The fields carry no names or tags, so their order is the format and a reader has to take them in
// the same sequence.
std::vector<std::uint8_t> ReviewPackText(const ReviewPack& p) {
  return Encode([&](std::span<std::uint8_t> b, int& o) {
    XBuffer::WriteBytes(p.module, b, o);
    WriteDeps(p.dependencies, b, o);
    XBuffer::WriteInt(Count32(p.tables.size()), b, o);
    for (const auto& [name, bytes] : p.tables) {
      WriteString(name, b, o);
      XBuffer::WriteBytes(bytes, b, o);
    }
    XBuffer::WriteInt(Count32(p.bundles.size()), b, o);
    for (const auto& e : p.bundles) {
      WriteString(e.name, b, o);
      WriteString(e.unused, b, o);
      XBuffer::WriteInt(e.offset, b, o);
    }
  });
}

std::vector<std::uint8_t> ReviewPackBundle(const ReviewPack& pack) {
  BundleWriter w("b");
  w.Bytes("b", ReviewPackText(pack));
  return w.Build();
}

}  // namespace qelpack
