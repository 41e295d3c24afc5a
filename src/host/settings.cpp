#include "host/settings.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace host {

namespace {
std::string Trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}
}  // namespace

bool HostSettings::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  LoadText(text.str());
  return true;
}

void HostSettings::LoadText(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    Set(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
}

std::optional<int> HostSettings::FirstBadLine(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos || Trim(line.substr(0, eq)).empty()) return n;
  }
  return std::nullopt;
}

void HostSettings::Set(std::string name, std::string value) {
  std::lock_guard g(lock_);
  values_[std::move(name)] = std::move(value);
}

void HostSettings::Clear() {
  std::lock_guard g(lock_);
  values_.clear();
}

std::string HostSettings::GetString(std::string_view name, std::string_view fallback) const {
  std::lock_guard g(lock_);
  auto it = values_.find(name);
  return it == values_.end() ? std::string(fallback) : it->second;
}

std::int64_t HostSettings::GetInt(std::string_view name, std::int64_t fallback) const {
  const std::string v = GetString(name, {});
  std::int64_t out = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return (ec == std::errc() && p == v.data() + v.size() && !v.empty()) ? out : fallback;
}

double HostSettings::GetDouble(std::string_view name, double fallback) const {
  const std::string v = GetString(name, {});
  double out = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return (ec == std::errc() && p == v.data() + v.size() && !v.empty()) ? out : fallback;
}

}  // namespace host
