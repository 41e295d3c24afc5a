// The bundle container read from bytes laid out by hand, and the host's bundle kind: damaged data,
// asset types and lookups, templates, unloading, operations and built-in resources.
#include "host/bundles/BundleContainer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "BundleWriter.h"
#include "host/bundles/HostBundles.h"
#include "platform/bundles.h"
#include "platform/instantiate.h"
#include "support/failing_files.h"
#include "support/host_fixture.h"

namespace {

using platform::LogType;
namespace hb = host::bundles;

// ---- bytes by hand ----------------------------------------------------------------------------

struct Le {
  std::vector<std::uint8_t> b;
  Le& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Le& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Le& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Le& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32)); }
  Le& f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
  Le& str(std::string_view s) {
    u16(static_cast<std::uint16_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Le& raw(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

struct RawAsset {
  std::string name, type;
  std::vector<std::uint8_t> payload;
};

// Knobs for damaged containers; CRCs are computed over what is written unless told otherwise.
struct Layout {
  std::string magic = "QELBUNDL";
  std::uint16_t version = 1;
  std::uint16_t flags = 0;
  std::int64_t countDelta = 0;
  std::int64_t totalDelta = 0;
  std::int64_t firstOffsetDelta = 0;
  std::int64_t secondOffsetDelta = 0;
  bool sharePayload = false;  // every asset's range is the first asset's payload, stored once
  std::string stray;  // bytes after the last table entry
  bool breakHeaderCrc = false;
  bool breakTableCrc = false;
};

std::vector<std::uint8_t> Container(const std::string& bundle, const std::vector<RawAsset>& assets, const Layout& l = {}) {
  std::size_t tableLen = 2 + bundle.size() + l.stray.size();
  for (const auto& a : assets) tableLen += 2 + a.name.size() + 2 + a.type.size() + 8 + 8 + 4;
  Le table;
  table.str(bundle);
  std::uint64_t at = 40 + tableLen;
  const std::uint64_t payloadStart = at;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const auto& a = assets[i];
    const std::int64_t delta = i == 0 ? l.firstOffsetDelta : i == 1 ? l.secondOffsetDelta : 0;
    table.str(a.name).str(a.type);
    table.u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(l.sharePayload ? payloadStart : at) + delta));
    table.u64(a.payload.size()).u32(hb::Crc32(a.payload));
    if (!l.sharePayload || i == 0) at += a.payload.size();
  }
  table.raw(l.stray);
  Le h;
  h.raw(l.magic).u16(l.version).u16(l.flags).u32(static_cast<std::uint32_t>(tableLen));
  h.u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + l.totalDelta));
  h.u32(static_cast<std::uint32_t>(static_cast<std::int64_t>(assets.size()) + l.countDelta));
  h.u32(hb::Crc32(table.b) ^ (l.breakTableCrc ? 1u : 0u));
  h.u32(hb::Crc32(h.b) ^ (l.breakHeaderCrc ? 1u : 0u));
  h.u32(0);
  auto out = h.b;
  out.insert(out.end(), table.b.begin(), table.b.end());
  for (const auto& a : assets) {
    out.insert(out.end(), a.payload.begin(), a.payload.end());
    if (l.sharePayload) break;
  }
  return out;
}

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Every kind of asset, laid out as the reader's documentation says.
std::vector<RawAsset> AllKinds() {
  return {
      {"greeting", "TextAsset", Bytes("hello")},
      {"tex", "Texture2D", Le().u32(4).u32(2).raw("pixels").b},
      {"icon", "Sprite", Le().str("tex").f32(0).f32(1).f32(4).f32(1).f32(0.5f).f32(0.25f).f32(50).b},
      {"fire", "Shader", Bytes("Game/ActorFire")},
      {"plain", "Shader", {}},
      {"font", "Font", Bytes("ttf")},
      {"mat", "Material", Bytes("Game/ActorFire")},
      {"clip", "AudioClip", Le().f32(1.5f).u32(44100).u16(2).raw("pcm").b},
  };
}

class BundleTest : public HostTest {
 protected:
  hb::HostBundles& bundles() { return host().bundles; }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = host().dataDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The bundle at `offset` inside junk.
  std::string Embed(const std::vector<std::uint8_t>& bundle, std::size_t offset, std::size_t tail = 7) {
    std::vector<std::uint8_t> file(offset, 0xAB);
    file.insert(file.end(), bundle.begin(), bundle.end());
    file.insert(file.end(), tail, 0xCD);
    return Write("embedded.bin", file);
  }
};

TEST(Crc32, MatchesTheCheckValue) { EXPECT_EQ(hb::Crc32(Bytes("123456789")), 0xCBF43926u); }

// The fast paths (eight bytes a step, and 16, 64 or 256 bytes a step where the processor multiplies without
// carries) against one byte a step, at every length around their block sizes and in pieces.
TEST(Crc32, FastPathsMatchOneByteAStep) {
  auto bytewise = [](const std::vector<std::uint8_t>& b) {
    std::uint32_t crc = ~0u;
    for (auto v : b)
      for (int k = 0; k < 8; ++k, v >>= 1) crc = ((crc ^ v) & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    return ~crc;
  };
  std::uint32_t seed = 12345;
  auto next = [&] { return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 191, 255, 256, 257, 271, 272, 319,
                        320, 511, 512, 513, 1000, 1024, 4099}) {
    std::vector<std::uint8_t> b(n);
    for (auto& v : b) v = next();
    const auto expected = bytewise(b);
    EXPECT_EQ(hb::Crc32(b), expected) << n;
    for (std::size_t cut : {std::size_t{0}, n / 3, n / 2 + 5}) {
      if (cut > n) continue;
      const std::span<const std::uint8_t> all(b);
      EXPECT_EQ(hb::Crc32(all.subspan(cut), hb::Crc32(all.first(cut))), expected) << n << " cut at " << cut;
    }
  }
}

// Every length up to past four 1 KiB blocks, from every start within a 64-byte line: each path the
// processor takes (16, 64 or 256 bytes a step, the last short block folded in) against the table loop.
TEST(Crc32, EveryLengthAndStartAgreesWithTheTableLoop) {
  std::vector<std::uint8_t> b(4200 + 64);
  std::uint32_t seed = 777;
  for (auto& v : b) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  const std::span<const std::uint8_t> all(b);
  int wrong = 0;
  for (std::size_t start = 0; start < 64; ++start)
    for (std::size_t n = 0; n <= 4200; ++n) {
      const auto piece = all.subspan(start, n);
      const std::uint32_t running = static_cast<std::uint32_t>(n * 2654435761u);  // a CRC carried in
      if (hb::Crc32(piece, running) != hb::Crc32Portable(piece, running) && ++wrong <= 5)
        ADD_FAILURE() << "length " << n << " from " << start;
    }
  EXPECT_EQ(wrong, 0);
}

