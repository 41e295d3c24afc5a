#pragma once
// What the harnesses share: a cursor that splits one fuzz input into fields, a headless host made once,
// and a check that reports a broken property as a crash libFuzzer keeps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <unistd.h>

#include "host/headless_host.h"

namespace fuzz {

// A property of the reader that must hold for every input.
#define QEL_FUZZ_CHECK(cond)                                                        \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

// Takes fields off the front of the input; past the end everything reads as zero or empty.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
  std::uint8_t Byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  // Up to `max` bytes, the length taken from one byte first.
  std::span<const std::uint8_t> Chunk(std::size_t max = 255) {
    const std::size_t n = std::min<std::size_t>({Byte(), max, Left()});
    auto out = bytes_.subspan(at_, n);
    at_ += n;
    return out;
  }
  std::string Text(std::size_t max = 255) {
    auto c = Chunk(max);
    return {c.begin(), c.end()};
  }
  std::span<const std::uint8_t> Rest() {
    auto out = bytes_.subspan(at_);
    at_ = bytes_.size();
    return out;
  }
  std::size_t Left() const { return bytes_.size() - at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

inline std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The headless host on the manual clock, kept for the whole run and never destroyed (the statics it
// resets may be gone at exit); its data folder is removed at exit. Call it at the start of each input:
// it empties the log, which would otherwise grow over a long run.
inline host::HeadlessHost& Host() {
  static const std::string dataDir =
      (std::filesystem::temp_directory_path() / ("qel-fuzz-" + std::to_string(::getpid()))).string();
  static host::HeadlessHost* h = [] {
    std::filesystem::create_directories(dataDir);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dataDir, ec);
    });
    host::HeadlessHost::Options o;
    o.echoLog = false;
    o.dataDir = dataDir;
    return new host::HeadlessHost(o);
  }();
  h->log.Clear();
  return *h;
}

}  // namespace fuzz
