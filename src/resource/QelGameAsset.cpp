/*
 * Wraps one loaded bundle with a reference count, takes assets out of it and finally unloads it
 * along with its claims on other resources. A request made through LoadAsset holds a reference
 * until OnAssetLoaded gives it back, which makes Unload refuse in between. Callbacks wait in
 * callMap under the asset name, while loadedObjMap tells LoadAsset whether it can answer at once
 * and GetAsset whether the template handler is still due. Unloading is final: the flag it sets is
 * not cleared again.
 */
#include "resource/QelGameAsset.h"

#include "core/QelDebuger.h"
#include "platform/assets.h"
#include "platform/bundles.h"
#include "platform/platform.h"
#include "resource/QelAssetLoader.h"
#include "resource/QelResManager.h"

namespace Base::Resource {

namespace {
const int kResetRegistered = [] {
  platform::RegisterReset([] { QelGameAsset::TemplateLoadedHandler() = nullptr; });
  return 0;
}();
}  // namespace

std::function<void(platform::GameObject&)>& QelGameAsset::TemplateLoadedHandler() {
  static std::function<void(platform::GameObject&)> handler;
  return handler;
}

void QelGameAsset::Init(std::string res, BundlePtr ab, std::vector<std::string> deps) {
  resName_ = std::move(res);
  assetBundle = std::move(ab);
  dependences = std::move(deps);
}

std::shared_ptr<platform::Object> QelGameAsset::GetAsset(const std::string& depName, const platform::TypeInfo* type) {
  if (!assetBundle) return nullptr;
  // A name not seen before and one marked `false` by an asynchronous load both count as a first
  // hand-out; only `true` keeps the handler from running.
  bool handedOut = false;
  if (bool* seen = loadedObjMap.get(depName)) handedOut = *seen;
  loadedObjMap[depName] = true;

  std::shared_ptr<platform::Object> asset;
  const auto& sprite = platform::Sprite::StaticType();
  if (!type) {
    asset = assetBundle->LoadAsset(depName);
  } else if (type == &sprite) {
    // The bundle may hold assets of other types under the same name, so both name and exact type
    // are compared, from the end backwards.
    auto all = assetBundle->LoadAllAssets();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (*it && (*it)->name() == depName && &(*it)->type() == &sprite) {
        asset = *it;
        break;
      }
    }
  } else {
    asset = assetBundle->LoadAsset(depName, type);
  }

  if (!asset) {
    std::string text = resName_ + " 中不存在资源：" + depName;
    if (type) text += " >> 类型：" + type->name;
    QelDebuger::Err(text);
  }
  auto& handler = TemplateLoadedHandler();
  if (!handedOut && asset && handler && &asset->type() == &platform::GameObject::StaticType()) {
    try {
      handler(static_cast<platform::GameObject&>(*asset));
    } catch (...) {
      LogCaughtError();
    }
  }
  return asset;
}

void QelGameAsset::LoadAsset(const std::string& depName, const platform::TypeInfo* type, AssetCallback callBack,
                             ResPriority priority) {
  // Calls made before the first completion each add a reference and a request; their callbacks
  // gather under the one name.
  if (assetBundle && !loadedObjMap.contains(depName)) {
    auto& waiting = callMap[depName];
    if (callBack) waiting.push_back(std::move(callBack));
    AddRef();
    // Held weakly, so a pending load does not keep the record alive and a completion for a
    // destroyed record is dropped.
    const std::weak_ptr<QelGameAsset> self = weak_from_this();
    QelAssetLoader::Singleton().LoadAssetAsync(
        assetBundle, depName, type,
        [self](const std::string& name, const platform::TypeInfo* loadedType) {
          if (auto record = self.lock()) record->OnAssetLoaded(name, loadedType);
        },
        priority);
    return;
  }
  if (!callBack) return;
  try {
    callBack(resName_, depName, type);
  } catch (...) {
    LogCaughtError();
  }
}

void QelGameAsset::OnAssetLoaded(const std::string& depName, const platform::TypeInfo* type) {
  // Unload resets the count and the maps, so a late completion must not lower or refill them.
  if (unloading_) return;
  --refNum_;
  loadedObjMap[depName] = false;
  auto* waiting = callMap.get(depName);
  // An earlier completion for the same name may already have served everyone; this one then only
  // returns its reference.
  if (!waiting) return;
  // Taken out of the map before the calls, because a callback may request the asset again and
  // change callMap.
  std::vector<AssetCallback> callbacks = std::move(*waiting);
  callMap.erase(depName);
  const std::string res = resName_;
  for (const auto& cb : callbacks) {
    if (!cb) continue;
    try {
      cb(res, depName, type);
    } catch (...) {
      LogCaughtError();
    }
  }
}

void QelGameAsset::AddRef() {
  ++refNum_;
  lastRefTime_ = platform::engine().time();
}

bool QelGameAsset::Unload(bool unloadDep) {
  if (refNum_ > 0 || unloading_) return false;
  // Set before the manager is called, so that a nested Unload of this record returns false at
  // once.
  unloading_ = true;
  auto self = shared_from_this();  // the calls below may drop the manager's hold on this record
  auto& manager = QelResManager::Singleton();
  const std::vector<std::string> deps = dependences;
  for (const auto& dep : deps) {
    manager.ReturnObj(dep);
    if (unloadDep) manager.GCObj(dep);
  }
  if (assetBundle) assetBundle->Unload(true);
  resName_.clear();
  refNum_ = 0;
  lastRefTime_ = 0;
  dependences.clear();
  assetBundle.reset();
  callMap.clear();
  loadedObjMap.clear();
  return true;
}

}  // namespace Base::Resource