// Each fixed type name gives its place in the list; names that differ by a letter, its case or its
// length give none.
TEST(TypeNames, EachNameHasItsPlaceAndNearMissesHaveNone) {
  for (std::size_t i = 0; i < std::size(hb::kTypeNames); ++i) {
    EXPECT_EQ(hb::TypeSlot(hb::kTypeNames[i]), i) << hb::kTypeNames[i];
    EXPECT_TRUE(hb::IsKnownTypeName(std::string(hb::kTypeNames[i])));  // a name stored elsewhere
  }
  for (std::string_view miss : std::initializer_list<std::string_view>{"", "T", "TextAsse", "TextAssets", "textAsset", "TextAssed", "Sprit", "Sprite ",
                                "Shade", "Fonts", std::string_view("Font\0", 5), "Materia1", "AudioClip2", "GameObjecT", "Mesh"}) {
    EXPECT_EQ(hb::TypeSlot(miss), std::size(hb::kTypeNames)) << miss;
    EXPECT_FALSE(hb::IsKnownTypeName(miss)) << miss;
  }
}

TEST_F(BundleTest, ReadsTheDocumentedLayoutAtAnOffset) {
  const auto bytes = Container("kinds.9", AllKinds());
  const auto path = Embed(bytes, 100);
  auto b = platform::bundles().LoadFromFile(path, 0, 100);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name(), "kinds.9");

  auto text = b->LoadAsset<platform::TextAsset>("greeting");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "hello");
  EXPECT_EQ(text->name(), "greeting");
  auto tex = b->LoadAsset<platform::Texture2D>("tex");
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width, 4);
  EXPECT_EQ(tex->height, 2);
  auto icon = b->LoadAsset<platform::Sprite>("icon");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->texture, tex);
  EXPECT_EQ(icon->rect, (platform::Rect{0, 1, 4, 1}));
  EXPECT_EQ(icon->pivot, (platform::Vector2{0.5f, 0.25f}));
  EXPECT_EQ(icon->pixelsPerUnit, 50);
  auto fire = b->LoadAsset<platform::Shader>("fire");
  ASSERT_TRUE(fire);
  EXPECT_EQ(fire->name(), "Game/ActorFire");
  EXPECT_EQ(b->LoadAsset<platform::Shader>("plain")->name(), "plain");
  EXPECT_EQ(b->LoadAsset<platform::Font>("font")->data, Bytes("ttf"));
  auto mat = b->LoadAsset<platform::Material>("mat");
  EXPECT_EQ(mat->shader, fire);
  auto clip = b->LoadAsset<platform::AudioClip>("clip");
  EXPECT_EQ(clip->length, 1.5f);
  EXPECT_EQ(clip->frequency, 44100);
  EXPECT_EQ(clip->channels, 2);
  EXPECT_EQ(clip->samples, Bytes("pcm"));
  EXPECT_EQ(log().Count(LogType::Error), 0);

  // The writer lays out the same bytes.
  qelpack::BundleWriter w("kinds.9");
  w.Text("greeting", "hello").Raw("tex", "Texture2D", Le().u32(4).u32(2).raw("pixels").b);
  w.Sprite("icon", "tex", {0, 1, 4, 1}, {0.5f, 0.25f}, 50).Shader("fire", "Game/ActorFire").Shader("plain");
  w.Font("font", Bytes("ttf")).Material("mat", "Game/ActorFire").Audio("clip", 1.5f, 44100, 2, Bytes("pcm"));
  EXPECT_EQ(w.Build(), bytes);
}

TEST_F(BundleTest, OpeningReadsOnlyHeaderAndTable) {
  // A payload damaged on disk is found when that asset loads, not when the bundle opens.
  auto bytes = Container("b", {{"good", "TextAsset", Bytes("fine")}, {"bad", "TextAsset", Bytes("xxxx")}});
  bytes[bytes.size() - 1] ^= 0xFF;
  auto b = platform::bundles().LoadFromFile(Write("b.9", bytes));
  ASSERT_TRUE(b);
  EXPECT_EQ(log().Count(LogType::Error), 0);
  EXPECT_EQ(b->LoadAsset<platform::TextAsset>("good")->text(), "fine");
  EXPECT_FALSE(b->LoadAsset("bad"));
  EXPECT_EQ(log().Count(LogType::Error, "the payload of bad is damaged"), 1);
  EXPECT_FALSE(b->LoadAsset("bad"));  // logged once
  EXPECT_EQ(log().Count(LogType::Error), 1);
}

