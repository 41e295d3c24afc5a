#include "host/bundles/BundleContainer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QEL_CRC_CLMUL 1
#include <immintrin.h>
#else
#define QEL_CRC_CLMUL 0
#endif

#include "core/BlockPool.h"
#include "platform/files.h"
#include "platform/instantiate.h"
#include "platform/log.h"
#include "platform/platform.h"

namespace host::bundles {

using platform::EngineAccess;
using platform::GameObject;

namespace {


// Eight tables, so that the portable loop takes eight bytes a step: table k gives the CRC of a byte
// followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

CrcTables MakeCrcTables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

const CrcTables& Tables() {
  static const CrcTables tables = MakeCrcTables();
  return tables;
}

// `crc` is the running register (inverted), as are the results.
std::uint32_t CrcPortable(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  const auto& t = Tables();
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t a = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24);
    crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^
          t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

#if QEL_CRC_CLMUL
// Carry-less multiplication folds 64 bytes a step, then 16, then reduces to 32 bits. A fold over D bytes
// multiplies the two halves of a 16-byte state by x^(8D+32) and x^(8D-32) modulo the CRC polynomial
// (bit-reflected, shifted left by one): the pairs below, low half's first. Takes n >= 16.
#define QEL_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))
alignas(16) constexpr std::uint64_t kFold16[] = {0x01751997d0, 0x00ccaa009e};
alignas(16) constexpr std::uint64_t kFold32[] = {0x00f1da05aa, 0x015a546366};
alignas(16) constexpr std::uint64_t kFold48[] = {0x003db1ecdc, 0x0174359406};
alignas(16) constexpr std::uint64_t kFold64[] = {0x0154442bd4, 0x01c6e41596};
constexpr std::uint64_t kFold128[] = {0x01e88ef372, 0x014a7fe880};
constexpr std::uint64_t kFold192[] = {0x01821d8bc0, 0x012e958ac4};
constexpr std::uint64_t kFold256[] = {0x011542778a, 0x01322d1430};
QEL_CLMUL_TARGET inline __m128i Load16(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
QEL_CLMUL_TARGET inline __m128i Constants(const std::uint64_t (&k)[2]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(k));
}
// x moved forward over the distance of `k`, plus `next`.
QEL_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// Byte shuffles for a last block of r bytes (1 to 15): from kShift + 16 + r, a state moved down r bytes;
// from kShift + r, its first r bytes moved to its top (the bytes the r new ones push out).
alignas(16) constexpr std::uint8_t kShift[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Folds the rest into `x1` (the state of the 16 or more bytes before `p`), then reduces to 32 bits. A last
// block shorter than 16 bytes is read as the 16 bytes ending with it: the state's bytes it replaces are
// folded over 16 bytes onto the state moved down and the new bytes, so no byte is taken one at a time.
QEL_CLMUL_TARGET std::uint32_t FoldTail(__m128i x1, const std::uint8_t* p, std::size_t n) {
  alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i k = Constants(kFold16);
  for (; n >= 16; n -= 16, p += 16) x1 = Fold(x1, k, Load16(p));
  if (n != 0) {
    const __m128i up = Load16(kShift + n);         // (i < 16 - n) ? zero : byte i + n - 16
    const __m128i down = Load16(kShift + 16 + n);  // (i + n < 16) ? byte i + n : zero
    const __m128i last = Load16(p + n - 16);       // ends with the n new bytes
    const __m128i pushed = _mm_shuffle_epi8(x1, up);
    const __m128i kept = _mm_blendv_epi8(last, _mm_shuffle_epi8(x1, down), up);
    x1 = Fold(pushed, k, kept);
  }
  // 128 bits to 64.
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask), k, 0x00), _mm_srli_si128(x, 4));
  // Barrett reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  __m128i y = _mm_clmulepi64_si128(_mm_and_si128(x, mask), k, 0x10);
  y = _mm_clmulepi64_si128(_mm_and_si128(y, mask), k, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, y), 1));
}

