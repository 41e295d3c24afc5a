#include "host/files.h"

#include <filesystem>
#include <fstream>

#include "host/threads.h"

namespace host {

namespace fs = std::filesystem;
using platform::IOException;

namespace {
constexpr std::string_view kJar = "jar:file://";
constexpr std::string_view kAssets = "!/assets/";

std::string Err(std::string_view what, std::string_view path, const std::error_code& ec = {}) {
  std::string s(what);
  s += " '";
  s += path;
  s += "'";
  if (ec) s += ": " + ec.message();
  return s;
}
}  // namespace

std::string StdFiles::Resolve(std::string_view path, bool forWrite) const {
  if (path.substr(0, kJar.size()) != kJar) return std::string(path);
  if (forWrite) throw IOException(Err("package paths are read-only", path));
  const auto at = path.find(kAssets);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = path.substr(at + kAssets.size());
  const fs::path p = fs::path(package_) / fs::path(rest).lexically_normal();
  // Stay inside the package folder.
  const auto rel = p.lexically_relative(package_);
  if (rel.empty() || *rel.begin() == "..") return {};
  return p.string();
}

bool StdFiles::Exists(std::string_view path) const {
  std::error_code ec;
  const auto p = Resolve(path, false);
  return !p.empty() && fs::is_regular_file(p, ec);
}

bool StdFiles::DirectoryExists(std::string_view path) const {
  std::error_code ec;
  const auto p = Resolve(path, false);
  return !p.empty() && fs::is_directory(p, ec);
}

std::vector<std::uint8_t> StdFiles::ReadAllBytes(std::string_view path) const {
  const auto p = Resolve(path, false);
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
  out.flush();
  if (!out) throw IOException(Err("cannot write file", path));
}

void StdFiles::WriteAllBytes(std::string_view path, const std::vector<std::uint8_t>& bytes) {
  Write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size(), false);
}

void StdFiles::WriteAllText(std::string_view path, std::string_view text) { Write(path, text.data(), text.size(), false); }

void StdFiles::AppendAllText(std::string_view path, std::string_view text) { Write(path, text.data(), text.size(), true); }

void StdFiles::Move(std::string_view from, std::string_view to) {
  std::error_code ec;
  fs::rename(Resolve(from, true), Resolve(to, true), ec);
  if (ec) throw IOException(Err("cannot move file", from, ec));
}

void StdFiles::Delete(std::string_view path) {
  std::error_code ec;
  const auto p = Resolve(path, true);
  if (!fs::exists(fs::symlink_status(p, ec))) return;
  fs::remove(p, ec);
  if (ec) throw IOException(Err("cannot delete file", path, ec));
}

void StdFiles::CreateDirectory(std::string_view path) {
  std::error_code ec;
  fs::create_directories(Resolve(path, true), ec);
  if (ec) throw IOException(Err("cannot create folder", path, ec));
}

void StdFiles::DeleteDirectory(std::string_view path) {
  std::error_code ec;
  fs::remove_all(Resolve(path, true), ec);  // removes links, never what they point to
  if (ec) throw IOException(Err("cannot delete folder", path, ec));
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
  std::sort(out.begin(), out.end());
  return out;
}

void StdFiles::WriteAsync(std::string path, std::vector<std::uint8_t> bytes, std::function<void(const std::string&)> done) {
  threads_.RunTask([this, path = std::move(path), bytes = std::move(bytes), done = std::move(done)]() mutable {
    std::string error;
    try {
      WriteAllBytes(path, bytes);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (done) threads_.PostToMain([done = std::move(done), error] { done(error); });
  });
}

}  // namespace host
