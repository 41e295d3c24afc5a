/*
 * Builds the bundles of the launcher screens from two sources: package texts read from the example
 * folder at call time and pictures from a fixed table that give a name and a size. Bundles applies
 * the options by resource name and returns pairs of plain name and writer. AddTo derives the pack
 * key from that name, so the key inside the bundle and the one in the pack agree.
 */
#include "support/screens_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace screensfx {

std::string ExampleDir() { return QEL_EXAMPLES_DIR "/screens"; }

std::string PackageText(const std::string& resource) {
  const std::string path = ExampleDir() + "/" + resource + ".json";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<Picture>& Pictures() {
  static const std::vector<Picture> pictures{
      {"loading_atlas0", 1024, 64},   {"common_atlas0", 1024, 1024},  {"common_atlas0!a", 1024, 1024},
      {"ui_loading_bg1", 1024, 576},  {"ui_loading_bg2", 1280, 720},  {"ui_loading_bg3", 1024, 576},
      {"ui_loading_bg4", 1920, 1080}, {"ui_loading_bg5", 1024, 576},  {"ui_dl_bg", 1280, 720},
  };
  return pictures;
}

std::vector<std::pair<std::string, qelpack::BundleWriter>> Bundles(const Options& options) {
  std::vector<std::pair<std::string, qelpack::BundleWriter>> out;
  auto skipped = [&](const std::string& n) {
    return std::find(options.skip.begin(), options.skip.end(), n) != options.skip.end();
  };
  for (const char* package : {"loading", "common"}) {
    if (skipped(package)) continue;
    qelpack::BundleWriter w(qelpack::KeyFor(package));
    w.Text(package, PackageText(package));
    out.emplace_back(package, std::move(w));
  }
  // Copied by value, so a resize changes this call's picture and leaves the shared static table
  // alone.
  for (auto p : Pictures()) {
    if (skipped(p.name)) continue;
    // There is no break: when a name is listed twice in resize, the last entry wins.
    for (const auto& r : options.resize)
      if (r.name == p.name) p = r;
    qelpack::BundleWriter w(qelpack::KeyFor(p.name));
    w.Texture(p.name, p.width, p.height);
    out.emplace_back(p.name, std::move(w));
  }
  return out;
}

void AddTo(qelpack::PackWriter& pack, const Options& options) {
  for (auto& [name, bundle] : Bundles(options)) pack.Add(qelpack::KeyFor(name), bundle);
}

}  // namespace screensfx