QEL_CLMUL_TARGET std::uint32_t CrcFolded(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  p += 16;
  n -= 16;
  if (n >= 48) {
    __m128i x2 = Load16(p), x3 = Load16(p + 16), x4 = Load16(p + 32);
    p += 48;
    n -= 48;
    const __m128i k = Constants(kFold64);
    for (; n >= 64; n -= 64, p += 64) {
      x1 = Fold(x1, k, Load16(p));
      x2 = Fold(x2, k, Load16(p + 16));
      x3 = Fold(x3, k, Load16(p + 32));
      x4 = Fold(x4, k, Load16(p + 48));
    }
    // Each onto the last at once rather than one onto the next: one multiply deep instead of three.
    x1 = _mm_xor_si128(Fold(x1, Constants(kFold48), x4), Fold(x2, Constants(kFold32), Fold(x3, Constants(kFold16), _mm_setzero_si128())));
  }
  return FoldTail(x1, p, n);
}

// The same with 512-bit registers, 256 bytes a step (four registers of four 128-bit lanes). Takes
// n >= 256.
#define QEL_VCLMUL_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))
QEL_VCLMUL_TARGET inline __m512i Fold512(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x11), _mm512_clmulepi64_epi128(x, k, 0x00), next,
                                   0x96);
}
// The pair of `k` in every lane.
QEL_VCLMUL_TARGET inline __m512i Lanes(const std::uint64_t (&k)[2]) {
  const auto lo = static_cast<long long>(k[0]), hi = static_cast<long long>(k[1]);
  return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

QEL_VCLMUL_TARGET std::uint32_t CrcFoldedWide(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
  const __m512i k256 = Lanes(kFold256);
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, static_cast<long long>(crc)));
  __m512i x1 = _mm512_loadu_si512(p + 64), x2 = _mm512_loadu_si512(p + 128), x3 = _mm512_loadu_si512(p + 192);
  p += 256;
  n -= 256;
  for (; n >= 256; n -= 256, p += 256) {
    x0 = Fold512(x0, k256, _mm512_loadu_si512(p));
    x1 = Fold512(x1, k256, _mm512_loadu_si512(p + 64));
    x2 = Fold512(x2, k256, _mm512_loadu_si512(p + 128));
    x3 = Fold512(x3, k256, _mm512_loadu_si512(p + 192));
  }
  // The four registers onto the last, then its four lanes onto its last, each step at once (one
  // multiply deep): the lanes of the last 64 bytes are 48, 32, 16 and 0 bytes before its end.
  x3 = Fold512(x0, Lanes(kFold192), x3);
  x3 = Fold512(x1, Lanes(kFold128), x3);
  x3 = Fold512(x2, Lanes(kFold64), x3);
  const auto c = [](std::uint64_t v) { return static_cast<long long>(v); };
  const __m512i byLane = _mm512_set_epi64(0, 0, c(kFold16[1]), c(kFold16[0]), c(kFold32[1]), c(kFold32[0]),
                                          c(kFold48[1]), c(kFold48[0]));
  const __m512i folded = Fold512(x3, byLane, _mm512_maskz_mov_epi64(0xC0, x3));
  // The masked extracts keep every lane: GCC 12's plain ones trip its uninitialised-value warning.
  const __m256i half = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xF, folded, 0), _mm512_maskz_extracti64x4_epi64(0xF, folded, 1));
  const __m128i x = _mm_xor_si128(_mm256_extracti128_si256(half, 0), _mm256_extracti128_si256(half, 1));
  return FoldTail(x, p, n);
}

bool HasWideClmul() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul") &&
                          __builtin_cpu_supports("sse4.1");
  return has;
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

// Little-endian reads over a span; every read checks the bytes left first.
class Cursor {
 public:
  Cursor(std::span<const std::uint8_t> bytes, const char* where) : b_(bytes), where_(where) {}

