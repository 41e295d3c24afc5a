#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bridge/VQSDKHelper.h"
#include "host/android/android_side.h"
#include "support/host_fixture.h"

using host::android::AndroidProfile;
using host::android::AndroidSide;
using platform::JavaValue;
using platform::LogType;

namespace {

std::atomic<int> g_alive{0};

// Counts the results it gets and whether it was still whole when it got them.
class Canary : public VQSDKHelper::IVQSDKTamberCallback {
 public:
  static constexpr std::uint64_t kWhole = 0x5AFE5AFE5AFE5AFEull;
  Canary(std::atomic<int>& delivered, std::atomic<int>& broken) : delivered_(delivered), broken_(broken) { ++g_alive; }
  ~Canary() override {
    magic_ = 0;
    --g_alive;
  }
  void onVQSDKResult(std::int32_t, std::int32_t, const std::string&) override { Note(); }
  void onVQSDKResult(const std::string&, std::int32_t, const std::string&) override { Note(); }
  bool throws = false;

 private:
  void Note() {
    if (magic_.load() != kWhole) ++broken_;
    ++delivered_;
    if (throws) throw std::runtime_error("receiver broke");
  }
  std::atomic<std::uint64_t> magic_{kWhole};
  std::atomic<int>& delivered_;
  std::atomic<int>& broken_;
};

class SdkFacadeThreadsTest : public HostTest {
 protected:
  host::HeadlessHost::Options Options() override {
    host::HeadlessHost::Options o;
    o.manualAndroidThreads = false;  // the UI and SDK threads run on their own
    return o;
  }
  void SetUp() override {
    HostTest::SetUp();
    side().Configure([](AndroidProfile& p) { p.sdkResults.clear(); });  // only injected results
  }
  AndroidSide& side() { return *host().android; }
  void WaitJavaThreads() {
    side().uiThread().WaitIdle();
    side().sdkThread().WaitIdle();
  }
};

TEST_F(SdkFacadeThreadsTest, TheSlotIsSwappedWhileTheSdkThreadDelivers) {
  constexpr int kResults = 2000;
  constexpr int kSwaps = 400;
  const int alive = g_alive;
  std::atomic<int> delivered{0}, broken{0};
  VQSDKHelper::init(std::make_shared<Canary>(delivered, broken));
  WaitJavaThreads();

  std::thread injector([&] {
    for (int i = 0; i < kResults; ++i)
      side().InjectResult({i % 2 ? JavaValue(105) : JavaValue("lobby"), 0, std::string("d")});
  });
  // Each new callback replaces the last, on this thread (tool) or on the UI thread (login); the old one
  // is released while the SDK thread may be calling it.
  for (int i = 0; i < kSwaps; ++i) {
    auto cb = std::make_shared<Canary>(delivered, broken);
    if (i % 2)
      VQSDKHelper::tool("country", std::move(cb));
    else
      VQSDKHelper::login(std::move(cb));
  }
  injector.join();
  WaitJavaThreads();

  EXPECT_EQ(delivered, kResults);  // the slot was never empty: none dropped
  EXPECT_EQ(broken, 0);
  side().ClearCalls();            // the call records hold the posted work, and so its callbacks
  EXPECT_EQ(g_alive - alive, 1);  // only the one in the slot is left
  EXPECT_TRUE(side().uncaught().empty());
}

TEST_F(SdkFacadeThreadsTest, AThrowingCallbackIsCaughtAndTheSdkThreadGoesOn) {
  std::atomic<int> delivered{0}, broken{0}, later{0};
  auto thrower = std::make_shared<Canary>(delivered, broken);
  thrower->throws = true;
  VQSDKHelper::init(thrower);
  WaitJavaThreads();
  for (int i = 0; i < 10; ++i) side().InjectResult({JavaValue(i), 0, std::string("d")});
  side().sdkThread().WaitIdle();

  VQSDKHelper::tool("country", std::make_shared<Canary>(later, broken));
  side().InjectResult({JavaValue(105), 0, std::string("l")});
  side().sdkThread().WaitIdle();

  EXPECT_EQ(delivered, 10);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(broken, 0);
  EXPECT_TRUE(side().uncaught().empty());
  EXPECT_EQ(log().Count(LogType::Error, "receiver broke"), 10);
}

}  // namespace
