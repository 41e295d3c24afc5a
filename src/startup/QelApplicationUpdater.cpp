/*
 * Decides whether the installed app is older than the configured version and, after asking the
 * player, gets the new one from a stored package, the store or the native downloader. The
 * download's outcome returns as text messages to a scene component, whose two callbacks lead back
 * into the updater. Path and version of a finished package are kept in the preferences, so a later
 * run can install it without downloading again. The same component reports pause and resume, which
 * drive a delayed retry of the install. CheckUpdate must come first, because it sets appUrl and
 * appSize_ for the later steps.
 */
#include "startup/QelApplicationUpdater.h"

#include "bridge/QelGameSDK.h"
#include "core/PositionalFormat.h"
#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "resource/QelPathUtil.h"
#include "resource/SafePath.h"
#include "startup/AppPackageDownload.h"
#include "startup/QelChannelManager.h"
#include "startup/QelLaunchFlowRecord.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelStartupTip.h"
#include "startup/QelVersionConfig.h"

namespace Base::StartUp {

namespace {

using Resource::QelPathUtil;
using SDK::QelGameSDK;

constexpr const char* kSeg = "QelApplicationUpdater";

platform::Ref<AndroidAppUpdaterMonitor>& MonitorRef() {
  static platform::Ref<AndroidAppUpdaterMonitor> ref;
  return ref;
}

bool StartsWithHttp(const std::string& text) { return text.rfind("http", 0) == 0; }

}  // namespace

QelApplicationUpdater& QelApplicationUpdater::Singleton() {
  // The static initialiser registers the reset only once, on the first call; the reset drops both
  // the updater and the monitor reference.
  static const bool registered = (platform::RegisterReset([] {
                                    DownloaderSlot<QelApplicationUpdater>::Ptr().reset();
                                    MonitorRef() = {};
                                  }),
                                  true);
  (void)registered;
  return DownloaderSlot<QelApplicationUpdater>::Get();
}

// The lambda owns a share of the updater, so a pending prompt, timer or download can still call it
// after the slot was emptied. shared_from_this needs an owning shared_ptr, which the slot
// provides.
std::function<void()> QelApplicationUpdater::Later(void (QelApplicationUpdater::*method)()) {
  auto self = std::static_pointer_cast<QelApplicationUpdater>(shared_from_this());
  return [self, method] { (self.get()->*method)(); };
}

// Each call moves urlIdx on to the next template, so the result is kept in appUrl, which the later
// steps share.
std::string QelApplicationUpdater::getDownloadUrl() {
  return FormatPositional(getOrgUrl(), QelChannelManager::Channel(), QelLocalConfig::Singleton().ConfigTag(),
                          mVersion);
}

void QelApplicationUpdater::CheckUpdate(std::function<void()> callback, bool /*useCache*/) {
  urlIdx = 0;
  mCallback = std::move(callback);
  const int local = QelLocalConfig::Singleton().LocalAppVersion();
  // Equal versions need no update: local 11 with mVersion 12 prompts, 12 with 12 removes any
  // stored package and continues start-up.
  if (local < mVersion) {
    QelDebuger::Log("发现新版本，开始强更", mVersion);
    appUrl = getDownloadUrl();
    appSize_ = QelGameSDK::Singleton().GetURLFileSize(appUrl);
    QelDebuger::Log("url & size:", appUrl, appSize_);
    QelStartupTip::Singleton().TipNewAppUpdate(mVersion, local, appSize_, Later(&QelApplicationUpdater::onYes),
                                               Later(&QelApplicationUpdater::onNo));
    QelLaunchFlowRecord::DoEvent(FlowEvent::CheckAppUpdateResult);
    return;
  }
  QelDebuger::Log("app 没有更新");
  QelLaunchFlowRecord::DoEvent(FlowEvent::CheckAppUpdateResult);
  DeleteStoredPackage();
  if (mCallback) mCallback();
}

void QelApplicationUpdater::onYes() { startDownload(); }

void QelApplicationUpdater::onNo() {
  if (QelVersionConfig::Singleton().IsForceUpdateApp) {
    QelStartupTip::Singleton().quitGame();
    return;
  }
  if (mCallback) mCallback();
}

std::string QelApplicationUpdater::SavePath() const {
  return QelPathUtil::GetServerPath(QelPathUtil::GetBackABPath(""), AppPackageFileName(appUrl));
}

std::string QelApplicationUpdater::StoredPath() {
  auto& prefs = platform::preferences();
  const std::string path = prefs.GetString(APP_PATH_KEY);
  if (path.empty()) return path;
  // The preference is outside input: only a file right in the back folder is deleted or installed.
  const std::string folder = QelPathUtil::GetBackABPath("");
  // The strict size test leaves at least one character after the folder. With the folder "/back/",
  // "/back/a.apk" hands "a.apk" to IsFileName, while "/other/a.apk" already fails the prefix
  // comparison.
  if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
      Resource::SafePath::IsFileName(std::string_view(path).substr(folder.size())))
    return path;
  QelDebuger::Err("QelApplicationUpdater 安装包路径不在下载目录，已丢弃", path);
  prefs.DeleteKey(APP_PATH_KEY);
  prefs.DeleteKey(APP_VER_KEY);
  prefs.Save();
  return "";
}