  std::size_t left() const { return b_.size() - at_; }
  // Inline, with the throw kept apart: every field read makes this test.
  void Need(std::size_t n, const char* what) const {
    if (left() < n) [[unlikely]]
      RunsPast(what);
  }
  template <class T>
  [[gnu::always_inline]] T Fixed(const char* what) {
    Need(sizeof(T), what);
    T v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, b_.data() + at_, sizeof(T));
    } else {
      for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(b_[at_ + i]) << (8 * i));
    }
    at_ += sizeof(T);
    return v;
  }
  // Inline, each a bounds test and a load: a table entry reads five fields.
  [[gnu::always_inline]] std::uint8_t U8(const char* what) { return Fixed<std::uint8_t>(what); }
  [[gnu::always_inline]] std::uint16_t U16(const char* what) { return Fixed<std::uint16_t>(what); }
  [[gnu::always_inline]] std::uint32_t U32(const char* what) { return Fixed<std::uint32_t>(what); }
  [[gnu::always_inline]] std::uint64_t U64(const char* what) { return Fixed<std::uint64_t>(what); }
  std::int32_t I32(const char* what) { return static_cast<std::int32_t>(U32(what)); }
  float F32(const char* what) { return std::bit_cast<float>(U32(what)); }
  std::string Str(const char* what) { return std::string(View(what)); }
  // The string's bytes where they stand, for a string made in its final place.
  [[gnu::always_inline]] std::string_view View(const char* what) {
    const std::size_t n = U16(what);
    Need(n, what);
    const std::string_view v(reinterpret_cast<const char*>(b_.data() + at_), n);
    at_ += n;
    return v;
  }
  std::span<const std::uint8_t> Rest() {
    auto r = b_.subspan(at_);
    at_ = b_.size();
    return r;
  }
  void End(std::string_view what) const {
    if (left() != 0)
      throw ContainerError(std::string(where_) + ": " + std::to_string(left()) + " stray bytes after " + std::string(what));
  }

 private:
  [[noreturn, gnu::noinline, gnu::cold]] void RunsPast(const char* what) const {
    throw ContainerError(std::string(where_) + ": " + what + " runs past its end");
  }

  std::span<const std::uint8_t> b_;
  std::size_t at_ = 0;
  const char* where_;
};

std::string Hex(std::uint32_t v) {
  static const char* d = "0123456789ABCDEF";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = d[v & 15];
  return s;
}

struct TemplateHolder {
  std::vector<std::shared_ptr<GameObject>> nodes;
};

// A template node needs at least its name count, flags, layer, pose and the two counts.
constexpr std::size_t kMinNodeBytes = 2 + 1 + 4 + 4 * 10 + 2 + 2;
// A component needs at least its type name count, enabled flag and field count.
constexpr std::size_t kMinComponentBytes = 2 + 1 + 2;