TEST_F(BundleTest, DamagedContainersGiveNullAndOneLogLine) {
  const std::vector<RawAsset> one{{"a", "TextAsset", Bytes("abc")}};
  const std::vector<RawAsset> two{{"a", "TextAsset", Bytes("abc")}, {"b", "TextAsset", Bytes("abc")}};
  const auto good = Container("x", one);
  struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* logPart;
  };
  auto truncated = [&](std::size_t n) { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
  const Case cases[] = {
      {"empty file", [] { return std::vector<std::uint8_t>{}; }, "Failed to open a bundle"},
      {"half a header", [&] { return truncated(20); }, "fewer than the header"},
      {"cut in the table", [&] { return truncated(50); }, "truncated"},
      {"cut in the payload", [&] { return truncated(good.size() - 1); }, "truncated"},
      {"wrong magic", [&] { return Container("x", one, {.magic = "NOTABUND"}); }, "wrong magic"},
      {"newer version", [&] { return Container("x", one, {.version = 2}); }, "unsupported version 2"},
      {"unknown flags", [&] { return Container("x", one, {.flags = 1}); }, "unsupported flags"},
      {"header CRC", [&] { return Container("x", one, {.breakHeaderCrc = true}); }, "damaged header"},
      {"table CRC", [&] { return Container("x", one, {.breakTableCrc = true}); }, "damaged table"},
      {"huge count", [&] { return Container("x", one, {.countDelta = 1'000'000}); }, "asset count"},
      {"count one more", [&] { return Container("x", one, {.countDelta = 1}); }, "asset count"},
      {"stray table bytes", [&] { return Container("x", one, {.stray = "zz"}); }, "stray bytes"},
      {"payload before the table end", [&] { return Container("x", one, {.firstOffsetDelta = -10}); }, "outside the bundle"},
      {"payload past the end", [&] { return Container("x", one, {.firstOffsetDelta = 2}); }, "outside the bundle"},
      {"total below the table", [&] { return Container("x", one, {.totalDelta = -40}); }, "total length"},
      {"unknown type", [&] { return Container("x", {{"a", "Mesh", Bytes("m")}}); }, "unknown asset type"},
      {"nameless asset", [&] { return Container("x", {{"", "TextAsset", Bytes("m")}}); }, "without a name"},
      // Each load would copy the shared bytes again: a small bundle could grow without bound.
      {"overlapping payloads", [&] { return Container("x", two, {.secondOffsetDelta = -1}); }, "a and b overlap"},
      {"payload lengths above the payload area", [&] { return Container("x", two, {.sharePayload = true}); },
       "add up to more than the 3 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log().Clear();
    const auto bytes = c.bytes();
    EXPECT_FALSE(platform::bundles().LoadFromFile(Write("damaged.9", bytes)));
    EXPECT_FALSE(platform::bundles().LoadFromMemory(bytes));
    EXPECT_EQ(log().Count(LogType::Error), 2);
    EXPECT_EQ(log().Count(LogType::Error, c.logPart), 2);
  }
  EXPECT_TRUE(platform::bundles().GetAllLoadedAssetBundles().empty());
}

TEST_F(BundleTest, OffsetsAndMissingFiles) {
  const auto bundle = Container("x", {{"a", "TextAsset", Bytes("abc")}});
  const auto path = Embed(bundle, 10, 0);
  EXPECT_TRUE(platform::bundles().LoadFromFile(path, 0, 10));
  EXPECT_FALSE(platform::bundles().LoadFromFile(path, 0, 11));          // no magic there
  EXPECT_FALSE(platform::bundles().LoadFromFile(path, 0, 10'000'000));  // past the end
  EXPECT_FALSE(platform::bundles().LoadFromFile(host().dataDir() + "/none.9"));
  EXPECT_EQ(log().Count(LogType::Error, "past the end of the file"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "none.9"), 1);
}

// Bundles opened one after another from one file take the file the earlier ones hold without asking the
// files again. Once the file is replaced here, or other files are installed, or its last bundle is gone,
// the next open asks again and reads what is there now; bundles opened before keep reading theirs.
TEST_F(BundleTest, OpensOfAHeldFileAskTheFilesOnlyWhenItMayHaveChanged) {
  const auto path = Write("pack.bin", Container("x", {{"a", "TextAsset", Bytes("old a")}, {"b", "TextAsset", Bytes("old b")}}));
  auto text = [](const std::shared_ptr<platform::AssetBundle>& b, std::string_view name) {
    auto t = b ? b->LoadAsset<platform::TextAsset>(name) : nullptr;
    return t ? t->text() : "(none)";
  };
  FailingFilesScope scope;
  const auto& opens = scope.files.openReads;
  auto first = platform::bundles().LoadFromFile(path);
  auto second = platform::bundles().LoadFromFile(path);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(text(second, "a"), "old a");

  const auto replacement = Container("x", {{"a", "TextAsset", Bytes("new a")}, {"b", "TextAsset", Bytes("new b")}});
  platform::files().WriteAllBytes(path + ".new", replacement);
  platform::files().Move(path + ".new", path);
  auto third = platform::bundles().LoadFromFile(path);
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(text(third, "a"), "new a");
  EXPECT_EQ(text(first, "b"), "old b");
  EXPECT_EQ(host().files->openReadFiles(), 2u);
  {
    FailingFilesScope other;
    auto fourth = platform::bundles().LoadFromFile(path);
    EXPECT_EQ(other.files.openReads, 1);
    EXPECT_EQ(opens, 3);  // passed on to the files around
    EXPECT_EQ(text(fourth, "b"), "new b");
    fourth->Unload(true);
  }
  auto fifth = platform::bundles().LoadFromFile(path);
  auto sixth = platform::bundles().LoadFromFile(path);
  EXPECT_EQ(opens, 4);

  for (auto* b : {&first, &second, &third, &fifth, &sixth}) {
    (*b)->Unload(true);
    b->reset();
  }
  EXPECT_EQ(host().files->openReadFiles(), 0u);
  auto seventh = platform::bundles().LoadFromFile(path);
  EXPECT_EQ(opens, 5);
  EXPECT_EQ(text(seventh, "b"), "new b");
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

// The length a caller expects only sizes the first read: too short (inside the header or the table),
// exact, or running into the next bytes, the bundle opens and loads the same, and a damaged one still
// fails with one line.
TEST_F(BundleTest, AnExpectedLengthOnlySizesTheFirstRead) {
  const auto bundle = Container("x", {{"a", "TextAsset", Bytes("abc")}, {"b", "TextAsset", std::vector<std::uint8_t>(600, 'b')}});
  const auto path = Embed(bundle, 10, 3000);
  const std::uint64_t n = bundle.size();
  for (std::uint64_t length : {std::uint64_t{0}, std::uint64_t{5}, std::uint64_t{40}, std::uint64_t{60}, n - 1, n, n + 1,
                               std::uint64_t{2047}, std::uint64_t{1} << 40}) {
    SCOPED_TRACE(length);
    auto b = platform::bundles().LoadFromFile(path, 0, 10, length);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->LoadAsset<platform::TextAsset>("a")->text(), "abc");
    EXPECT_EQ(b->LoadAsset<platform::TextAsset>("b")->bytes().size(), 600u);
    auto op = platform::bundles().LoadFromFileAsync(path, 0, 10, length);
    frame();
    ASSERT_TRUE(op->isDone());
    ASSERT_TRUE(op->assetBundle());
    EXPECT_EQ(op->assetBundle()->LoadAsset<platform::TextAsset>("a")->text(), "abc");
    EXPECT_FALSE(platform::bundles().LoadFromFile(path, 0, 11, length));
  }
  EXPECT_EQ(log().Count(LogType::Error), 9);
}

TEST_F(BundleTest, CrcTestOfTheWholeBundle) {
  const auto bytes = Container("x", {{"a", "TextAsset", Bytes("abc")}});
  const auto crc = hb::Crc32(bytes);
  EXPECT_TRUE(platform::bundles().LoadFromMemory(bytes, crc));
  EXPECT_FALSE(platform::bundles().LoadFromMemory(bytes, crc + 1));
  EXPECT_EQ(log().Count(LogType::Error, "CRC mismatch"), 1);
  EXPECT_TRUE(platform::bundles().LoadFromFile(Embed(bytes, 3), crc, 3));
}

TEST_F(BundleTest, NamesRepeatWithTypesInStoredOrder) {
  auto b = platform::bundles().LoadFromMemory(Container(
      "icons", {{"Icon", "Texture2D", Le().u32(8).u32(8).b},
                {"icon", "Sprite", Le().str("Icon").f32(0).f32(0).f32(8).f32(8).f32(0.5f).f32(0.5f).f32(100).b},
                {"note", "TextAsset", Bytes("n")},
                {"ICON", "Sprite", Le().str("").f32(0).f32(0).f32(1).f32(1).f32(0.5f).f32(0.5f).f32(100).b}}));
  ASSERT_TRUE(b);
  auto first = b->LoadAsset("icon");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->Is<platform::Texture2D>());
  EXPECT_EQ(b->LoadAsset("ICON"), first);  // letter case ignored, same object again
  auto sprite = b->LoadAsset("icon", &platform::Sprite::StaticType());
  EXPECT_EQ(sprite->name(), "icon");
  EXPECT_FALSE(b->LoadAsset("icon", &platform::Shader::StaticType()));
  EXPECT_TRUE(b->LoadAsset("icon", &platform::Texture::StaticType()));  // a base type matches

  auto sprites = b->LoadAllAssets(&platform::Sprite::StaticType());
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_EQ(sprites[0]->name(), "icon");
  EXPECT_EQ(sprites[1]->name(), "ICON");
  EXPECT_EQ(b->LoadAllAssets().size(), 4u);
  EXPECT_EQ(b->GetAllAssetNames(), (std::vector<std::string>{"Icon", "icon", "note", "ICON"}));
  EXPECT_TRUE(b->Contains("NOTE"));
  EXPECT_FALSE(b->Contains("other"));
}

