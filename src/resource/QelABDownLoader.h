#pragma once
// Downloads on-demand bundles that the server holds in a newer version: at most five worker routines
// fetch files one at a time each, the writer thread checks each file's MD5 and writes it into the back
// folder, and the main thread collects the result, reports the file as local and calls the callers back.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/OrderedMap.h"
#include "core/QelThreadHandler.h"
#include "core/QelWWWLoader.h"
#include "platform/bundles.h"
#include "platform/routine.h"

namespace Base::Resource {

class QelABDownLoader : public std::enable_shared_from_this<QelABDownLoader> {
 public:
  using Bundle = std::shared_ptr<platform::AssetBundle>;
  // (resName, folder); a null folder is told apart from "".
  using SuccessCallback = std::function<void(const std::string& resName, const std::optional<std::string>& folder)>;
  // (resName, folder, bundle or null)
  using FailedCallback =
      std::function<void(const std::string& resName, const std::optional<std::string>& folder, const Bundle& bundle)>;
  using Bytes = std::shared_ptr<std::vector<std::uint8_t>>;

  // The callers of one download, called in the order they joined.
  struct LoaderCb {
    std::vector<SuccessCallback> successCb;
    std::vector<FailedCallback> failedCb;
  };

  // One job of the writer. Neither side changes the bytes once handed over.
  struct SaveInfo {
    Bytes data;
    QelFileEntry file;
    std::string diskPath;
    std::uint64_t job = 0;  // the hand-over it answers
  };

  struct WriteInfo {
    static constexpr int Result_Success = 1;
    static constexpr int Result_Md5_Error = 2;
    static constexpr int Result_SaveDisk_Failed = 3;
    bool deal = false;  // collected by the main thread
    int result = 0;
    std::uint64_t job = 0;  // the hand-over whose result this is
  };

  // Bytes handed to the writer and not yet collected, with their hand-over number.
  struct Writing {
    Bytes data;
    std::uint64_t job = 0;
  };

  // Setting: seconds of real time a GET may go without receiving a byte before it is aborted.
  static constexpr const char* kStallSecondsSetting = "abdownloader_stall_seconds";
  static constexpr double kStallSecondsDefault = 30;

  static inline std::shared_ptr<QelABDownLoader> instance;
  QelThreadHandler thHandler{10};
  std::vector<std::string> serverUrlList;
  std::unordered_map<std::string, QelFileEntry> backFileMap;  // by resName
  std::function<void(const std::string& withFolderName)> OnWriteComplete;
  std::unordered_map<std::string, Writing> writingMap;  // by key; main thread only
  std::unordered_map<std::string, WriteInfo> wroteMap;  // by key; guarded by wirteLock
  OrderedMap<std::string, LoaderCb> loadingMap;        // by key, in the order the downloads were asked
  std::vector<std::int64_t> corIdList;
  int nowCoroutineNum = 0;
  static constexpr int MaxCoroutineNum = 5;
  std::deque<QelFileEntry> toLoadList;
  bool WriteFileInBackThread = true;
  bool downloadEnable() const { return downloadEnable_; }
  void downloadEnable(bool value) { downloadEnable_ = value; }
  std::mutex wirteLock;

  // Main thread only, made on first use.
  static QelABDownLoader& Singleton();
  ~QelABDownLoader();
  QelABDownLoader(const QelABDownLoader&) = delete;
  QelABDownLoader& operator=(const QelABDownLoader&) = delete;

  void SetDownLoadServers(std::vector<std::string> servers);
  void SetFileList(const std::vector<QelFileEntry>& files);
  void AddFile(const QelFileEntry& file);
  // Off fails every pending caller; the downloads themselves go on.
  void SetDownloadEnable(bool value);
  bool IsFree() const;
  // Downloads the entry of `resName` (".9" appended unless it ends so), or joins its running download.
  void Load(const std::string& resName, SuccessCallback onSuccess, FailedCallback onFailed, bool important);
  // Fails every pending caller, forgets the queue and stops the workers; downloads stay off.
  void ClearAll();

  // folder + "/" + resName, or resName alone when the folder is empty.
  static std::string withFolderName(const QelFileEntry& entry);
  // The first template with {0} = the version, the key percent-encoded segment by segment, ".9" when it
  // has no ".", then "?" + the version.
  std::string DownloadUrl(const QelFileEntry& entry) const;

 private:
  QelABDownLoader() = default;

  static platform::Routine downloadResourceLimited(std::shared_ptr<QelABDownLoader> self);
  static platform::Routine downloadResource(std::shared_ptr<QelABDownLoader> self, QelFileEntry entry);
  // Hands the bytes to the writer (or saves them here); returns the hand-over's number.
  std::uint64_t writeToDisk(const QelFileEntry& entry, Bytes data, std::string diskPath);
  void Save(SaveInfo& info);
  void Collected(const QelFileEntry& entry, const std::string& key, int result, Bytes data);
  // Takes the key's callers out and fails them with a null bundle.
  void FailPending(const std::string& key, const std::string& resName, const std::optional<std::string>& folder);
  void FailAll(LoaderCb callbacks, const std::string& resName, const std::optional<std::string>& folder,
               const Bundle& bundle);
  void Close();
  static void ResetSingleton();

  bool downloadEnable_ = false;
  bool closed_ = false;
  std::uint64_t jobCount_ = 0;
};

}  // namespace Base::Resource