GameObject& ReadNode(Cursor& c, TemplateHolder& holder, GameObject* parent, int depth) {
  if (depth > kMaxTemplateDepth) throw ContainerError("template: nested deeper than " + std::to_string(kMaxTemplateDepth));
  auto node = std::make_shared<GameObject>();
  holder.nodes.push_back(node);
  node->name(c.Str("template object name"));
  EngineAccess::active(*node) = c.U8("template active flag") != 0;
  node->layer(c.I32("template layer"));
  platform::Vector3 p{c.F32("position"), c.F32("position"), c.F32("position")};
  platform::Quaternion q{c.F32("rotation"), c.F32("rotation"), c.F32("rotation"), c.F32("rotation")};
  platform::Vector3 s{c.F32("scale"), c.F32("scale"), c.F32("scale")};
  auto& t = node->transform();
  t.localPosition(p);
  t.localRotation(q);
  t.localScale(s);
  if (parent) {
    EngineAccess::parent(*node) = parent;
    EngineAccess::children(*parent).push_back(node.get());
  }
  const std::size_t components = c.U16("component count");
  c.Need(components * kMinComponentBytes, "component list");
  for (std::size_t i = 0; i < components; ++i) {
    const std::string typeName = c.Str("component type");
    const bool enabled = c.U8("component enabled flag") != 0;
    const std::size_t fieldCount = c.U16("field count");
    c.Need(fieldCount * 4, "field list");
    std::vector<std::pair<std::string, std::string>> values;
    values.reserve(fieldCount);
    for (std::size_t f = 0; f < fieldCount; ++f) {
      auto name = c.Str("field name");
      values.emplace_back(std::move(name), c.Str("field value"));
    }
    const platform::TypeInfo* type = platform::TypeRegistry::Find(typeName);
    std::shared_ptr<platform::Component> comp;
    if (type && type->IsA(platform::Component::StaticType()) && type->create)
      comp = std::dynamic_pointer_cast<platform::Component>(type->create());
    if (!comp) {
      platform::log().Write(platform::LogType::Warning,
                            "The template " + node->name() + " refers to a missing component type " + typeName);
      continue;
    }
    for (const auto& [field, text] : values)
      if (!platform::SetFieldText(*comp, field, text))
        platform::log().Write(platform::LogType::Warning, "The template " + node->name() + " sets " + typeName + "." +
                                                              field + ", which is no field of that type or not \"" +
                                                              text + "\"");
    EngineAccess::enabled(*comp) = enabled;
    EngineAccess::owner(*comp) = node;
    EngineAccess::components(*node).push_back(std::move(comp));
  }
  const std::size_t children = c.U16("child count");
  c.Need(children * kMinNodeBytes, "child list");
  for (std::size_t i = 0; i < children; ++i) ReadNode(c, holder, node.get(), depth + 1);
  return *node;
}

void MarkTree(GameObject& o) {
  o.MarkDestroyed();
  for (auto& c : o.components()) c->MarkDestroyed();
  for (auto* child : o.children()) MarkTree(*child);
}

// Each payload has bytes of its own: shared or overlapping ranges would let a small bundle make every
// load copy the same bytes again. Empty payloads hold no bytes and may stand anywhere.
void CheckPayloadRanges(const AssetList& assets, std::uint64_t payloadArea) {
  std::uint64_t sum = 0;
  for (const auto& e : assets) {
    sum += e.length;  // checked at each step: both terms stay below 2^63, so it cannot wrap
    if (sum > payloadArea)
      throw ContainerError("damaged table (the payload lengths add up to more than the " + std::to_string(payloadArea) +
                           " bytes after the table)");
  }
  auto overlap = [](const AssetEntry& a, const AssetEntry& b) {
    if (b.offset < a.offset + a.length)
      throw ContainerError("damaged table (the payloads of " + a.name + " and " + b.name + " overlap)");
  };
  // The writer stores payloads in table order: then neighbours in the table are neighbours in the bundle.
  const AssetEntry* last = nullptr;
  bool inOrder = true;
  for (const auto& e : assets) {
    if (e.length == 0) continue;
    if (last && e.offset < last->offset) {
      inOrder = false;
      break;
    }
    if (last) overlap(*last, e);
    last = &e;
  }
  if (inOrder) return;
  std::vector<const AssetEntry*> byOffset;
  byOffset.reserve(assets.size());
  for (const auto& e : assets)
    if (e.length != 0) byOffset.push_back(&e);
  std::sort(byOffset.begin(), byOffset.end(), [](const AssetEntry* a, const AssetEntry* b) { return a->offset < b->offset; });
  for (std::size_t i = 1; i < byOffset.size(); ++i) overlap(*byOffset[i - 1], *byOffset[i]);
}

}  // namespace

const platform::TypeInfo* TypeForName(std::string_view n) {
  if (n == "TextAsset") return &platform::TextAsset::StaticType();
  if (n == "Texture2D") return &platform::Texture2D::StaticType();
  if (n == "Sprite") return &platform::Sprite::StaticType();
  if (n == "Shader") return &platform::Shader::StaticType();
  if (n == "Font") return &platform::Font::StaticType();
  if (n == "Material") return &platform::Material::StaticType();
  if (n == "AudioClip") return &platform::AudioClip::StaticType();
  if (n == "GameObject") return &platform::GameObject::StaticType();
  return nullptr;
}