// Every asset of a bundle keeps the object it loaded, its own, until the bundle is unloaded with its
// objects; a failed one stays failed, logged once: for the first asset and the ones after it, in bundles
// of one, two and nine assets.
TEST_F(BundleTest, EachAssetKeepsItsObjectOrItsFailure) {
  for (std::size_t count : {1u, 2u, 9u}) {
    for (std::size_t bad : {std::size_t{0}, count - 1}) {
      SCOPED_TRACE(std::to_string(count) + " assets, damaged " + std::to_string(bad));
      log().Clear();
      std::vector<RawAsset> assets;
      for (std::size_t i = 0; i < count; ++i) assets.push_back({"a" + std::to_string(i), "TextAsset", Bytes("text " + std::to_string(i))});
      auto bytes = Container("n.9", assets);
      // The damaged payload: its stored CRC no longer matches.
      std::size_t at = bytes.size();
      for (std::size_t i = count; i-- > bad;) at -= assets[i].payload.size();
      bytes[at] ^= 0xFF;
      auto b = platform::bundles().LoadFromMemory(bytes);
      ASSERT_TRUE(b);
      std::vector<std::shared_ptr<platform::Object>> loaded;
      for (std::size_t i = 0; i < count; ++i) {
        const auto name = "a" + std::to_string(i);
        auto o = b->LoadAsset(name);
        EXPECT_EQ(b->LoadAsset(name), o) << name;
        if (i == bad) {
          EXPECT_FALSE(o);
        } else {
          ASSERT_TRUE(o) << name;
          EXPECT_EQ(std::static_pointer_cast<platform::TextAsset>(o)->text(), "text " + std::to_string(i));
          for (const auto& before : loaded) EXPECT_NE(before, o);
          loaded.push_back(o);
        }
      }
      EXPECT_EQ(log().Count(LogType::Error), 1);
      EXPECT_EQ(log().Count(LogType::Error, "the payload of a" + std::to_string(bad) + " is damaged"), 1);
      b->Unload(true);
      for (const auto& o : loaded) EXPECT_TRUE(o->destroyed());
    }
  }
}

