#pragma once
// The maker's native downloader: each "Download" runs its own transfer on its own thread, writes the file
// to the save path (a temporary name renamed over it, so a failure leaves no torn file), and reports
// through named engine messages: "progress:R+T" while it runs, then "complete:R+T" or "failed:text".
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/android/profile.h"

namespace platform {
class IEngine;
}

namespace host::android {

class Transfers {
 public:
  // `send` delivers one message (object, method, text) from the transfer's thread.
  using Send = std::function<void(const std::string& object, const std::string& method, const std::string& text)>;
  explicit Transfers(Send send);
  ~Transfers();
  Transfers(const Transfers&) = delete;
  Transfers& operator=(const Transfers&) = delete;

  // http and https only (redirects too); TLS peers verified, the CA file of the HTTP kind's setting.
  void Start(std::string url, std::string savePath, std::string object, std::string method,
             std::optional<ScriptedDownload> scripted);
  // The size a HEAD request reports, bounded by `timeoutSeconds`; -1 when it fails, the status is 400 or
  // more, no size is given, or the size does not fit an int.
  static std::int32_t HeadSize(const std::string& url, int timeoutSeconds);

  // Blocks until no transfer runs or `limit` has passed; true when idle.
  bool WaitIdle(std::chrono::milliseconds limit);
  std::size_t active() const;
  // Aborts every transfer (no further messages) and joins their threads.
  void Stop();

 private:
  struct Job;
  void Run(std::stop_token stop, Job& job);
  void Reap();

  Send send_;
  mutable std::mutex lock_;
  std::condition_variable idle_;
  std::list<std::unique_ptr<Job>> jobs_;
  std::size_t running_ = 0;
  bool stopped_ = false;
};

}  // namespace host::android
