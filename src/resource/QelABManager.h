#pragma once
// The bundle manager: decides which source serves each bundle, keeps the version tables of on-demand
// bundles, and answers the content digests of forced and built-in bundles. Made on first use, which
// reads the version tables, the forced-file record and the built-in pack's table.
//
// The version tables "local.conf" and "server.conf" are record files whose root object maps a bundle key
// to its version. The saver thread rewrites them from its own copies, applying the change records
// {"name", "type", "ver"} handed to it: type 1 sets the server version, type 2 moves the key from server
// to local with that version.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Json.h"
#include "core/QelThreadHandler.h"
#include "resource/QelABRequest.h"

namespace Base::Resource {

class QelABManager {
 public:
  // Main thread only, but for the saver's job.
  static QelABManager& Singleton();
  ~QelABManager();

  JsonNode jsonForce;       // "force.conf": key to {"ver", "md5"}
  JsonNode jsonLocal;       // the main thread's version tables
  JsonNode jsonServer;
  JsonNode jsonLocalSave;   // the saver's own copies (under wirteLock)
  JsonNode jsonServerSave;
  JsonNode jsonChange;      // changes gathered since the last save
  std::string localPath;
  std::string serverPath;
  std::unordered_map<std::string, std::string> buildInMD5Map;  // built-in pack: name to MD5
  std::int64_t lastSaveTime = 0;
  static constexpr std::int64_t saveCoolTime = 300'000'000;  // 30 s in ticks
  std::unordered_map<std::string, ResPriority> priMap;
  // By the name the caller passed; the same callback passed twice is called twice.
  std::unordered_map<std::string, std::vector<ABCallback>> callbackMap;
  std::unique_ptr<QelThreadHandler> thHandler;  // the version saver, started with the first save
  std::mutex wirteLock;

  static constexpr const char* kSyncDownloadError =
      "The server resources cannot be loaded synchronously, so read them from the local first";

  // Routes one bundle to its source; `callback` gets (resName, bundle or null). With `Sync` it is called
  // before LoadAB returns.
  void LoadAB(const std::string& resName, const ABCallback& callback, ResPriority priority);

  // The forced record's MD5 of the key (".9" appended when it has no "."), else the built-in pack's;
  // null when neither lists it.
  std::optional<std::string> GetForceFileMD5(std::string_view withFolderResName) const;
  // Reads "force.conf" again.
  void UpdateForceFile();

  void SetServerVersion(std::string_view resName, std::string_view folder, int version);
  // -1 when absent.
  int GetLocalVersion(std::string_view resName, std::string_view folder, bool includeObb) const;
  int GetServerVersion(std::string_view resName, std::string_view folder) const;
  // A download of the key completed: its server version becomes the local one; then the throttled save.
  void RemoveServerToLocal(std::string_view withFolderName);
  // Hands the gathered changes to the saver now.
  void SaveVersionToDisk();

  // Reads force.conf, local.conf and server.conf again into the working tables and the save copies,
  // dropping change lists handed over and not yet applied and the ones gathered since. Runs under
  // wirteLock. The path clearings call it through their hook.
  void ReloadVersionTables();

  // The error log of failed saves: local.conf's path followed by "_errLog".
  std::string ErrorLogPath() const { return localPath + "_errLog"; }

 private:
  QelABManager();
  void LoadVersionConf();
  void ReadVersionTables();
  void OnPathsCleared(bool versionFilesDeleted);
  void ReloadLocked();  // wirteLock held

  void checkLocalABLoaded(const std::string& resName, int abVersion, const BundlePtr& bundle, ResPriority priority);
  void onLocalABLoaded(const std::string& resName, const BundlePtr& bundle, ResPriority priority);
  void onServerFailed(const std::string& resName, const BundlePtr& bundle);
  void onServerSuccess(const std::string& resName);
  // Starts the download of a bundle whose answer goes to the callers of `resName`.
  void StartDownload(const std::string& resName);
  // Calls and removes the callers of `resName`.
  void Answer(const std::string& resName, const BundlePtr& bundle);

  void _SaveToLocalJson();
  void HandToSaver();
  void SaveJob(const JsonNode& changes, std::uint64_t generation);

  // Bumped under wirteLock by a reload; a job handed over before it applies nothing.
  std::uint64_t saveGeneration_ = 0;
  // Closures handed to loaders hold this weakly, so an answer after a reset touches nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace Base::Resource
