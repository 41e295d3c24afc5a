#include "core/SceneObjectExtension.h"

namespace {
void SetLayerWalk(platform::GameObject& o, int layer, std::string_view exclude) {
  if (exclude.empty() || o.name() != exclude) o.layer(layer);
  for (auto* c : o.children()) SetLayerWalk(*c, layer, exclude);
}
}  // namespace

std::vector<platform::GameObject*> SceneObjectExtension::getChilds(const platform::GameObject& obj) {
  return obj.children();
}

void SceneObjectExtension::setLayer(platform::GameObject* obj, std::string_view layerName) {
  if (!obj) return;
  SetLayerWalk(*obj, platform::engine().NameToLayer(layerName), {});
}

void SceneObjectExtension::setLayer(platform::GameObject* obj, int layer) {
  if (obj) SetLayerWalk(*obj, layer, {});
}

void SceneObjectExtension::setLayer(platform::GameObject* obj, int layer, std::string_view exclude) {
  if (obj) SetLayerWalk(*obj, layer, exclude);
}

bool SceneObjectExtension::IsInterface(const platform::TypeInfo& type) {
  if (type.isInterface) return true;
  platform::log().Write(platform::LogType::Error, type.fullName + ": is not an actual interface!");
  return false;
}
