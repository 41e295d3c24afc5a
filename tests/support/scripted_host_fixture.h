#pragma once
// A headless host on the manual clock with the scripted HTTP transport installed and the routine
// scheduler on "GameLauncher", as the launcher sets it up: the base of downloader tests.
#include "core/QelCoroutineManager.h"
#include "platform/engine.h"
#include "support/host_fixture.h"
#include "support/scripted_http.h"

// Any host fixture with the scripted HTTP transport installed.
template <class Fixture>
class WithScriptedHttp : public Fixture {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = Fixture::Options();
    o.http = &http;
    return o;
  }

  testhttp::ScriptedHttp http;
};

class ScriptedHostTest : public WithScriptedHttp<HostTest> {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    launcher = &platform::engine().CreateGameObject("GameLauncher");
    launcher->AddComponent<Base::QelCoroutineManager>();
  }

  platform::GameObject* launcher = nullptr;
};
