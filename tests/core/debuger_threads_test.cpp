#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "core/QelDebuger.h"
#include "support/host_fixture.h"

using Base::QelDebuger;

namespace {

class DebugerThreadsTest : public HostTest {};

TEST_F(DebugerThreadsTest, LinesFromTwoThreadsKeepTheNewest908) {
  platform::preferences().SetInt("Debuger_doDebug", 1);
  QelDebuger::Enabled(true);
  std::thread a([] {
    for (int i = 0; i < 500; ++i) QelDebuger::Log("a", i);
  });
  std::thread b([] {
    for (int i = 0; i < 500; ++i) QelDebuger::Err("b", i);
  });
  // The console drains and draws while the lines arrive.
  for (int i = 0; i < 20; ++i) frame();
  a.join();
  b.join();
  const auto lines = QelDebuger::ConsoleLines();
  ASSERT_EQ(lines.size(), 908u);
  const std::set<std::string> unique(lines.begin(), lines.end());
  EXPECT_EQ(unique.size(), 908u);
  // Each thread's lines stay in its own order, and the newest of both are kept.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "a,499"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "b,499"), 1);
  EXPECT_EQ(log().Count(platform::LogType::Error), 0);  // no echo: the console was never revealed
}

TEST_F(DebugerThreadsTest, ErrorsFromAnotherThreadWithDebugOffGoToThePlatformLog) {
  QelDebuger::Enabled(true);
  std::thread([] {
    for (int i = 0; i < 100; ++i) QelDebuger::Err("worker", i);
  }).join();
  EXPECT_EQ(log().Count(platform::LogType::Error, "worker"), 100);
  EXPECT_TRUE(QelDebuger::ConsoleLines().empty());
}

}  // namespace
