/*
 * Warms assets in their bundles and reports each through a callback. A Sync request loads on the
 * spot; others join toLoadList, and Worker routines take them from the front, yielding one LoadOne
 * at a time until the queue is empty. The callback gets the name and type, not the asset.
 */
#include "resource/QelAssetLoader.h"

#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "platform/assets.h"
#include "platform/bundles.h"
#include "platform/platform.h"

namespace Base::Resource {

namespace {

std::shared_ptr<QelAssetLoader>& Instance() {
  static std::shared_ptr<QelAssetLoader> instance;
  return instance;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] { Instance().reset(); });
  return 0;
}();

// Logs what a callback throws, so the error reaches neither LoadAsset's caller nor the routine
// running LoadOne.
void Call(const AssetLoadedCallback& cb, const std::string& depName, const platform::TypeInfo* type) {
  try {
    cb(depName, type);
  } catch (...) {
    LogCaughtError();
  }
}

}  // namespace

QelAssetLoader& QelAssetLoader::Singleton() {
  auto& i = Instance();
  if (!i) i.reset(new QelAssetLoader());
  return *i;
}

void QelAssetLoader::LoadAsset(const BundlePtr& ab, const std::string& depName, const platform::TypeInfo* type,
                               const AssetLoadedCallback& onCmp) {
  if (!onCmp) return;
  if (ab) ab->LoadAsset(depName, type);  // warms it; the result is taken later
  Call(onCmp, depName, type);
}

void QelAssetLoader::LoadAssetAsync(const BundlePtr& ab, const std::string& depName, const platform::TypeInfo* type,
                                    AssetLoadedCallback onCmp, ResPriority priority) {
  if (priority == ResPriority::Sync) {
    LoadAsset(ab, depName, type, onCmp);
    return;
  }
  toLoadList.push_back({depName, ab, type, priority, std::move(onCmp)});
  // Another worker starts only when the queue is longer than the number running: with 3 workers, a
  // third waiting load starts none and a fourth starts one.
  if (nowCoroutineNum < kMaxWorkers && static_cast<std::size_t>(nowCoroutineNum) < toLoadList.size()) {
    auto* scheduler = QelCoroutineManager::Singleton();
    if (!scheduler) {
      QelDebuger::Err("asset load queued without a QelCoroutineManager", depName);
      return;
    }
    // The worker shares ownership, so its loader outlives a reset of the singleton.
    scheduler->startCoroutine(Worker(shared_from_this()));
  }
}

platform::Routine QelAssetLoader::Worker(std::shared_ptr<QelAssetLoader> self) {
  ++self->nowCoroutineNum;
  for (;;) {
    if (self->toLoadList.empty()) {
      --self->nowCoroutineNum;
      co_return;
    }
    AssetInfo next = std::move(self->toLoadList.front());
    self->toLoadList.pop_front();
    co_yield LoadOne(std::move(next));
  }
}

// Taken by value, so the routine's frame keeps the bundle and callback alive while it is
// suspended.
platform::Routine QelAssetLoader::LoadOne(AssetInfo info) {
  if (!info.callBack) co_return;
  if (info.ab) {
    std::shared_ptr<platform::AssetBundleRequest> op;
    if (info.type == &platform::Sprite::StaticType())
      op = info.ab->LoadAllAssetsAsync();
    else
      op = info.ab->LoadAssetAsync(info.depName, info.type);
    if (op) {
      op->priority(static_cast<int>(info.priority));
      co_yield op;
      op->allAssets();  // read once; only the warming matters
    }
  }
  // Reached without a bundle or request too, so the caller is still answered.
  Call(info.callBack, info.depName, info.type);
}

}  // namespace Base::Resource
