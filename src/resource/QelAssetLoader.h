#pragma once
// The queue of asynchronous asset loads out of loaded bundles: first in, first out, at most 13 worker
// routines, each load handed to the engine with its priority. The loads only warm the bundle; callers
// then take the asset synchronously.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/routine.h"
#include "resource/QelABRequest.h"

namespace Base::Resource {

// (asset name, asset type or null)
using AssetLoadedCallback = std::function<void(const std::string& depName, const platform::TypeInfo* type)>;

class QelAssetLoader : public std::enable_shared_from_this<QelAssetLoader> {
 public:
  struct AssetInfo {
    std::string depName;
    BundlePtr ab;
    const platform::TypeInfo* type = nullptr;
    ResPriority priority = ResPriority::Async;
    AssetLoadedCallback callBack;
  };

  static QelAssetLoader& Singleton();

  int nowCoroutineNum = 0;
  static inline int maxCoroutineNum = 13;  // not read: the limit is kMaxWorkers
  static constexpr int kMaxWorkers = 13;
  std::deque<AssetInfo> toLoadList;

  // Loads now and calls back (guarded); a null callback does nothing at all.
  void LoadAsset(const BundlePtr& ab, const std::string& depName, const platform::TypeInfo* type, const AssetLoadedCallback& onCmp);
  // `Sync` loads now; anything else is queued.
  void LoadAssetAsync(const BundlePtr& ab, const std::string& depName, const platform::TypeInfo* type,
                      AssetLoadedCallback onCmp, ResPriority priority);

 private:
  QelAssetLoader() = default;
  static platform::Routine Worker(std::shared_ptr<QelAssetLoader> self);
  static platform::Routine LoadOne(AssetInfo info);
};

}  // namespace Base::Resource
