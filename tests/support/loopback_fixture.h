#pragma once
// A headless host with a loopback test server serving its data folder's "www". The data folder is the
// fixture's own, removed only once the server's threads are gone.
#include <filesystem>
#include <memory>
#include <string>

#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "host/files.h"
#include "host/test_server.h"
#include "platform/engine.h"
#include "platform/preferences.h"
#include "support/host_fixture.h"

class LoopbackHostTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    server = std::make_unique<testhttp::TestServer>(host().dataDir() + "/www");
  }
  host::HeadlessHost::Options Options() override {
    auto o = HostTest::Options();
    o.dataDir = dir_;
    return o;
  }
  void TearDown() override {
    HostTest::TearDown();  // the client's connections close first
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::unique_ptr<testhttp::TestServer> server;
  const std::string dir_ = host::FreshTempDir("qel-http-");
};

// The same with debug logging on (lines reach the console) and the routine scheduler on "GameLauncher",
// for downloaders fetching from the test server.
class LoopbackConsoleTest : public LoopbackHostTest {
 protected:
  void SetUp() override {
    LoopbackHostTest::SetUp();
    platform::preferences().SetInt("Debuger_doDebug", 1);
    Base::QelDebuger::Enabled(true);
    platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
  }
};