void QelApplicationUpdater::DeleteStoredPackage() {
  auto& prefs = platform::preferences();
  if (!prefs.HasKey(APP_PATH_KEY) || prefs.GetString(APP_PATH_KEY).empty()) return;
  const std::string path = StoredPath();
  if (!path.empty() && platform::files().Exists(path)) platform::files().Delete(path);
  prefs.DeleteKey(APP_PATH_KEY);
  prefs.DeleteKey(APP_VER_KEY);
  prefs.Save();
}

void QelApplicationUpdater::OpenStore(const char* failureText) {
  const std::string store = QelVersionConfig::Singleton().AppStoreConfig;
  if (StartsWithHttp(store)) {
    QelDebuger::Log("打开网页>>>");
    QelGameSDK::OpenURL(store);
    return;
  }
  if (!QelGameSDK::Singleton().JumpToAppStore()) {
    QelDebuger::Err(failureText);
    QelGameSDK::OpenURL(appUrl);
  }
}

void QelApplicationUpdater::startDownload() {
  QelLaunchFlowRecord::DoEvent(FlowEvent::UpdateApp);
  appDownloaded = false;
  auto& prefs = platform::preferences();
  auto& files = platform::files();
  const std::string stored = StoredPath();
  if (prefs.GetInt(APP_VER_KEY, -1) == mVersion && !stored.empty() && files.Exists(stored)) {
    // A package whose size differs from the server's is damaged or of another build: fetch it again.
    const bool sizeKnown = appSize_ > 0;
    // An unknown size accepts the stored file as it is; a known one must match, so 4000 bytes
    // against 5000 fall through to the store or a new download. Testing sizeKnown first also keeps
    // -1 from being cast to a huge unsigned number.
    if (!sizeKnown || files.Size(stored) == static_cast<std::uint64_t>(appSize_)) {
      appDownloaded = true;
      tryInstallApp();
      return;
    }
  }
  if (QelVersionConfig::Singleton().AppStoreUpdateApp) {
    // The native store jump needs the monitor only for its pause and resume events, which let
    // OnAppPause schedule another try after the player returns.
    if (!StartsWithHttp(QelVersionConfig::Singleton().AppStoreConfig)) AndroidAppUpdaterMonitor::GetInstance();
    OpenStore("跳转引用商店失败>>>");
    QelLaunchFlowRecord::DoEvent(FlowEvent::UpdateAppEnd);
    return;
  }
  // The old file and its keys go before the download starts, so a broken download leaves no entry
  // that looks finished.
  DeleteStoredPackage();
  const std::string savePath = SavePath();
  auto* monitor = AndroidAppUpdaterMonitor::GetInstance();
  // The callbacks are set before the native call, since its messages arrive through this monitor;
  // an existing monitor gets its callbacks replaced.
  monitor->errorCb = Later(&QelApplicationUpdater::onAppDownloadErr);
  monitor->downloadCb = Later(&QelApplicationUpdater::onAppDownloaded);
  QelGameSDK::Singleton().DownloadAndSaveApp(appUrl, savePath, AndroidAppUpdaterMonitor::MonitorObjectName,
                                             AndroidAppUpdaterMonitor::MonitorFuncName);
}

