// File layout: UTF-8 text. First line "qel-preferences 1". Then one entry per line:
//   "i" TAB key TAB decimal-int      or      "s" TAB key TAB text
// In keys and texts, backslash, tab, line feed and carriage return are written \\ \t \n \r.
// Unknown or damaged lines are skipped.
#include "host/preferences.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/files.h"

namespace host {

namespace {
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: out += s[i];
    }
  }
  return out;
}
}  // namespace

FilePreferences::FilePreferences(std::string path) : path_(std::move(path)) { Load(); }

void FilePreferences::Load() {
  if (path_.empty()) return;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  LoadText(text.str());
}

void FilePreferences::LoadText(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line) || line != "qel-preferences 1") return;
  std::lock_guard g(lock_);
  while (std::getline(in, line)) {
    const auto t1 = line.find('\t');
    const auto t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string::npos || t1 != 1) continue;
    std::string key = Unescape(std::string_view(line).substr(2, t2 - 2));
    std::string_view value = std::string_view(line).substr(t2 + 1);
    if (line[0] == 'i') {
      int v = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec == std::errc() && p == value.data() + value.size()) values_[key] = v;
    } else if (line[0] == 's') {
      values_[key] = Unescape(value);
    }
  }
}

int FilePreferences::GetInt(std::string_view key, int fallback) const {
  std::lock_guard g(lock_);
  auto it = values_.find(key);
  if (it == values_.end()) return fallback;
  if (auto* i = std::get_if<int>(&it->second)) return *i;
  return fallback;
}

void FilePreferences::SetInt(std::string_view key, int value) {
  std::lock_guard g(lock_);
  values_[std::string(key)] = value;
}

std::string FilePreferences::GetString(std::string_view key, std::string_view fallback) const {
  std::lock_guard g(lock_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::string(fallback);
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return std::string(fallback);
}

void FilePreferences::SetString(std::string_view key, std::string_view value) {
  std::lock_guard g(lock_);
  values_[std::string(key)] = std::string(value);
}

bool FilePreferences::HasKey(std::string_view key) const {
  std::lock_guard g(lock_);
  return values_.find(key) != values_.end();
}

void FilePreferences::DeleteKey(std::string_view key) {
  std::lock_guard g(lock_);
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

void FilePreferences::DeleteAll() {
  std::lock_guard g(lock_);
  values_.clear();
}

std::string FilePreferences::Text() const {
  std::ostringstream out;
  std::lock_guard g(lock_);
  out << "qel-preferences 1\n";
  for (const auto& [k, v] : values_) {
    if (auto* i = std::get_if<int>(&v))
      out << "i\t" << Escape(k) << '\t' << *i << '\n';
    else
      out << "s\t" << Escape(k) << '\t' << Escape(std::get<std::string>(v)) << '\n';
  }
  return out.str();
}

void FilePreferences::Save() {
  if (path_.empty()) return;
  const std::string text = Text();
  namespace fs = std::filesystem;
  const fs::path target(path_);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  const std::string tmp = path_ + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    f.flush();
    if (!f) {
      fs::remove(tmp, ec);
      throw platform::IOException("cannot save preferences to " + path_);
    }
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw platform::IOException("cannot save preferences to " + path_);
  }
}

}  // namespace host
