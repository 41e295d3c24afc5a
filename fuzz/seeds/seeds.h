#pragma once
// The seeds of the fuzz harnesses. The seeds of harness NAME are written in NAME.cpp of this folder:
//
//   QEL_SEEDS(NAME) {
//     out.Add("a-file-name", bytes);
//   }
//
// Seeds stay small (a few KB at most): libFuzzer takes its largest input length from them.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace seeds {

using Bytes = std::vector<std::uint8_t>;

class Out {
 public:
  void Add(std::string name, Bytes bytes) { files.emplace_back(std::move(name), std::move(bytes)); }
  void Add(std::string name, std::string_view text) { Add(std::move(name), Bytes(text.begin(), text.end())); }
  // A seed whose bytes differ at each writing (random salts, times): checked only for being there, and
  // written only when missing (delete it to write it again).
  void AddVarying(std::string name, Bytes bytes) {
    varying.push_back(name);
    Add(std::move(name), std::move(bytes));
  }
  std::vector<std::pair<std::string, Bytes>> files;
  std::vector<std::string> varying;
};

using Writer = void (*)(Out&);
std::map<std::string, Writer>& Registry();
inline int Register(const char* harness, Writer writer) {
  Registry()[harness] = writer;
  return 0;
}

}  // namespace seeds

#define QEL_SEEDS(harness)                                                                      \
  static void QelSeeds_##harness(seeds::Out& out);                                              \
  [[maybe_unused]] static const int kQelSeeds_##harness = seeds::Register(#harness, QelSeeds_##harness); \
  static void QelSeeds_##harness(seeds::Out& out)

// Big-endian fields appended with the codec's own writers.
#include "core/XBuffer.h"

namespace seeds {

class Codec {
 public:
  Codec& Int(std::int32_t v) { return Put(4, [&](auto s, int& o) { Base::XBuffer::WriteInt(v, s, o); }); }
  Codec& Short(std::int16_t v) { return Put(2, [&](auto s, int& o) { Base::XBuffer::WriteShort(v, s, o); }); }
  Codec& Long(std::int64_t v) { return Put(8, [&](auto s, int& o) { Base::XBuffer::WriteLong(v, s, o); }); }
  Codec& Float(float v) { return Put(4, [&](auto s, int& o) { Base::XBuffer::WriteFloat(v, s, o); }); }
  Codec& Double(double v) { return Put(8, [&](auto s, int& o) { Base::XBuffer::WriteDouble(v, s, o); }); }
  Codec& Byte(std::uint8_t v) { return Put(1, [&](auto s, int& o) { Base::XBuffer::WriteByte(v, s, o); }); }
  Codec& SByte(std::int8_t v) { return Put(1, [&](auto s, int& o) { Base::XBuffer::WriteSByte(v, s, o); }); }
  Codec& Bool(bool v) { return Put(1, [&](auto s, int& o) { Base::XBuffer::WriteBool(v, s, o); }); }
  Codec& String(std::string_view v) {
    return Put(2 + static_cast<int>(v.size()), [&](auto s, int& o) { Base::XBuffer::WriteString(v, s, o); });
  }
  Codec& Block(const Bytes& v) {
    return Put(4 + static_cast<int>(v.size()), [&](auto s, int& o) { Base::XBuffer::WriteBytes(v, s, o); });
  }
  Codec& Raw(const Bytes& v) {
    bytes.insert(bytes.end(), v.begin(), v.end());
    return *this;
  }
  Bytes bytes;

 private:
  template <class F>
  Codec& Put(int width, F write) {
    int at = static_cast<int>(bytes.size());
    bytes.resize(bytes.size() + static_cast<std::size_t>(width));
    write(std::span<std::uint8_t>(bytes), at);
    return *this;
  }
};

}  // namespace seeds
