#include "core/QelTimeUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/host_fixture.h"

namespace {

constexpr std::int64_t kSecond = 10'000'000;
constexpr std::int64_t kHour = 3600 * kSecond;
constexpr std::int64_t kUnix = QelTimeUtils::UnixEpochTicks;

class QelTimeUtilsTest : public HostTest {
 protected:
  // A device in UTC+8 whose local clock reads `local`.
  void Inject() {
    QelTimeUtils::SetUtcOffset([](std::int64_t) { return 8 * kHour; });
    QelTimeUtils::SetClock([this] { return local; });
  }
  std::int64_t local = kUnix + 1'700'000'000 * kSecond + 8 * kHour + 1234;  // Unix 1700000000.0001234 s
  std::int64_t unixMs = 1'700'000'000'000;
};

}  // namespace

TEST_F(QelTimeUtilsTest, DefaultClockIsTheDeviceClockMovedByTheServerOffset) {
  const std::int64_t device = platform::device().NowLocalTicks();
  EXPECT_EQ(QelTimeUtils::currentTick(), device);  // offset 0 at first use

  QelTimeUtils::setServerTime(device + 5 * kSecond);
  frame(1.0);  // the device clock moves one second
  EXPECT_EQ(QelTimeUtils::currentTick(), device + 6 * kSecond);
  EXPECT_EQ(QelTimeUtils::currentDateTime(), device + 6 * kSecond);
}

TEST_F(QelTimeUtilsTest, EpochsAndMillisecondsKeepTheirOrigins) {
  Inject();
  EXPECT_EQ(QelTimeUtils::mEpochLocal(), kUnix + 8 * kHour);
  EXPECT_EQ(QelTimeUtils::mEpochUtc(), kUnix - 8 * kHour);
  // Client-local: counted from 1970; the "utc" form carries the offset twice.
  EXPECT_EQ(QelTimeUtils::currentMilliseconds(false, true), unixMs);
  EXPECT_EQ(QelTimeUtils::currentMilliseconds(true, true), unixMs + 16 * 3600 * 1000);
  // Server form: milliseconds since 0001-01-01 of currentTick.
  EXPECT_EQ(QelTimeUtils::currentMilliseconds(false, false), QelTimeUtils::currentTick() / 10000);
  EXPECT_EQ(QelTimeUtils::currentMilliseconds(true, false), local / 10000);

  QelTimeUtils::setServerTime(local + 3 * kSecond);
  local += kSecond;
  EXPECT_EQ(QelTimeUtils::currentTick(), local + 3 * kSecond);
  EXPECT_EQ(QelTimeUtils::currentMilliseconds(false, false), (local + 3 * kSecond) / 10000);
  EXPECT_EQ(QelTimeUtils::currentMilliseconds(false, true), unixMs + 1000);  // client clock unaffected

  // A server time of 0 falls back to the client form.
  QelTimeUtils::setServerTime(0);
  EXPECT_EQ(QelTimeUtils::currentMilliseconds(false, false), unixMs + 1000);
}

TEST_F(QelTimeUtilsTest, ClientMillisecondsBeforeTheEpochTruncateTowardZero) {
  QelTimeUtils::SetUtcOffset([](std::int64_t) { return 0; });
  QelTimeUtils::SetClock([] { return kUnix - 15'000; });  // 1.5 ms before 1970
  EXPECT_EQ(QelTimeUtils::currentMilliseconds(false, true), -1);
}

TEST_F(QelTimeUtilsTest, HostileServerTimeWrapsInsteadOfOverflowing) {
  Inject();
  QelTimeUtils::setServerTime(std::numeric_limits<std::int64_t>::max());
  local += kSecond;
  EXPECT_EQ(QelTimeUtils::currentTick(), std::numeric_limits<std::int64_t>::min() + kSecond - 1);
}

TEST(QelTimeUtilsStatic, JavaTimeToDateTime) {
  EXPECT_EQ(QelTimeUtils::javaTimeToDateTime(0, true), kUnix + 8 * kHour);  // 1970-01-01 08:00
  EXPECT_EQ(QelTimeUtils::javaTimeToDateTime(0, false), kUnix);
  EXPECT_EQ(QelTimeUtils::javaTimeToDateTime(-1500, false), kUnix - 15'000'000);
  // Outside the calendar's range the value is held at its ends.
  EXPECT_EQ(QelTimeUtils::javaTimeToDateTime(std::numeric_limits<std::int64_t>::max(), false),
            3'155'378'975'999'999'999);
  EXPECT_EQ(QelTimeUtils::javaTimeToDateTime(std::numeric_limits<std::int64_t>::min(), true), 0);
}
