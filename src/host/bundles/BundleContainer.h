#pragma once
// Our bundle container: the byte layout, its reader, and the decoding of each asset type.
//
// The layout, version 1. Integers are little-endian; a string is a u16 byte count followed by that many
// UTF-8 bytes. A bundle is self-delimiting, so the same bytes can stand at any offset of a larger file
// (the built-in pack, the expansion file); every offset below counts from the bundle's first byte.
//
//   header, 40 bytes
//     0   8   magic "QELBUNDL"
//     8   2   version, 1
//    10   2   flags, 0 (readers refuse any other value)
//    12   4   T: byte length of the asset table, which follows the header
//    16   8   L: total length of the bundle (header, table and payloads)
//    24   4   N: number of assets
//    28   4   CRC-32 of the T table bytes
//    32   4   CRC-32 of header bytes 0..31
//    36   4   reserved, 0
//   table, T bytes from byte 40
//     string  bundle name
//     N times, in stored order:
//       string  asset name (not empty; names may repeat with different types)
//       string  type name: one of the fixed names below
//       u64     payload offset, at or after 40 + T
//       u64     payload length; offset + length stays within L
//       u32     CRC-32 of the payload, checked when the asset is loaded
//   payloads, anywhere after the table within L (the writer stores them in table order); no two
//   payload ranges overlap, so the lengths add up to at most L - 40 - T (empty payloads overlap nothing)
//
// Payloads by type name (nothing may follow the fields listed):
//   "TextAsset"   the bytes (texts, tables, timeline and UI data)
//   "Texture2D"   u32 width, u32 height, then the pixel bytes (not kept)
//   "Sprite"      string texture (a Texture2D of the same bundle, or empty), f32 rect x, y, width,
//                 height, f32 pivot x, y (normalised), f32 pixels per unit
//   "Shader"      the shader's name as UTF-8 (empty: the asset name)
//   "Font"        the font file's bytes
//   "Material"    the name of its shader as UTF-8 (looked up among the bundle's shaders, then the engine's)
//   "AudioClip"   f32 length in seconds, u32 frequency, u16 channels, then the sample bytes
//   "GameObject"  a scene-object template: one node, recursively
//                   string name, u8 active, i32 layer, f32 x 3 local position, f32 x 4 local rotation
//                   (x, y, z, w), f32 x 3 local scale,
//                   u16 component count, each: string type (registered name or full name), u8 enabled,
//                     u16 field count, each: string field name, string value text,
//                   u16 child count, each a node; at most 64 levels deep
//
// Opening reads the header and the table only, in one read when they fit its 2 KiB, and parses the table
// once, straight from the bytes read; payloads are read with positioned reads when an asset is loaded,
// into the asset's own bytes, never unpacked ahead. Every count and length is checked against the bytes that hold it before
// anything is allocated for it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/BlockPool.h"
#include "platform/assets.h"
#include "platform/engine.h"
#include "platform/files.h"

