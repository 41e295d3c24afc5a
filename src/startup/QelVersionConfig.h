#pragma once
// The remote version configuration (a JSON object fetched from the local configuration's URLs), the review
// mode it decides,. Main thread only, but IsUnderMark.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Json.h"
#include "startup/QelBaseDownloader.h"

namespace Base::StartUp {

class QelVersionConfig : public QelBaseDownloader {
 public:
  static QelVersionConfig& Singleton();

  // Review mode: false until the configuration decides it; safe to read from any thread.
  static bool IsUnderMark();
  static void IsUnderMark(bool value);

  // A readable configuration (a JSON object with "app") from the received bytes; absent otherwise.
  static JsonNode ParseConfig(std::span<const std::uint8_t> bytes);
  // The text with every "byteCode" value written "***", whether or not the text parses; for logs.
  static std::string RedactText(std::string_view text);

  std::string_view ClassName() const override { return "QelVersionConfig"; }
  std::string_view FullClassName() const override { return "Base.StartUp.QelVersionConfig"; }
  void Download() override;
  void onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) override;

  // Stores what a readable configuration says, in the order the keys are read, and decides review mode.
  void ReadConfig(const JsonNode& root);
  // The host's SDK channel name; "" when the host gives none.
  std::string getSDKChannel();

  int AppVersion = 0;
  bool IsForceUpdateApp = false;
  bool AppStoreUpdateApp = false;
  std::string AppStoreConfig;
  std::string BackDownloadType;
  int BattleVersion = 0;
  bool IsDebug = false;
  int LoadingBgNum = 5;  // loading backgrounds; 5 before any configuration
  int ServerListVersion = 0;
  int ForceResVersion = 0;
  int ForceCheckForceVersion = 0;
  int BackResVersion = 0;
  int NoticeVersion = 0;
  JsonNode MarkDetail;  // {"versions": "101,102"}
  bool doIPMarkCheck = false;
  std::string ForceLanguage;
  JsonNode MultiLanguageList;  // [{"lan", "title"}], or absent
  std::string MaintainDesc;
  JsonNode RepairJson;  // {"resVersion", "all", "force", "back", "pref", "restart", "tip"}, or absent
  std::vector<std::string> AppUrlList, BackResUrlList, ForceResUrlList, BackDownloadUrlList, ForceDownloadUrlList,
      ServerListUrlList, NoticeUrlList, MaintainNoticeUrlList, LoginUrlList, MarkUrlList;
  int failedTimes = 0;

 private:
  friend class DownloaderSlot<QelVersionConfig>;
  QelVersionConfig() = default;
};

}  // namespace Base::StartUp
