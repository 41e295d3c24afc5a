/*
 * Serialises named assets into one bundle: a header, a table of entries, then the payloads back to
 * back. The typed methods each encode a payload and hand it to Raw, which collects it; nothing is
 * laid out until Build. Integers are written low byte first, and values that do not fit their
 * field's limits raise PackError where they are checked.
 */
#include "BundleWriter.h"

#include <bit>
#include <cstring>

#include "host/bundles/BundleContainer.h"

namespace qelpack {

namespace {

class Out {
 public:
  std::vector<std::uint8_t> bytes;

  // Shifting makes the byte order independent of the machine: the 16-bit value 0x0102 is written
  // as 02 01. T has to be an integer type, which is why F32 passes the float's bits.
  template <class T>
  void Fixed(T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U8(std::uint8_t v) { bytes.push_back(v); }
  void U16(std::uint16_t v) { Fixed(v); }
  void U32(std::uint32_t v) { Fixed(v); }
  void U64(std::uint64_t v) { Fixed(v); }
  void F32(float v) { Fixed(std::bit_cast<std::uint32_t>(v)); }
  // Throws instead of cutting the count down: 65536 would be stored as 0 and the items after it
  // misread.
  void Count16(std::size_t n, const char* what) {
    if (n > 0xFFFF) throw PackError(std::string("too many ") + what + ": " + std::to_string(n));
    U16(static_cast<std::uint16_t>(n));
  }
  // The length in bytes goes first, with no terminator: "abc" becomes 03 00 61 62 63.
  void Str(std::string_view s) {
    if (s.size() > 0xFFFF) throw PackError("text longer than 65535 bytes: " + std::string(s.substr(0, 40)) + "...");
    U16(static_cast<std::uint16_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void Raw(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
};

// Writes a node before its children, depth first, with a count ahead of each list so that a reader
// knows where it ends. The root is at depth 0, so a node at exactly kMaxTemplateDepth is still
// accepted.
void Node(Out& o, const TemplateNode& n, int depth) {
  if (depth > host::bundles::kMaxTemplateDepth) throw PackError("template nested too deep at " + n.name);
  o.Str(n.name);
  o.U8(n.active ? 1 : 0);
  o.U32(static_cast<std::uint32_t>(n.layer));
  for (float f : {n.position.x, n.position.y, n.position.z, n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w,
                  n.scale.x, n.scale.y, n.scale.z})
    o.F32(f);
  o.Count16(n.components.size(), "components");
  for (const auto& c : n.components) {
    o.Str(c.type);
    o.U8(c.enabled ? 1 : 0);
    o.Count16(c.fields.size(), "fields");
    for (const auto& [field, value] : c.fields) {
      o.Str(field);
      o.Str(value);
    }
  }
  o.Count16(n.children.size(), "children");
  for (const auto& child : n.children) Node(o, child, depth + 1);
}

}  // namespace

std::vector<std::uint8_t> EncodeTemplate(const TemplateNode& root) {
  Out o;
  Node(o, root, 0);
  return std::move(o.bytes);
}

// Takes any name and payload unchecked; an empty name is refused later, in Build. Assets keep the
// order in which they were added.
BundleWriter& BundleWriter::Raw(std::string name, std::string typeName, std::vector<std::uint8_t> payload) {
  assets_.push_back({std::move(name), std::move(typeName), std::move(payload)});
  return *this;
}

BundleWriter& BundleWriter::Text(std::string name, std::string_view text) {
  return Raw(std::move(name), "TextAsset", std::vector<std::uint8_t>(text.begin(), text.end()));
}

BundleWriter& BundleWriter::Bytes(std::string name, std::vector<std::uint8_t> bytes) {
  return Raw(std::move(name), "TextAsset", std::move(bytes));
}

BundleWriter& BundleWriter::Texture(std::string name, int width, int height) {
  // Checked before the casts below, which would turn -1 into 4294967295.
  if (width < 0 || height < 0) throw PackError("texture " + name + " has a negative size");
  Out o;
  o.U32(static_cast<std::uint32_t>(width));
  o.U32(static_cast<std::uint32_t>(height));
  return Raw(std::move(name), "Texture2D", std::move(o.bytes));
}

// The texture is stored by name, and nothing here checks that the bundle holds it.
BundleWriter& BundleWriter::Sprite(std::string name, std::string texture, platform::Rect rect, platform::Vector2 pivot,
                                   float pixelsPerUnit) {
  Out o;
  o.Str(texture);
  for (float f : {rect.x, rect.y, rect.width, rect.height, pivot.x, pivot.y, pixelsPerUnit}) o.F32(f);
  return Raw(std::move(name), "Sprite", std::move(o.bytes));
}

BundleWriter& BundleWriter::Shader(std::string name, std::string shaderName) {
  return Raw(std::move(name), "Shader", std::vector<std::uint8_t>(shaderName.begin(), shaderName.end()));
}

BundleWriter& BundleWriter::Font(std::string name, std::vector<std::uint8_t> data) {
  return Raw(std::move(name), "Font", std::move(data));
}

BundleWriter& BundleWriter::Material(std::string name, std::string shaderName) {
  return Raw(std::move(name), "Material", std::vector<std::uint8_t>(shaderName.begin(), shaderName.end()));
}

// The samples have no length of their own: they are whatever follows the 10 bytes of length,
// frequency and channels.
BundleWriter& BundleWriter::Audio(std::string name, float length, int frequency, int channels,
                                  std::vector<std::uint8_t> samples) {
  if (frequency < 0 || channels < 0 || channels > 0xFFFF) throw PackError("audio clip " + name + " has a bad format");
  Out o;
  o.F32(length);
  o.U32(static_cast<std::uint32_t>(frequency));
  o.U16(static_cast<std::uint16_t>(channels));
  o.bytes.insert(o.bytes.end(), samples.begin(), samples.end());
  return Raw(std::move(name), "AudioClip", std::move(o.bytes));
}

BundleWriter& BundleWriter::Template(std::string name, const TemplateNode& root) {
  return Raw(std::move(name), "GameObject", EncodeTemplate(root));
}

// Works in two passes, because payload offsets depend on the table's length: the table is written
// with zero offsets, then patched without changing its size. It leaves the writer unchanged, so it
// can be called again.
std::vector<std::uint8_t> BundleWriter::Build() const {
  Out table;
  table.Str(name_);
  for (const auto& a : assets_) {
    if (a.name.empty()) throw PackError("an asset of the bundle " + name_ + " has no name");
    table.Str(a.name);
    table.Str(a.type);
    table.U64(0);  // offsets are filled in below, once the table's length is known
    table.U64(a.payload.size());
    table.U32(host::bundles::Crc32(a.payload));
  }
  // The header stores both the table length and the asset count in 32 bits.
  if (table.bytes.size() > 0xFFFFFFFFu) throw PackError("the table of " + name_ + " is too long");
  if (assets_.size() > 0xFFFFFFFFu) throw PackError("too many assets in " + name_);
  // Offsets count from the start of the bundle, so the first payload begins right after the header
  // and table.
  std::uint64_t at = host::bundles::kHeaderSize + table.bytes.size();
  {
    // Patch each entry's offset in place: walk the table as the reader would.
    std::size_t pos = 2 + name_.size();
    for (const auto& a : assets_) {
      // Skips the two length-prefixed strings to reach the offset field: for the name "a" and type
      // "Font" that is 2 + 1 + 2 + 4 = 9 bytes.
      pos += 2 + a.name.size() + 2 + a.type.size();
      for (std::size_t i = 0; i < 8; ++i) table.bytes[pos + i] = static_cast<std::uint8_t>(at >> (8 * i));
      // Passes the offset, the size and the checksum, ending at the next entry. This must follow
      // the fields written in the first loop.
      pos += 8 + 8 + 4;
      at += a.payload.size();
    }
  }
  const std::uint64_t total = at;

  // The fields below must add up to kHeaderSize, from which the offsets were counted.
  Out h;
  h.Raw(std::string_view(host::bundles::kMagic, sizeof host::bundles::kMagic));
  h.U16(host::bundles::kVersion);
  h.U16(0);
  h.U32(static_cast<std::uint32_t>(table.bytes.size()));
  h.U64(total);
  h.U32(static_cast<std::uint32_t>(assets_.size()));
  // Taken after the offsets are patched, as the checksum has to match the table as written.
  h.U32(host::bundles::Crc32(table.bytes));
  // Covers the header bytes written so far, so neither this checksum nor the zero after it is
  // included.
  h.U32(host::bundles::Crc32(h.bytes));
  h.U32(0);

  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(total));
  out.insert(out.end(), h.bytes.begin(), h.bytes.end());
  out.insert(out.end(), table.bytes.begin(), table.bytes.end());
  // Same order as the offset loop, so each payload lands at the offset its entry names.
  for (const auto& a : assets_) out.insert(out.end(), a.payload.begin(), a.payload.end());
  return out;
}

}  // namespace qelpack
