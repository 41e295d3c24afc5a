// The dependency table, the language table and a forced language file. Each decodes whole or throws an
// index error or a damaged-table error (so a damaged table is skipped whole), never lists more names than
// its bytes can hold, and what decodes, written again with the pack tool's writers, decodes equal.
#include "PackWriter.h"
#include "core/XBuffer.h"
#include "fuzz.h"
#include "resource/QelResDepManager.h"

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
      QEL_FUZZ_CHECK(QelResDepManager::ReadDependencyTable(qelpack::DependencyTable(deps)) == deps);
    });
  } else if (kind == 1) {
    Decode([&] {
      const auto table = QelResDepManager::ReadLanguageTable(bytes);
      QEL_FUZZ_CHECK(table.resources.size() + table.languages.size() <= most);
      const auto again = QelResDepManager::ReadLanguageTable(qelpack::LanguageTable(table.resources, table.languages));
      QEL_FUZZ_CHECK(again.resources == table.resources && again.languages == table.languages);
    });
  } else {
    Decode([&] {
      const auto names = QelResDepManager::ReadLanguageFile(bytes);
      QEL_FUZZ_CHECK(names.size() <= most);
      // A language file is the front of a language table.
      QEL_FUZZ_CHECK(QelResDepManager::ReadLanguageFile(qelpack::LanguageTable(names, {})) == names);
    });
  }
  return 0;
}
