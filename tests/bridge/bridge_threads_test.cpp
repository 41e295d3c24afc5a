/*
 * Drives the bridge and SDK singletons from eight threads at once and checks that answers stay
 * right and calls are neither lost nor doubled. Thread bodies only count failures in an atomic;
 * the expectations run on the test's own thread after RunTogether has joined the others.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bridge/QelAndroidBrigde.h"
#include "bridge/QelGameSDK.h"
#include "host/android/android_side.h"
#include "support/host_fixture.h"

using Base::QelAndroidBrigde;
using Base::SDK::QelGameSDK;
using host::android::AndroidSide;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 50;

class BridgeThreadsTest : public HostTest {
 protected:
  // All threads start together, so the first uses of the singletons race.
  template <class F>
  void RunTogether(F body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Each thread checks in and then yields until all eight have, otherwise an early one could
        // finish its first singleton use before the last is started.
        ++ready;
        while (ready < kThreads) std::this_thread::yield();
        body(t);
      });
    // The threads hold references to locals of this call, so they must end before it returns.
    for (auto& th : threads) th.join();
  }
};

TEST_F(BridgeThreadsTest, TheActivityIsReadOnceAndEveryCallSeesIt) {
  std::atomic<int> missing{0};
  RunTogether([&](int t) {
    auto& bridge = QelAndroidBrigde::Singleton();
    if (!bridge.GetCurrentActivity(true)) ++missing;
    for (int i = 0; i < kRounds; ++i) {
      bridge.CallMethod("reportData", {std::to_string(t) + ":" + std::to_string(i)});
      if (bridge.CallMethod<std::optional<std::string>>("GetSDKChannel") != "qel_android") ++missing;
    }
  });
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(host().android->CallsOf("currentActivity").size(), 1u);
  // 8 threads times 50 rounds: exactly 400 calls must arrive.
  EXPECT_EQ(host().android->CallsOf("reportData").size(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_EQ(log().Count(platform::LogType::Error), 0);
}

TEST_F(BridgeThreadsTest, HelperCallsFromManyThreads) {
  std::atomic<int> wrong{0};
  RunTogether([&](int t) {
    auto& sdk = QelGameSDK::Singleton();
    for (int i = 0; i < kRounds; ++i) {
      // Even threads pass true and odd ones false; both must get the same code.
      if (sdk.GetCountryCode(t % 2 == 0) != "CN") ++wrong;
      if (sdk.IsDiskLowMemory()) ++wrong;
      sdk.InitLocalNotify("n");
      if (!sdk.SetClipBoard(std::to_string(t))) ++wrong;
    }
    (void)sdk.PostUrl("http://127.0.0.1:1/", "x", "bad type; q=1");  // fails at once, from any thread
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(host().android->CallsOf("Init").size(), static_cast<std::size_t>(kThreads * kRounds));
  EXPECT_NE(QelGameSDK::Singleton().state().httpClient, nullptr);
}

}  // namespace
