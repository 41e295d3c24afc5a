/*
 * Turns the device's local time into a server-aligned clock by adding a fixed difference to each
 * reading, and converts ticks to and from other forms. The state is one static struct: the first
 * call that needs it fills in the epochs and a zero difference, and setServerTime then replaces
 * the difference. An offset function must be set before that first call to affect the epochs. A
 * platform reset throws the struct away, including any injected clock, and the next use starts
 * over. The Java time and text conversions use none of this state.
 */
#include "core/QelTimeUtils.h"

#include <cstdio>

#include <chrono>
#include <ctime>
#include <optional>

#include "platform/device.h"
#include "platform/platform.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999

// The offset is looked up for the given instant, so daylight saving counts as it stood then. A
// zone two hours east gives 7200 s, or 72,000,000,000 ticks. If the lookup fails, the time is
// treated as UTC.
std::int64_t SystemUtcOffset(std::int64_t utcTicks) {
  const std::time_t t = static_cast<std::time_t>((utcTicks - QelTimeUtils::UnixEpochTicks) / kTicksPerSecond);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<std::int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}

std::int64_t SystemLocalTicks() {
  using namespace std::chrono;
  const auto utc = QelTimeUtils::UnixEpochTicks +
                   duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return utc + SystemUtcOffset(utc);
}

std::int64_t DeviceLocalTicks() {
  if (platform::Installed().device) return platform::device().NowLocalTicks();
  return SystemLocalTicks();
}

// Sums of tick counts wrap rather than overflow: the server's value is outside input.
std::int64_t Add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t Sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

struct TimeStatics {
  QelTimeUtils::Clock clock;
  QelTimeUtils::UtcOffset offset;
  bool ready = false;
  std::int64_t epochLocal = 0, epochUtc = 0, serverTick = 0, localTick = 0;
};

TimeStatics& S() {
  static TimeStatics s;
  return s;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] { S() = TimeStatics{}; });
  return 0;
}();

std::int64_t Now() {
  auto& s = S();
  return s.clock ? s.clock() : DeviceLocalTicks();
}

TimeStatics& Ready() {
  auto& s = S();
  // The flag goes up before the callbacks run, so a clock or offset function that calls back into
  // this class does not start the setup again.
  if (!s.ready) {
    s.ready = true;
    const std::int64_t offset = s.offset ? s.offset(QelTimeUtils::UnixEpochTicks) : SystemUtcOffset(QelTimeUtils::UnixEpochTicks);
    s.epochLocal = QelTimeUtils::UnixEpochTicks + offset;
    s.epochUtc = QelTimeUtils::UnixEpochTicks - offset;
    // Equal values make the difference zero, so currentTick follows the plain device clock until a
    // server time arrives.
    s.serverTick = s.localTick = Now();
  }
  return s;
}

}  // namespace

void QelTimeUtils::SetClock(Clock nowLocalTicks) { S().clock = std::move(nowLocalTicks); }
void QelTimeUtils::SetUtcOffset(UtcOffset offset) { S().offset = std::move(offset); }

std::int64_t QelTimeUtils::mEpochLocal() { return Ready().epochLocal; }
std::int64_t QelTimeUtils::mEpochUtc() { return Ready().epochUtc; }

void QelTimeUtils::setServerTime(std::int64_t serverTick) {
  // Ready must run first: a later first use would otherwise overwrite the server's value with the
  // device time.
  auto& s = Ready();
  s.serverTick = serverTick;
  s.localTick = Now();
}

std::int64_t QelTimeUtils::currentTick() {
  auto& s = Ready();
  // With server 1000 set when the device read 900, a device reading of 950 gives 950 + 100 = 1050.
  return Add(Now(), Sub(s.serverTick, s.localTick));
}

std::int64_t QelTimeUtils::currentDateTime() { return currentTick(); }

std::int64_t QelTimeUtils::currentMilliseconds(bool utc, bool clientLocal) {
  auto& s = Ready();
  // This result counts from 0001-01-01, while the one below counts from an epoch near 1970, so the
  // two must not be mixed.
  if (s.serverTick != 0 && !clientLocal) return currentTick() / TicksPerMillisecond;
  return Sub(Now(), utc ? s.epochUtc : s.epochLocal) / TicksPerMillisecond;
}

std::int64_t QelTimeUtils::javaTimeToDateTime(std::int64_t javaMiniSeconds, bool isAdd) {
  __extension__ typedef __int128 Int128;
  // The product can exceed 64 bits for extreme input, so the sum is formed in 128 bits and clamped
  // before it is narrowed.
  Int128 t = static_cast<Int128>(UnixEpochTicks) + static_cast<Int128>(javaMiniSeconds) * TicksPerMillisecond;
  if (isAdd) t += Int128{8} * 3600 * kTicksPerSecond;
  if (t < 0) return 0;
  if (t > kMaxTicks) return kMaxTicks;
  return static_cast<std::int64_t>(t);
}

std::string QelTimeUtils::DateTimeText(std::int64_t ticks) {
  constexpr std::int64_t kTicksPerSecond = 10'000'000;
  constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999
  if (ticks < 0) ticks = 0;
  if (ticks > kMaxTicks) ticks = kMaxTicks;
  const std::int64_t secs = ticks / kTicksPerSecond;
  const std::int64_t days = secs / 86400, rem = secs % 86400;
  // Civil date from the day count, counted from 0000-03-01 so that leap days end a year.
  const std::int64_t z = days + 306;
  // 146097 days make one 400-year cycle. For 1970-01-01, z is 719468, which gives era 4, doe
  // 135080, yoe 369, doy 306 and mp 10, hence day 1, month 1 and year 369 + 1600 + 1 = 1970.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day), static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
                static_cast<int>(rem % 60));
  return buf;
}
