/*
 * Checks that the device clock takes its local time from a replaceable source and derives UTC from
 * it by the configured zone offset, here 480 minutes, or zero when none is set.
 */
#include <gtest/gtest.h>

#include "platform/device.h"
#include "platform/platform.h"
#include "support/host_fixture.h"

namespace {

// Ticks run at 10,000,000 a second, so a minute holds 60 times that.
constexpr std::int64_t kMinute = 600'000'000;

class DeviceClockTest : public HostTest {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = HostTest::Options();
    o.device.utcOffsetMinutes = 480;
    return o;
  }
};

TEST_F(DeviceClockTest, UtcFollowsTheManualClockThroughTheZone) {
  auto& d = platform::device();
  const std::int64_t local = d.NowLocalTicks();
  EXPECT_EQ(local - d.NowUtcTicks(), 480 * kMinute);
  frame(1.5);
  EXPECT_EQ(d.NowLocalTicks() - local, 15'000'000);
  EXPECT_EQ(d.UtcToLocalTicks(1000), 1000 + 480 * kMinute);
  EXPECT_EQ(d.UtcToLocalTicks(3'155'378'975'999'999'999), 3'155'378'975'999'999'999);  // kept in range
  // A test sets the clock back.
  host().device->clock([local] { return local - 3600 * 10'000'000LL; });
  // The replaced function supplies local time, so the offset still comes off for UTC.
  EXPECT_EQ(d.NowUtcTicks(), local - 3600 * 10'000'000LL - 480 * kMinute);
}

TEST(DeviceClock, ManualClockDefaultsToUtc) {
  host::HeadlessHost h;
  EXPECT_EQ(platform::device().NowLocalTicks(), platform::device().NowUtcTicks());
}

}  // namespace
