#pragma once
// Files and folders. Every failure throws IOException naming the path.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IOException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file held open for positioned reads. A read moves no position shared with other holders, so holders
// on several threads may read at once.
class IReadFile {
 public:
  virtual ~IReadFile() = default;
  // Reads up to out.size() bytes at `offset` into `out`; the count read, fewer at the end of the file.
  virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
  // Reads the bytes from `offset` on into `buffers` in turn, as one read of their joined length would: the
  // count read over all of them, fewer at the end of the file (the buffers after that point untouched). A
  // host reads them with one system call where it can; by default each buffer is read in turn, up to the
  // first that comes back short.
  virtual std::size_t ReadManyAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> buffers) const {
    std::size_t got = 0;
    for (const auto& b : buffers) {
      if (offset > ~std::uint64_t{0} - got) break;
      const std::size_t n = ReadAt(offset + got, b);
      got += n;
      if (n < b.size()) break;
    }
    return got;
  }
  virtual std::uint64_t Size() const = 0;
  // Whether an open of its path now would still give this same file: a host that keeps one open file per
  // path says so until the path is written, moved or deleted. False by default, so that a holder that
  // keeps files for later opens of a path asks the files again each time.
  virtual bool Current() const { return false; }
};

class IFiles {
 public:
  virtual ~IFiles() = default;
  virtual bool Exists(std::string_view path) const = 0;
  virtual bool DirectoryExists(std::string_view path) const = 0;
  virtual std::vector<std::uint8_t> ReadAllBytes(std::string_view path) const = 0;
  virtual std::string ReadAllText(std::string_view path) const = 0;
  // Reads up to `count` bytes at `offset`; fewer at the end of the file.
  virtual std::vector<std::uint8_t> ReadAt(std::string_view path, std::uint64_t offset, std::size_t count) const = 0;
  virtual std::uint64_t Size(std::string_view path) const = 0;
  // The file held open for positioned reads until its last holder lets go; any thread. A host keeps one
  // open file per path however many hold it, and opens the path afresh once it was written, moved or
  // deleted here. By default every read goes through ReadAt and Size by path.
  virtual std::shared_ptr<const IReadFile> OpenRead(std::string_view path) const;
  virtual void WriteAllBytes(std::string_view path, const std::vector<std::uint8_t>& bytes) = 0;
  virtual void WriteAllText(std::string_view path, std::string_view text) = 0;
  virtual void AppendAllText(std::string_view path, std::string_view text) = 0;
  // Replaces `to` with `from` in one step.
  virtual void Move(std::string_view from, std::string_view to) = 0;
  virtual void Delete(std::string_view path) = 0;
  virtual void CreateDirectory(std::string_view path) = 0;
  virtual void DeleteDirectory(std::string_view path) = 0;  // with its contents
  virtual std::vector<std::string> ListFiles(std::string_view dir, bool recursive) const = 0;
  // Writes on a worker; `done` runs on the main thread with an empty text or the error.
  virtual void WriteAsync(std::string path, std::vector<std::uint8_t> bytes, std::function<void(const std::string& error)> done) = 0;
};

namespace detail {
class ReadFileByPath final : public IReadFile {
 public:
  ReadFileByPath(const IFiles& files, std::string path) : files_(files), path_(std::move(path)) {}
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    const auto bytes = files_.ReadAt(path_, offset, out.size());
    if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
    return bytes.size();
  }
  std::uint64_t Size() const override { return files_.Size(path_); }

 private:
  const IFiles& files_;
  std::string path_;
};
}  // namespace detail

inline std::shared_ptr<const IReadFile> IFiles::OpenRead(std::string_view path) const {
  Size(path);  // throws for a missing file, as an open would
  return std::make_shared<detail::ReadFileByPath>(*this, std::string(path));
}

}  // namespace platform
