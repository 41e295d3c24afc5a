/*
 * Reads and changes files by path, where a package path is mapped by Resolve into the package
 * folder and is refused for writing. OpenRead shares descriptors through weak references guarded
 * by openMutex_, so a descriptor closes when its last holder lets go. Writes, moves and deletes
 * call Forget once they succeed, which marks affected handles as no longer current and makes the
 * next OpenRead open the path again. The whole-file and ranged reads by path use a stream of their
 * own and bypass these shared handles. WriteAsync runs the same write as a task and posts the
 * outcome to the main thread.
 */
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <system_error>

#include "host/threads.h"

namespace host {

namespace fs = std::filesystem;
using platform::IOException;

namespace {
constexpr std::string_view kJar = "jar:file://";
constexpr std::string_view kAssets = "!/assets/";

// Builds the message for the exceptions here, for example "cannot open file 'a.txt'", followed by
// the system's reason when an error code is given.
std::string Err(std::string_view what, std::string_view path, const std::error_code& ec = {}) {
  std::string s(what);
  s += " '";
  s += path;
  s += "'";
  if (ec) s += ": " + ec.message();
  return s;
}
}  // namespace

// One open descriptor. Reads are pread calls, so the descriptor has no position anyone depends on.
class StdFiles::OpenFile final : public platform::IReadFile {
 public:
  // Takes ownership of fd, which the destructor closes. The counter is shared, so a handle that
  // outlives the StdFiles that opened it can still decrement it.
  OpenFile(int fd, std::string path, std::string hostPath, dev_t dev, ino_t ino,
           std::shared_ptr<std::atomic<std::size_t>> count)
      : fd_(fd), path_(std::move(path)), hostPath_(std::move(hostPath)), dev_(dev), ino_(ino), count_(std::move(count)) {
    ++*count_;
  }
  ~OpenFile() override {
    ::close(fd_);
    --*count_;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    std::size_t got = 0;
    // pread may return less than asked, so the loop runs until the span is full or the file ends.
    // For a 100-byte file, offset 90 and a 20-byte span, the first call gives 10, the second gives
    // 0, and 10 is returned. The limit is tested by subtraction because offset + got could
    // overflow.
    while (got < out.size() && offset <= kMaxOffset - got) {
      const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
      if (n == 0) break;
      if (n < 0) {
        // A signal interrupted the call before any byte arrived, so the same range is asked for
        // again.
        if (errno == EINTR) continue;
        throw IOException(Err("cannot read file", path_, std::error_code(errno, std::system_category())));
      }
      got += static_cast<std::size_t>(n);
    }
    return got;
  }
  // One preadv per IOV_MAX buffers (fewer: the list is built on the stack), resumed after a partial read
  // as ReadAt is.
  std::size_t ReadManyAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> buffers) const override {
    constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    constexpr auto kMaxCall = static_cast<std::size_t>(std::numeric_limits<ssize_t>::max());
    constexpr int kBatch = IOV_MAX < 64 ? IOV_MAX : 64;
    std::size_t got = 0;
    std::size_t next = 0;  // the first buffer not wholly read
    std::size_t into = 0;  // the bytes of it read already
    for (;;) {
      // Steps over buffers that are full and also over empty ones, whose size equals into at 0.
      // After this, buffers[next] still has room.
      while (next < buffers.size() && buffers[next].size() == into) {
        ++next;
        into = 0;
      }
      if (next == buffers.size() || offset > kMaxOffset - got) break;
      iovec iov[kBatch];
      int count = 0;
      std::size_t asked = 0;
      for (std::size_t i = next; i < buffers.size() && count < kBatch; ++i) {
        // Only the first buffer of a batch can be partly filled; the later ones start at their
        // beginning.
        const std::size_t skip = i == next ? into : 0;
        const std::size_t left = buffers[i].size() - skip;
        if (left > kMaxCall - asked) break;  // the kernel refuses lengths that add up past its count
        if (left != 0) iov[count++] = {buffers[i].data() + skip, left};
        asked += left;
      }
      if (count == 0) break;
      const ssize_t n = ::preadv(fd_, iov, count, static_cast<off_t>(offset + got));
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        throw IOException(Err("cannot read file", path_, std::error_code(errno, std::system_category())));
      }
      got += static_cast<std::size_t>(n);
      // Spreads the bytes just read over the buffers to find where to resume. With buffers of 4
      // and 6 bytes and n = 7, the first takes 4 and next becomes 1; the 3 left are fewer than 6,
      // so into becomes 3 and the next call starts there.
      for (auto left = static_cast<std::size_t>(n); left != 0;) {
        const std::size_t rest = buffers[next].size() - into;
        if (left < rest) {
          into += left;
          break;
        }
        left -= rest;
        ++next;
        into = 0;
      }
    }
    return got;
  }
  std::uint64_t Size() const override {
    // Asks the descriptor, not the path, so the size is that of the opened file even if the path
    // now names another one.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw IOException(Err("cannot stat file", path_, std::error_code(errno, std::system_category())));
    return static_cast<std::uint64_t>(st.st_size);
  }

  // Turns false once Forget has matched this file. The handle stays readable; a holder that wants
  // the present contents must call OpenRead again.
  bool Current() const override { return !forgotten_.load(std::memory_order_acquire); }

  const std::string& hostPath() const { return hostPath_; }
  // Device and inode together identify a file whatever path led to it.
  bool Same(dev_t dev, ino_t ino) const { return dev_ == dev && ino_ == ino; }
  // Later opens of its path open it afresh.
  void Forgotten() const { forgotten_.store(true, std::memory_order_release); }

 private:
  int fd_;
  // The path as the caller gave it, kept for error messages; hostPath_ is the resolved one that
  // Forget compares.
  std::string path_;
  std::string hostPath_;
  dev_t dev_;
  ino_t ino_;
  std::shared_ptr<std::atomic<std::size_t>> count_;
  // Mutable because handles are shared as const, yet Forget must still be able to mark them.
  mutable std::atomic<bool> forgotten_{false};
};