bool IsKnownTypeName(std::string_view n) { return TypeSlot(n) != std::size(kTypeNames); }

namespace {
// Each name compared at its own fixed length: a test is then a load or two, where a search of the list
// calls the library's compare for each length that matches.
template <std::size_t... I>
std::size_t SlotOf(std::string_view n, std::index_sequence<I...>) {
  std::size_t slot = sizeof...(I);
  (void)((n.size() == kTypeNames[I].size() && std::memcmp(n.data(), kTypeNames[I].data(), kTypeNames[I].size()) == 0 &&
          (slot = I, true)) ||
         ...);
  return slot;
}
}  // namespace

std::size_t TypeSlot(std::string_view n) { return SlotOf(n, std::make_index_sequence<std::size(kTypeNames)>()); }

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  crc = ~crc;
#if QEL_CRC_CLMUL
  // From one 16-byte block on (a header, a small table) a fold and its reduction beat the tables.
  if (n >= 16 && HasClmul()) return ~(n >= 256 && HasWideClmul() ? CrcFoldedWide(p, n, crc) : CrcFolded(p, n, crc));
#endif
  return ~CrcPortable(p, n, crc);
}

std::uint32_t Crc32Portable(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  return ~CrcPortable(bytes.data(), bytes.size(), ~crc);
}

// ---- sources ----------------------------------------------------------------------------------

std::span<const std::uint8_t> ByteSource::Bytes(std::uint64_t offset, std::size_t count,
                                                std::vector<std::uint8_t>& scratch) const {
  if (const auto* held = Held(offset, count)) return {held, count};
  scratch.resize(count);
  scratch.resize(ReadInto(offset, scratch));
  return scratch;
}

namespace {
std::shared_ptr<const platform::IReadFile> OpenRead(const platform::IFiles& files, std::string_view path) {
  try {
    return files.OpenRead(path);
  } catch (const std::exception& e) {
    FileSource::ReadFailed(e);
  }
}
}  // namespace

SharedFile::SharedFile(std::string_view p) : files(&platform::files()), file(OpenRead(*files, p)), path(p) {}

bool SharedFile::Current(std::string_view p) const {
  return files == platform::Installed().files && path == p && file->Current();
}

FileSource::FileSource(std::shared_ptr<const SharedFile> file, std::uint64_t offset, std::uint64_t length)
    : file_(std::move(file)), base_(offset), firstRead_(FirstRead(length)) {}

std::size_t FileSource::ReadInto(std::uint64_t offset, std::span<std::uint8_t> out) const { return Read(offset, out); }

void FileSource::ReadFailed(const std::exception& e) {
  throw ContainerError(std::string("cannot read the file (") + e.what() + ")");
}

FileSource::~FileSource() {
  if (head_) HeadBlocks::Give(head_);
}

std::span<const std::uint8_t> FileSource::Head() const {
  ReadHead();
  return {head_, headSize_};
}

void FileSource::HeadCut() const {
  if (headSize_ == 0)
    throw ContainerError("offset " + std::to_string(base_) + " lies past the end of the file (" +
                         std::to_string(FileSize()) + " bytes)");
  available_ = headSize_;  // the read stopped at the end of the file
}

const std::uint8_t* FileSource::Held(std::uint64_t offset, std::size_t count) const {
  return head_ && offset <= headSize_ && count <= headSize_ - offset ? head_ + offset : nullptr;
}

std::uint64_t FileSource::Available() const {
  if (available_ == kUnknown) {
    const std::uint64_t size = FileSize();
    available_ = size > base_ ? size - base_ : 0;
  }
  return available_;
}

std::uint64_t FileSource::FileSize() const {
  try {
    return file_->file->Size();
  } catch (const std::exception& e) {
    ReadFailed(e);
  }
}

std::string FileSource::Describe() const { return file_->path + " at offset " + std::to_string(base_); }

std::size_t MemorySource::ReadInto(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (offset >= bytes_.size()) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
  if (n != 0) std::memcpy(out.data(), bytes_.data() + offset, n);
  return n;
}

