// The dependency table, the language table and a forced language file. Each decodes whole or throws an
// index error or a damaged-table error (so a damaged table is skipped whole), never lists more names than
// its bytes can hold, and what decodes, written again with the codec's writers, decodes equal.
#include <string>
#include <vector>

#include "core/XBuffer.h"
#include "fuzz.h"
#include "resource/QelResDepManager.h"

using Base::Resource::DependencyTableException;
using Base::Resource::QelResDepManager;

namespace {

// The tables' layout, written again: int32 counts, int16 counts inside a dependency entry.
class Writer {
 public:
  Writer& Int(std::size_t v) { return Put(4, [&](auto s, int& o) { Base::XBuffer::WriteInt(static_cast<std::int32_t>(v), s, o); }); }
  Writer& Short(std::size_t v) {
    return Put(2, [&](auto s, int& o) { Base::XBuffer::WriteShort(static_cast<std::int16_t>(v), s, o); });
  }
  Writer& Names(const std::vector<std::string>& names) {
    for (const auto& n : names) Put(2 + static_cast<int>(n.size()), [&](auto s, int& o) { Base::XBuffer::WriteString(n, s, o); });
    return *this;
  }
  std::vector<std::uint8_t> bytes;

 private:
  template <class F>
  Writer& Put(int width, F write) {
    int at = static_cast<int>(bytes.size());
    bytes.resize(bytes.size() + static_cast<std::size_t>(width));
    write(std::span<std::uint8_t>(bytes), at);
    return *this;
  }
};

template <class F>
void Decode(F decode) {
  try {
    decode();
  } catch (const Base::XBufferOutOfIndexException&) {
  } catch (const DependencyTableException&) {
  }
}

std::vector<std::uint8_t> Written(const QelResDepManager::DepEntries& deps) {
  Writer w;
  w.Int(deps.size());
  for (const auto& [res, list] : deps) w.Names({res}).Short(list.size()).Names(list);
  return std::move(w.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t kind = in.Byte() % 3;
  const auto bytes = in.Rest();
  // Every name takes at least its 2-byte count.
  const std::size_t most = bytes.size() / 2;
  if (kind == 0) {
    Decode([&] {
      const auto deps = QelResDepManager::ReadDependencyTable(bytes);
      std::size_t names = deps.size();
      for (const auto& [res, list] : deps) names += list.size();
      QEL_FUZZ_CHECK(names <= most);
      QEL_FUZZ_CHECK(QelResDepManager::ReadDependencyTable(Written(deps)) == deps);
    });
  } else if (kind == 1) {
    Decode([&] {
      const auto table = QelResDepManager::ReadLanguageTable(bytes);
      QEL_FUZZ_CHECK(table.resources.size() + table.languages.size() <= most);
      Writer w;
      w.Int(table.resources.size()).Names(table.resources).Int(table.languages.size()).Names(table.languages);
      const auto again = QelResDepManager::ReadLanguageTable(w.bytes);
      QEL_FUZZ_CHECK(again.resources == table.resources && again.languages == table.languages);
    });
  } else {
    Decode([&] {
      const auto names = QelResDepManager::ReadLanguageFile(bytes);
      QEL_FUZZ_CHECK(names.size() <= most);
      Writer w;
      w.Int(names.size()).Names(names);
      QEL_FUZZ_CHECK(QelResDepManager::ReadLanguageFile(w.bytes) == names);
    });
  }
  return 0;
}
