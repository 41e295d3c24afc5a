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

}  // namespace Base::Resource
