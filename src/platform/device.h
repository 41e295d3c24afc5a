#pragma once
// Facts about the device the app runs on.
#include <cstdint>
#include <string>

namespace platform {

class IDevice {
 public:
  virtual ~IDevice() = default;
  virtual int screenWidth() const = 0;
  virtual int screenHeight() const = 0;
  virtual std::string persistentDataPath() const = 0;
  // The application's own data folder (read-only on a device).
  virtual std::string dataPath() const = 0;
  virtual std::string identifier() const = 0;  // package name
  // Local time as 100 ns ticks since 0001-01-01, and as the culture's general date-time text.
  virtual std::int64_t NowLocalTicks() const = 0;
  virtual std::string NowText() const = 0;
};

}  // namespace platform
