#pragma once
// The forced resource update: fetches the forced-file list, downloads into the force folder the files
// this installation lacks, checks each by MD5, resumes an interrupted update from "tmpLoaded.conf" and
// finally records what was installed ("force.conf", "important.json"). Main thread only.
//
// Every file and record is written under a temporary name and renamed over its target, so a kill or a
// full disk leaves the old file or the new one. The list's MD5s prove that the files arrived whole, not
// who made them: the list itself is not signed (the server cannot sign it); it comes only over the HTTP
// kind with TLS verified.
//
// "tmpLoaded.conf" (binary JSON record, config folder): an object mapping the key of every file written
// by the unfinished update ("name" or "language/name") to its MD5 text.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Json.h"
#include "core/OrderedMap.h"
#include "core/QelWWWLoader.h"
#include "startup/QelBaseDownloader.h"

namespace Base::StartUp {

class QelForceFileList : public QelBaseDownloader {
 public:
  // A new instance after each completed update.
  static QelForceFileList& Singleton();
  static std::shared_ptr<QelForceFileList>& instance;
  static constexpr const char* Updated_Language_Key = "Force_File_Language_Key";

  int ForceCheckVersion = 0;
  JsonNode newJson;           // key to {"ver", "md5"}: entries newer than the app package
  JsonNode tmpJson;           // the resume record
  JsonNode jsonForceUpdated;  // "force.conf"
  std::int64_t totalSize = 0;
  std::int64_t loadedSize = 0;
  bool checkMD5 = true;
  bool hideLoading = false;
  std::vector<std::string> downloadUrlList;  // file base URLs, "{0}" for the file version
  std::string tmpLoadedPath;
  OrderedMap<std::string, QelFileEntry> fileMap;  // key to entry, list order
  std::unordered_map<std::string, QelFileEntry> filePathMap;  // URL to entry
  std::unordered_map<std::string, bool> loadedMap;
  std::unordered_map<std::string, std::int64_t> loadingSizeMap;  // URL to bytes received
  JsonNode fileArr;  // "files" of the last list, kept across instances
  int failedTimes = 0;
  int filesFailedTimes = 0;
  bool hasFailedFile = false;
  float lastProgressTime = 0;
  std::int64_t fileFailedDelayId = 0;
  bool ended = false;
  float lastWirteTime = 0;
  std::unordered_map<std::string, bool> md5FailedMap;
  int forceUrlIdx = 0;

  // Beside the base's form: calls back once the forced files are current.
  void CheckUpdate(int localVersion, std::function<void()> callback);
  using QelBaseDownloader::CheckUpdate;
  void SetDownloadUrl(const std::vector<std::string>& list) { downloadUrlList = list; }
  // The entries of the last list in that language's folder (no MD5); null when no list was read.
  std::unique_ptr<std::vector<QelFileEntry>> GetToDownloadLanguageFileList(const std::string& language) const;

  // The bytes of this update received so far: the files done and what has come of those on the way.
  std::int64_t receivedSize() const;

  std::string_view ClassName() const override { return "QelForceFileList"; }
  std::string_view FullClassName() const override { return "Base.StartUp.QelForceFileList"; }

  void Download() override;
  void onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) override;
  void onLoadUpdate(const std::string& path, float progress, std::uint64_t loadedBytes) override;
  std::string getDownloadUrl() override;
  virtual void startDownload();
  virtual void downloadFileList();
  virtual void tryComplete();
  virtual void onFileLoaded(const std::string& path, bool success, const QelWWWLoader::Bytes& data);

  void dispose();

 private:
  friend class DownloaderSlot<QelForceFileList>;
  QelForceFileList();
  std::shared_ptr<QelForceFileList> Self();
  // The watchdog check; true when it restarted the downloads or gave up to the prompt.
  bool checkFailed();
  void armWatchdog();
  void stopWatchdog();
  // Reads the entries of the list into newJson and fileMap; false when the list is no list.
  bool readList(const JsonNode& root);
  bool installed(const std::string& key, const std::string& md5) const;
  // A resume entry is trusted only when its file is there with that MD5; else it is dropped.
  bool resumeHolds(const std::string& key, const std::string& md5);
  void fetchFile(const std::string& url, const QelFileEntry& entry, const std::string& version);
  void writeResume();
  // Stores the language of this check and calls back.
  void finish();

  std::string checkedLanguage_;
};

}  // namespace Base::StartUp
