#pragma once
// The module runtime on Linux: the module's bytes go into a sealed memfd that is dlopened through its
// descriptor, which stays open, so no file of them is left anywhere; where memfd is refused, a private temporary file
// (mode 0700 in a 0700 folder) is loaded and removed at once. Modules are never unloaded: the system's
// singletons may hold what they registered. Metadata images are recorded and accepted.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/modules.h"

namespace host {

class ModuleRuntime final : public platform::IModuleRuntime {
 public:
  struct Options {
    bool refuseMemfd = false;  // as a system without memfd does (tests of the fallback)
    std::string tempDir;       // of the fallback; empty = the system's temporary folder
  };
  struct Image {
    std::vector<std::uint8_t> bytes;
    platform::HomologousImageMode mode;
  };

  ModuleRuntime() : ModuleRuntime(Options{}) {}
  explicit ModuleRuntime(Options options) : options_(std::move(options)) {}

  int LoadMetadataForAOTAssembly(std::span<const std::uint8_t> image, platform::HomologousImageMode mode) override;
  std::shared_ptr<platform::IModule> Load(std::span<const std::uint8_t> bytes) override;

  void refuseMemfd(bool refuse);
  // What was registered, in order.
  std::vector<Image> images() const;
  // How the modules loaded so far were loaded: "memfd" or "file", in order.
  std::vector<std::string> loads() const;

 private:
  void* OpenMemfd(std::span<const std::uint8_t> bytes, std::string& error);
  void* OpenTempFile(std::span<const std::uint8_t> bytes, std::string& error);

  Options options_;
  mutable std::mutex lock_;
  std::vector<Image> images_;
  std::vector<std::string> loads_;
};

}  // namespace host
