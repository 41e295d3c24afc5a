#pragma once
// The content of the launcher screens as the example folder holds it: the UI packages "Loading" and
// "Common" (their descriptions read from examples/screens) and the pictures, one bundle per resource,
// each bundle and its one asset named by the resource.
#include <string>
#include <vector>

#include "PackWriter.h"

namespace screensfx {

struct Picture {
  std::string name;
  int width, height;
};

// The example folder of the screens.
std::string ExampleDir();
// A package description as written in the example folder ("loading", "common").
std::string PackageText(const std::string& resource);
// The pictures: package textures, then "ui_loading_bg1" to "ui_loading_bg5" and "ui_dl_bg".
const std::vector<Picture>& Pictures();
// One bundle per resource, in the example's order; `skip` leaves resources out, `resize` gives a
// picture another size.
struct Options {
  std::vector<std::string> skip;
  std::vector<Picture> resize;
};
std::vector<std::pair<std::string, qelpack::BundleWriter>> Bundles(const Options& options = {});
// Adds them to a pack under their keys.
void AddTo(qelpack::PackWriter& pack, const Options& options = {});

}  // namespace screensfx
