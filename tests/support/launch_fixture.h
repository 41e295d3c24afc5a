#pragma once
// A whole launch of a small app: its package (the start-up's built-in texts with one remote base, the
// fonts, the seven metadata images, the launcher screens, a packed module), the remote configuration
// of a forced update to version 12, and the start component made as the engine makes it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BundleWriter.h"
#include "host/headless_host.h"
#include "startup/GameLauncher.h"
#include "support/force_update_fixture.h"

namespace launchfx {

// Paths under the remote base.
inline constexpr const char* kConfigPath = "conf/101/tag.json";
inline constexpr const char* kForceListPath = "force/101.json";
// Where the forced files are served: the configuration's "res/{0}/" for channel "101", then {0} the
// file's version.
inline constexpr const char* kFilesPath = "res/101/{0}/";
inline constexpr int kForcedVersion = 12;

struct Package {
  std::string channel = "nosdk";  // channel id "101"
  std::string remoteBase = "http://cdn/";
  std::vector<std::uint8_t> packedModule;  // none when empty
  std::function<void(qelpack::BundleWriter&)> builtIn;  // more built-in resources
};
void Install(host::HeadlessHost& host, const Package& package);

// The remote configuration: the app as packed, forced resources at version 12.
std::string RemoteConfigText();
// The forced module as the list names it: "ds_pkg_711_.bytes", the module zipped with the archive
// password, at version 12.
forcefx::File ForcedModule(const std::vector<std::uint8_t>& module);

// An inactive "GameLauncher" given the component and its scene values, then activated.
GameLauncher& Create(const std::function<void(GameLauncher&)>& values = nullptr);

}  // namespace launchfx
