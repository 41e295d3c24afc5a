#pragma once
// The installed files with chosen operations failing, as on a full disk or a folder without
// permission. The switches may be flipped while a worker thread writes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

class FailingFiles final : public platform::IFiles {
 public:
  explicit FailingFiles(platform::IFiles& inner) : in_(inner) {}
  // A failed write leaves half the bytes behind, as a full disk does; a failed move or delete throws
  // "permission denied".
  std::atomic<bool> failWrite{false}, failMove{false}, failDelete{false};

  bool Exists(std::string_view p) const override { return in_.Exists(p); }
  bool DirectoryExists(std::string_view p) const override { return in_.DirectoryExists(p); }
  std::vector<std::uint8_t> ReadAllBytes(std::string_view p) const override { return in_.ReadAllBytes(p); }
  std::string ReadAllText(std::string_view p) const override { return in_.ReadAllText(p); }
  std::vector<std::uint8_t> ReadAt(std::string_view p, std::uint64_t o, std::size_t c) const override {
    return in_.ReadAt(p, o, c);
  }
  std::uint64_t Size(std::string_view p) const override { return in_.Size(p); }
  void WriteAllBytes(std::string_view p, const std::vector<std::uint8_t>& b) override {
    if (failWrite) {
      in_.WriteAllBytes(p, std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2)));
      throw platform::IOException("no space left on device");
    }
    in_.WriteAllBytes(p, b);
  }
  void WriteAllText(std::string_view p, std::string_view t) override { in_.WriteAllText(p, t); }
  void AppendAllText(std::string_view p, std::string_view t) override { in_.AppendAllText(p, t); }
  void Move(std::string_view f, std::string_view t) override {
    if (failMove) throw platform::IOException("permission denied");
    in_.Move(f, t);
  }
  void Delete(std::string_view p) override {
    if (failDelete) throw platform::IOException("permission denied");
    in_.Delete(p);
  }
  void CreateDirectory(std::string_view p) override { in_.CreateDirectory(p); }
  void DeleteDirectory(std::string_view p) override { in_.DeleteDirectory(p); }
  std::vector<std::string> ListFiles(std::string_view d, bool r) const override { return in_.ListFiles(d, r); }
  void WriteAsync(std::string p, std::vector<std::uint8_t> b, std::function<void(const std::string&)> d) override {
    in_.WriteAsync(std::move(p), std::move(b), std::move(d));
  }

 private:
  platform::IFiles& in_;
};

// Installs FailingFiles over the installed files for its lifetime.
class FailingFilesScope {
 public:
  FailingFilesScope() : original_(platform::Installed()), files(*original_.files) {
    auto services = original_;
    services.files = &files;
    platform::Install(services);
  }
  ~FailingFilesScope() { platform::Install(original_); }
  FailingFilesScope(const FailingFilesScope&) = delete;
  FailingFilesScope& operator=(const FailingFilesScope&) = delete;

 private:
  platform::Services original_;

 public:
  FailingFiles files;
};
