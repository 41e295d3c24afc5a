/*
 * Changes layers over whole object trees and guards the interface lookups of the header's
 * templates. The setLayer overloads share one recursive walk, parent before children; a layer name
 * is turned into its number once, before the walk starts.
 */
#include "core/SceneObjectExtension.h"

#include <string>

#include "core/QelDebuger.h"

namespace {
void SetLayerWalk(platform::GameObject& o, int layer, std::string_view exclude) {
  // The empty test keeps an unnamed object from matching an empty exclude. With exclude "B" in A >
  // B > C, A and C change.
  if (exclude.empty() || o.name() != exclude) o.layer(layer);
  for (auto* c : o.children()) SetLayerWalk(*c, layer, exclude);
}
}  // namespace

std::vector<platform::GameObject*> SceneObjectExtension::getChilds(const platform::GameObject& obj) {
  return obj.children();
}

void SceneObjectExtension::setLayer(platform::GameObject* obj, std::string_view layerName) {
  if (!obj) return;
  const int layer = platform::engine().NameToLayer(layerName);
  // An unknown name gives -1, which is no layer: nothing is changed.
  if (layer < 0) {
    Base::QelDebuger::Err("SceneObjectExtension.setLayer: no layer named " + std::string(layerName));
    return;
  }
  SetLayerWalk(*obj, layer, {});
}

void SceneObjectExtension::setLayer(platform::GameObject* obj, int layer) {
  if (obj) SetLayerWalk(*obj, layer, {});
}

void SceneObjectExtension::setLayer(platform::GameObject* obj, int layer, std::string_view exclude) {
  if (obj) SetLayerWalk(*obj, layer, exclude);
}

bool SceneObjectExtension::IsInterface(const platform::TypeInfo& type) {
  if (type.isInterface) return true;
  // Logged, not thrown: GetInterface then returns null and GetInterfaces an empty list.
  platform::log().Write(platform::LogType::Error, type.fullName + ": is not an actual interface!");
  return false;
}