// Lookups by name go through an index built at the open: in a bundle of 30,000 sprites each lookup still
// compares a few entries, with the same answers (letter case ignored, first in stored order).
TEST_F(BundleTest, LookupsInALargeBundleGoThroughTheIndex) {
  constexpr int kSprites = 30000, kTextures = 100;
  qelpack::BundleWriter w("atlas");
  for (int i = 0; i < kSprites; ++i)
    w.Sprite("s" + std::to_string(i), "TEX" + std::to_string(i % kTextures), {0, 0, 1, 1});
  for (int k = 0; k < kTextures; ++k) w.Texture("tex" + std::to_string(k), k + 1, 1);
  w.Text("s7", "a text under a sprite's name");
  auto b = platform::bundles().LoadFromMemory(w.Build());
  ASSERT_TRUE(b);
  const auto before = bundles().lookupSteps();

  const auto sprites = b->LoadAllAssets(&platform::Sprite::StaticType());
  ASSERT_EQ(sprites.size(), std::size_t{kSprites});
  for (int i = 0; i < kSprites; i += 997) {
    auto sprite = std::static_pointer_cast<platform::Sprite>(sprites[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(sprite->texture);
    EXPECT_EQ(sprite->texture->width, i % kTextures + 1);
  }
  for (int i = 0; i < kSprites; ++i) ASSERT_EQ(b->LoadAsset("S" + std::to_string(i)), sprites[static_cast<std::size_t>(i)]);
  EXPECT_TRUE(b->LoadAsset("s7")->Is<platform::Sprite>());
  EXPECT_TRUE(b->LoadAsset("S7", &platform::TextAsset::StaticType()));
  EXPECT_FALSE(b->LoadAsset("s7", &platform::Shader::StaticType()));
  // One entry compared per sprite-to-texture lookup and per lookup by name, but two for each of the four
  // lookups of "s7".
  EXPECT_EQ(bundles().lookupSteps() - before, 2u * kSprites - 1 + 4 * 2);

  const auto names = b->GetAllAssetNames();
  ASSERT_EQ(names.size(), std::size_t{kSprites + kTextures});  // "s7" once
  EXPECT_EQ(names.back(), "tex99");
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

// A component that the templates below set by field name.
class Mover : public platform::Component {
  QEL_TYPE(Mover, "Tests.Mover", platform::Component)
 public:
  static void Describe(platform::TypeInfo& t) {
    platform::SerializeField(t, "speed", &Mover::speed);
    platform::SerializeField(t, "label", &Mover::label);
    platform::SerializeField(t, "loop", &Mover::loop);
    platform::SerializeField(t, "target", &Mover::target);
    platform::SerializeField(t, "count", &Mover::count);
  }
  void Awake() override { speedAtAwake = speed; }
  float speed = 1;
  std::string label = "none";
  bool loop = false;
  platform::Vector3 target;
  int count = 0;
  float speedAtAwake = -1;
};

qelpack::TemplateNode Hero() {
  qelpack::TemplateNode root;
  root.name = "stored name";
  root.layer = 4;
  root.position = {1, 2, 3};
  root.components.push_back({"Tests.Mover", true, {{"speed", "2.5"}, {"label", "hero"}, {"target", "1,0,-1"}, {"count", "7"}}});
  qelpack::TemplateNode weapon;
  weapon.name = "weapon";
  weapon.active = false;
  weapon.components.push_back({"Mover", false, {{"loop", "true"}}});
  root.children.push_back(weapon);
  return root;
}

TEST_F(BundleTest, TemplatesInstantiateThroughTheTypeRegistry) {
  Mover::StaticType();
  qelpack::BundleWriter w("hero.9");
  w.Template("hero", Hero());
  auto b = platform::bundles().LoadFromMemory(w.Build());
  ASSERT_TRUE(b);
  auto tpl = b->LoadAsset<platform::GameObject>("hero");
  ASSERT_TRUE(tpl);
  EXPECT_EQ(tpl->name(), "hero");
  EXPECT_EQ(&tpl->type(), &platform::GameObject::StaticType());
  EXPECT_TRUE(platform::engine().RootObjects().empty());  // outside every scene
  auto* stored = tpl->GetComponent<Mover>();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->speedAtAwake, -1);  // the engine never calls a template

  auto& copy = platform::Instantiate(*tpl);
  EXPECT_EQ(copy.name(), "hero(Clone)");
  EXPECT_EQ(copy.layer(), 4);
  EXPECT_EQ(copy.transform().position(), (platform::Vector3{1, 2, 3}));
  auto* m = copy.GetComponent<Mover>();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->speed, 2.5f);
  EXPECT_EQ(m->speedAtAwake, 2.5f);  // fields are set before the creation callback
  EXPECT_EQ(m->label, "hero");
  EXPECT_EQ(m->target, (platform::Vector3{1, 0, -1}));
  EXPECT_EQ(m->count, 7);
  ASSERT_EQ(copy.transform().childCount(), 1);
  auto& weapon = copy.transform().GetChild(0)->gameObject();
  EXPECT_EQ(weapon.name(), "weapon");
  EXPECT_FALSE(weapon.activeSelf());
  auto* wm = weapon.GetComponent<Mover>();
  ASSERT_TRUE(wm);
  EXPECT_TRUE(wm->loop);
  EXPECT_FALSE(wm->enabled());
  EXPECT_EQ(wm->speedAtAwake, -1);  // inactive: not woken
  EXPECT_EQ(platform::engine().RootObjects().size(), 1u);

  // Copying a scene object copies its serialised fields too.
  m->speed = 9;
  auto& again = platform::Instantiate(copy, {5, 0, 0}, platform::Quaternion::identity());
  EXPECT_EQ(again.GetComponent<Mover>()->speed, 9);
  EXPECT_EQ(again.transform().position(), (platform::Vector3{5, 0, 0}));
}

TEST_F(BundleTest, TemplateProblemsAreLogged) {
  Mover::StaticType();
  qelpack::TemplateNode root;
  root.name = "odd";
  root.components.push_back({"Tests.NoSuchType", true, {}});
  root.components.push_back({"Tests.Mover", true, {{"speed", "fast"}, {"nofield", "1"}}});
  qelpack::BundleWriter w("odd.9");
  w.Template("odd", root);
  // A template cut short, and one nested past the limit.
  auto cut = qelpack::EncodeTemplate(root);
  cut.resize(cut.size() - 3);
  w.Raw("cut", "GameObject", cut);
  qelpack::TemplateNode deep;
  for (int i = 0; i < hb::kMaxTemplateDepth + 1; ++i) {
    qelpack::TemplateNode parent;
    parent.children.push_back(deep);
    deep = parent;
  }
  Le deepBytes;
  std::function<void(const qelpack::TemplateNode&)> node = [&](const qelpack::TemplateNode& n) {
    deepBytes.str("n").u8(1).u32(0);
    for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f}) deepBytes.f32(f);
    deepBytes.u16(0).u16(static_cast<std::uint16_t>(n.children.size()));
    for (const auto& c : n.children) node(c);
  };
  node(deep);
  w.Raw("deep", "GameObject", deepBytes.b);
  auto b = platform::bundles().LoadFromMemory(w.Build());
  ASSERT_TRUE(b);
  auto tpl = b->LoadAsset<platform::GameObject>("odd");
  ASSERT_TRUE(tpl);
  EXPECT_EQ(tpl->components().size(), 1u);
  EXPECT_EQ(tpl->GetComponent<Mover>()->speed, 1);
  EXPECT_EQ(log().Count(LogType::Warning, "missing component type Tests.NoSuchType"), 1);
  EXPECT_EQ(log().Count(LogType::Warning, "Tests.Mover.speed"), 1);
  EXPECT_EQ(log().Count(LogType::Warning, "Tests.Mover.nofield"), 1);
  EXPECT_FALSE(b->LoadAsset("cut"));
  EXPECT_FALSE(b->LoadAsset("deep"));
  EXPECT_EQ(log().Count(LogType::Error, "runs past its end"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "nested deeper"), 1);
}

TEST_F(BundleTest, UnloadWithAndWithoutObjects) {
  qelpack::BundleWriter w("u.9");
  w.Text("t", "x").Template("hero", Hero());
  const auto bytes = w.Build();
  for (bool withObjects : {false, true}) {
    SCOPED_TRACE(withObjects);
    auto b = platform::bundles().LoadFromMemory(bytes);
    auto text = b->LoadAsset("t");
    auto tpl = b->LoadAsset<platform::GameObject>("hero");
    auto pending = b->LoadAssetAsync("t");
    ASSERT_EQ(platform::bundles().GetAllLoadedAssetBundles().size(), 1u);
    b->Unload(withObjects);
    EXPECT_TRUE(platform::IsMissing(b.get()));
    EXPECT_TRUE(platform::bundles().GetAllLoadedAssetBundles().empty());
    EXPECT_EQ(text->destroyed(), withObjects);
    EXPECT_EQ(tpl->destroyed(), withObjects);
    EXPECT_EQ(tpl->transform().GetChild(0)->gameObject().destroyed(), withObjects);
    EXPECT_TRUE(pending->isDone());
    EXPECT_FALSE(pending->asset());
    EXPECT_FALSE(b->LoadAsset("t"));
    EXPECT_FALSE(b->Contains("t"));
    // Opened again, the bundle gives new objects.
    auto again = platform::bundles().LoadFromMemory(bytes);
    EXPECT_NE(again->LoadAsset("t"), text);
    again->Unload(true);
  }
}

