/*
 * Lays out an expansion file as one header table followed by the bundles back to back in the order
 * they were added. The table holds absolute offsets that depend on its own length, so Build
 * encodes it twice: once with zeros to measure it, once with the real numbers. The digest is
 * computed last and written over its placeholder. Entry order ties the table, the offsets and the
 * bundles together.
 */
#include "ObbWriter.h"

#include <algorithm>

#include "BundleWriter.h"
#include "PackWriter.h"
#include "core/XBuffer.h"
#include "resource/ObbHeader.h"

namespace qelpack {

using Base::XBuffer;
using Base::Resource::ObbHeader;

// Tests for the ending ".9", not for a dot as KeyFor does: "map.bytes" becomes "map.bytes.9" here
// but stays "map.bytes" there.
std::string ObbKeyFor(std::string_view resName, std::string_view language) {
  std::string key(resName);
  if (!key.ends_with(".9")) key += ".9";
  if (!language.empty()) key = std::string(language) + "/" + key;
  return key;
}

ObbWriter& ObbWriter::Add(std::string key, std::int32_t version, std::vector<std::uint8_t> bundle) {
  if (key.empty()) throw PackError("an expansion-file entry has no key");
  if (std::any_of(entries_.begin(), entries_.end(), [&](const ObbEntry& e) { return e.key == key; }))
    throw PackError("the expansion file already holds " + key);
  entries_.push_back({std::move(key), version, std::move(bundle)});
  return *this;
}

// Empty `offsets` marks the measuring pass and writes 0 for each; otherwise there must be one
// offset per entry, in entry order.
std::vector<std::uint8_t> ObbWriter::Header(std::int32_t headerLength, std::uint64_t fileLength,
                                            const std::vector<std::uint64_t>& offsets) const {
  return Encode([&](std::span<std::uint8_t> b, int& o) {
    XBuffer::WriteInt(headerLength, b, o);
    WriteString(ObbHeader::kDigestPlaceholder, b, o);
    WriteString(ObbHeader::kWriterName, b, o);
    XBuffer::WriteLong(static_cast<std::int64_t>(fileLength), b, o);
    XBuffer::WriteInt(Count32(entries_.size()), b, o);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      WriteString(entries_[i].key, b, o);
      XBuffer::WriteInt(entries_[i].version, b, o);
      XBuffer::WriteInt(offsets.empty() ? 0 : static_cast<std::int32_t>(offsets[i]), b, o);
    }
  });
}

// Measuring with zeros relies on a number taking the same room whatever its value.
std::int32_t ObbWriter::HeaderLength() const {
  const auto length = Header(0, 0, {}).size();
  if (length > kMaxFileBytes) throw PackError("the expansion-file header is too large");
  return static_cast<std::int32_t>(length);
}

// The limit is tested after each length is added, so the end of the last bundle must fit too. A
// header of 100 and lengths 10 and 20 give 100, 110, 130.
std::vector<std::uint64_t> ObbWriter::Layout(std::uint64_t headerLength, const std::vector<std::uint64_t>& lengths) {
  std::vector<std::uint64_t> out;
  std::uint64_t at = headerLength;
  for (const auto length : lengths) {
    out.push_back(at);
    at += length;
    if (at > kMaxFileBytes)
      throw PackError("the expansion file would pass " + std::to_string(kMaxFileBytes) + " bytes; its offsets are 32-bit");
  }
  out.push_back(at);
  return out;
}

std::vector<std::uint64_t> ObbWriter::AbsoluteOffsets() const {
  std::vector<std::uint64_t> lengths;
  for (const auto& e : entries_) lengths.push_back(e.bundle.size());
  auto out = Layout(static_cast<std::uint64_t>(HeaderLength()), lengths);
  out.pop_back();
  return out;
}

std::vector<std::uint8_t> ObbWriter::Build() const {
  const std::int32_t headerLength = HeaderLength();
  std::vector<std::uint64_t> lengths;
  for (const auto& e : entries_) lengths.push_back(e.bundle.size());
  auto offsets = Layout(static_cast<std::uint64_t>(headerLength), lengths);
  const std::uint64_t fileLength = offsets.back();
  offsets.pop_back();
  auto out = Header(headerLength, fileLength, offsets);
  // The digest goes where the placeholder stands: same count, same 32 bytes.
  const std::string digest = ObbHeader::Digest(out);
  int at = ObbHeader::kDigestAt;
  XBuffer::WriteString(digest, out, at);
  out.reserve(static_cast<std::size_t>(fileLength));
  for (const auto& e : entries_) out.insert(out.end(), e.bundle.begin(), e.bundle.end());
  return out;
}

}  // namespace qelpack
