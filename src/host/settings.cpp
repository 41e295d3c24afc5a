/*
 * Splits "name = value" text into string overrides and answers typed lookups from them. Loading
 * and checking share one line walker: LoadText stores each setting line through Set, while
 * FirstBadLine stops at the first malformed line and stores nothing. The numeric getters go
 * through GetString, so they parse a copy after the lock is released. Loading adds to what is
 * already held; Clear is what empties it.
 */
#include "host/settings.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace host {

namespace {

// "\r" counts as a blank, so a file with CRLF line ends reads the same as one with LF.
std::string_view Trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// One line of the file. A setting needs a name: "= value" is as bad as a line with no "=".
struct Line {
  enum Kind { Skipped, Setting, Bad } kind;
  std::string_view name, value;
};

Line ReadLine(std::string_view raw) {
  const std::string_view line = Trim(raw);
  if (line.empty() || line[0] == '#') return {Line::Skipped, {}, {}};
  // The first "=" splits the line, so "a = b=c" gives the name "a" and the value "b=c". An empty
  // value is still a setting.
  const auto eq = line.find('=');
  const std::string_view name = eq == std::string_view::npos ? std::string_view{} : Trim(line.substr(0, eq));
  if (name.empty()) return {Line::Bad, {}, {}};
  return {Line::Setting, name, Trim(line.substr(eq + 1))};
}

// Calls `f(number from 1, line)` for each line until it returns false.
template <class F>
void ForEachLine(std::string_view text, F&& f) {
  for (std::size_t at = 0, n = 1; at < text.size(); ++n) {
    const auto nl = text.find('\n', at);
    const auto end = nl == std::string_view::npos ? text.size() : nl;
    if (!f(static_cast<int>(n), ReadLine(text.substr(at, end - at)))) return;
    // Without a final newline this passes the size and ends the loop; with one, no extra empty
    // line is reported.
    at = end + 1;
  }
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
  ForEachLine(text, [this](int, const Line& line) {
    // Set locks per line, so a concurrent reader can see a partly loaded text. A repeated name
    // keeps its last value.
    if (line.kind == Line::Setting) Set(std::string(line.name), std::string(line.value));
    return true;
  });
}

std::optional<int> HostSettings::FirstBadLine(std::string_view text) {
  std::optional<int> bad;
  ForEachLine(text, [&bad](int n, const Line& line) {
    if (line.kind == Line::Bad) bad = n;
    return !bad;
  });
  return bad;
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
  // The whole string must be a number in range: "12px" and "1.5" both give the fallback.
  return (ec == std::errc() && p == v.data() + v.size() && !v.empty()) ? out : fallback;
}

double HostSettings::GetDouble(std::string_view name, double fallback) const {
  const std::string v = GetString(name, {});
  double out = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  return (ec == std::errc() && p == v.data() + v.size() && !v.empty()) ? out : fallback;
}

}  // namespace host