platform::Routine WaitOn(std::shared_ptr<platform::AssetBundleCreateRequest> op, std::vector<int>* frames) {
  co_yield op;
  frames->push_back(platform::engine().frameCount());
}

class Holder : public platform::Component {
  QEL_TYPE(Holder, "Tests.Holder", platform::Component)
};

TEST_F(BundleTest, OperationsFinishOnALaterFrameHigherPriorityFirst) {
  const auto path = Write("a.9", Container("a.9", {{"a", "TextAsset", Bytes("A")}}));
  auto& ops = platform::bundles();
  bundles().maxOperationsPerFrame(1);
  auto low = ops.LoadFromFileAsync(path);
  auto high = ops.LoadFromFileAsync(path);
  auto high2 = ops.LoadFromFileAsync(path);
  low->priority(1);
  high->priority(3);
  high2->priority(3);
  EXPECT_FALSE(low->isDone());
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    frame();
    for (auto [op, name] : {std::pair{low, "low"}, std::pair{high, "high"}, std::pair{high2, "high2"}})
      if (op->isDone() && std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"high", "high2", "low"}));
  EXPECT_TRUE(low->assetBundle());

  // A routine waits on one: it finishes in the next frame's render step, and the routine resumes after.
  bundles().maxOperationsPerFrame(0);
  auto* holder = platform::engine().CreateGameObject("h").AddComponent<Holder>();
  std::vector<int> resumed;
  const int start = platform::engine().frameCount();
  holder->StartCoroutine(WaitOn(ops.LoadFromFileAsync(path), &resumed));
  frames(3);
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0], start + 2);  // finished in frame start + 1, resumed at the next one

  // Reading the result early finishes it at once.
  auto early = ops.LoadFromFileAsync(path);
  auto bundle = early->assetBundle();
  EXPECT_TRUE(early->isDone());
  ASSERT_TRUE(bundle);
  auto assetOp = bundle->LoadAssetAsync("a", &platform::TextAsset::StaticType());
  auto allOp = bundle->LoadAllAssetsAsync();
  EXPECT_FALSE(assetOp->isDone());
  frame();
  EXPECT_TRUE(assetOp->isDone());
  EXPECT_EQ(std::static_pointer_cast<platform::TextAsset>(assetOp->asset())->text(), "A");
  EXPECT_EQ(allOp->allAssets().size(), 1u);
  EXPECT_EQ(bundles().pendingOperations(), 0u);

  // A failed open finishes with nothing.
  auto missing = ops.LoadFromFileAsync(host().dataDir() + "/none.9");
  frame();
  EXPECT_TRUE(missing->isDone());
  EXPECT_FALSE(missing->assetBundle());
}

// Operations and bundles held past the end of their bundle kind: the operations finish with nothing, the
// bundles still read their assets and unload; a failed open started earlier names its path once.
TEST_F(BundleTest, OperationsAndBundlesOutliveTheirKind) {
  const auto path = Write("a.9", Container("a.9", {{"a", "TextAsset", Bytes("A")}}));
  std::shared_ptr<platform::AssetBundleCreateRequest> open, missing;
  std::shared_ptr<platform::AssetBundle> bundle, fromMemory;
  std::shared_ptr<platform::AssetBundleRequest> load;
  {
    hb::HostBundles kind;
    open = kind.LoadFromFileAsync(path, 0, 0);
    missing = kind.LoadFromFileAsync(host().dataDir() + "/none.9", 0, 0);
    EXPECT_FALSE(missing->assetBundle());  // finished now, on the read
    bundle = kind.LoadFromFile(path, 0, 0);
    ASSERT_TRUE(bundle);
    fromMemory = kind.LoadFromMemory(Container("m.9", {{"m", "TextAsset", Bytes("M")}}), 0);
    ASSERT_TRUE(fromMemory);
    load = bundle->LoadAssetAsync("a", nullptr);
    EXPECT_FALSE(open->isDone());
    EXPECT_EQ(kind.pendingOperations(), 2u);
  }
  // File and memory bundles alike see that their kind is gone: later asset loads finish at once.
  for (const auto& [b, name] : {std::pair{bundle, "a"}, std::pair{fromMemory, "m"}}) {
    const auto late = b->LoadAssetAsync(name, nullptr);
    EXPECT_TRUE(late->isDone()) << name;
    EXPECT_TRUE(late->asset()) << name;
  }
  fromMemory->Unload(true);
  EXPECT_EQ(log().Count(LogType::Error), 1);
  EXPECT_EQ(log().Count(LogType::Error, "none.9"), 1);
  EXPECT_TRUE(open->isDone());
  EXPECT_FALSE(open->assetBundle());
  EXPECT_TRUE(load->isDone());
  EXPECT_FALSE(load->asset());
  auto text = std::static_pointer_cast<platform::TextAsset>(bundle->LoadAsset("a"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "A");
  bundle->Unload(true);
  EXPECT_TRUE(bundle->destroyed());
  EXPECT_TRUE(text->destroyed());
}

// ---- a frame's due opens of one file, read together --------------------------------------------

// Bundles laid out in files with chosen junk before each, opened asynchronously in a chosen due order.
class ReadTogetherTest : public BundleTest {
 protected:
  struct Laid {
    std::string path;
    std::vector<std::uint64_t> offsets, lengths;
    std::vector<std::string> contents;  // what each bundle holds, as Contents gives it
  };
  // Two text assets each, of lengths that differ from bundle to bundle; the payloads start with `tag`.
  // `cut` bytes are cut from the end of the file.
  Laid LayOut(const std::string& name, const std::vector<std::size_t>& gaps, const std::string& tag = "v1",
              std::size_t cut = 0) {
    Laid laid;
    std::vector<std::uint8_t> file;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      file.insert(file.end(), gaps[i], 0xAB);
      const std::string bundleName = name + "_" + std::to_string(i);
      const std::string first = tag + ":" + bundleName + std::string(90 + 37 * i, 'a');
      const std::string second = tag + std::string(i, 'z');
      const auto bytes = Container(bundleName, {{"first", "TextAsset", Bytes(first)}, {"second", "TextAsset", Bytes(second)}});
      laid.offsets.push_back(file.size());
      laid.lengths.push_back(bytes.size());
      laid.contents.push_back(bundleName + "|first=" + first + "|second=" + second);
      file.insert(file.end(), bytes.begin(), bytes.end());
    }
    file.resize(file.size() - cut);
    laid.path = Write(name, file);
    return laid;
  }
  // Asynchronous opens of every bundle but the first, which the tests hold open so that the kind holds the file.
  static std::vector<std::shared_ptr<platform::AssetBundleCreateRequest>> OpenAllButFirst(const Laid& laid) {
    std::vector<std::shared_ptr<platform::AssetBundleCreateRequest>> ops;
    for (std::size_t i = 1; i < laid.offsets.size(); ++i)
      ops.push_back(platform::bundles().LoadFromFileAsync(laid.path, 0, laid.offsets[i], laid.lengths[i]));
    return ops;
  }
  // Damages bundle `i` in place: its open fails with a line.
  static void Damage(const Laid& laid, std::size_t i) {
    std::fstream f(laid.path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(laid.offsets[i] + 40));
    f.put('\x7F');
  }
  static std::string Contents(const std::shared_ptr<platform::AssetBundle>& b) {
    if (!b) return "(none)";
    std::string out = b->name();
    for (const auto& asset : b->GetAllAssetNames()) {
      const auto t = b->LoadAsset<platform::TextAsset>(asset);
      out += "|" + asset + "=" + (t ? t->text() : "(none)");
    }
    return out;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& e : host_->log.entries())
      if (e.type == LogType::Error) out.push_back(e.text);
    return out;
  }
};