void QelApplicationUpdater::onAppDownloaded() {
  QelLaunchFlowRecord::DoEvent(FlowEvent::UpdateAppEnd);
  appDownloaded = true;
  auto& prefs = platform::preferences();
  // The path must be stored before tryInstallApp, which reads it back through StoredPath. SavePath
  // yields the same path as at the start of the download as long as appUrl is unchanged.
  prefs.SetString(APP_PATH_KEY, SavePath());
  prefs.SetInt(APP_VER_KEY, mVersion);
  prefs.Save();
  tryInstallApp();
}

void QelApplicationUpdater::onAppDownloadErr() {
  QelStartupTip::Singleton().TipNoNetwork(kSeg, Later(&QelApplicationUpdater::onYes),
                                          Later(&QelApplicationUpdater::onNo));
}

void QelApplicationUpdater::tryInstallApp() {
  installTimerID = -1;
  if (appDownloaded) {
    QelDebuger::Log("开始安装app");
    const std::string path = StoredPath();
    if (!path.empty() && platform::files().Exists(path)) QelGameSDK::Singleton().InstallApp(path);
    return;
  }
  if (QelVersionConfig::Singleton().AppStoreUpdateApp) OpenStore("跳转应用商店失败>>>");
}

void QelApplicationUpdater::OnAppPause(bool pause) {
  auto* scheduler = QelCoroutineManager::Singleton();
  if (!scheduler) return;
  if (!pause) {
    installTimerID = scheduler->delayedCall(3, Later(&QelApplicationUpdater::tryInstallApp));
  } else if (installTimerID != -1) {
    scheduler->stopCoroutine(installTimerID);  // the id stays as it was
  }
}

// ---- monitor

void AndroidAppUpdaterMonitor::Describe(platform::TypeInfo& type) {
  type.messages[MonitorFuncName] = [](platform::Object& self, const std::string& msg) {
    static_cast<AndroidAppUpdaterMonitor&>(self).DownloadMonitor(msg);
  };
}

AndroidAppUpdaterMonitor* AndroidAppUpdaterMonitor::instance() { return MonitorRef().get(); }

AndroidAppUpdaterMonitor* AndroidAppUpdaterMonitor::GetInstance() {
  if (auto* existing = instance()) return existing;
  auto& engine = platform::engine();
  auto& object = engine.CreateGameObject(MonitorObjectName);
  engine.DontDestroyOnLoad(object);
  return object.AddComponent<AndroidAppUpdaterMonitor>();
}

// GetInstance finds an existing monitor only through this reference, so without this step each
// call would create another object.
void AndroidAppUpdaterMonitor::Awake() { MonitorRef() = platform::Ref<AndroidAppUpdaterMonitor>(this); }

void AndroidAppUpdaterMonitor::Init(std::function<void()> downloaded, std::function<void()> failed) {
  downloadCb = std::move(downloaded);
  errorCb = std::move(failed);
}

void AndroidAppUpdaterMonitor::DownloadMonitor(const std::string& msg) {
  const auto m = AppDownloadMessage::Parse(msg);
  if (!m) return;
  if (m->kind == AppDownloadMessage::Kind::Failed) {
    QelDebuger::Log("app没有下载成功，请检查网络连接\n", msg);
    if (errorCb) errorCb();
    return;
  }
  // Progress is shown before the completion callback runs, because a completing message may carry
  // a fraction as well.
  if (m->fraction) QelStartupTip::Singleton().TipProgress(kSeg, *m->fraction, m->totalKiB, false);
  if (m->kind == AppDownloadMessage::Kind::Complete && downloadCb) downloadCb();
}

void AndroidAppUpdaterMonitor::OnApplicationPause(bool paused) { QelApplicationUpdater::Singleton().OnAppPause(paused); }

}  // namespace Base::StartUp
