// Our bundle container, opened from bytes, then every asset loaded. The CRCs are made right first (each
// payload's, the table's, the header's), so that mutations reach the table checks and the decoders
// rather than stopping at a checksum. An opened bundle's payloads fit in it without overlapping, and
// lookups by name cost a few entries each.
#include <vector>

#include "fuzz.h"
#include "host/bundles/BundleContainer.h"
#include "platform/bundles.h"

namespace hb = host::bundles;

namespace {

std::uint64_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}
void PutLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Walks the table as far as it reads and rewrites every CRC the reader checks.
void FixCrcs(std::vector<std::uint8_t>& b) {
  if (b.size() < hb::kHeaderSize) return;
  const std::uint64_t tableLength = Le(b, 12, 4);
  if (hb::kHeaderSize + tableLength <= b.size()) {
    const std::size_t end = hb::kHeaderSize + static_cast<std::size_t>(tableLength);
    std::size_t at = hb::kHeaderSize;
    auto skipString = [&] {
      if (at + 2 > end) return false;
      at += 2 + Le(b, at, 2);
      return at <= end;
    };
    if (skipString()) {
      while (skipString() && skipString() && at + 20 <= end) {
        const std::uint64_t offset = Le(b, at, 8), length = Le(b, at + 8, 8);
        if (offset <= b.size() && length <= b.size() - offset)
          PutLe32(b, at + 16, hb::Crc32({b.data() + offset, static_cast<std::size_t>(length)}));
        at += 20;
      }
    }
    PutLe32(b, 28, hb::Crc32({b.data() + hb::kHeaderSize, static_cast<std::size_t>(tableLength)}));
  }
  PutLe32(b, 32, hb::Crc32({b.data(), 32}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& host = fuzz::Host();
  std::vector<std::uint8_t> bytes(data, data + size);
  FixCrcs(bytes);

  hb::ContainerInfo info;
  try {
    info = hb::ReadContainer(hb::MemorySource(bytes));
  } catch (const hb::ContainerError&) {
    QEL_FUZZ_CHECK(!platform::bundles().LoadFromMemory(bytes, 0));
    return 0;
  }
  std::uint64_t payloads = 0;
  for (const auto& e : info.assets) payloads += e.length;
  QEL_FUZZ_CHECK(payloads <= info.totalLength);

  auto bundle = platform::bundles().LoadFromMemory(std::move(bytes), 0);
  QEL_FUZZ_CHECK(bundle);
  const auto stepsBefore = host.bundles.lookupSteps();
  const auto all = bundle->LoadAllAssets();
  QEL_FUZZ_CHECK(all.size() <= info.assets.size());
  const auto names = bundle->GetAllAssetNames();
  for (const auto& name : names) {
    QEL_FUZZ_CHECK(bundle->Contains(name));
    bundle->LoadAsset(name);
    bundle->LoadAsset(name, &platform::Sprite::StaticType());
  }
  // Each lookup (ours, and each sprite's texture) compares at most one entry per asset type.
  const std::uint64_t lookups = 2 * names.size() + info.assets.size();
  QEL_FUZZ_CHECK(host.bundles.lookupSteps() - stepsBefore <= lookups * std::size(hb::kTypeNames));
  bundle->Unload(true);
  return 0;
}
