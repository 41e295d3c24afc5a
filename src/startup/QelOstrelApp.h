#pragma once
// Loads the game-logic module and the supplementary metadata images its runtime needs. Main thread only.
//
// The module's bytes come from the first source that passes its check, each read once into memory and
// checked there, so what runs is what was checked:
//   1. "GameLogic.dll" in the persistent data folder: only with a valid detached Ed25519 signature in
//      "GameLogic.dll.sig" (64 bytes) under the setting `module_public_key` (64 hex digits), or with the
//      setting `module_allow_unsigned` on;
//   2. the review pack's copy: it came with the package;
//   3. the forced "ds_pkg_711_.bytes": only when the file's MD5 equals its entry in "force.conf", then
//      unzipped from those bytes;
//   4. the built-in pack's "ds_pkg_711_.bytes": it came with the package.
// A source that is refused or fails to load is logged with Err naming it, and the next is tried.
#include <memory>
#include <string>
#include <vector>

#include "platform/modules.h"

class QelOstrelApp {
 public:
  static constexpr const char* kPublicKeySetting = "module_public_key";
  static constexpr const char* kAllowUnsignedSetting = "module_allow_unsigned";
  static constexpr const char* OverrideName = "GameLogic.dll";
  static constexpr const char* SignatureName = "GameLogic.dll.sig";

  // The loaded game-logic module; null until LoadGameDll succeeds.
  static inline std::shared_ptr<platform::IModule> gameAss;
  // Where it came from ("GameLogic.dll", "review pack", "forced ds_pkg_711_.bytes", "built-in
  // ds_pkg_711_.bytes"); empty before.
  static inline std::string gameAssSource;

  // The metadata images, registered in this order as the built-in text resources "Code/" + name.
  static const std::vector<std::string>& AOTMetaAssemblyNames();

  // LoadGameDll, then LoadMetadataForAOTAssembly, then "ostrel success..." on the platform log: 0. When no
  // source gives a module, 1, and nothing after the module is done.
  static int Run();
  // False when no source gave a module.
  static bool LoadGameDll();
  static void LoadMetadataForAOTAssembly();
};
