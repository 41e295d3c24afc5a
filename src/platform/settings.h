#pragma once
// Named values with defaults in code that one settings file may override. Values are never logged: some
// are secrets.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class ISettings {
 public:
  virtual ~ISettings() = default;
  virtual std::string GetString(std::string_view name, std::string_view fallback) const = 0;
  virtual std::int64_t GetInt(std::string_view name, std::int64_t fallback) const = 0;
  virtual double GetDouble(std::string_view name, double fallback) const = 0;
};

}  // namespace platform
