#pragma once
// A static clock that can be set to the server's time and keeps the offset to the device clock. Date-time
// values are 100 ns ticks since 0001-01-01 00:00:00 without a time zone; "now" is the device's local time.
// Main thread only.
#include <cstdint>
#include <functional>
#include <string>

class QelTimeUtils {
 public:
  static constexpr std::int64_t TicksPerMillisecond = 10'000;
  static constexpr std::int64_t UnixEpochTicks = 621'355'968'000'000'000;  // 1970-01-01 00:00

  // The device's local time in ticks.
  using Clock = std::function<std::int64_t()>;
  // The local UTC offset in ticks at a given UTC time in ticks.
  using UtcOffset = std::function<std::int64_t(std::int64_t utcTicks)>;

  // Default: the installed device's clock (the system's local time while no device is installed).
  static void SetClock(Clock nowLocalTicks);
  // Default: the system's time zone.
  static void SetUtcOffset(UtcOffset offset);

  static void setServerTime(std::int64_t serverTick);
  static std::int64_t currentTick();
  static std::int64_t currentDateTime();
  static std::int64_t currentMilliseconds(bool utc, bool clientLocal);
  // 1970-01-01 00:00 plus the milliseconds, plus 8 hours when isAdd; kept inside 0001-01-01 to 9999-12-31.
  static std::int64_t javaTimeToDateTime(std::int64_t javaMiniSeconds, bool isAdd);

  // "yyyy-MM-dd HH:mm:ss" of a date-time in ticks (proleptic Gregorian; ticks before 0001-01-01 count as
  // that day, past 9999-12-31 as that day's last second).
  static std::string DateTimeText(std::int64_t ticks);

  // Fixed at first use.
  static std::int64_t mEpochLocal();
  static std::int64_t mEpochUtc();
};
