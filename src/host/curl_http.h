#pragma once
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/http.h"

namespace host {

class HostThreads;
class StdFiles;

// The HTTP kind on libcurl. One worker thread, started on the first request, drives every transfer with
// the multi interface and reads local files in slices; the main thread only reads the results it left.
// TLS peers are always verified; redirects go to http and https only; no signals are used.
class CurlHttp final : public platform::IHttp {
 public:
  // A PEM bundle trusted instead of the system's certificates (for a test CA). Empty: the system's.
  static constexpr const char* kCaFileSetting = "http_ca_file";
  // The options every transfer of the host carries: http and https only, redirects too, TLS verified (the
  // test CA only through the setting), no signals. `easy` is a curl easy handle.
  static void ApplySafeOptions(void* easy, const std::string& url, const std::string& caFile);
  // The largest body a transfer accepts, in bytes; a larger one fails the transfer.
  static constexpr const char* kMaxBodySetting = "http_max_body_bytes";
  static constexpr std::int64_t kDefaultMaxBody = std::int64_t{512} << 20;

  // Package paths are read through `files`; POST results are handed to the main thread through `threads`.
  CurlHttp(HostThreads& threads, const StdFiles& files);
  ~CurlHttp() override;  // stops the worker; requests still held end with kAborted
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  std::shared_ptr<platform::IHttpRequest> Get(std::string url) override;
  void Post(std::string url, std::string content, std::string contentType, double timeoutSeconds,
            std::function<void(platform::HttpPostResult)> done) override;

  // For tests and benchmarks: blocks until no transfer is running or `limit` has passed; true when idle.
  bool WaitForIdle(std::chrono::milliseconds limit);
  // Blocks until `count` transfers have ended since this host was made (finished, failed or removed after
  // an abort) or `limit` has passed; true when they have.
  bool WaitForEnded(std::uint64_t count, std::chrono::milliseconds limit);
  // Transfers started and not yet ended, and ended so far.
  std::size_t activeTransfers() const;
  std::uint64_t endedTransfers() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace host
