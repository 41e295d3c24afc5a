#pragma once
// The base of every start-up downloader: a list of alternative URL templates tried in turn, one pass at a
// time, and one completion. The loader's callbacks hold the downloader (shared ownership), so a
// downloader replaced while a fetch is under way stays alive until that fetch ends. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/QelWWWLoader.h"

namespace Base::StartUp {

class QelBaseDownloader : public std::enable_shared_from_this<QelBaseDownloader> {
 public:
  virtual ~QelBaseDownloader() = default;

  // Starts a pass from the first URL.
  virtual void CheckUpdate(std::function<void()> callback, bool useCache);
  virtual void ReDownload();
  // Every subclass fetches here; the base only logs.
  virtual void Download();
  // Ends the pass on data, or once every URL was tried; else fetches the next URL. Never calls back.
  virtual void onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data);
  virtual void onLoadUpdate(const std::string& path, float progress, std::uint64_t loadedBytes);
  // The next template, filled with {0} channel id and {1} configuration tag.
  virtual std::string getDownloadUrl();
  // The next template as it is, rotating; "" when there is none.
  virtual std::string getOrgUrl();
  // The version to check; empties the URL list.
  virtual void Reset(int version);
  // For logs and progress texts, after the slots above: "QelVersionConfig", "Base.StartUp.QelVersionConfig".
  virtual std::string_view ClassName() const { return "QelBaseDownloader"; }
  virtual std::string_view FullClassName() const { return "Base.StartUp.QelBaseDownloader"; }

  bool AllUrlTried() const;
  // A null or empty list keeps the current one.
  void SetUrlList(const std::vector<std::string>& list);

  bool Loaded() const { return loaded_; }
  void Loaded(bool value) { loaded_ = value; }

  int urlIdx = 0;
  std::vector<std::string> urlList;
  std::function<void()> mCallback;
  int mVersion = 0;
  bool loadCache = false;

 protected:
  QelBaseDownloader() = default;
  // Loader callbacks that keep this downloader alive and reach the overriding members.
  QelWWWLoader::CompleteCallback LoadCmpCallback();
  QelWWWLoader::ProgressCallback LoadUpdateCallback();
  std::function<void()> ReDownloadCallback();
  // Fetches `url` (+ "?" + version when one is given) through the loader, with onLoadCmp and onLoadUpdate
  // as its callbacks and `loadCache` as its cache flag.
  void Fetch(const std::string& url, const std::string& version);
  // Calls the completion when there is one (the loader guards its callbacks).
  void Complete();
  // After a pass that failed on every URL: four more passes from the first URL, counted in
  // `failedTimes`, then the no-network prompt whose retry starts a new pass.
  void RetryPassOrPrompt(int& failedTimes);

 private:
  bool loaded_ = false;
};

// The shared instance of a downloader kind, made on first use; `Replace` makes a fresh one (the old one
// lives on in the callbacks of its fetches). Each kind registers its reset.
template <class T>
class DownloaderSlot {
 public:
  static T& Get() {
    auto& p = Ptr();
    if (!p) p = std::shared_ptr<T>(new T());
    return *p;
  }
  static T& Replace() {
    Ptr().reset();
    return Get();
  }
  static std::shared_ptr<T>& Ptr() {
    static std::shared_ptr<T> p;
    return p;
  }
};

}  // namespace Base::StartUp
