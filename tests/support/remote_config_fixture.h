#pragma once
// A console host with the routine scheduler, a scripted HTTP transport answering by URL without its
// query, the popup double installed, and a local configuration set by hand (channel "101", tag "tag",
// channel bases), for tests of the start-up downloaders.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "startup/QelChannelManager.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelLocalConfig.h"
#include "support/console_fixture.h"
#include "support/scripted_http.h"
#include "support/view_doubles.h"

class RemoteConfigTest : public ConsoleHostTest {
 protected:
  using Answer = testhttp::ScriptedHttp::Answer;

  host::HeadlessHost::Options Options() override {
    auto o = ConsoleHostTest::Options();
    o.http = &http;
    return o;
  }
  void SetUp() override {
    ConsoleHostTest::SetUp();
    platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
    http.Fallback([this](const std::string& url) -> std::optional<Answer> {
      const auto it = answers.find(url.substr(0, url.find('?')));
      if (it == answers.end()) return Answer::Fail("no route to host");
      return it->second;
    });
    Base::StartUp::QelChannelManager::curChannel = "101";
    Base::StartUp::QelChannelManager::curChannelName = "nosdk";
    auto& local = Base::StartUp::QelLocalConfig::Singleton();
    local.channelUrlList = {"http://cdn1/", "http://cdn2/"};
    local.ConfigTag("tag");
    local.LocalAppVersion(102);
    local.LocalForceResVersion(5);
    Base::StartUp::QelLanguageConfig::neterror = "网络错误";
    views.Install();
  }
  // Frames until `done` holds; false when `limit` frames pass first.
  bool Until(const std::function<bool()>& done, int limit = 600) {
    for (int i = 0; i < limit && !done(); ++i) frame(1.0 / 30);
    return done();
  }
  // Every URL asked for, without its query.
  std::vector<std::string> Asked() const {
    std::vector<std::string> out;
    for (const auto& u : http.requested()) out.push_back(u.substr(0, u.find('?')));
    return out;
  }

  testhttp::ScriptedHttp http;
  std::map<std::string, Answer> answers;  // by URL without its query; others fail
  viewfx::RecordingViews views;
};
