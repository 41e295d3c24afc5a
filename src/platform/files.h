#pragma once
// Files and folders. Every failure throws IOException naming the path.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IOException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

}  // namespace platform
