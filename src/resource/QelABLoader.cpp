/*
 * Supplies the file side of QelABLoaderBase: the overrides turn a resource name into a path and
 * open it, at once or asynchronously, while the public methods pass requests to the inherited
 * ServeNow and Enqueue. The name also serves as the key.
 */
#include "resource/QelABLoader.h"

#include "platform/platform.h"
#include "resource/QelPathUtil.h"

namespace Base::Resource {

namespace {

// A local static is built on first use, so the holder exists whichever static initialiser or
// caller asks first.
std::shared_ptr<QelABLoader>& Instance() {
  static std::shared_ptr<QelABLoader> instance;
  return instance;
}

const int kResetRegistered = [] {
  // Only drops the instance; the next Singleton call makes a new one.
  platform::RegisterReset([] { Instance().reset(); });
  return 0;
}();

}  // namespace

QelABLoader& QelABLoader::Singleton() {
  auto& i = Instance();
  if (!i) i.reset(new QelABLoader());
  return *i;
}

BundlePtr QelABLoader::OpenNow(const std::string& resName, const std::string&) {
  return platform::bundles().LoadFromFile(QelPathUtil::GetABPath(resName, false));
}

std::shared_ptr<platform::AssetBundleCreateRequest> QelABLoader::OpenAsync(const std::string& resName, const std::string&) {
  return platform::bundles().LoadFromFileAsync(QelPathUtil::GetABPath(resName, false));
}

std::string QelABLoader::NoCallbackMessage(const std::string& resName, const std::string&) const {
  return "加载ab文件，没有回调：" + resName;
}

BundlePtr QelABLoader::LoadBundle(const std::string& resName) { return OpenNow(resName, resName); }

void QelABLoader::LoadBundle(const std::string& resName, const ABCallback& onCmp) { ServeNow(resName, resName, onCmp); }

void QelABLoader::LoadBundleAsync(const std::string& resName, const ABCallback& onCmp, ResPriority priority) {
  if (priority == ResPriority::Sync) {
    ServeNow(resName, resName, onCmp);
    return;
  }
  Enqueue(resName, resName, onCmp, priority);
}

}  // namespace Base::Resource
