/*
 * Fetches the remote configuration again and keeps its versions apart from those already in use,
 * so that callers can ask what has become outdated. The app and resource questions compare with
 * the local configuration, the server list and notice questions with the values QelVersionConfig
 * holds. Success guards all four answers and is set only once a body has parsed.
 */
#include "startup/QelVersionConfigChecker.h"

#include "core/QelDebuger.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelVersionConfig.h"

namespace Base::StartUp {

namespace {
const int kResetRegistered = [] {
  platform::RegisterReset([] { DownloaderSlot<QelVersionConfigChecker>::Ptr().reset(); });
  return 0;
}();
}  // namespace

QelVersionConfigChecker& QelVersionConfigChecker::Singleton() { return DownloaderSlot<QelVersionConfigChecker>::Get(); }

void QelVersionConfigChecker::Download() {
  Fetch(getDownloadUrl(), std::to_string(platform::device().NowLocalTicks()));
}

void QelVersionConfigChecker::onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
  // Cleared before anything can fail, so after a failed re-read the questions answer false even
  // though the older version numbers are still stored.
  Success = false;
  QelBaseDownloader::onLoadCmp(path, success, data);
  if (!data || !Loaded() || !success) return;
  // Content is replaced even if the body then proves unreadable.
  Content.assign(data->begin(), data->end());
  QelDebuger::Log(QelVersionConfig::RedactText(Content));
  const JsonNode root = QelVersionConfig::ParseConfig(*data);
  if (root.IsNone()) return;
  // Set before Complete, so a callback can already ask the NeedUpdate questions.
  Success = true;
  AppVersion = root.GetInt("app");
  IsForceUpdateApp = root.GetBool("forceApp");
  AppStoreUpdateApp = root.GetBool("appStore");
  ForceResVersion = root.GetInt("forceRes");
  ForceForceResVersion = root.GetInt("forceForceRes");
  NoticeVersion = root.GetInt("notice");
  ServerListVersion = root.GetInt("serverList");
  Complete();
}

bool QelVersionConfigChecker::NeedUpdateApp(bool forceUpdate) const {
  if (!Success) return false;
  const bool newer = AppVersion > QelLocalConfig::Singleton().LocalAppVersion();
  // With remote 12 and local 10 the plain question is true; the forced one also needs
  // IsForceUpdateApp.
  return forceUpdate ? newer && IsForceUpdateApp : newer;
}

bool QelVersionConfigChecker::NeedUpdateRes(bool forceUpdate) const {
  if (!Success) return false;
  // The argument picks the remote threshold. With local 5, ForceResVersion 6 and
  // ForceForceResVersion 4, the plain question is true and the forced one false.
  return QelLocalConfig::Singleton().LocalForceResVersion() < (forceUpdate ? ForceForceResVersion : ForceResVersion);
}

bool QelVersionConfigChecker::NeedUpdateServerList() const {
  return Success && QelVersionConfig::Singleton().ServerListVersion < ServerListVersion;
}

bool QelVersionConfigChecker::NeedUpdateNotice() const {
  return Success && QelVersionConfig::Singleton().NoticeVersion < NoticeVersion;
}

}  // namespace Base::StartUp
