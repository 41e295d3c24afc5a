/*
 * Forwards calls to static methods of the helper library's Java classes, passing the cached
 * activity first where the method takes one, and adds a few platform calls and an asynchronous
 * POST. The instance keeps the downloader class, the HTTP client and the last country answer under
 * one lock, filled on demand. A PostUrlTask is completed by the HTTP callback, or failed at once
 * for a bad content type, and its done flag publishes the outcome.
 */
#include "bridge/QelGameSDK.h"

#include <exception>

#include "bridge/QelAndroidBrigde.h"
#include "core/QelDebuger.h"
#include "platform/device.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/platform.h"

namespace Base::SDK {

namespace {

constexpr const char* kDownloaderClass = "com.quil.gamesdk.Downloader";
constexpr const char* kGlobalClass = "com.quil.gamesdk.Global";
constexpr const char* kNotifyClass = "com.quil.gamesdk.Notify";

// The cached activity, or Java null.
platform::JavaValue Activity() { return platform::JavaValue(QelAndroidBrigde::Singleton().GetCurrentActivity(true)); }

platform::JavaRef Global() { return platform::java().FindClass(kGlobalClass); }

}  // namespace

// ---- PostUrlTask ---------------------------------------------------------------------------------------

const std::string& PostUrlTask::Result() const {
  // The acquire load in isDone() makes the completing thread's writes visible, so the fields below
  // are read only after it.
  if (!isDone()) throw std::logic_error("PostUrl: the task has not completed");
  if (faulted_) throw HttpRequestException(error_);
  return body_;
}

const std::string& PostUrlTask::Error() const {
  // Before the task is done, error_ may still be being written, so a static empty text is returned
  // by reference instead.
  static const std::string kNone;
  return isDone() ? error_ : kNone;
}

void PostUrlTask::Complete(std::string body) {
  body_ = std::move(body);
  // Set last: a reader that sees true also sees the whole body.
  done_.store(true, std::memory_order_release);
}

void PostUrlTask::Fail(std::string error) {
  error_ = std::move(error);
  faulted_ = true;
  // Both failure fields are written before the flag, so a failed task never looks done and
  // successful.
  done_.store(true, std::memory_order_release);
}

// ---- QelGameSDK ----------------------------------------------------------------------------------------

QelGameSDK QelGameSDK::instance;

QelGameSDK& QelGameSDK::Singleton() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    platform::RegisterReset([] {
      std::lock_guard g(instance.lock_);
      instance.downloader = nullptr;
      instance.httpClient = nullptr;
      instance.cacheCountryCode.reset();
    });
  });
  return instance;
}

QelGameSDK::State QelGameSDK::state() const {
  std::lock_guard g(lock_);
  return {downloader, httpClient, cacheCountryCode};
}

platform::JavaRef QelGameSDK::Downloader() {
  std::lock_guard g(lock_);
  // Looked up under the lock, so threads share one handle; if the lookup throws, the handle stays
  // null and the next call tries again.
  if (!downloader) downloader = platform::java().FindClass(kDownloaderClass);
  return downloader;
}

void QelGameSDK::DownloadAndSaveApp(const std::string& url, const std::string& savePath,
                                    const std::string& gameObjName, const std::string& func) {
  platform::CallJavaStatic<void>(Downloader(), "Download", {Activity(), url, savePath, gameObjName, func});
}

std::int32_t QelGameSDK::GetURLFileSize(const std::string& url) {
  return platform::CallJavaStatic<std::int32_t>(Downloader(), "GetURLFileSize", {url});
}

void QelGameSDK::InstallApp(const std::string& path) {
  platform::CallJavaStatic<void>(Global(), "InstallApp", {Activity(), path});
}

void QelGameSDK::FullNotchScreen() { platform::CallJavaStatic<void>(Global(), "FullNotchScreen", {Activity()}); }

bool QelGameSDK::JoinQQGroup(const std::string& key) {
  return platform::CallJavaStatic<bool>(Global(), "JoinQQGroup", {Activity(), key});
}

void QelGameSDK::GoCommentApp(const std::string& /*appId*/) {
  platform::CallJavaStatic<void>(Global(), "GoComment", {Activity()});
}

