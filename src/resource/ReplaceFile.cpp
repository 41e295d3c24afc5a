/*
 * Writes a file under a numbered temporary name beside its target and then moves it over the
 * target, so a write that stops midway leaves the target as it was. A failed write deletes its own
 * temporary. The two Remove functions delete those left by a process that ended before the move,
 * and they recognise them by name alone.
 */
#include "resource/ReplaceFile.h"

#include <atomic>
#include <string>

#include "platform/files.h"
#include "platform/platform.h"

namespace Base::Resource {

namespace {

std::atomic<std::uint64_t> g_writeCount{0};

std::string Folder(std::string_view path) {
  const auto at = path.find_last_of('/');
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
}

}  // namespace

void ReplaceFileBytes(std::string_view path, const std::vector<std::uint8_t>& bytes) {
  auto& files = platform::files();
  const std::string folder = Folder(path);
  if (!folder.empty() && !files.DirectoryExists(folder)) files.CreateDirectory(folder);
  // The counter keeps concurrent writes to one target apart, and the temporary shares the target's
  // folder, so the move stays a rename within it.
  const std::string temp = std::string(path) + ".tmp" + std::to_string(g_writeCount.fetch_add(1));
  try {
    files.WriteAllBytes(temp, bytes);
    files.Move(temp, path);
  } catch (...) {
    try {
      if (files.Exists(temp)) files.Delete(temp);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
}

// Digits must follow the last ".tmp" up to the end: "a.txt.tmp12" passes, "a.txt.tmp" and
// "a.txt.tmp1x" do not.
bool IsReplaceTemporary(std::string_view path) {
  const auto at = path.rfind(".tmp");
  if (at == std::string_view::npos || at + 4 == path.size()) return false;
  for (const char c : path.substr(at + 4))
    if (c < '0' || c > '9') return false;
  return true;
}

void RemoveTemporariesOf(std::string_view target) {
  auto& files = platform::files();
  const std::string folder = Folder(target);
  // A target without a folder part is left alone.
  if (folder.empty() || !files.DirectoryExists(folder)) return;
  const std::string prefix = std::string(target.substr(folder.size() + 1)) + ".tmp";
  for (const auto& path : files.ListFiles(folder, false)) {
    const std::string_view name = std::string_view(path).substr(path.find_last_of('/') + 1);
    if (name.starts_with(prefix) && IsReplaceTemporary(name)) files.Delete(path);
  }
}

void RemoveTemporariesIn(std::string_view folder) {
  auto& files = platform::files();
  if (!files.DirectoryExists(folder)) return;
  for (const auto& path : files.ListFiles(folder, true))
    if (IsReplaceTemporary(path)) files.Delete(path);
}

}  // namespace Base::Resource
