// The built-in pack's table. Damaged bytes fail as an index error or a damaged table, and a table never
// lists more entries than its bytes can hold.
#include <stdexcept>
#include <unordered_map>

#include "core/XBuffer.h"
#include "fuzz.h"
#include "resource/QelBibManager.h"

using Base::Resource::QelBibManager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unordered_map<std::string, std::string> md5;
  QelBibManager::OffsetMap offsets;
  try {
    QelBibManager::ParsePackTable({data, size}, md5, offsets);
  } catch (const Base::XBufferOutOfIndexException&) {
    return 0;
  } catch (const std::runtime_error&) {
    return 0;
  }
  QEL_FUZZ_CHECK(md5.size() == offsets.size());
  QEL_FUZZ_CHECK(md5.size() <= size / 8);
  return 0;
}
