#include "host/module_runtime.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

namespace host {

namespace {

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string DlError() {
  const char* e = ::dlerror();
  return e ? e : "unknown dlopen failure";
}

class LoadedModule final : public platform::IModule {
 public:
  explicit LoadedModule(const platform::QelModuleTable& table) {
    for (std::uint32_t i = 0; i < table.count; ++i) {
      const auto& e = table.entries[i];
      if (!e.type || !e.method) continue;
      methods_[e.type][e.method] = e.function;
    }
  }
  bool HasType(std::string_view type) const override { return methods_.find(type) != methods_.end(); }
  platform::ModuleFunction FindMethod(std::string_view type, std::string_view method) const override {
    const auto t = methods_.find(type);
    if (t == methods_.end()) return nullptr;
    const auto m = t->second.find(method);
    return m == t->second.end() ? nullptr : m->second;
  }

 private:
  std::map<std::string, std::map<std::string, platform::ModuleFunction, std::less<>>, std::less<>> methods_;
};

}  // namespace

int ModuleRuntime::LoadMetadataForAOTAssembly(std::span<const std::uint8_t> image, platform::HomologousImageMode mode) {
  std::lock_guard g(lock_);
  images_.push_back({{image.begin(), image.end()}, mode});
  return 0;
}

void ModuleRuntime::refuseMemfd(bool refuse) {
  std::lock_guard g(lock_);
  options_.refuseMemfd = refuse;
}

std::vector<ModuleRuntime::Image> ModuleRuntime::images() const {
  std::lock_guard g(lock_);
  return images_;
}

std::vector<std::string> ModuleRuntime::loads() const {
  std::lock_guard g(lock_);
  return loads_;
}

void* ModuleRuntime::OpenMemfd(std::span<const std::uint8_t> bytes, std::string& error) {
  const int fd = ::memfd_create("qel-module", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) {
    error = std::string("memfd_create: ") + std::strerror(errno);
    return nullptr;
  }
  void* handle = nullptr;
  if (!WriteAll(fd, bytes)) {
    error = std::string("memfd write: ") + std::strerror(errno);
  } else if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    error = std::string("memfd seal: ") + std::strerror(errno);
  } else {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) error = DlError();
  }
  // A loaded module keeps its descriptor: the loader knows it by the path "/proc/self/fd/N", and a
  // later module under a reused number would be taken for this one.
  if (!handle) ::close(fd);
  return handle;
}

void* ModuleRuntime::OpenTempFile(std::span<const std::uint8_t> bytes, std::string& error) {
  const std::string base = options_.tempDir.empty() ? std::filesystem::temp_directory_path().string() : options_.tempDir;
  std::string dir = base + "/qel-module-XXXXXX";
  if (!::mkdtemp(dir.data())) {  // made 0700
    error = std::string("mkdtemp: ") + std::strerror(errno);
    return nullptr;
  }
  const std::string path = dir + "/module.so";
  void* handle = nullptr;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    error = std::string("open: ") + std::strerror(errno);
  } else {
    const bool written = WriteAll(fd, bytes);
    const int saved = errno;
    ::close(fd);
    if (!written) {
      error = std::string("write: ") + std::strerror(saved);
    } else {
      handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) error = DlError();
    }
  }
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
  return handle;
}

std::shared_ptr<platform::IModule> ModuleRuntime::Load(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) throw platform::ModuleLoadException("empty module bytes");
  bool refuse;
  {
    std::lock_guard g(lock_);
    refuse = options_.refuseMemfd;
  }
  std::string error;
  void* handle = nullptr;
  const char* how = "memfd";
  if (!refuse) handle = OpenMemfd(bytes, error);
  // Only a refused memfd falls back: bytes that dlopen rejects are rejected from a file too.
  if (!handle && (refuse || error.rfind("memfd", 0) == 0)) {
    error.clear();
    handle = OpenTempFile(bytes, error);
    how = "file";
  }
  if (!handle) throw platform::ModuleLoadException("not a loadable module: " + error);
  {
    std::lock_guard g(lock_);
    loads_.emplace_back(how);
  }
  auto fn = reinterpret_cast<platform::QelModuleTableFunction>(::dlsym(handle, platform::kModuleTableSymbol));
  if (!fn) throw platform::ModuleLoadException(std::string("the module exports no ") + platform::kModuleTableSymbol);
  const platform::QelModuleTable* table = fn();
  if (!table) throw platform::ModuleLoadException("the module's table is null");
  if (table->abiVersion != platform::kModuleAbiVersion)
    throw platform::ModuleLoadException("the module's table is of ABI version " + std::to_string(table->abiVersion) +
                                        ", not " + std::to_string(platform::kModuleAbiVersion));
  if (table->count > 0 && !table->entries) throw platform::ModuleLoadException("the module's table has no entries");
  return std::make_shared<LoadedModule>(*table);
}

}  // namespace host
