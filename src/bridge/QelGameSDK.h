#pragma once
// The maker's native helper library (com.quil.gamesdk.Downloader, Global, Notify) and one asynchronous
// HTTP POST. A Java failure reaches the caller as platform::JavaException, except in InitLocalNotify; a
// missing activity is passed to Java as null. The Java calls are safe on any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/java.h"
#include "platform/routine.h"

namespace Base::SDK {

// Why a POST failed: the transport, the time-out, or a content type that is not a bare media type.
class HttpRequestException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one HTTP client of PostUrl.
class HttpClient {
 public:
  double Timeout() const { return timeout_.load(); }
  void Timeout(double seconds) { timeout_.store(seconds); }

 private:
  std::atomic<double> timeout_{100};
};

// The task of one PostUrl: done on the main thread with the response body, or failed. A routine waits for
// it by yielding it.
class PostUrlTask final : public platform::AsyncOperation {
 public:
  bool isDone() const override { return done_.load(std::memory_order_acquire); }
  bool IsFaulted() const { return isDone() && faulted_; }
  // The body text; throws HttpRequestException when the task failed, std::logic_error before it is done.
  const std::string& Result() const;
  // Why it failed; empty otherwise.
  const std::string& Error() const;

 private:
  friend class QelGameSDK;
  void Complete(std::string body);
  void Fail(std::string error);

  std::string body_;
  std::string error_;
  bool faulted_ = false;
  std::atomic<bool> done_{false};
};

class QelGameSDK {
 public:
  static QelGameSDK& Singleton();

  // Downloader.
  void DownloadAndSaveApp(const std::string& url, const std::string& savePath, const std::string& gameObjName,
                          const std::string& func);
  std::int32_t GetURLFileSize(const std::string& url);

  // Global.
  void InstallApp(const std::string& path);
  void FullNotchScreen();
  bool JoinQQGroup(const std::string& key);
  // The store page; `appId` is not passed on.
  void GoCommentApp(const std::string& appId);
  bool SetClipBoard(const std::string& text);
  std::optional<std::string> GetMetaValue(const std::string& key, const std::string& type);
  std::optional<std::string> GetStringValue(const std::string& key, const std::string& type);
  // false: the jump failed.
  bool JumpToAppStore();
  // Guarded: a failure is logged through QelDebuger.Err with its message and stack.
  void InitLocalNotify(const std::string& content);
  // The host's free amount is below 3,145,728 of its unit (compared signed).
  bool IsDiskLowMemory();
  // cacheFirst: the cached answer when it is neither null nor empty; otherwise asks and caches the answer.
  std::optional<std::string> GetCountryCode(bool cacheFirst);

  // Platform.
  // 1: local network (Wi-Fi or cable), 2: carrier data network, 0: not reachable.
  int GetNetworkType();
  bool IsWifi();
  static void OpenURL(const std::string& url);
  void QuitGame();

  // POSTs `content` (UTF-8) with "Content-Type: <contentType>" through the one client (30 s time-out). The
  // task completes on the main thread with the body whatever the status, or fails.
  std::shared_ptr<PostUrlTask> PostUrl(const std::string& url, const std::string& content,
                                       const std::string& contentType);

  static constexpr std::int64_t kLowMemory = 3'145'728;
  static constexpr double kPostTimeoutSeconds = 30;

  // What the instance holds, for tests.
  struct State {
    platform::JavaRef downloader;
    std::shared_ptr<HttpClient> httpClient;
    std::optional<std::string> cacheCountryCode;
  };
  State state() const;

 private:
  QelGameSDK() = default;
  platform::JavaRef Downloader();

  static QelGameSDK instance;
  mutable std::mutex lock_;
  platform::JavaRef downloader;
  std::shared_ptr<HttpClient> httpClient;
  std::optional<std::string> cacheCountryCode;
};

}  // namespace Base::SDK