std::span<const std::uint8_t> MemorySource::Head() const {
  return {bytes_.data(), std::min(kFirstRead, bytes_.size())};
}

const std::uint8_t* MemorySource::Held(std::uint64_t offset, std::size_t count) const {
  return offset <= bytes_.size() && count <= bytes_.size() - offset ? bytes_.data() + offset : nullptr;
}

// ---- container --------------------------------------------------------------------------------

ContainerInfo ReadContainer(const ByteSource& source) {
  const auto first = source.Head();
  if (first.size() < kHeaderSize)
    throw ContainerError("truncated: " + std::to_string(first.size()) + " bytes, fewer than the header");
  if (std::memcmp(first.data(), kMagic, sizeof kMagic) != 0) throw ContainerError("no bundle here (wrong magic)");
  const auto header = first.first(kHeaderSize);
  Cursor h(header.subspan(8), "header");
  const auto version = h.U16("version");
  const auto flags = h.U16("flags");
  const std::uint64_t tableLength = h.U32("table length");
  const std::uint64_t total = h.U64("total length");
  const std::uint64_t count = h.U32("asset count");
  const auto tableCrc = h.U32("table CRC");
  const auto headerCrc = h.U32("header CRC");
  if (Crc32(header.first(32)) != headerCrc) throw ContainerError("damaged header (CRC mismatch)");
  if (version != kVersion) throw ContainerError("unsupported version " + std::to_string(version));
  if (flags != 0) throw ContainerError("unsupported flags " + std::to_string(flags));
  if (total < kHeaderSize + tableLength) throw ContainerError("damaged header (total length below the table's end)");
  // A bundle within the first read is all there; only a longer one needs the size of the data.
  if (total > first.size() && total > source.Available())
    throw ContainerError("truncated: the bundle is " + std::to_string(total) + " bytes, only " +
                         std::to_string(source.Available()) + " are there");

  std::vector<std::uint8_t> longTable;  // a table past the first read
  const auto tableBytes = source.Bytes(kHeaderSize, static_cast<std::size_t>(tableLength), longTable);
  if (tableBytes.size() != tableLength) throw ContainerError("truncated table");
  if (Crc32(tableBytes) != tableCrc) throw ContainerError("damaged table (CRC mismatch)");

  Cursor t(tableBytes, "table");
  ContainerInfo info{t.Str("bundle name"), total, {}};
  // The smallest entry: two one-byte names and the fixed fields.
  constexpr std::size_t kMinEntry = 3 + 3 + 8 + 8 + 4;
  if (count > t.left() / kMinEntry) throw ContainerError("damaged table (asset count " + std::to_string(count) + ")");
  info.assets.reserve(static_cast<std::size_t>(count));
  const std::uint64_t payloadStart = kHeaderSize + tableLength;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto name = t.View("asset name");
    const auto type = t.View("asset type");
    const auto offset = t.U64("asset offset");
    const auto length = t.U64("asset length");
    const auto crc = t.U32("asset CRC");
    if (name.empty()) throw ContainerError("damaged table (an asset without a name)");
    const std::size_t slot = TypeSlot(type);
    if (slot == std::size(kTypeNames))
      throw ContainerError("unknown asset type \"" + std::string(type) + "\" of " + std::string(name));
    if (offset < payloadStart || offset > total || length > total - offset)
      throw ContainerError("damaged table (the payload of " + std::string(name) + " lies outside the bundle)");
    // The type name kept is the fixed one, so that an entry makes one string.
    info.assets.emplace_back(name, kTypeNames[slot], offset, length, crc);
  }
  t.End("the last asset");
  CheckPayloadRanges(info.assets, total - payloadStart);
  return info;
}

std::uint32_t BundleCrc(const ByteSource& source, std::uint64_t totalLength) {
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<std::uint8_t> chunk;
  std::uint32_t crc = 0;
  for (std::uint64_t at = 0; at < totalLength;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, totalLength - at));
    const auto bytes = source.Bytes(at, n, chunk);
    if (bytes.size() != n) throw ContainerError("truncated while checking the CRC");
    crc = Crc32(bytes, crc);
    at += n;
  }
  return crc;
}

