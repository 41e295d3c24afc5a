#pragma once
// The installed files with chosen operations failing, as on a full disk or a folder without
// permission, and a hook around every mutating operation (kill tests stop the process there). The
// switches may be flipped while a worker thread writes; the hook is set before the files are used.
// Files opened for positioned reads count their reads, which may be made to fail or come back short.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

// The reads of the files a FailingFiles opened, shared with them: they may outlive it.
struct FailingReads {
  std::atomic<int> reads{0};      // ReadAt and ReadManyAt calls so far
  std::atomic<int> manyReads{0};  // ReadManyAt calls so far
  std::atomic<bool> failAll{false}, failMany{false};  // throw "input/output error": every read, or ReadManyAt's
  // ReadManyAt reads only the first half of the bytes asked, as at the end of a file (the rest of the
  // buffers filled with 0xEE).
  std::atomic<bool> shortMany{false};
};

class FailingReadFile final : public platform::IReadFile {
 public:
  FailingReadFile(std::shared_ptr<const platform::IReadFile> inner, std::shared_ptr<FailingReads> reads)
      : in_(std::move(inner)), r_(std::move(reads)) {}
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    ++r_->reads;
    if (r_->failAll) throw platform::IOException("input/output error");
    return in_->ReadAt(offset, out);
  }
  std::size_t ReadManyAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> buffers) const override {
    ++r_->reads;
    ++r_->manyReads;
    if (r_->failAll || r_->failMany) throw platform::IOException("input/output error");
    if (!r_->shortMany) return in_->ReadManyAt(offset, buffers);
    std::size_t total = 0;
    for (const auto& b : buffers) total += b.size();
    std::vector<std::span<std::uint8_t>> half;
    for (std::size_t left = total / 2, i = 0; left != 0 && i < buffers.size(); ++i) {
      half.push_back(buffers[i].first(std::min(left, buffers[i].size())));
      left -= half.back().size();
    }
    const std::size_t got = in_->ReadManyAt(offset, half);
    for (std::size_t at = 0; const auto& b : buffers) {  // what was not read is no bundle
      for (auto& byte : b)
        if (at++ >= got) byte = 0xEE;
    }
    return got;
  }
  std::uint64_t Size() const override { return in_->Size(); }
  bool Current() const override { return in_->Current(); }

 private:
  std::shared_ptr<const platform::IReadFile> in_;
  std::shared_ptr<FailingReads> r_;
};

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
  // One reading file for each file the inner files hold open, as they keep one per file.
  std::shared_ptr<const platform::IReadFile> OpenRead(std::string_view p) const override {
    ++openReads;
    auto inner = in_.OpenRead(p);
    std::lock_guard lock(openMutex_);
    std::erase_if(opened_, [](const auto& e) { return e.second.expired(); });
    for (const auto& [of, file] : opened_)
      if (of == inner.get())
        if (auto held = file.lock()) return held;
    auto file = std::make_shared<const FailingReadFile>(inner, readFaults);
    opened_.emplace_back(inner.get(), file);
    return file;
  }
  mutable std::atomic<int> openReads{0};  // OpenRead calls so far
  const std::shared_ptr<FailingReads> readFaults = std::make_shared<FailingReads>();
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
  mutable std::mutex openMutex_;
  // Each wrapper holds its inner file, so an address here names one live file.
  mutable std::vector<std::pair<const platform::IReadFile*, std::weak_ptr<const FailingReadFile>>> opened_;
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
