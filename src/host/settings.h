#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace host {

// Settings: defaults live at the call sites; this holds only the overrides, read from one file.
class HostSettings final : public platform::ISettings {
 public:
  // File layout: one "name = value" per line; blank lines and lines starting with "#" are skipped;
  // surrounding blanks are trimmed. Returns false when the file cannot be read.
  bool LoadFile(const std::string& path);
  // The same from the file's text.
  void LoadText(std::string_view text);
  // The number (from 1) of the first line that is neither blank, a comment nor "name = value" with a
  // name; none when every line is. Such lines are skipped by LoadText.
  static std::optional<int> FirstBadLine(std::string_view text);
  void Set(std::string name, std::string value);
  void Clear();

  std::string GetString(std::string_view name, std::string_view fallback) const override;
  std::int64_t GetInt(std::string_view name, std::int64_t fallback) const override;
  double GetDouble(std::string_view name, double fallback) const override;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace host