struct Due {
  std::size_t file, bundle;
};

// The due opens of the held file whose first reads lie one after another, or apart by at most the gap
// bound, take one read; every open gives the bundle and assets an open of its own gives.
TEST_F(ReadTogetherTest, ADueFramesOpensOfTheHeldFileTakeOneReadPerRun) {
  constexpr std::size_t kGap = hb::HostBundles::kMaxReadGap;
  struct Case {
    const char* what;
    std::vector<std::vector<std::size_t>> files;  // junk before each bundle of each file; the first is held
    std::vector<Due> order;                       // the due list
    int reads;                                    // the reads the frame takes
    int together;                                 // of them, reads into several buffers
    bool lengths = true;                          // the opens pass each bundle's length
  };
  const Case cases[] = {
      {"adjacent", {{16, 0, 0, 0, 0}}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}, 1, 1},
      {"gaps up to the bound", {{16, 1, kGap, 7}}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, 1, 1},
      {"a gap past the bound", {{16, 0, kGap + 1, 0}}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, 2, 2},
      {"a range far from the others", {{16, 0, 5000}}, {{0, 0}, {0, 1}, {0, 2}}, 2, 1},
      {"out of order in the due list", {{16, 0, 0, 0}}, {{0, 2}, {0, 0}, {0, 3}, {0, 1}}, 1, 1},
      {"one bundle twice", {{16, 0, 0}}, {{0, 0}, {0, 1}, {0, 1}, {0, 2}}, 2, 2},
      {"first reads that overlap", {{16, 0, 0}}, {{0, 0}, {0, 1}, {0, 2}}, 3, 0, false},
      {"another file's opens in between", {{16, 0, 0, 0}, {8, 0}}, {{0, 0}, {0, 1}, {1, 0}, {0, 2}, {1, 1}, {0, 3}}, 3, 1},
      {"a lone open", {{16, 0}}, {{0, 1}}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FailingFilesScope scope;
    const auto& reads = *scope.files.readFaults;
    std::vector<Laid> files;
    for (std::size_t f = 0; f < c.files.size(); ++f) files.push_back(LayOut("pack" + std::to_string(f), c.files[f]));
    auto held = platform::bundles().LoadFromFile(files[0].path, 0, files[0].offsets[0], files[0].lengths[0]);
    ASSERT_TRUE(held);
    std::vector<std::shared_ptr<platform::AssetBundleCreateRequest>> ops;
    for (const auto& d : c.order) {
      const auto& f = files[d.file];
      ops.push_back(platform::bundles().LoadFromFileAsync(f.path, 0, f.offsets[d.bundle], c.lengths ? f.lengths[d.bundle] : 0));
    }
    const int readsBefore = reads.reads, togetherBefore = reads.manyReads;
    frame();
    EXPECT_EQ(reads.reads - readsBefore, c.reads);
    EXPECT_EQ(reads.manyReads - togetherBefore, c.together);
    for (std::size_t k = 0; k < ops.size(); ++k) {
      SCOPED_TRACE(k);
      const auto& [file, bundle] = c.order[k];
      ASSERT_TRUE(ops[k]->isDone());
      EXPECT_EQ(Contents(ops[k]->assetBundle()), files[file].contents[bundle]);
      auto alone = platform::bundles().LoadFromFile(files[file].path, 0, files[file].offsets[bundle], files[file].lengths[bundle]);
      EXPECT_EQ(Contents(alone), files[file].contents[bundle]);
    }
    EXPECT_EQ(log().Count(LogType::Error), 0);
    platform::bundles().UnloadAllAssetBundles(true);
  }
}