namespace host::bundles {

inline constexpr char kMagic[8] = {'Q', 'E', 'L', 'B', 'U', 'N', 'D', 'L'};
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 40;
inline constexpr int kMaxTemplateDepth = 64;
// The first read of a bundle: the header and, usually, the whole table and the small payloads.
inline constexpr std::size_t kFirstRead = 2048;

// The fixed type names, and the engine type each stands for.
inline constexpr std::string_view kTypeNames[] = {"TextAsset", "Texture2D", "Sprite",    "Shader",
                                                  "Font",      "Material",  "AudioClip", "GameObject"};
const platform::TypeInfo* TypeForName(std::string_view typeName);
bool IsKnownTypeName(std::string_view typeName);
// The place of the name in kTypeNames, std::size(kTypeNames) for none.
std::size_t TypeSlot(std::string_view typeName);

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
// The same with the portable table loop alone, whatever the processor offers: what the faster paths
// Crc32 takes must agree with.
std::uint32_t Crc32Portable(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// Bytes that are no sound container, or an asset that cannot be decoded; the text says why.
class ContainerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Positioned reads of the bytes that hold one bundle; offsets count from the bundle's first byte.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to out.size() bytes at `offset` into `out`: the count read, fewer at the end of the data.
  virtual std::size_t ReadInto(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // The first bytes, at most kFirstRead (fewer at the end of the data), read once and held from then on.
  virtual std::span<const std::uint8_t> Head() const = 0;
  // The `count` bytes at `offset` when the source holds them already, else null. They live as long as
  // the source.
  virtual const std::uint8_t* Held(std::uint64_t offset, std::size_t count) const = 0;
  // Bytes available from the bundle's first byte to the end of the data.
  virtual std::uint64_t Available() const = 0;
  virtual std::string Describe() const = 0;

  // The `count` bytes at `offset`: the ones the source holds when it holds them all, else read into
  // `scratch`. Fewer at the end of the data.
  std::span<const std::uint8_t> Bytes(std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& scratch) const;
};

// A file held open for positioned reads and the path it was opened by, shared by the bundles read from
// it: the descriptor closes with the last of them.
struct SharedFile {
  // The file platform::files() holds open for `path`. Throws ContainerError when it cannot be opened.
  explicit SharedFile(std::string_view path);
  // Whether an open of `p` would give this file now: the same files, and not changed since.
  bool Current(std::string_view p) const;

  const platform::IFiles* files;  // whose OpenRead gave it
  std::shared_ptr<const platform::IReadFile> file;
  std::string path;
};

// A bundle at `offset` of a file (a package path included). The first read is held, so the small assets
// that share it with the header and the table need no further read.
class FileSource final : public ByteSource {
 public:
  // A `length` the caller expects the bundle to have (0: unknown) sizes the first read, so that a small
  // bundle is read whole and no more.
  FileSource(std::shared_ptr<const SharedFile> file, std::uint64_t offset, std::uint64_t length = 0);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::size_t ReadInto(std::uint64_t offset, std::span<std::uint8_t> out) const override;
  std::span<const std::uint8_t> Head() const override;
  // Head's read, when it was not made yet. Inline, so that a caller that reads first makes the system's
  // read with no further call of ours open across it (see HostBundles' OpenFile).
  [[gnu::always_inline]] void ReadHead() const {
    if (head_) return;
    head_ = static_cast<std::uint8_t*>(HeadBlocks::Take());
    headSize_ = Read(0, {head_, firstRead_});
    if (headSize_ < firstRead_) HeadCut();
  }
  // The length of Head's read for a bundle the caller expects to be `length` bytes (0: unknown).
  static std::size_t FirstRead(std::uint64_t length) {
    return length >= kHeaderSize && length < kFirstRead ? static_cast<std::size_t>(length) : kFirstRead;
  }
  // Head's read made ahead of the open, into the block the source then holds (no copy): the FirstRead
  // bytes at the bundle's offset of `from`, read in full. The block goes back unless a source takes it.
  class Ahead {
   public:
    Ahead() = default;
    explicit Ahead(const platform::IReadFile* from) : block_(static_cast<std::uint8_t*>(HeadBlocks::Take())), from_(from) {}
    Ahead(Ahead&& o) noexcept : block_(std::exchange(o.block_, nullptr)), from_(o.from_) {}
    Ahead& operator=(Ahead&& o) noexcept {
      if (this != &o) {
        Release();
        block_ = std::exchange(o.block_, nullptr);
        from_ = o.from_;
      }
      return *this;
    }
    ~Ahead() { Release(); }
    std::uint8_t* data() const { return block_; }
    // Whether it holds a read of `file`.
    bool Of(const platform::IReadFile* file) const { return block_ && from_ == file; }

   private:
    friend class FileSource;
    void Release() {
      if (block_) HeadBlocks::Give(std::exchange(block_, nullptr));
    }
    std::uint8_t* block_ = nullptr;
    const platform::IReadFile* from_ = nullptr;
  };
  // Takes a read made ahead in place of Head's read; `ahead` must hold a read of this source's file.
  void TakeHead(Ahead&& ahead) {
    head_ = std::exchange(ahead.block_, nullptr);
    headSize_ = firstRead_;
  }
  const std::uint8_t* Held(std::uint64_t offset, std::size_t count) const override;
  // Asks the file for its size on the first call only.
  std::uint64_t Available() const override;
  std::string Describe() const override;
  // Throws the ContainerError of a file that could not be opened or read.
  [[noreturn, gnu::cold]] static void ReadFailed(const std::exception& e);

 private:
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
  // Head buffers are recycled: blocks of this size miss the allocator's per-thread cache, and every open
  // needs one.
  using HeadBlocks = Base::detail::BlockList<kFirstRead>;
  [[gnu::always_inline]] std::size_t Read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset > kUnknown - base_) return 0;
    try {
      return file_->file->ReadAt(base_ + offset, out);
    } catch (const std::exception& e) {
      ReadFailed(e);
    }
  }

