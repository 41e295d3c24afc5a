#pragma once
// Opens bundle files of the forced-update and back folders, else the package's loose bundle files.
#include <string>

#include "resource/QelABRequest.h"

namespace Base::Resource {

class QelABLoader : public QelABLoaderBase {
 public:
  static QelABLoader& Singleton();

  // The file of the forced copy, else the back-folder copy, else the package's loose file.
  BundlePtr LoadBundle(const std::string& resName);
  // Serves now, taking over a pending load (whose bundle, when its open had started, is used).
  void LoadBundle(const std::string& resName, const ABCallback& onCmp);
  // `Sync` serves now; anything else is queued (there is no table to ask).
  void LoadBundleAsync(const std::string& resName, const ABCallback& onCmp, ResPriority priority);

 protected:
  BundlePtr OpenNow(const std::string& resName, const std::string& key) override;
  std::shared_ptr<platform::AssetBundleCreateRequest> OpenAsync(const std::string& resName, const std::string& key) override;
  std::string NoCallbackMessage(const std::string& resName, const std::string& key) const override;

 private:
  QelABLoader() = default;
};

}  // namespace Base::Resource
