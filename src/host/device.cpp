/*
 * Implements the host's clock, random numbers, URL log and quit signal. The clock function
 * supplies local time, and UTC is worked back from it with an offset taken from the profile's
 * fixed zone or else from the system's. Times are ticks of 100 ns since 0001-01-01. One mutex
 * guards the random generator, the opened URLs and the quit count; the clock and the quit handler
 * are used without it.
 */
#include "host/device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace host {

namespace {
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000;  // 1970-01-01 in ticks since 0001-01-01
constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999;      // 9999-12-31 23:59:59.9999999

// Asks the C library for the zone offset in force at that instant, so daylight saving is included.
// If the conversion fails, the result is 0 and the time is treated as UTC.
std::int64_t SystemOffsetTicks(std::int64_t utcTicks) {
  const std::time_t t = static_cast<std::time_t>((utcTicks - kUnixEpochTicks) / kTicksPerSecond);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<std::int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}

}  // namespace

HostDevice::HostDevice(Profile profile)
    : profile_(std::move(profile)), random_(profile_.randomSeed) {
  clock_ = [this] {
    const std::int64_t utc = SystemUtcTicks();
    return utc + OffsetTicks(utc);
  };
}

std::int64_t HostDevice::OffsetTicks(std::int64_t utcTicks) const {
  // A fixed zone gives the same offset at every instant: 480 minutes becomes 480 * 60 * 10,000,000
  // = 288,000,000,000 ticks.
  if (profile_.utcOffsetMinutes) return std::int64_t{*profile_.utcOffsetMinutes} * 60 * kTicksPerSecond;
  return SystemOffsetTicks(utcTicks);
}

std::int64_t HostDevice::NowUtcTicks() const {
  const std::int64_t local = clock_();
  // The offset at the local time read as UTC is off by at most one zone change, an hour around it.
  return std::clamp<std::int64_t>(local - OffsetTicks(local), 0, kMaxTicks);
}

std::int64_t HostDevice::UtcToLocalTicks(std::int64_t utcTicks) const {
  utcTicks = std::clamp<std::int64_t>(utcTicks, 0, kMaxTicks);
  // The second clamp is needed because the offset can push a valid time past either end, such as
  // tick 0 in a zone west of UTC.
  return std::clamp<std::int64_t>(utcTicks + OffsetTicks(utcTicks), 0, kMaxTicks);
}

std::int64_t HostDevice::SystemUtcTicks() {
  using namespace std::chrono;
  return kUnixEpochTicks + duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

std::int64_t HostDevice::RandomRange(std::int64_t min, std::int64_t max) {
  // Both ends can be drawn. The distribution requires min <= max, so a reversed range is refused
  // before the generator advances.
  if (min > max) throw std::invalid_argument("RandomRange: min above max");
  std::lock_guard g(lock_);
  return std::uniform_int_distribution<std::int64_t>(min, max)(random_);
}

void HostDevice::Reseed(std::uint64_t seed) {
  std::lock_guard g(lock_);
  profile_.randomSeed = seed;
  random_.seed(seed);
}

void HostDevice::OpenURL(const std::string& url) {
  std::lock_guard g(lock_);
  openedUrls_.push_back(url);
}

void HostDevice::Quit() {
  {
    std::lock_guard g(lock_);
    ++quitRequests_;
  }
  // Called after the lock is released, so the handler may call quitRequests() or openedUrls()
  // without deadlocking on the non-recursive mutex.
  if (quitHandler_) quitHandler_();
}

std::vector<std::string> HostDevice::openedUrls() const {
  std::lock_guard g(lock_);
  return openedUrls_;
}

int HostDevice::quitRequests() const {
  std::lock_guard g(lock_);
  return quitRequests_;
}

std::int64_t HostDevice::SystemLocalTicks() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const std::int64_t offset = local.tm_gmtoff;
  // Seconds and fraction come from the same clock reading, so they cannot fall on different sides
  // of a second boundary.
  const auto sub = duration_cast<nanoseconds>(now.time_since_epoch()).count() % 1'000'000'000;
  return kUnixEpochTicks + (static_cast<std::int64_t>(t) + offset) * kTicksPerSecond + sub / 100;
}

std::string HostDevice::GeneralDateTimeText(std::int64_t ticks) {
  std::int64_t secs = ticks / kTicksPerSecond;
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  // Civil date from days since 0001-01-01 (proleptic Gregorian); shift to days since 0000-03-01.
  std::int64_t z = days + 306;  // 0001-01-01 is day 306 after 0000-03-01
  // Years are counted from March, which puts the leap day last, in eras of 400 years or 146097
  // days. For tick 0, z is 306, giving era 0, yoe 0, doy 306, mp 10, d 1 and m 1.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so tick 0 moves from year 0 to
  // year 1 and prints as "1/1/1 12:00:00 AM".
  if (m <= 2) ++y;
  const int hour = static_cast<int>(rem / 3600), minute = static_cast<int>(rem / 60 % 60), second = static_cast<int>(rem % 60);
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%lld %d:%02d:%02d %s", static_cast<int>(m), static_cast<int>(d),
                static_cast<long long>(y), h12, minute, second, hour < 12 ? "AM" : "PM");
  return buf;
}

}  // namespace host
