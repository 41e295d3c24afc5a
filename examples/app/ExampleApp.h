#pragma once
// The example app as a launch needs it: where its data lives, the device's package (built from
// examples/package with the remote base written into its local configuration), the remote content of
// each scenario (examples/remote, the remote base filled in, the forced update built), and the pipeline
// asset of its start scene. Shared by qel-launcher and the end-to-end tests.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "PackDescription.h"
#include "platform/rendering.h"

namespace exampleapp {

class ExampleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Paths {
  std::string examples;  // holds package/, screens/ and remote/
  std::string modules;   // holds GameLogic-packed.so and GameLogic-forced.so
};

// The installed layout beside the program (<prefix>/bin/qel-launcher, <prefix>/share/qel), else the build
// tree's.
Paths Locate(const std::string& programPath);

// "normal", "review", "maintenance", "app-update", in the order examples/remote/scenarios.json lists them.
std::vector<std::string> Scenarios(const Paths& paths);

// The device's package. Throws ExampleError or qelpack::PackError naming what is wrong.
qelpack::PackOutput BuildPackage(const Paths& paths, const std::string& remoteBase);

// One file of the forced update: its key in the list, its path on the server, its bytes and MD5.
struct ForcedFile {
  std::string res, path;
  std::vector<std::uint8_t> bytes;
  std::string md5;
};
struct Forced {
  int version = 0;
  std::string list;  // the list's path on the server; empty when the scenario has no forced update
  std::string title, tip;  // the list's texts
  std::vector<ForcedFile> files;
};

// What a server of the scenario holds: files by path relative to the remote base, and the forced update
// among them (its archives are made anew each time, so their bytes differ between calls). Throws
// ExampleError for an unknown scenario.
using Files = std::vector<std::pair<std::string, std::vector<std::uint8_t>>>;
struct Scenario {
  Files files;
  Forced forced;
};
Scenario BuildScenario(const Paths& paths, const std::string& scenario, const std::string& remoteBase);

// The render-pipeline asset set on the launcher in the start scene: one renderer that stacks cameras.
std::shared_ptr<platform::RenderPipelineAsset> PipelineAsset();

}  // namespace exampleapp
