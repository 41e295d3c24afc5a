// The remote version configuration over the real transport against the loopback test server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/QelCoroutineManager.h"
#include "startup/QelChannelManager.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelVersionConfig.h"
#include "core/QelDebuger.h"
#include "platform/preferences.h"
#include "support/loopback_fixture.h"

namespace {

using namespace std::chrono_literals;
using Base::StartUp::QelVersionConfig;

// The channel and the tag fill the URL templates, giving the path a/101/tag.json on the test
// server.
class LoopbackConfigTest : public LoopbackConsoleTest {
 protected:
  void SetUp() override {
    LoopbackConsoleTest::SetUp();
    Base::StartUp::QelChannelManager::curChannel = "101";
    Base::StartUp::QelLocalConfig::Singleton().ConfigTag("tag");
  }
};

TEST_F(LoopbackConfigTest, AServerErrorOnTheFirstUrlGivesWayToTheSecond) {
  server->SetFault("a/101/tag.json", {.status = 500});
  server->Put("b/101/tag.json", R"({"app": 104, "forceRes": 3})");
  auto& config = QelVersionConfig::Singleton();
  config.SetUrlList({server->Url("a/{0}/{1}.json"), server->Url("b/{0}/{1}.json")});
  int done = 0;
  config.CheckUpdate([&] { ++done; }, false);
  // Waiting for idle lets the real transfer finish, and the frame then lets the start-up code act
  // on it. The limit of 120 frames, 4 seconds of frame time, ends the loop if completion never
  // comes.
  for (int i = 0; i < 120 && done == 0; ++i) {
    ASSERT_TRUE(host().http->WaitForIdle(10s));
    frame(1.0 / 30);
  }
  ASSERT_EQ(done, 1);
  EXPECT_EQ(config.AppVersion, 104);
  EXPECT_EQ(config.ForceResVersion, 3);
  // One request each shows that the failing URL was not retried before moving on.
  EXPECT_EQ(server->Count("a/101/tag.json"), 1);
  EXPECT_EQ(server->Count("b/101/tag.json"), 1);
  // The error text belongs to a whole failed pass, not to a single failed URL.
  for (const auto& line : Base::QelDebuger::ConsoleLines()) EXPECT_EQ(line.find("网络错误"), std::string::npos) << line;
}

}  // namespace
