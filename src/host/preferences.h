#pragma once
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

#include "platform/preferences.h"

namespace host {

// Preferences in memory, kept in one file when a path is given. Save writes a temporary file and renames
// it over the old one, so a crash leaves the old file or the new one.
class FilePreferences final : public platform::IPreferences {
 public:
  explicit FilePreferences(std::string path = {});

  int GetInt(std::string_view key, int fallback = 0) const override;
  void SetInt(std::string_view key, int value) override;
  std::string GetString(std::string_view key, std::string_view fallback = {}) const override;
  void SetString(std::string_view key, std::string_view value) override;
  bool HasKey(std::string_view key) const override;
  void DeleteKey(std::string_view key) override;
  void DeleteAll() override;
  void Save() override;

  // The file's text: what Save writes, and what a new instance reads (merged over what it holds;
  // damaged lines are skipped).
  std::string Text() const;
  void LoadText(std::string_view text);

 private:
  void Load();
  std::string path_;
  mutable std::mutex lock_;
  std::map<std::string, std::variant<int, std::string>, std::less<>> values_;
};

}  // namespace host