// Tries the last path used, then the table of open files, and only then the file system. The lock
// is held throughout, so two threads asking for the same path cannot each open it.
std::shared_ptr<const platform::IReadFile> StdFiles::OpenRead(std::string_view path) const {
  std::lock_guard lock(openMutex_);
  if (path == lastPath_)
    if (auto held = lastFile_.lock()) return held;
  if (auto it = open_.find(path); it != open_.end()) {
    if (auto held = it->second.lock()) {
      lastPath_ = path;
      lastFile_ = held;
      return held;
    }
    // The handle has expired. Its entry must go, because the emplace at the end would not replace
    // an existing key.
    open_.erase(it);
  }
  const auto p = Resolve(path, false);
  if (p.empty()) throw IOException(Err("cannot open file", path));
  // Reads need not touch the access time; only the file's owner may ask for that.
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw IOException(Err("cannot open file", path, std::error_code(errno, std::system_category())));
  struct stat st {};
  // A folder can also be opened read-only, so the type is checked on the descriptor itself, which
  // leaves no gap between the check and the open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw IOException(Err("cannot open file", path));
  }
  // The same file under another spelling of its path shares the descriptor already open.
  std::shared_ptr<const OpenFile> file;
  // The walk continues after a match so that it also clears every expired entry, which keeps the
  // table from growing with files nobody holds.
  for (auto it = open_.begin(); it != open_.end();) {
    auto held = it->second.lock();
    if (!held) {
      it = open_.erase(it);
      continue;
    }
    if (!file && held->Same(st.st_dev, st.st_ino)) file = held;
    ++it;
  }
  if (file)
    ::close(fd);
  else
    file = std::make_shared<const OpenFile>(fd, std::string(path), p, st.st_dev, st.st_ino, openCount_);
  // Each spelling gets its own entry, so one handle may be listed under several paths.
  open_.emplace(std::string(path), file);
  lastPath_ = path;
  lastFile_ = file;
  return file;
}

// Counts live handles, not table entries: it falls when the last holder releases a file, not when
// Forget drops it.
std::size_t StdFiles::openReadFiles() const { return *openCount_; }

