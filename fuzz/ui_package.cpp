// A UI package's description: JSON text from a bundle. A description that cannot be read fails as a
// package error with a message, and nothing else; one that reads names only textures and components it
// declares.
#include "fuzz.h"
#include "host/ui/UiPackageDescription.h"

namespace {
void CheckNode(const host::ui::PackageDescription& p, const host::ui::NodeDescription& n) {
  if (n.kind == host::ui::NodeKind::Component) QEL_FUZZ_CHECK(p.Find(n.component) != nullptr);
  for (const auto& c : n.children) CheckNode(p, c);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto p = host::ui::ParsePackageDescription(fuzz::AsText({data, size}));
    for (const auto& [name, node] : p.components) CheckNode(p, node);
  } catch (const host::ui::UiPackageError& e) {
    QEL_FUZZ_CHECK(*e.what() != '\0');
  }
  return 0;
}
