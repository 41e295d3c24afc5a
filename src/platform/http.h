#pragma once
// The HTTP kind: a GET that the main thread polls, and one asynchronous POST. Transfers run elsewhere;
// nothing here blocks the caller.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One GET. Every member is called on the main thread and returns at once. Dropping the last handle of a
// transfer still running aborts it.
class IHttpRequest {
 public:
  virtual ~IHttpRequest() = default;

  virtual const std::string& url() const = 0;
  // The share of a body of known length received so far, 0 to 1; 0 while a body without a length flows;
  // 1 once done without error.
  virtual float progress() const = 0;
  virtual std::uint64_t bytesReceived() const = 0;
  // Finished, with a body or an error.
  virtual bool isDone() const = 0;
  // Empty unless done with a failure: the transport's text, or for a status of 400 or more a text that
  // names the status ("HTTP/1.1 404 Not Found").
  virtual std::string error() const = 0;
  // The HTTP status once known; 0 for files and before the headers.
  virtual long responseCode() const = 0;
  // The body once done without error, moved out: a second call gives an empty body.
  virtual std::vector<std::uint8_t> TakeBody() = 0;
  // Ends the transfer; a request not yet done becomes done with the error kAborted.
  virtual void Abort() = 0;

  static constexpr const char* kAborted = "Request aborted";
};

struct HttpPostResult {
  bool ok = false;    // a response arrived (whatever its status); false: transport failure or time-out
  long status = 0;    // the response's status
  std::string body;   // the response's body, whatever the status
  std::string error;  // why it failed, when not ok
};

class IHttp {
 public:
  virtual ~IHttp() = default;

  // Schemes http and https (redirects only to these two), "file://" + a path read as written, and the
  // package paths "jar:file://<app>!/assets/<name>". Never null: a URL it cannot fetch gives a request
  // that ends with an error.
  virtual std::shared_ptr<IHttpRequest> Get(std::string url) = 0;

  // POSTs `content` with the header "Content-Type: <contentType>". `contentType` must be a bare media
  // type (IsBareMediaType); any other fails without sending. The transfer fails when it takes longer than
  // `timeoutSeconds` of real time. `done` runs once, on the main thread, at a later frame.
  virtual void Post(std::string url, std::string content, std::string contentType, double timeoutSeconds,
                    std::function<void(HttpPostResult)> done) = 0;
};

// "type/subtype" made of token characters and nothing else: no parameters, no blanks.
inline bool IsBareMediaType(std::string_view text) {
  auto token = [](std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
      if (!ok) return false;
    }
    return true;
  };
  const auto slash = text.find('/');
  return slash != std::string_view::npos && token(text.substr(0, slash)) && token(text.substr(slash + 1));
}

}  // namespace platform
