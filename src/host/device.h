#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/device.h"

namespace host {

// Device facts, all settable; local time comes from a clock function (ticks of 100 ns since 0001-01-01).
class HostDevice final : public platform::IDevice {
 public:
  struct Profile {
    int screenWidth = 1280;
    int screenHeight = 720;
    std::string persistentDataPath = ".";
    std::string dataPath = ".";
    std::string identifier = "com.quil.qel";
  };

  explicit HostDevice(Profile profile);
  Profile& profile() { return profile_; }
  void clock(std::function<std::int64_t()> nowLocalTicks) { clock_ = std::move(nowLocalTicks); }

  int screenWidth() const override { return profile_.screenWidth; }
  int screenHeight() const override { return profile_.screenHeight; }
  std::string persistentDataPath() const override { return profile_.persistentDataPath; }
  std::string dataPath() const override { return profile_.dataPath; }
  std::string identifier() const override { return profile_.identifier; }
  std::int64_t NowLocalTicks() const override { return clock_(); }
  std::string NowText() const override { return GeneralDateTimeText(clock_()); }

  // The system's local time in ticks.
  static std::int64_t SystemLocalTicks();
  // "M/d/yyyy h:mm:ss AM" (the general date-time form of the device's culture, en-US).
  static std::string GeneralDateTimeText(std::int64_t ticks);

 private:
  Profile profile_;
  std::function<std::int64_t()> clock_;
};

}  // namespace host
