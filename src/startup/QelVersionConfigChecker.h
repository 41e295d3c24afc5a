#pragma once
// A later re-read of the remote version configuration for the game-logic module; it leaves the start-up's
// values alone. Main thread only.
#include <string>
#include <string_view>

#include "startup/QelBaseDownloader.h"

namespace Base::StartUp {

class QelVersionConfigChecker : public QelBaseDownloader {
 public:
  static QelVersionConfigChecker& Singleton();

  std::string_view ClassName() const override { return "QelVersionConfigChecker"; }
  std::string_view FullClassName() const override { return "Base.StartUp.QelVersionConfigChecker"; }
  void Download() override;
  // Calls back only for a readable configuration.
  void onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) override;

  bool NeedUpdateApp(bool forceUpdate) const;
  bool NeedUpdateRes(bool forceUpdate) const;
  bool NeedUpdateServerList() const;
  bool NeedUpdateNotice() const;

  int AppVersion = 0;
  bool IsForceUpdateApp = false;
  bool AppStoreUpdateApp = false;
  int ForceResVersion = 0;
  int ForceForceResVersion = 0;
  int NoticeVersion = 0;
  int ServerListVersion = 0;
  std::string Content;  // the last text, as received
  bool Success = false;

 private:
  friend class DownloaderSlot<QelVersionConfigChecker>;
  QelVersionConfigChecker() = default;
};

}  // namespace Base::StartUp
