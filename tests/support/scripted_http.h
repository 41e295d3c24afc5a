#pragma once
// A scripted HTTP transport for downloader tests. Each URL answers as the test says (a body, a failure, a
// status, a stall, progress steps), timed by the engine's manual clock (real time since start-up, which
// frame(dt) and advance(s) move), so a test pumps frames and never waits. Install it through
// HeadlessHost::Options::http.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace testhttp {

std::vector<std::uint8_t> Bytes(std::string_view text);

class ScriptedHttp final : public platform::IHttp {
 public:
  // Before done: from `at` seconds after the start, the request shows this progress and byte count.
  struct Step {
    double at = 0;
    float progress = 0;
    std::uint64_t bytes = 0;
  };

  struct Answer {
    std::vector<std::uint8_t> body;
    std::string error;        // when set, the request ends with this error
    long status = 200;        // 400 or more ends with an error naming the status
    double seconds = 0;       // from the start to done; 0: done at the first poll
    bool stall = false;       // never done, until Release
    bool lengthKnown = true;  // false: progress stays 0 until done (the bytes still count)
    std::vector<Step> steps;  // in time order

    static Answer Body(std::string_view text, double seconds = 0);
    static Answer Data(std::vector<std::uint8_t> bytes, double seconds = 0);
    static Answer Fail(std::string error, double seconds = 0);
    static Answer Status(long status, double seconds = 0);
    static Answer Stall();
  };

  struct PostRecord {
    std::string url, content, contentType;
    double timeoutSeconds = 0;
  };

  ScriptedHttp();
  ~ScriptedHttp() override;

  // The answer for every later request of exactly this URL (query included).
  void On(std::string url, Answer answer);
  // Asked for URLs with no answer of their own. Without one, such a GET fails with "no scripted answer";
  // "file://" and package paths are read through the installed files when nothing else answers.
  void Fallback(std::function<std::optional<Answer>(const std::string& url)> fallback);
  // Stalled requests of this URL finish now with their answer's body (or with `answer`).
  void Release(const std::string& url);
  void Release(const std::string& url, Answer answer);

  // Every GET URL, in the order asked.
  std::vector<std::string> requested() const;
  int count(std::string_view url) const;
  // GETs neither done nor aborted (nor dropped).
  int inFlight() const;
  int aborted() const;
  const std::vector<PostRecord>& posts() const;

  std::shared_ptr<platform::IHttpRequest> Get(std::string url) override;
  void Post(std::string url, std::string content, std::string contentType, double timeoutSeconds,
            std::function<void(platform::HttpPostResult)> done) override;

  struct State;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace testhttp