// A read together that fails holds nothing, one that comes back short only the ranges it read whole: each
// other open reads for itself and reports its own failure with the line an open of its own logs.
TEST_F(ReadTogetherTest, AFailedOrShortReadTogetherLeavesEachOpenItDidNotReadWholeToItself) {
  enum class Fault { ReadTogether, ShortTogether, EveryRead, EndOfFile };
  struct Case {
    const char* what;
    Fault fault;
    std::vector<bool> opens;  // each bundle opens
    int reads;  // the read together and the opens' own
  };
  const Case cases[] = {
      {"the read together fails", Fault::ReadTogether, {true, true, true, true}, 5},
      {"the read together comes back short", Fault::ShortTogether, {true, true, true, true}, 3},  // half: two whole
      {"every read fails", Fault::EveryRead, {false, false, false, false}, 5},
      {"the file ends in the last bundle", Fault::EndOfFile, {true, true, true, false}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log().Clear();
    FailingFilesScope scope;
    auto& faults = *scope.files.readFaults;
    const auto laid = LayOut("pack", {16, 0, 0, 0, 0}, "v1", c.fault == Fault::EndOfFile ? 5 : 0);
    auto held = platform::bundles().LoadFromFile(laid.path, 0, laid.offsets[0], laid.lengths[0]);
    ASSERT_TRUE(held);
    const auto ops = OpenAllButFirst(laid);
    faults.failMany = c.fault == Fault::ReadTogether;
    faults.shortMany = c.fault == Fault::ShortTogether;
    faults.failAll = c.fault == Fault::EveryRead;
    const int before = faults.reads;
    frame();
    EXPECT_EQ(faults.reads - before, c.reads);
    const auto together = Errors();
    log().Clear();
    std::vector<std::string> alone;
    for (std::size_t k = 0; k < ops.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(ops[k]->isDone());
      EXPECT_EQ(Contents(ops[k]->assetBundle()), c.opens[k] ? laid.contents[k + 1] : "(none)");
      EXPECT_EQ(Contents(platform::bundles().LoadFromFile(laid.path, 0, laid.offsets[k + 1], laid.lengths[k + 1])),
                c.opens[k] ? laid.contents[k + 1] : "(none)");
    }
    EXPECT_EQ(together, Errors());  // each failure once, as the open of its own reports it
    EXPECT_EQ(together.size(), static_cast<std::size_t>(std::count(c.opens.begin(), c.opens.end(), false)));
    faults.failAll = false;
    platform::bundles().UnloadAllAssetBundles(true);
  }
}

// An open finished before its frame reads for itself; the frame reads the others together, around it.
TEST_F(ReadTogetherTest, AnOpenFinishedEarlyReadsForItself) {
  FailingFilesScope scope;
  const auto& faults = *scope.files.readFaults;
  const auto laid = LayOut("pack", {16, 0, 0, 0, 0});
  auto held = platform::bundles().LoadFromFile(laid.path, 0, laid.offsets[0], laid.lengths[0]);
  const auto ops = OpenAllButFirst(laid);
  const int before = faults.reads;
  EXPECT_EQ(Contents(ops[1]->assetBundle()), laid.contents[2]);
  EXPECT_EQ(faults.reads - before, 1);
  EXPECT_EQ(faults.manyReads, 0);
  frame();
  EXPECT_EQ(faults.reads - before, 2);
  EXPECT_EQ(faults.manyReads, 1);  // the first, third and fourth, the second's range read as a gap
  for (std::size_t k = 0; k < ops.size(); ++k) EXPECT_EQ(Contents(ops[k]->assetBundle()), laid.contents[k + 1]) << k;
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

// A file replaced while the frame finishes its opens (here from the log line of a damaged bundle): the
// opens after it read the new file, as they would have without the read together.
TEST_F(ReadTogetherTest, AFileReplacedWithinTheFrameIsReadAfresh) {
  FailingFilesScope scope;
  const auto laid = LayOut("pack", {16, 0, 0, 0});
  const auto replacement = LayOut("next", {16, 0, 0, 0}, "v2");
  Damage(laid, 1);
  auto held = platform::bundles().LoadFromFile(laid.path, 0, laid.offsets[0], laid.lengths[0]);
  ASSERT_TRUE(held);
  bool replaced = false;
  const platform::LogHook hook([&](const std::string&, const std::string&, LogType type) {
    if (type != LogType::Error || replaced) return;
    replaced = true;
    platform::files().Move(replacement.path, laid.path);
  });
  platform::log().AddMessageHook(hook);
  const auto ops = OpenAllButFirst(laid);
  frame();
  platform::log().RemoveMessageHook(hook);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(scope.files.readFaults->manyReads, 1);
  EXPECT_FALSE(ops[0]->assetBundle());
  EXPECT_EQ(Contents(ops[1]->assetBundle()), replacement.contents[2]);
  EXPECT_EQ(Contents(ops[2]->assetBundle()), replacement.contents[3]);
  EXPECT_EQ(Contents(held), laid.contents[0]);
  EXPECT_EQ(log().Count(LogType::Error), 1);
}

// A log hook that throws out of the frame (here at the damaged first bundle's line and at the frame's own
// line for it): the opens the frame left unfinished read for themselves later, with nothing kept from it.
TEST_F(ReadTogetherTest, OpensLeftByAFrameThatThrewReadForThemselves) {
  FailingFilesScope scope;
  const auto& faults = *scope.files.readFaults;
  const auto laid = LayOut("pack", {16, 0, 0, 0});
  Damage(laid, 1);
  auto held = platform::bundles().LoadFromFile(laid.path, 0, laid.offsets[0], laid.lengths[0]);
  ASSERT_TRUE(held);
  int thrown = 0;
  const platform::LogHook hook([&](const std::string&, const std::string&, LogType type) {
    if (type == LogType::Error && thrown < 2) {
      ++thrown;
      throw std::runtime_error("hook");
    }
  });
  platform::log().AddMessageHook(hook);
  const auto ops = OpenAllButFirst(laid);
  frame();
  platform::log().RemoveMessageHook(hook);
  ASSERT_EQ(thrown, 2);
  EXPECT_EQ(faults.manyReads, 1);
  ASSERT_TRUE(ops[0]->isDone());
  ASSERT_FALSE(ops[1]->isDone());
  const int before = faults.reads;
  EXPECT_EQ(Contents(ops[1]->assetBundle()), laid.contents[2]);
  EXPECT_EQ(Contents(ops[2]->assetBundle()), laid.contents[3]);
  EXPECT_EQ(faults.reads - before, 2);
}

TEST_F(BundleTest, BuiltInResources) {
  auto& ops = platform::bundles();
  auto channel = bundles().AddTextResource("channel", "{}");
  bundles().AddResource("splash/logo", std::make_shared<platform::Texture2D>());
  EXPECT_EQ(ops.LoadResource("channel", &platform::TextAsset::StaticType()), channel);
  EXPECT_EQ(ops.LoadResource("Channel"), channel);
  EXPECT_FALSE(ops.LoadResource("channel", &platform::Texture2D::StaticType()));
  EXPECT_EQ(ops.LoadResource("splash/logo")->name(), "logo");
  EXPECT_FALSE(ops.LoadResource("absent"));
  // Assets of a mounted bundle come after the added ones.
  bundles().MountResources(ops.LoadFromMemory(Container("res", {{"channel", "TextAsset", Bytes("mounted")}, {"extra", "TextAsset", Bytes("e")}})));
  EXPECT_EQ(ops.LoadResource("channel"), channel);
  auto req = ops.LoadResourceAsync("extra", &platform::TextAsset::StaticType());
  EXPECT_FALSE(req->isDone());
  frame();
  EXPECT_TRUE(req->isDone());
  EXPECT_EQ(std::static_pointer_cast<platform::TextAsset>(req->asset())->text(), "e");
  bundles().ClearResources();
  EXPECT_FALSE(ops.LoadResource("channel"));
  EXPECT_TRUE(ops.ClearCache());
  EXPECT_EQ(bundles().clearCacheCount(), 1);
}

}  // namespace