// Drops the table entries for a changed path without closing anything, so present holders keep
// reading the file they opened. With withContents, files anywhere below the path are dropped too.
void StdFiles::Forget(std::string_view path, bool withContents) {
  std::string p;
  try {
    p = Resolve(path, false);
  } catch (const IOException&) {
    return;
  }
  while (withContents && p.size() > 1 && p.back() == '/') p.pop_back();
  std::lock_guard lock(openMutex_);
  // The shortcut has to be cleared as well, since OpenRead consults it before the table and would
  // hand back the old file.
  lastPath_.clear();
  lastFile_.reset();
  std::erase_if(open_, [&](const auto& entry) {
    auto held = entry.second.lock();
    if (!held) return true;
    const auto& h = held->hostPath();
    // The character after the prefix must be a slash: forgetting "/data/a" covers "/data/a/x" but
    // not "/data/ab".
    const bool changed = h == p || (withContents && h.size() > p.size() && h.compare(0, p.size(), p) == 0 && h[p.size()] == '/');
    if (changed) held->Forgotten();
    return changed;
  });
}

std::string StdFiles::Resolve(std::string_view path, bool forWrite) const {
  if (path.substr(0, kJar.size()) != kJar) return std::string(path);
  if (forWrite) throw IOException(Err("package paths are read-only", path));
  const auto at = path.find(kAssets);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = path.substr(at + kAssets.size());
  const fs::path p = fs::path(package_) / fs::path(rest).lexically_normal();
  // Stay inside the package folder.
  const auto rel = p.lexically_relative(package_);
  // A remainder such as "x/../../y" normalises to "../y", whose relative form begins with ".." and
  // is rejected.
  if (rel.empty() || *rel.begin() == "..") return {};
  return p.string();
}

bool StdFiles::Exists(std::string_view path) const {
  std::error_code ec;
  const auto p = Resolve(path, false);
  // True for regular files only, so a folder gives false. The error code overload turns a failed
  // lookup into false instead of an exception.
  return !p.empty() && fs::is_regular_file(p, ec);
}

bool StdFiles::DirectoryExists(std::string_view path) const {
  std::error_code ec;
  const auto p = Resolve(path, false);
  return !p.empty() && fs::is_directory(p, ec);
}

std::vector<std::uint8_t> StdFiles::ReadAllBytes(std::string_view path) const {
  const auto p = Resolve(path, false);
  // Opening at the end lets tellg give the size, so the buffer is allocated once before seeking
  // back to the start.
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (p.empty() || !in) throw IOException(Err("cannot open file", path));
  const auto size = static_cast<std::size_t>(in.tellg());
  std::vector<std::uint8_t> out(size);
  in.seekg(0);
  if (size && !in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)))
    throw IOException(Err("cannot read file", path));
  return out;
}

std::string StdFiles::ReadAllText(std::string_view path) const {
  auto bytes = ReadAllBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> StdFiles::ReadAt(std::string_view path, std::uint64_t offset, std::size_t count) const {
  const auto p = Resolve(path, false);
  std::ifstream in(p, std::ios::binary);
  if (p.empty() || !in) throw IOException(Err("cannot open file", path));
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  // Starting at or past the end is not an error and gives no bytes. Otherwise the count is cut to
  // what remains: offset 90 and count 20 in a 100-byte file give 10.
  if (offset >= size) return {};
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - offset));
  std::vector<std::uint8_t> out(n);
  in.seekg(static_cast<std::streamoff>(offset));
  if (n && !in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n)))
    throw IOException(Err("cannot read file", path));
  return out;
}

std::uint64_t StdFiles::Size(std::string_view path) const {
  std::error_code ec;
  const auto s = fs::file_size(Resolve(path, false), ec);
  if (ec) throw IOException(Err("cannot stat file", path, ec));
  return s;
}

void StdFiles::Write(std::string_view path, const char* data, std::size_t size, bool append) {
  const auto p = Resolve(path, true);
  std::ofstream out(p, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!out) throw IOException(Err("cannot open file for writing", path));
  out.write(data, static_cast<std::streamsize>(size));
  // Flushing first brings errors from buffered data into the stream state, where the next check
  // can report them.
  out.flush();
  if (!out) throw IOException(Err("cannot write file", path));
  out.close();
  // Appending changes the file as well, so handles opened earlier are marked in both modes.
  Forget(path);
}

