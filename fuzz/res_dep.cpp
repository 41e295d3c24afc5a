// The dependency table, the language table and a forced language file. Each decodes whole or throws an
// index error or a damaged-table error (so a damaged table is skipped whole), never lists more names than
// its bytes can hold, and what decodes, written again with the codec's writers (as the seeds are),
// decodes equal.
#include <string>
#include <vector>

#include "core/XBuffer.h"
#include "fuzz.h"
#include "resource/QelResDepManager.h"
#include "seeds/seeds.h"

using Base::Resource::DependencyTableException;
using Base::Resource::QelResDepManager;

namespace {

template <class F>
void Decode(F decode) {
  try {
    decode();
  } catch (const Base::XBufferOutOfIndexException&) {
  } catch (const DependencyTableException&) {
  }
}

std::int32_t Count(std::size_t n) { return static_cast<std::int32_t>(n); }

void Names(seeds::Codec& out, const std::vector<std::string>& names) {
  for (const auto& n : names) out.String(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t kind = in.Byte() % 3;
  const auto bytes = in.Rest();
  // Every name takes at least its 2-byte count.
  const std::size_t most = bytes.size() / 2;
  seeds::Codec again;
  if (kind == 0) {
    Decode([&] {
      const auto deps = QelResDepManager::ReadDependencyTable(bytes);
      std::size_t names = deps.size();
      again.Int(Count(deps.size()));
      for (const auto& [res, list] : deps) {
        names += list.size();
        again.String(res).Short(static_cast<std::int16_t>(list.size()));
        Names(again, list);
      }
      QEL_FUZZ_CHECK(names <= most);
      QEL_FUZZ_CHECK(QelResDepManager::ReadDependencyTable(again.bytes) == deps);
    });
  } else if (kind == 1) {
    Decode([&] {
      const auto table = QelResDepManager::ReadLanguageTable(bytes);
      QEL_FUZZ_CHECK(table.resources.size() + table.languages.size() <= most);
      Names(again.Int(Count(table.resources.size())), table.resources);
      Names(again.Int(Count(table.languages.size())), table.languages);
      const auto read = QelResDepManager::ReadLanguageTable(again.bytes);
      QEL_FUZZ_CHECK(read.resources == table.resources && read.languages == table.languages);
    });
  } else {
    Decode([&] {
      const auto names = QelResDepManager::ReadLanguageFile(bytes);
      QEL_FUZZ_CHECK(names.size() <= most);
      Names(again.Int(Count(names.size())), names);
      QEL_FUZZ_CHECK(QelResDepManager::ReadLanguageFile(again.bytes) == names);
    });
  }
  return 0;
}