bool QelGameSDK::SetClipBoard(const std::string& text) {
  return platform::CallJavaStatic<bool>(Global(), "SetClipBoardText", {Activity(), text});
}

std::optional<std::string> QelGameSDK::GetMetaValue(const std::string& key, const std::string& type) {
  return platform::CallJavaStatic<std::optional<std::string>>(Global(), "GetMetaValue", {Activity(), key, type});
}

std::optional<std::string> QelGameSDK::GetStringValue(const std::string& key, const std::string& type) {
  return platform::CallJavaStatic<std::optional<std::string>>(Global(), "GetStringValue", {Activity(), key, type});
}

bool QelGameSDK::JumpToAppStore() { return platform::CallJavaStatic<bool>(Global(), "JumpToAppStore", {Activity()}); }

void QelGameSDK::InitLocalNotify(const std::string& content) {
  // The stack is asked for only when a platform with a log is installed; otherwise the error goes
  // out with an empty one.
  auto stack = [] {
    return platform::IsInstalled() && platform::Installed().log ? platform::log().StackText() : std::string();
  };
  try {
    platform::CallJavaStatic<void>(platform::java().FindClass(kNotifyClass), "Init", {Activity(), content});
  } catch (const std::exception& e) {
    QelDebuger::Err(e.what(), stack());
  } catch (...) {
    QelDebuger::Err("unknown exception", stack());
  }
}

bool QelGameSDK::IsDiskLowMemory() {
  // 3,145,727 counts as low and 3,145,728 does not; a negative answer is low too.
  return platform::CallJavaStatic<std::int64_t>(Global(), "GetAvailbaleMemory", {Activity()}) < kLowMemory;
}

std::optional<std::string> QelGameSDK::GetCountryCode(bool cacheFirst) {
  if (cacheFirst) {
    // The lock covers only the cache test and is released before the Java call, so a slow answer
    // does not hold up other threads.
    std::lock_guard g(lock_);
    if (cacheCountryCode && !cacheCountryCode->empty()) return cacheCountryCode;
  }
  auto answer = platform::CallJavaStatic<std::optional<std::string>>(Global(), "getCountry", {Activity()});
  std::lock_guard g(lock_);
  // Stored even when null or empty, replacing an older answer; the next cacheFirst call then asks
  // Java again.
  cacheCountryCode = answer;
  return answer;
}

int QelGameSDK::GetNetworkType() {
  switch (platform::device().internetReachability()) {
    case platform::Reachability::LocalNetwork: return 1;
    case platform::Reachability::Carrier: return 2;
    case platform::Reachability::None: return 0;
  }
  // Reached only by a value outside the three enumerators, which counts as not reachable.
  return 0;
}

bool QelGameSDK::IsWifi() { return GetNetworkType() == 1; }

void QelGameSDK::OpenURL(const std::string& url) { platform::device().OpenURL(url); }

void QelGameSDK::QuitGame() { platform::device().Quit(); }

std::shared_ptr<PostUrlTask> QelGameSDK::PostUrl(const std::string& url, const std::string& content,
                                                 const std::string& contentType) {
  std::shared_ptr<HttpClient> client;
  {
    std::lock_guard g(lock_);
    if (!httpClient) {
      // Made under the lock and given its 30 s before another thread can get it, in place of the
      // client's initial 100.
      httpClient = std::make_shared<HttpClient>();
      httpClient->Timeout(kPostTimeoutSeconds);
    }
    client = httpClient;
  }
  auto task = std::make_shared<PostUrlTask>();
  if (!platform::IsBareMediaType(contentType)) {
    // Nothing is sent: the caller gets a task that is already done, and its Result() throws this
    // text.
    task->Fail("The format of value '" + contentType + "' is invalid.");
    return task;
  }
  // The callback shares ownership of the task, so it can complete even when the caller has dropped
  // its reference. The time-out is read once, when the request starts.
  platform::http().Post(url, content, contentType, client->Timeout(), [task](platform::HttpPostResult r) {
    if (r.ok)
      task->Complete(std::move(r.body));
    else
      task->Fail(std::move(r.error));
  });
  return task;
}

}  // namespace Base::SDK