std::vector<std::uint8_t> ReadPayload(const ByteSource& source, const AssetEntry& e) {
  const auto n = static_cast<std::size_t>(e.length);
  std::vector<std::uint8_t> bytes;
  const auto got = source.Bytes(e.offset, n, bytes);
  if (got.size() != n) throw ContainerError("the payload of " + e.name + " is truncated");
  if (got.data() != bytes.data()) bytes.assign(got.begin(), got.end());  // held: the one copy, into the asset
  const auto crc = Crc32(bytes);
  if (crc != e.crc) throw ContainerError("the payload of " + e.name + " is damaged (CRC " + Hex(crc) + ", expected " + Hex(e.crc) + ")");
  return bytes;
}

// ---- assets -----------------------------------------------------------------------------------

std::shared_ptr<GameObject> DecodeTemplate(std::string_view assetName, std::span<const std::uint8_t> payload) {
  auto holder = std::make_shared<TemplateHolder>();
  Cursor c(payload, "template");
  GameObject& root = ReadNode(c, *holder, nullptr, 0);
  c.End(std::string("the template ") + std::string(assetName));
  return std::shared_ptr<GameObject>(holder, &root);
}

void DestroyTemplate(GameObject& root) { MarkTree(root); }

std::shared_ptr<platform::Object> DecodeAsset(const AssetEntry& e, std::vector<std::uint8_t> payload,
                                              AssetResolver& resolver) {
  std::shared_ptr<platform::Object> out;
  const std::string_view t = e.typeName;
  if (t == "TextAsset") {
    out = std::allocate_shared<platform::TextAsset>(Base::PoolAllocator<platform::TextAsset>(), std::move(payload));
  } else if (t == "Texture2D") {
    Cursor c(payload, "texture");
    auto tex = std::make_shared<platform::Texture2D>();
    tex->width = static_cast<int>(c.U32("width"));
    tex->height = static_cast<int>(c.U32("height"));
    if (tex->width < 0 || tex->height < 0) throw ContainerError("texture " + e.name + " has a negative size");
    out = tex;
  } else if (t == "Sprite") {
    Cursor c(payload, "sprite");
    auto sp = std::make_shared<platform::Sprite>();
    const std::string texture = c.Str("sprite texture");
    sp->rect = {c.F32("rect"), c.F32("rect"), c.F32("rect"), c.F32("rect")};
    sp->pivot = {c.F32("pivot"), c.F32("pivot")};
    sp->pixelsPerUnit = c.F32("pixels per unit");
    c.End("the sprite " + e.name);
    if (!texture.empty()) sp->texture = resolver.FindTexture(texture);
    out = sp;
  } else if (t == "Shader") {
    auto sh = std::make_shared<platform::Shader>();
    sh->name(payload.empty() ? e.name : std::string(payload.begin(), payload.end()));
    return sh;
  } else if (t == "Font") {
    auto f = std::make_shared<platform::Font>();
    f->data = std::move(payload);
    out = f;
  } else if (t == "Material") {
    auto m = std::make_shared<platform::Material>();
    m->shaderName.assign(payload.begin(), payload.end());
    if (!m->shaderName.empty()) m->shader = resolver.FindShader(m->shaderName);
    out = m;
  } else if (t == "AudioClip") {
    Cursor c(payload, "audio clip");
    auto a = std::make_shared<platform::AudioClip>();
    a->length = c.F32("length");
    a->frequency = static_cast<int>(c.U32("frequency"));
    a->channels = c.U16("channels");
    auto rest = c.Rest();
    a->samples.assign(rest.begin(), rest.end());
    out = a;
  } else if (t == "GameObject") {
    auto root = DecodeTemplate(e.name, payload);
    root->name(e.name);
    return root;
  } else {
    throw ContainerError("unknown asset type \"" + std::string(t) + "\"");
  }
  out->name(e.name);
  return out;
}

}  // namespace host::bundles
