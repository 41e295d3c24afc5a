/*
 * Abstract store of integers and strings by key: reads are const and take a fallback, defaulting
 * to 0 or an empty view, while writing, deleting and saving are separate calls for the
 * implementation.
 */
#pragma once
// Key-value preferences kept between runs.
#include <string>
#include <string_view>

namespace platform {

class IPreferences {
 public:
  virtual ~IPreferences() = default;
  virtual int GetInt(std::string_view key, int fallback = 0) const = 0;
  virtual void SetInt(std::string_view key, int value) = 0;
  virtual std::string GetString(std::string_view key, std::string_view fallback = {}) const = 0;
  virtual void SetString(std::string_view key, std::string_view value) = 0;
  virtual bool HasKey(std::string_view key) const = 0;
  virtual void DeleteKey(std::string_view key) = 0;
  virtual void DeleteAll() = 0;
  virtual void Save() = 0;
};

}  // namespace platform
