#pragma once
// Opens bundles out of the Android expansion file of the installed application version, in place at the
// offsets of its header table, when an entry's version is at least the one the caller wants. The header
// is read once per process (layout: resource/ObbHeader.h). Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "resource/QelABRequest.h"

namespace Base::Resource {

class QelObbManager : public QelABLoaderBase {
 public:
  struct Obb {
    int version = 0;
    int offset = 0;  // absolute, inside the file
  };

  static QelObbManager& Singleton();
  static std::shared_ptr<QelObbManager> instance;

  // The header has been read, or its reading tried.
  bool inited = false;
  // "{storage}/Android/obb/{package}/main.{versionCode}.{package}.obb", "none" when the storage is not
  // mounted, empty until the first operation.
  const std::string& ObbFilePath() const { return obbFilePath_; }
  std::unordered_map<std::string, Obb> obbMap;

  // The entry's version, -1 when absent. ".9" is appended unless the name ends with ".9"; no language
  // folder is added.
  int GetVersion(std::string_view withFolderResName);
  // Opens now when the entry exists at `version` or newer; else null.
  BundlePtr LoadBundle(const std::string& resName, int version);
  // Serves now, taking over a pending load whatever version it wants, and calls back before returning.
  void LoadBundle(const std::string& resName, int version, const ABCallback& onCmp);
  // Serves now for `Sync` or an entry absent or older than `version`; else queues.
  void LoadBundleAsync(const std::string& resName, int version, const ABCallback& onCmp, ResPriority priority);

  // The lookup key: the language folder when the resource is kept per language, ".9" unless it ends so.
  std::string Key(const std::string& resName);

 protected:
  BundlePtr OpenNow(const std::string& resName, const std::string& key) override;
  std::shared_ptr<platform::AssetBundleCreateRequest> OpenAsync(const std::string& resName, const std::string& key) override;
  std::string NoCallbackMessage(const std::string& resName, const std::string& key) const override;

 private:
  QelObbManager() = default;
  // Reads the header the first time it is called.
  void Init();
  void ReadHeader();
  std::string FindPath();
  const Obb* Entry(const std::string& key, int minVersion) const;

  std::string obbFilePath_;
};

}  // namespace Base::Resource
