/*
 * Runs word table builds on the platform's thread pool and checks what callers see during and
 * after them. Init with true hands the build to the pool and returns, so a test calls WaitForTasks
 * before it reads final tables or log lines. The three tests cover queries running beside builds,
 * a build that throws, and a reset that overtakes a queued build.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/IllegalWordDetection.h"
#include "core/QelDebuger.h"
#include "platform/platform.h"
#include "platform/threads.h"
#include "support/console_fixture.h"
#include "support/host_fixture.h"

using Base::QelDebuger;

namespace {

class WordDetectionThreadsTest : public ConsoleHostTest {};

// The ends q and z occur nowhere else in a word, so no word contains another and one match masks
// exactly one word.
std::string Word(int batch, int i) { return "q" + std::to_string(batch) + "词" + std::to_string(i) + "z"; }

TEST_F(WordDetectionThreadsTest, BuildsOnThePoolWhileOtherThreadsQuery) {
  constexpr int kBatches = 6, kWords = 3000;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0}, queries{0};
  // Each query sees the tables before or after a build, never half of one.
  auto query = [&](int seed) {
    for (int n = seed; !done.load(); ++n) {
      // 7919 shares no factor with 3000, so the indexes spread over the whole batch: n = 1 asks
      // for word 1919, n = 2 for word 838.
      const std::string word = Word(n % kBatches, (n * 7919) % kWords);
      const std::string text = "say " + word + " now";
      // The character takes three UTF-8 bytes but one star: q0词5z has 7 bytes and becomes 5 stars.
      const std::string masked = "say " + std::string(word.size() - 2, '*') + " now";  // 词 is one unit
      const std::string out = IllegalWordDetection::Filter(text, u'*');
      if (out != text && out != masked) ++bad;
      ++queries;
    }
  };
  std::thread a(query, 0), b(query, 1);
  while (queries.load() < 2) std::this_thread::yield();  // both are querying before the first build
  for (int k = 0; k < kBatches; ++k) {
    std::vector<std::string> words;
    for (int i = 0; i < kWords; ++i) words.push_back(Word(k, i));
    IllegalWordDetection::Init(std::move(words), true);
  }
  // The readers are stopped only after the last build, so they overlap all six.
  host().threads.WaitForTasks();
  done = true;
  a.join();
  b.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(queries.load(), 0);
  // Words of early batches must still be found, as each Init adds to the tables.
  for (int k = 0; k < kBatches; ++k) EXPECT_TRUE(IllegalWordDetection::HasBlockWords("x" + Word(k, kWords - 1))) << k;
  const auto built = Lines("敏感词初始化耗时:");
  ASSERT_EQ(built.size(), std::size_t(kBatches));
  for (const auto& l : built) EXPECT_NE(l.find("有效数量:3000"), std::string::npos) << l;
}

TEST_F(WordDetectionThreadsTest, AFailureOnThePoolIsLogged) {
  std::vector<std::uint8_t> table{0x80, 0, 0, 0, 2};  // a negative column count
  IllegalWordDetection::Init(std::move(table), 0, true);
  host().threads.WaitForTasks();
  const auto errors = Lines("Exception: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("IllegalWordTableException"), std::string::npos) << errors[0];
}

TEST_F(WordDetectionThreadsTest, AResetDropsABuildStillWaitingForThePool) {
  // More blockers than the pool has workers, so the build waits behind them.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  for (int i = 0; i < 16; ++i) {
    platform::threads().RunTask([&] {
      std::unique_lock g(m);
      cv.wait(g, [&] { return open; });
    });
  }
  IllegalWordDetection::Init({"ab"}, true);
  platform::ResetAll();
  {
    std::lock_guard g(m);
    // Set under the mutex so that no blocker can miss the wake-up between its check and its wait.
    open = true;
  }
  cv.notify_all();
  host().threads.WaitForTasks();
  EXPECT_FALSE(IllegalWordDetection::HasBlockWords("ab"));
}

}  // namespace
