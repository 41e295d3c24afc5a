#pragma once
// The app update: asks the player, then has the native downloader fetch the new package into the back
// folder and starts the installer, or opens the store; retried 3 s after every return to the app.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine.h"
#include "startup/QelBaseDownloader.h"

namespace Base::StartUp {

class QelApplicationUpdater : public QelBaseDownloader {
 public:
  static constexpr const char* APP_PATH_KEY = "afu_TempAppKey";
  static constexpr const char* APP_VER_KEY = "afu_TempAppVerKey";

  static QelApplicationUpdater& Singleton();
  std::string_view ClassName() const override { return "QelApplicationUpdater"; }
  std::string_view FullClassName() const override { return "Base.StartUp.QelApplicationUpdater"; }

  // `useCache` is not used. The callback continues start-up; an accepted update never calls it.
  void CheckUpdate(std::function<void()> callback, bool useCache) override;
  // The next app URL template with {0} channel id, {1} configuration tag, {2} the remote version.
  std::string getDownloadUrl() override;

  void onYes();
  void onNo();
  void startDownload();
  void tryInstallApp();
  void onAppDownloaded();
  void onAppDownloadErr();
  void OnAppPause(bool pause);

  // Where the package of `appUrl` is saved: the back folder and the URL's file name.
  std::string SavePath() const;

  std::string appUrl;
  bool appDownloaded = false;
  std::int64_t installTimerID = -1;

 private:
  // The stored package path, when it lies in the back folder; any other is dropped from the preferences.
  std::string StoredPath();
  void DeleteStoredPackage();
  void OpenStore(const char* failureText);

  // A member of this updater as a callback for later.
  std::function<void()> Later(void (QelApplicationUpdater::*method)());

  std::int32_t appSize_ = -1;  // GetURLFileSize of appUrl

  QelApplicationUpdater() = default;
  friend class DownloaderSlot<QelApplicationUpdater>;
};

// Receives the native downloader's messages on its own scene object, kept across scene loads, and
// forwards pause and resume to the updater.
class AndroidAppUpdaterMonitor : public platform::Component {
  QEL_TYPE(AndroidAppUpdaterMonitor, "Base.StartUp.AndroidAppUpdaterMonitor", platform::Component)

 public:
  static constexpr const char* MonitorFuncName = "DownloadMonitor";
  static constexpr const char* MonitorObjectName = "AndroidAppUpdaterMonitor";

  static void Describe(platform::TypeInfo& type);
  // The component, made with its object on first use (or after its object was destroyed).
  static AndroidAppUpdaterMonitor* GetInstance();
  static AndroidAppUpdaterMonitor* instance();

  void Awake() override;
  void Init(std::function<void()> downloaded, std::function<void()> failed);
  void DownloadMonitor(const std::string& msg);
  void OnApplicationPause(bool paused) override;

  std::function<void()> errorCb;
  std::function<void()> downloadCb;
};

}  // namespace Base::StartUp
