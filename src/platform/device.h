#pragma once
// Facts about the device the app runs on.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The system languages, by their English names ("ChineseSimplified", "English", ...).
enum class SystemLanguage {
  Afrikaans, Arabic, Basque, Belarusian, Bulgarian, Catalan, Chinese, Czech, Danish, Dutch, English,
  Estonian, Faroese, Finnish, French, German, Greek, Hebrew, Hungarian, Icelandic, Indonesian, Italian,
  Japanese, Korean, Latvian, Lithuanian, Norwegian, Polish, Portuguese, Romanian, Russian, SerboCroatian,
  Slovak, Slovenian, Spanish, Swedish, Thai, Turkish, Ukrainian, Vietnamese, ChineseSimplified,
  ChineseTraditional, Unknown,
};

// The English name of a language ("Unknown" for a value outside the list).
std::string_view SystemLanguageName(SystemLanguage language);
// The language of that name, letter case ignored; empty for any other text.
std::optional<SystemLanguage> ParseSystemLanguage(std::string_view name);

// How the device reaches the internet now.
enum class Reachability { None = 0, Carrier = 1, LocalNetwork = 2 };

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

  virtual Reachability internetReachability() const = 0;
  virtual std::string deviceModel() const = 0;
  virtual std::string deviceUniqueIdentifier() const = 0;
  // The language the user set for the whole device.
  virtual SystemLanguage systemLanguage() const = 0;
  // Hands the URL to the platform's browser (never through a shell). Any thread.
  virtual void OpenURL(const std::string& url) = 0;
  // Asks the platform to end the application: the frame loop ends after the current frame.
  virtual void Quit() = 0;
  // The platform's random generator: a uniform integer from `min` to `max`, both included
  // (std::invalid_argument when min > max). Any thread.
  virtual std::int64_t RandomRange(std::int64_t min, std::int64_t max) = 0;
  // Sets the screen size in pixels, full screen or windowed.
  virtual void SetResolution(int width, int height, bool fullScreen) = 0;

  // UTC now in ticks, and a UTC tick value in the device's time zone (kept inside 0001-01-01 to
  // 9999-12-31).
  virtual std::int64_t NowUtcTicks() const = 0;
  virtual std::int64_t UtcToLocalTicks(std::int64_t utcTicks) const = 0;
};

}  // namespace platform
