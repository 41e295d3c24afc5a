#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/files.h"

namespace host {

class HostThreads;

// Files on the host's file system. Package paths "jar:file://<app>!/assets/<name>" are read from the
// package folder and cannot be written.
class StdFiles final : public platform::IFiles {
 public:
  StdFiles(HostThreads& threads, std::string packageFolder) : threads_(threads), package_(std::move(packageFolder)) {}

  bool Exists(std::string_view path) const override;
  bool DirectoryExists(std::string_view path) const override;
  std::vector<std::uint8_t> ReadAllBytes(std::string_view path) const override;
  std::string ReadAllText(std::string_view path) const override;
  std::vector<std::uint8_t> ReadAt(std::string_view path, std::uint64_t offset, std::size_t count) const override;
  std::uint64_t Size(std::string_view path) const override;
  std::shared_ptr<const platform::IReadFile> OpenRead(std::string_view path) const override;
  void WriteAllBytes(std::string_view path, const std::vector<std::uint8_t>& bytes) override;
  void WriteAllText(std::string_view path, std::string_view text) override;
  void AppendAllText(std::string_view path, std::string_view text) override;
  void Move(std::string_view from, std::string_view to) override;
  void Delete(std::string_view path) override;
  void CreateDirectory(std::string_view path) override;
  void DeleteDirectory(std::string_view path) override;
  std::vector<std::string> ListFiles(std::string_view dir, bool recursive) const override;
  void WriteAsync(std::string path, std::vector<std::uint8_t> bytes, std::function<void(const std::string&)> done) override;

  // The host path behind a path, package paths included; empty for a package path outside the package.
  std::string Resolve(std::string_view path, bool forWrite) const;
  // Files held open by OpenRead now (replaced ones still held included): one per file, however many
  // hold it.
  std::size_t openReadFiles() const;

 private:
  void Write(std::string_view path, const char* data, std::size_t size, bool append);
  // Later opens of a path changed here (`withContents`: of a folder and what it holds) open it afresh;
  // holders keep the file they have.
  void Forget(std::string_view path, bool withContents = false);
  HostThreads& threads_;
  std::string package_;
  class OpenFile;
  // By the path as given, so that an open of a held file resolves nothing.
  mutable std::mutex openMutex_;
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  mutable std::unordered_map<std::string, std::weak_ptr<const OpenFile>, KeyHash, std::equal_to<>> open_;
  // The path opened last and its file: opens of one file come in runs (the bundles of a pack).
  mutable std::string lastPath_;
  mutable std::weak_ptr<const OpenFile> lastFile_;
  std::shared_ptr<std::atomic<std::size_t>> openCount_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// A new, empty folder in the system's temporary folder, its name `prefix` and random digits; never one
// that was there already. Throws std::filesystem::filesystem_error when no folder can be made there.
std::string FreshTempDir(std::string_view prefix);

}  // namespace host
