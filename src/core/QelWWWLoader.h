#pragma once
// The queued HTTP GET of URLs and local files, with a small disk cache, and the two plain records the
// downloaders share.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/OrderedMap.h"
#include "platform/routine.h"

namespace Base {

// A URL with a weight, offered to the game-logic module.
class QelUrlEntry {
 public:
  std::string url;
  std::int32_t random = 0;
};

// One downloadable file.
class QelFileEntry {
 public:
  std::string folder;
  std::string resName;
  std::int32_t version = 0;
  std::int32_t priority = 0;
  std::int32_t size = 0;
  std::string md5;
};

// Requests are queued by path; at most MaxCorNum worker routines of the scheduler take them from the front
// and poll them every 0.1 s of scaled time. Main thread only.
class QelWWWLoader : public std::enable_shared_from_this<QelWWWLoader> {
 public:
  // A body shared by every merged caller; null on failure.
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  using CompleteCallback = std::function<void(const std::string& path, bool success, const Bytes& data)>;
  using ProgressCallback = std::function<void(const std::string& path, float progress, std::uint64_t count)>;
  using BytesCallback = std::function<void(const Bytes& bytes)>;
  using TextCallback = std::function<void(const std::optional<std::string>& text)>;

  struct loadInfo {
    std::vector<CompleteCallback> cmpCb;
    std::vector<ProgressCallback> updateCb;
    std::string version;
    bool useCache = false;
  };

  static QelWWWLoader& Singleton();

  bool UseCache() const { return m_usecache; }
  void UseCache(bool value);

  // Queues a GET of `path` (+ "?" + version when a version is given) and returns at once; the request
  // may already be under way. A path queued or in flight is fetched once, its callbacks merged.
  void Download(const std::string& path, CompleteCallback onComplete, ProgressCallback onProgress,
                const std::string& version, bool fromCache, bool priority);
  // Null callback: nothing happens. Else the bytes on success, null on failure.
  void DownLoad(const std::string& path, BytesCallback callback, const std::string& version);
  // The body as UTF-8 text (invalid sequences become U+FFFD; a byte-order mark stays), null on failure.
  void DownLoad(const std::string& path, TextCallback callback, const std::string& version);
  void ClearCache();

  // Whether a cache name (from a URL or the index) may become a path in the cache folder.
  static bool IsCacheName(std::string_view name);

  bool m_usecache = false;
  static constexpr const char* listName = "98.98";
  static constexpr std::int64_t MaxCacheFileSize = 1048576;
  static constexpr std::int64_t MaxCacheDiskSize = 10485760;
  std::string cachePath;  // persistent data folder + "/98/"
  OrderedMap<std::string, std::string> cacheVersionMap;
  int nowCorNum = 0;
  static constexpr int MaxCorNum = 20;
  static constexpr float TimeOut = 5;
  std::unordered_map<std::string, std::shared_ptr<loadInfo>> loadingMap;
  std::deque<std::string> loadingList;
  platform::WaitForSeconds waitPointOneSecond{0.1f};

  QelWWWLoader();

 private:
  static platform::Routine Worker(std::shared_ptr<QelWWWLoader> self);
  static platform::Routine Request(std::shared_ptr<QelWWWLoader> self, std::string path);
  void initCache();
  void SaveCacheList();
  void StoreBody(const std::string& name, const std::string& version, Bytes body);
  void Stored(const std::string& temp, const std::string& name, const std::string& version, const std::string& error);
  std::string WritingFolder() const { return cachePath + ".writing/"; }
  void Close();  // a reset: routines still alive end at their next step
  static void ResetSingleton();

  bool closed_ = false;
  bool writingCleaned_ = false;
  std::uint64_t writeSeq_ = 0;
};

}  // namespace Base
