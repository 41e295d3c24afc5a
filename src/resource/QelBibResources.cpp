/*
 * Serves assets and shaders from one built-in bundle, opened on first use, and falls back to the
 * engine. Load, LoadAsync and FindShader each call OpenBundle first, which also fills the shader
 * map; Unload lets the bundle go, and the next request opens it again. In the editor the bundle is
 * not opened, so requests go straight to the engine.
 */
#include "resource/QelBibResources.h"

#include <optional>

#include "core/QelDebuger.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/platform.h"
#include "resource/QelABManager.h"
#include "resource/QelBibManager.h"

namespace Base::Resource {

namespace {

struct Statics {
  std::optional<std::vector<std::string>> resFullPaths;
  std::shared_ptr<platform::AssetBundle> resAB;
  std::unordered_map<std::string, std::shared_ptr<platform::Shader>> shaderMap;
};

Statics& S() {
  static Statics s;
  return s;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] { S() = Statics{}; });
  return 0;
}();

// A held pointer is not enough: the bundle behind it may have been destroyed meanwhile.
bool Open(const std::shared_ptr<platform::AssetBundle>& b) { return b && !b->destroyed(); }

}  // namespace

const std::vector<std::string>& QelBibResources::ResAssetPaths() {
  static const std::vector<std::string> paths{"Assets/Res", "Assets/Scripts/RVN/Res"};
  return paths;
}

const std::vector<std::string>& QelBibResources::ResFullPaths() {
  auto& s = S();
  if (!s.resFullPaths) {
    std::vector<std::string> full;
    const std::string data = platform::device().dataPath();
    // Drops the six letters of "Assets" and keeps the slash: "Assets/Res" under "/data" gives
    // "/data/Res". A shorter entry than that would make substr throw.
    for (const auto& p : ResAssetPaths()) full.push_back(data + p.substr(6));
    s.resFullPaths = std::move(full);
  }
  return *s.resFullPaths;
}

std::shared_ptr<platform::AssetBundle> QelBibResources::resAB() { return S().resAB; }

const std::unordered_map<std::string, std::shared_ptr<platform::Shader>>& QelBibResources::shaderMap() {
  return S().shaderMap;
}

void QelBibResources::OpenBundle() {
  auto& s = S();
  if (Open(s.resAB) || platform::engine().isEditor()) return;
  QelABManager::Singleton();
  s.resAB = QelBibManager::Singleton().LoadBundle(ResName());
  // Left null on failure, so the next request tries again.
  if (!s.resAB) return;
  for (const auto& o : s.resAB->LoadAllAssets(&platform::Shader::StaticType()))
    s.shaderMap[o->name()] = std::static_pointer_cast<platform::Shader>(o);
}

std::shared_ptr<platform::Object> QelBibResources::Load(std::string_view path, const platform::TypeInfo& type) {
  OpenBundle();
  auto& s = S();
  std::shared_ptr<platform::Object> out;
  if (Open(s.resAB)) out = s.resAB->LoadAsset(path, &type);
  if (!out) out = platform::bundles().LoadResource(path, &type);
  if (!out) QelDebuger::Err("BibResource failed to load resources " + std::string(path) + " " + type.name);
  return out;
}

std::shared_ptr<platform::ResourceRequest> QelBibResources::LoadAsync(std::string_view path, const platform::TypeInfo& type) {
  OpenBundle();
  auto& s = S();
  // The source is chosen up front: an asset the open bundle lacks is not looked for in the engine,
  // as Load would.
  if (!Open(s.resAB)) return platform::bundles().LoadResourceAsync(path, &type);
  return s.resAB->LoadAssetAsync(path, &type);
}

void QelBibResources::Unload(const platform::Object* obj) {
  auto& s = S();
  if (!s.resAB) return;
  auto bundle = std::exchange(s.resAB, nullptr);
  bundle->Unload(!platform::IsMissing(obj));
}

std::shared_ptr<platform::Shader> QelBibResources::FindShader(const std::string& shaderName) {
  OpenBundle();
  auto& s = S();
  // Unload leaves the map as it is, so an entry may name a shader already destroyed; such a one
  // counts as absent.
  if (auto it = s.shaderMap.find(shaderName); it != s.shaderMap.end() && it->second && !it->second->destroyed())
    return it->second;
  return platform::engine().FindShader(shaderName);
}

}  // namespace Base::Resource
