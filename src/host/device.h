#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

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
    std::string model = "QEL Simulated Phone";
    std::string uniqueIdentifier = "5e1f0c7a9b2d4e6f8a0b1c2d3e4f5a6b";
    platform::Reachability reachability = platform::Reachability::LocalNetwork;
    platform::SystemLanguage systemLanguage = platform::SystemLanguage::ChineseSimplified;
    // The device's time zone as minutes east of UTC; none: the system's zone.
    std::optional<std::int32_t> utcOffsetMinutes;
    std::uint64_t randomSeed = 20241226;  // the platform random generator's seed (profile "randomSeed")
    bool fullScreen = true;
    // Graphics facts: the engine's device-type code (11 = OpenGL ES 3), compute support, and the render
    // texture formats the device lacks ("RGBAHalf", "RGB111110Float", "ARGB2101010", "DefaultHDR").
    int graphicsDeviceType = 11;
    bool supportsComputeShaders = true;
    std::vector<std::string> unsupportedRenderTextureFormats;
  };

  explicit HostDevice(Profile profile);
  Profile& profile() { return profile_; }
  // Local time follows this clock; UTC is derived from it through the time zone.
  void clock(std::function<std::int64_t()> nowLocalTicks) { clock_ = std::move(nowLocalTicks); }

  int screenWidth() const override { return profile_.screenWidth; }
  int screenHeight() const override { return profile_.screenHeight; }
  std::string persistentDataPath() const override { return profile_.persistentDataPath; }
  std::string dataPath() const override { return profile_.dataPath; }
  std::string identifier() const override { return profile_.identifier; }
  std::int64_t NowLocalTicks() const override { return clock_(); }
  std::string NowText() const override { return GeneralDateTimeText(clock_()); }
  platform::Reachability internetReachability() const override { return profile_.reachability; }
  std::string deviceModel() const override { return profile_.model; }
  std::string deviceUniqueIdentifier() const override { return profile_.uniqueIdentifier; }
  platform::SystemLanguage systemLanguage() const override { return profile_.systemLanguage; }
  // Recorded only: nothing is opened.
  void OpenURL(const std::string& url) override;
  // Runs the quit handler the host set (it ends the frame loop); recorded.
  void Quit() override;
  // Drawn from a generator seeded with the profile's seed, so a run can be repeated.
  std::int64_t RandomRange(std::int64_t min, std::int64_t max) override;
  void Reseed(std::uint64_t seed);
  void SetResolution(int width, int height, bool fullScreen) override {
    profile_.screenWidth = width;
    profile_.screenHeight = height;
    profile_.fullScreen = fullScreen;
  }

  std::int64_t NowUtcTicks() const override;
  std::int64_t UtcToLocalTicks(std::int64_t utcTicks) const override;

  void quitHandler(std::function<void()> handler) { quitHandler_ = std::move(handler); }
  std::vector<std::string> openedUrls() const;
  int quitRequests() const;

  // The system's local time and UTC in ticks.
  static std::int64_t SystemLocalTicks();
  static std::int64_t SystemUtcTicks();
  // "M/d/yyyy h:mm:ss AM" (the general date-time form of the device's culture, en-US).
  static std::string GeneralDateTimeText(std::int64_t ticks);

 private:
  std::int64_t OffsetTicks(std::int64_t utcTicks) const;

  Profile profile_;
  std::function<std::int64_t()> clock_;
  std::function<void()> quitHandler_;
  mutable std::mutex lock_;
  std::vector<std::string> openedUrls_;
  int quitRequests_ = 0;
  std::mt19937_64 random_;
};

}  // namespace host