  // A first read that stopped short: at the end of the file, or past it (throws ContainerError).
  void HeadCut() const;
  std::uint64_t FileSize() const;
  std::shared_ptr<const SharedFile> file_;
  std::uint64_t base_;
  std::size_t firstRead_;
  mutable std::uint8_t* head_ = nullptr;  // kFirstRead bytes from a pool, once read
  mutable std::size_t headSize_ = 0;
  mutable std::uint64_t available_ = kUnknown;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t ReadInto(std::uint64_t offset, std::span<std::uint8_t> out) const override;
  std::span<const std::uint8_t> Head() const override;
  const std::uint8_t* Held(std::uint64_t offset, std::size_t count) const override;
  std::uint64_t Available() const override { return bytes_.size(); }
  std::string Describe() const override { return "bytes in memory"; }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct AssetEntry {
  AssetEntry() = default;
  AssetEntry(std::string_view assetName, std::string_view type, std::uint64_t at, std::uint64_t size, std::uint32_t check)
      : name(assetName), typeName(type), offset(at), length(size), crc(check) {}
  std::string name;
  std::string_view typeName;  // one of kTypeNames
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint32_t crc = 0;
};

// Recycled blocks: most bundles hold one asset, and one is opened per bundle load.
using AssetList = std::vector<AssetEntry, Base::PoolAllocator<AssetEntry>>;

struct ContainerInfo {
  std::string name;
  std::uint64_t totalLength = 0;
  AssetList assets;
};

// Reads and checks the header and the table. Throws ContainerError.
ContainerInfo ReadContainer(const ByteSource& source);
// CRC-32 of the whole bundle (for an open with a CRC test).
std::uint32_t BundleCrc(const ByteSource& source, std::uint64_t totalLength);
// The payload of one asset, its length and CRC checked. Throws ContainerError.
std::vector<std::uint8_t> ReadPayload(const ByteSource& source, const AssetEntry& entry);

// What decoding may need of the bundle it reads from.
class AssetResolver {
 public:
  virtual ~AssetResolver() = default;
  virtual std::shared_ptr<platform::Texture2D> FindTexture(std::string_view name) = 0;
  virtual std::shared_ptr<platform::Shader> FindShader(std::string_view name) = 0;
};

// Decodes one payload into an engine object named after the asset. Throws ContainerError.
std::shared_ptr<platform::Object> DecodeAsset(const AssetEntry& entry, std::vector<std::uint8_t> payload,
                                              AssetResolver& resolver);

// A scene-object template: a tree of objects outside every scene, which the engine never calls. The
// returned root keeps the whole tree alive.
std::shared_ptr<platform::GameObject> DecodeTemplate(std::string_view assetName, std::span<const std::uint8_t> payload);
// Marks every object and component of a template destroyed.
void DestroyTemplate(platform::GameObject& root);

}  // namespace host::bundles