void StdFiles::WriteAllBytes(std::string_view path, const std::vector<std::uint8_t>& bytes) {
  Write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size(), false);
}

void StdFiles::WriteAllText(std::string_view path, std::string_view text) { Write(path, text.data(), text.size(), false); }

void StdFiles::AppendAllText(std::string_view path, std::string_view text) { Write(path, text.data(), text.size(), true); }

void StdFiles::Move(std::string_view from, std::string_view to) {
  std::error_code ec;
  // Both ends are resolved for writing, so a package path on either side throws before anything is
  // renamed.
  fs::rename(Resolve(from, true), Resolve(to, true), ec);
  if (ec) throw IOException(Err("cannot move file", from, ec));
  Forget(from);
  // The target may have replaced an existing file, so its old handles are out of date too.
  Forget(to);
}

void StdFiles::Delete(std::string_view path) {
  std::error_code ec;
  const auto p = Resolve(path, true);
  // Looks at the link itself, so a link whose target is gone can still be deleted. A path that
  // does not exist counts as already deleted.
  if (!fs::exists(fs::symlink_status(p, ec))) return;
  fs::remove(p, ec);
  if (ec) throw IOException(Err("cannot delete file", path, ec));
  Forget(path);
}

void StdFiles::CreateDirectory(std::string_view path) {
  std::error_code ec;
  // Creates missing parents too, and a folder that already exists is not an error.
  fs::create_directories(Resolve(path, true), ec);
  if (ec) throw IOException(Err("cannot create folder", path, ec));
}

void StdFiles::DeleteDirectory(std::string_view path) {
  std::error_code ec;
  fs::remove_all(Resolve(path, true), ec);  // removes links, never what they point to
  if (ec) throw IOException(Err("cannot delete folder", path, ec));
  // Files anywhere below the folder may be open, so their handles are marked along with the path
  // itself.
  Forget(path, true);
}

std::vector<std::string> StdFiles::ListFiles(std::string_view dir, bool recursive) const {
  std::vector<std::string> out;
  std::error_code ec;
  const auto p = Resolve(dir, false);
  if (recursive) {
    for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec)) out.push_back(it->path().string());
  } else {
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec)) out.push_back(it->path().string());
  }
  if (ec) throw IOException(Err("cannot list folder", dir, ec));
  // Directory iteration has no defined order, so sorting makes the result repeatable. The entries
  // are host paths, even when dir was a package path.
  std::sort(out.begin(), out.end());
  return out;
}

void StdFiles::WriteAsync(std::string path, std::vector<std::uint8_t> bytes, std::function<void(const std::string&)> done) {
  // The task owns its path and bytes, so the caller need not keep them, but it uses this object,
  // which must outlive any write still pending.
  threads_.RunTask([this, path = std::move(path), bytes = std::move(bytes), done = std::move(done)]() mutable {
    std::string error;
    try {
      WriteAllBytes(path, bytes);
    } catch (const std::exception& e) {
      // The failure is carried as text because an exception could not reach the caller from the
      // task; error stays empty when the write succeeded.
      error = e.what();
    }
    // The callback is optional and runs on the main thread, never inside the task.
    if (done) threads_.PostToMain([done = std::move(done), error] { done(error); });
  });
}

std::string FreshTempDir(std::string_view prefix) {
  std::random_device rd;
  for (;;) {
    const std::string name = std::string(prefix) + std::to_string(rd()) + std::to_string(rd());
    const auto p = std::filesystem::temp_directory_path() / name;
    std::error_code ec;
    // Creation itself is the test for a free name, so two processes cannot both get the same
    // folder. False without an error code means the name exists, and the loop draws another.
    if (std::filesystem::create_directory(p, ec)) return p.string();
    // Only a name already taken is tried again: any other failure would repeat for ever.
    if (ec) throw std::filesystem::filesystem_error("cannot make a temporary folder", p, ec);
  }
}

}  // namespace host
