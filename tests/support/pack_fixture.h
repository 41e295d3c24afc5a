#pragma once
// Bundles and packs made with the pack writer and put where the loaders look for them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BundleWriter.h"
#include "PackWriter.h"
#include "core/QelCoroutineManager.h"
#include "support/host_fixture.h"

namespace packfx {

// The host file behind a path (package paths included).
std::string HostPath(host::HeadlessHost& host, std::string_view path);
void WriteFile(const std::string& hostPath, const std::vector<std::uint8_t>& bytes);

// Writes the built-in pack where the bundle manager reads it; returns its path as the system sees it.
std::string InstallPack(host::HeadlessHost& host, const qelpack::PackWriter& pack);
std::string InstallPack(host::HeadlessHost& host, const std::vector<std::uint8_t>& packBytes);
// A loose bundle of the package folder under its key ("res.9", "english/res.9").
std::string InstallLoose(host::HeadlessHost& host, std::string_view key, const std::vector<std::uint8_t>& bundle);

// A bundle holding one text asset; both named `name`.
std::vector<std::uint8_t> TextBundle(const std::string& name, std::string_view text);

}  // namespace packfx

// A host with the routine scheduler on a scene object, as the launcher sets it up.
class PackTest : public HostTest {
 protected:
  void SetUp() override;
  host::bundles::HostBundles& bundles() { return host().bundles; }
  Base::QelCoroutineManager* scheduler = nullptr;
};
