#pragma once
// A headless host on the manual clock with the scripted HTTP transport installed and the routine
// scheduler on "GameLauncher", as the launcher sets it up: the base of downloader tests.
#include "core/QelCoroutineManager.h"
#include "platform/engine.h"
#include "support/host_fixture.h"
#include "support/scripted_http.h"

class ScriptedHostTest : public HostTest {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = HostTest::Options();
    o.http = &http;
    return o;
  }
  void SetUp() override {
    HostTest::SetUp();
    launcher = &platform::engine().CreateGameObject("GameLauncher");
    launcher->AddComponent<Base::QelCoroutineManager>();
  }

  testhttp::ScriptedHttp http;
  platform::GameObject* launcher = nullptr;
};
