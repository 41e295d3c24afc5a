// A layer set by a name from outside: a known name sets it on the whole subtree, any other text changes
// nothing.
#include "core/SceneObjectExtension.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Host();
  auto& engine = platform::engine();
  static platform::GameObject* root = [&] {
    auto& r = engine.CreateGameObject("root");
    engine.CreateGameObject("child").SetParent(&r);
    return &r;
  }();
  auto* child = root->children().front();
  root->layer(0);
  child->layer(0);
  const std::string_view name = fuzz::AsText({data, size});
  SceneObjectExtension::setLayer(root, name);
  const int layer = engine.NameToLayer(name);
  const int expected = layer < 0 ? 0 : layer;
  QEL_FUZZ_CHECK(root->layer() == expected && child->layer() == expected);
  return 0;
}
