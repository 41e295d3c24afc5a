#pragma once
// The installed files with chosen operations failing, as on a full disk or a folder without
// permission, and a hook around every mutating operation (kill tests stop the process there). The
// switches may be flipped while a worker thread writes; the hook is set before the files are used.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
  // Bytes that whole-file writes may still take; -1: no limit. A write that does not fit writes what
  // fits and fails.
  std::atomic<std::int64_t> spaceLeft{-1};

  enum class Op { Write, WriteText, Append, Move, Delete, CreateDirectory, DeleteDirectory };
  enum class Phase { Before, Halfway, After };
  // Called before and after each mutating operation (not the asynchronous write), and with `splitWrites`
  // also halfway through each whole-file write, when half the bytes are on disk. `path` is the target
  // (a move's destination).
  std::function<void(Op, std::string_view path, Phase)> hook;
  bool splitWrites = false;

  bool Exists(std::string_view p) const override { return in_.Exists(p); }
  bool DirectoryExists(std::string_view p) const override { return in_.DirectoryExists(p); }
  std::vector<std::uint8_t> ReadAllBytes(std::string_view p) const override { return in_.ReadAllBytes(p); }
  std::string ReadAllText(std::string_view p) const override { return in_.ReadAllText(p); }
  std::vector<std::uint8_t> ReadAt(std::string_view p, std::uint64_t o, std::size_t c) const override {
    return in_.ReadAt(p, o, c);
  }
  std::uint64_t Size(std::string_view p) const override { return in_.Size(p); }
  std::shared_ptr<const platform::IReadFile> OpenRead(std::string_view p) const override {
    ++openReads;
    return in_.OpenRead(p);
  }
  mutable std::atomic<int> openReads{0};  // OpenRead calls so far
  void WriteAllBytes(std::string_view p, const std::vector<std::uint8_t>& b) override {
    Around(Op::Write, p, [&] {
      if (failWrite) {
        in_.WriteAllBytes(p, Head(b, b.size() / 2));
        throw platform::IOException("no space left on device");
      }
      const std::int64_t left = spaceLeft;
      if (left >= 0 && static_cast<std::int64_t>(b.size()) > left) {
        spaceLeft = 0;
        in_.WriteAllBytes(p, Head(b, static_cast<std::size_t>(left)));
        throw platform::IOException("no space left on device");
      }
      if (left >= 0) spaceLeft -= static_cast<std::int64_t>(b.size());
      if (splitWrites && hook) {
        in_.WriteAllBytes(p, Head(b, b.size() / 2));
        hook(Op::Write, p, Phase::Halfway);
      }
      in_.WriteAllBytes(p, b);
    });
  }
  void WriteAllText(std::string_view p, std::string_view t) override {
    Around(Op::WriteText, p, [&] { in_.WriteAllText(p, t); });
  }
  void AppendAllText(std::string_view p, std::string_view t) override {
    Around(Op::Append, p, [&] { in_.AppendAllText(p, t); });
  }
  void Move(std::string_view f, std::string_view t) override {
    Around(Op::Move, t, [&] {
      if (failMove) throw platform::IOException("permission denied");
      in_.Move(f, t);
    });
  }
  void Delete(std::string_view p) override {
    Around(Op::Delete, p, [&] {
      if (failDelete) throw platform::IOException("permission denied");
      in_.Delete(p);
    });
  }
  // A full disk (no space left at all) takes no new folder either.
  void CreateDirectory(std::string_view p) override {
    Around(Op::CreateDirectory, p, [&] {
      if (spaceLeft == 0 && !in_.DirectoryExists(p)) throw platform::IOException("no space left on device");
      in_.CreateDirectory(p);
    });
  }
  void DeleteDirectory(std::string_view p) override { Around(Op::DeleteDirectory, p, [&] { in_.DeleteDirectory(p); }); }
  std::vector<std::string> ListFiles(std::string_view d, bool r) const override { return in_.ListFiles(d, r); }
  void WriteAsync(std::string p, std::vector<std::uint8_t> b, std::function<void(const std::string&)> d) override {
    in_.WriteAsync(std::move(p), std::move(b), std::move(d));
  }

 private:
  static std::vector<std::uint8_t> Head(const std::vector<std::uint8_t>& b, std::size_t n) {
    return {b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)};
  }
  template <class F>
  void Around(Op op, std::string_view path, F&& body) {
    if (hook) hook(op, path, Phase::Before);
    body();
    if (hook) hook(op, path, Phase::After);
  }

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
