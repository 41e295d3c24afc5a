// The retained UI's package description. A damaged one fails only as a package error; one that reads
// finds each of its components, and every texture a node names, and
// every component a component node or list is made of, is the package's own.
#include <string>

#include "fuzz.h"
#include "host/ui/UiPackageDescription.h"

using namespace host::ui;

namespace {

void CheckNode(const PackageDescription& package, const NodeDescription& node, int depth) {
  QEL_FUZZ_CHECK(depth <= 64);
  if (!node.texture.empty()) {
    bool found = false;
    for (const auto& t : package.textures) found = found || t.name == node.texture;
    QEL_FUZZ_CHECK(found);
  }
  // Only component nodes and lists are made of a package component; other kinds never read the name.
  if ((node.kind == NodeKind::Component || node.kind == NodeKind::List) && !node.component.empty())
    QEL_FUZZ_CHECK(package.Find(node.component) != nullptr);
  for (const auto& child : node.children) CheckNode(package, child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PackageDescription package;
  try {
    package = ParsePackageDescription(fuzz::AsText({data, size}));
  } catch (const UiPackageError&) {
    return 0;
  }
  for (const auto& [name, node] : package.components) {
    QEL_FUZZ_CHECK(package.Find(name) != nullptr);
    CheckNode(package, node, 0);
  }
  return 0;
}
