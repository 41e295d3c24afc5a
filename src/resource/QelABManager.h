#pragma once
// The bundle manager: decides which source serves each bundle, keeps the version tables of on-demand
// bundles, and answers the content digests of forced and built-in bundles. Made on first use, which
// reads the version tables, the forced-file record and the built-in pack's table.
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
  // Main thread only.
  static QelABManager& Singleton();
  ~QelABManager();

  JsonNode jsonForce;       // "force.conf": key to {"ver", "md5"}
  JsonNode jsonLocal;       // the main thread's version tables
  JsonNode jsonServer;
  JsonNode jsonLocalSave;   // the saver's own copies
  JsonNode jsonServerSave;
  JsonNode jsonChange;      // changes gathered since the last save
  std::string localPath;
  std::string serverPath;
  std::unordered_map<std::string, std::string> buildInMD5Map;  // built-in pack: name to MD5
  std::int64_t lastSaveTime = 0;
  static constexpr std::int64_t saveCoolTime = 300'000'000;  // 30 s in ticks
  std::unordered_map<std::string, ResPriority> priMap;
  std::unordered_map<std::string, std::vector<ABCallback>> callbackMap;
  std::unique_ptr<QelThreadHandler> thHandler;  // the version saver, started with the first save
  std::mutex wirteLock;

  // The forced record's MD5 of the key (".9" appended when it has no "."), else the built-in pack's;
  // null when neither lists it.
  std::optional<std::string> GetForceFileMD5(std::string_view withFolderResName) const;
  // Reads "force.conf" again.
  void UpdateForceFile();

 private:
  QelABManager();
  void LoadVersionConf();
};

}  // namespace Base::Resource
