#include <gtest/gtest.h>

#include <thread>

#include "platform/scene_ui.h"
#include "sdk_panels/ScreenLoger.h"
#include "support/host_fixture.h"

namespace {

using ScreenLogerThreadsTest = HostTest;

// The slot receives main-thread messages only: one from a worker reaches the platform log, not the console.
TEST_F(ScreenLogerThreadsTest, AWorkerThreadMessageIsNotRecorded) {
  auto& go = platform::engine().CreateGameObject("ScreenLoger");
  auto* loger = go.AddComponent<ScreenLoger>();
  std::thread worker([] { platform::log().Write(platform::LogType::Warning, "from a worker"); });
  worker.join();
  EXPECT_EQ(log().Count(platform::LogType::Warning, "from a worker"), 1);
  EXPECT_TRUE(loger->logs.empty());
  platform::log().Write(platform::LogType::Log, "from the main thread");
  ASSERT_EQ(loger->logs.size(), 1u);
  EXPECT_EQ(loger->logs[0].message, "from the main thread");
}

}  // namespace
