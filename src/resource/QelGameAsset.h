#pragma once
// One recorded resource: its loaded bundle (absent when no source could load it), its reference count,
// and the assets taken out of it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/OrderedMap.h"
#include "platform/engine.h"
#include "resource/QelABRequest.h"

namespace Base::Resource {

// (resource name, asset name, asset type or null)
using AssetCallback = std::function<void(const std::string& resName, const std::string& depName, const platform::TypeInfo* type)>;

class QelGameAsset : public std::enable_shared_from_this<QelGameAsset> {
 public:
  // Called with a scene-object asset when it is first handed out (and again after each asynchronous
  // load of it). For the game-logic module; nothing here sets it.
  static std::function<void(platform::GameObject&)>& TemplateLoadedHandler();

  const std::string& resName() const { return resName_; }
  void resName(std::string value) { resName_ = std::move(value); }
  int refNum() const { return refNum_; }
  void refNum(int value) { refNum_ = value; }
  float lastRefTime() const { return lastRefTime_; }
  void lastRefTime(float value) { lastRefTime_ = value; }

  std::vector<std::string> dependences;  // the references this record gives back when unloaded
  BundlePtr assetBundle;
  Base::OrderedMap<std::string, bool> loadedObjMap;  // loaded asset names; true once handed out since
  Base::OrderedMap<std::string, std::vector<AssetCallback>> callMap;  // waiting for an asynchronous load

  void Init(std::string res, BundlePtr ab, std::vector<std::string> deps);
  bool IsEmpty() const { return !assetBundle; }
  // The asset, loaded synchronously; null (logged) when the bundle lacks it. With the sprite type, the
  // last sprite of that name.
  std::shared_ptr<platform::Object> GetAsset(const std::string& depName, const platform::TypeInfo* type);
  // Warms the asset asynchronously, holding a reference meanwhile; at once when already loaded or there
  // is no bundle.
  void LoadAsset(const std::string& depName, const platform::TypeInfo* type, AssetCallback callBack, ResPriority priority);
  void AddRef();
  void RemoveRef() { --refNum_; }
  // With no reference left: gives back each dependency's reference (collecting it too with
  // `unloadDep`), unloads the bundle with its objects, and empties the record. False, with nothing
  // changed, while references remain or while this record is already being unloaded.
  bool Unload(bool unloadDep);
  // From the start of a successful unload on: the record counts as gone.
  bool Unloaded() const { return unloading_; }

 private:
  void OnAssetLoaded(const std::string& depName, const platform::TypeInfo* type);

  std::string resName_;
  int refNum_ = 0;
  float lastRefTime_ = 0;
  bool unloading_ = false;
};

}  // namespace Base::Resource
