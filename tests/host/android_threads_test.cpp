/*
 * Exercises the simulated Java side of the headless host from several native threads. The first
 * test calls it from many threads at once and checks the call log it keeps. The tests built on
 * OwnThreadsTest let its UI and SDK work run on dedicated threads, so they join their own threads,
 * wait for those queues to go idle, and then read what the callbacks left behind. The last one
 * follows a message from a posted runnable through the engine's queue to a component, which
 * reports through a shared sink pointer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/android/android_side.h"
#include "platform/java.h"
#include "support/host_fixture.h"

using host::android::AndroidSide;
using host::android::SdkResult;
using platform::CallJavaStatic;
using platform::JavaRef;
using platform::JavaType;
using platform::JavaValue;

namespace {

constexpr int kThreads = 8;

// Borrowed from the running test, which points it at a local vector and must reset it before that
// vector dies. While it is null, messages are dropped.
std::vector<std::string>* g_sink = nullptr;

// Notes each DoSplash with the thread it ran on.
class Splash : public platform::Component {
  QEL_TYPE(Splash, "Tests.ThreadSplash", platform::Component)
 public:
  static void Describe(platform::TypeInfo& t) {
    t.messages["DoSplash"] = [](platform::Object&, const std::string& arg) {
      if (g_sink) g_sink->push_back(arg + (platform::threads().IsMainThread() ? "@main" : "@other"));
    };
  }
};

TEST(AndroidThreads, CallsFromManyThreadsAreAllRecordedInEachThreadsOrder) {
  host::HeadlessHost host;
  auto& side = *host.android;
  constexpr int kRounds = 100;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Looked up again in every round on purpose: the lookup is itself a recorded call, the one
        // with an empty member name.
        const JavaRef global = platform::java().FindClass(AndroidSide::kGlobalClass);
        if (!CallJavaStatic<bool>(global, "JoinQQGroup", {side.currentActivity(), std::to_string(t)})) ++failures;
        const std::vector<std::pair<std::string, std::string>> pairs{{"t", std::to_string(t)}, {"i", std::to_string(i)}};
        const JavaRef map = platform::NewJavaStringMap(&pairs);
        if (platform::CallJava<std::int32_t>(map, "size") != 2) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  // Per round: FindClass, JoinQQGroup, new HashMap, two puts, size.
  const auto calls = side.calls();
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kThreads * kRounds * 6));
  std::map<std::thread::id, std::vector<std::string>> byThread;
  // The log is walked front to back, so each thread's list keeps that thread's own call order
  // however the threads interleaved.
  for (const auto& r : calls) byThread[r.thread].push_back(r.member);
  // No thread is joined until all have started, so no id can be reused and eight threads give
  // eight keys.
  ASSERT_EQ(byThread.size(), static_cast<std::size_t>(kThreads));
  const std::vector<std::string> round{"", "JoinQQGroup", "<init>", "put", "put", "size"};
  // Six calls make a round, so entry 7 is checked against round[1], "JoinQQGroup".
  for (const auto& [id, members] : byThread)
    for (std::size_t i = 0; i < members.size(); ++i) ASSERT_EQ(members[i], round[i % round.size()]);
}

class OwnThreadsTest : public HostTest {
 protected:
  host::HeadlessHost::Options Options() override {
    host::HeadlessHost::Options o;
    // With this off, posted work runs without the test pumping it, so tests must call WaitIdle
    // before checking results.
    o.manualAndroidThreads = false;
    return o;
  }
};

TEST_F(OwnThreadsTest, UiWorkAndSdkResultsRunOnTheirOwnThreads) {
  auto& side = *host().android;
  std::mutex lock;
  std::set<std::thread::id> uiThreads, sdkThreads;
  std::atomic<int> ran{0}, results{0};
  // The handler captures locals by reference, so the SDK thread must be idle before this test
  // returns.
  const JavaRef callback = platform::java().NewProxy(
      AndroidSide::kTamberCallback, {{"onVQSDKResult", {JavaType::Int, JavaType::Int, JavaType::String},
                                      [&](const std::vector<JavaValue>&) {
                                        std::lock_guard g(lock);
                                        sdkThreads.insert(std::this_thread::get_id());
                                        ++results;
                                        return JavaValue();
                                      }}});
  const JavaRef tamber = platform::java().FindClass(AndroidSide::kTamberClass);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        platform::CallJava<void>(side.currentActivity(), "runOnUiThread", {platform::NewJavaRunnable([&] {
                                   std::lock_guard g(lock);
                                   uiThreads.insert(std::this_thread::get_id());
                                   ++ran;
                                 })});
        // Comes before the injected result so that a callback is registered by then. All threads
        // pass the same one, so it doesn't matter whose init ran last.
        CallJavaStatic<void>(tamber, "init", {callback});
        side.InjectResult({JavaValue(105), 0, std::string("landscape")});
      }
    });
  for (auto& th : threads) th.join();
  // Joining proves only that the work was posted. Both queues must drain before the counters are
  // final and the sets can be read without the lock.
  side.uiThread().WaitIdle();
  side.sdkThread().WaitIdle();
  EXPECT_EQ(ran, kThreads * 20);
  // Two callbacks a round, one for init and one for the injected result: 8 * 20 * 2 = 320.
  EXPECT_EQ(results, kThreads * 20 * 2);
  // Fatal checks, because the lines below dereference begin().
  ASSERT_EQ(uiThreads.size(), 1u);
  ASSERT_EQ(sdkThreads.size(), 1u);
  EXPECT_NE(*uiThreads.begin(), std::this_thread::get_id());
  EXPECT_NE(*sdkThreads.begin(), std::this_thread::get_id());
  EXPECT_NE(*uiThreads.begin(), *sdkThreads.begin());
}

TEST_F(OwnThreadsTest, AnExceptionOnAJavaThreadIsCaughtAndTheThreadGoesOn) {
  auto& side = *host().android;
  std::atomic<int> after{0};
  const JavaRef activity = side.currentActivity();
  platform::CallJava<void>(activity, "runOnUiThread",
                           {platform::NewJavaRunnable([] { throw std::runtime_error("posted work failed"); })});
  // Posted behind the throwing runnable, so it runs only if the UI thread outlived the exception.
  platform::CallJava<void>(activity, "runOnUiThread", {platform::NewJavaRunnable([&] { ++after; })});
  side.uiThread().WaitIdle();
  EXPECT_EQ(after, 1);
  ASSERT_EQ(side.uncaught().size(), 1u);
  EXPECT_NE(side.uncaught()[0].find("posted work failed"), std::string::npos);
  EXPECT_EQ(log().Count(platform::LogType::Exception, "posted work failed"), 1);
}

TEST_F(OwnThreadsTest, MessagesFromJavaThreadsArriveAtTheNextFrameInOrder) {
  std::vector<std::string> got;
  g_sink = &got;
  platform::engine().CreateGameObject("[SplashReciever]").AddComponent<Splash>();
  auto& side = *host().android;
  for (int i = 0; i < 3; ++i)
    platform::CallJava<void>(side.currentActivity(), "runOnUiThread",
                             {platform::NewJavaRunnable([i] {
                               platform::engine().SendMessage("[SplashReciever]", "DoSplash", std::to_string(i));
                             })});
  side.uiThread().WaitIdle();
  // The runnables have finished, yet nothing has arrived: sending from another thread only queues
  // the message until a frame runs.
  EXPECT_TRUE(got.empty());
  frame();
  EXPECT_EQ(got, (std::vector<std::string>{"0@main", "1@main", "2@main"}));
  g_sink = nullptr;
}

}  // namespace
