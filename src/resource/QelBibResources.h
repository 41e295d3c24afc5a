#pragma once
// Static access to the built-in resources bundle "_res_data" of the built-in pack, with the engine's
// built-in resources behind it, and the shader source that start-up installs for the UI package and for
// RvnRes.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets.h"
#include "platform/bundles.h"

namespace Base::Resource {

class QelBibResources {
 public:
  static const std::vector<std::string>& ResAssetPaths();  // {"Assets/Res", "Assets/Scripts/RVN/Res"}
  // The engine's application data path followed by each entry without its leading "Assets".
  static const std::vector<std::string>& ResFullPaths();
  static std::string ResName() { return "_res_data.9"; }

  // The asset of that path and type from the bundle, else from the engine's built-in resources; null,
  // with an error log, when neither has it.
  static std::shared_ptr<platform::Object> Load(std::string_view path, const platform::TypeInfo& type);
  template <class T>
  static std::shared_ptr<T> Load(std::string_view path) {
    auto o = Load(path, T::StaticType());
    return o && o->template Is<T>() ? std::static_pointer_cast<T>(o) : nullptr;
  }
  static std::shared_ptr<platform::ResourceRequest> LoadAsync(std::string_view path, const platform::TypeInfo& type);
  template <class T>
  static std::shared_ptr<platform::ResourceRequest> LoadAsync(std::string_view path) {
    return LoadAsync(path, T::StaticType());
  }
  // Unloads the whole bundle, destroying the objects taken from it when `obj` is a live object.
  static void Unload(const platform::Object* obj);
  // The bundle's shader of that name, else the engine's; null when neither has one.
  static std::shared_ptr<platform::Shader> FindShader(const std::string& shaderName);

  // State, for the loaders and tests.
  static std::shared_ptr<platform::AssetBundle> resAB();
  static const std::unordered_map<std::string, std::shared_ptr<platform::Shader>>& shaderMap();

 private:
  static void OpenBundle();
};

}  // namespace Base::Resource
