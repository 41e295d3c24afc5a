#pragma once
// Helpers on scene objects, for the screens, render features and the game-logic module.
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"

class SceneObjectExtension {
 public:
  static std::vector<platform::GameObject*> getChilds(const platform::GameObject& obj);
  // The object and every descendant, inactive ones included; `exclude` names objects that keep their
  // layer (their descendants still change). A name that is no layer is logged and changes nothing.
  static void setLayer(platform::GameObject* obj, std::string_view layerName);
  static void setLayer(platform::GameObject* obj, int layer);
  static void setLayer(platform::GameObject* obj, int layer, std::string_view exclude);

  template <class T>
  static T* GetInterface(const platform::GameObject& obj) {
    if (!IsInterface(T::StaticType())) return nullptr;
    for (const auto& c : obj.components())
      if (!c->destroyed())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  static std::vector<T*> GetInterfaces(const platform::GameObject& obj) {
    std::vector<T*> out;
    if (!IsInterface(T::StaticType())) return out;
    for (const auto& c : obj.components())
      if (!c->destroyed())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  template <class T>
  static T* GetOrAddComponent(platform::GameObject& obj) {
    if (auto* c = obj.GetComponent<T>()) return c;
    return obj.AddComponent<T>();
  }
  template <class T>
  static void removeComponent(platform::GameObject& obj) {
    if (auto* c = obj.GetComponent<T>()) platform::Destroy(*c);
  }

 private:
  // Logs the error and says false for a type that is no interface.
  static bool IsInterface(const platform::TypeInfo& type);
};
