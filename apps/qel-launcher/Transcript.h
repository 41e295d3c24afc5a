#pragma once
// The plain transcript of one launch: the splash, the flow events, every HTTP request and its outcome,
// the prompts and their answers, the tips and a progress bar of the loading screen, the events announced
// on GED.ED, the game-logic module's source and check, and the errors logged. Nothing else is printed:
// no setting, configuration body or password ever reaches it. Main thread only.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/headless_host.h"
#include "platform/http.h"

namespace launcher {

// How the launcher answers a prompt of each kind ("retry", "update", "mobile", "write").
using Answers = std::map<std::string, bool>;

class Transcript {
 public:
  Transcript(std::FILE* out, Answers answers, std::string language);
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  void Line(const std::string& text);

  // The HTTP kind the host installs: every GET and POST is shown, then passed to `inner`.
  platform::IHttp& http() { return http_; }
  // Once the host stands: its transport, the log hook, the events and the per-frame look at the screens.
  void Attach(host::HeadlessHost& host);
  // Each frame, at its start (before clicks are delivered).
  void Frame();

  bool answeredQuit() const { return promptsAnswered_ > 0; }
  bool handedOver() const { return handedOver_; }

 private:
  class Http;
  class Request;
  void OnLog(const std::string& text, platform::LogType type);
  void Splash();
  void Flow();
  void Popup();
  void Language();
  void Loading();
  void Forced();
  // A progress bar line at every tenth of the way.
  void Bar(const std::string& what, double share, const std::string& note);
  void Native();
  void Answer(const std::string& clickPath, bool yes);

  std::FILE* out_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Answers answers_;
  std::string language_;
  host::HeadlessHost* host_ = nullptr;
  std::unique_ptr<Http> httpImpl_;
  platform::IHttp& http_;

  // What the screens showed at the last look.
  bool splashSeen_ = false, splashGone_ = false;
  std::string splashPicture_;
  std::size_t flowSeen_ = 0;
  bool popupShown_ = false;
  bool languageShown_ = false;
  std::string tip_;
  std::map<std::string, int> barSteps_;  // the tenth each bar last showed
  std::size_t waitSplash_ = 0, downloads_ = 0, installs_ = 0, stores_ = 0, urls_ = 0;
  int promptsAnswered_ = 0;
  bool handedOver_ = false;
};

}  // namespace launcher
