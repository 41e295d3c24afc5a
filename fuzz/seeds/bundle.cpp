// Bundles in our container, from the pack writer. The harness makes every CRC right, so a seed whose
// table was patched needs no new CRCs.
#include "BundleWriter.h"
#include "seeds.h"

namespace {

// Points asset `index`'s payload range at `offset` and `length` (little-endian, in place in the table).
void SetRange(seeds::Bytes& b, std::size_t index, std::uint64_t offset, std::uint64_t length) {
  auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(b[at] | b[at + 1] << 8); };
  std::size_t at = 40;
  at += 2 + u16(at);  // the bundle's name
  for (std::size_t i = 0;; ++i) {
    at += 2 + u16(at);  // asset name
    at += 2 + u16(at);  // type name
    if (i == index) {
      for (int k = 0; k < 8; ++k) {
        b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(offset >> (8 * k));
        b[at + 8 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(length >> (8 * k));
      }
      return;
    }
    at += 8 + 8 + 4;
  }
}

std::uint64_t FirstPayload(const seeds::Bytes& b) {
  return 40 + (b[12] | b[13] << 8 | b[14] << 16 | static_cast<std::uint64_t>(b[15]) << 24);
}

}  // namespace

QEL_SEEDS(bundle) {
  qelpack::TemplateNode hero;
  hero.name = "hero";
  hero.layer = 4;
  hero.components.push_back({"Base.QelCoroutineManager", true, {}});
  qelpack::TemplateNode weapon;
  weapon.name = "weapon";
  weapon.active = false;
  hero.children.push_back(weapon);
  qelpack::BundleWriter kinds("kinds.9");
  kinds.Text("greeting", "hello").Texture("tex", 4, 2).Sprite("icon", "TEX", {0, 1, 4, 1}, {0.5f, 0.25f}, 50);
  kinds.Shader("fire", "Game/ActorFire").Shader("plain").Font("font", {1, 2, 3}).Material("mat", "Game/ActorFire");
  kinds.Audio("clip", 1.5f, 44100, 2, {9, 9}).Template("hero", hero).Text("Greeting", "same name, other case");
  out.Add("every-kind", kinds.Build());

  // Many sprites in one bundle: each lookup by name once scanned every entry.
  qelpack::BundleWriter atlas("atlas");
  for (int i = 0; i < 100; ++i) atlas.Sprite("s" + std::to_string(i), "t" + std::to_string(i % 4), {0, 0, 1, 1});
  for (int k = 0; k < 4; ++k) atlas.Texture("t" + std::to_string(k), k + 1, 1);
  out.Add("many-sprites", atlas.Build());

  // Payload ranges that overlap, and many entries sharing one payload (each load copied it again).
  qelpack::BundleWriter two("overlap");
  two.Text("a", "abcdef").Text("b", "ghijkl");
  auto overlap = two.Build();
  SetRange(overlap, 1, FirstPayload(overlap) + 3, 6);
  out.Add("overlapping-payloads", overlap);
  qelpack::BundleWriter shared("shared");
  for (int i = 0; i < 40; ++i) shared.Text("x" + std::to_string(i), "");
  shared.Text("big", std::string(64, 'z'));
  auto sharing = shared.Build();
  // The empty payloads come first and take no bytes; each is pointed at the big one's 64.
  const std::uint64_t big = FirstPayload(sharing);
  for (std::size_t i = 0; i < 40; ++i) SetRange(sharing, i, big, 64);
  out.Add("entries-sharing-a-payload", sharing);
}
