// The review pack's configuration text. Damaged bytes fail as an index error or a damaged pack and
// change nothing of what an earlier read installed.
#include <stdexcept>

#include "core/XBuffer.h"
#include "fuzz.h"
#include "resource/QelAbcManager.h"

using Base::Resource::QelAbcManager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Host();
  auto& abc = QelAbcManager::Singleton();
  const auto dll = abc.dll;
  const auto deps = abc.depMap;
  const auto beans = abc.beanMap;
  const auto offsets = abc.offsetMap;
  try {
    abc.ReadConfig({data, size});
  } catch (const Base::XBufferOutOfIndexException&) {
  } catch (const std::runtime_error&) {
  }
  if (abc.dll == dll && abc.depMap == deps && abc.beanMap == beans && abc.offsetMap == offsets) return 0;
  // Installed: all four parts came from these bytes.
  QEL_FUZZ_CHECK(abc.depMap && abc.beanMap && abc.offsetMap);
  QEL_FUZZ_CHECK(!abc.dll || abc.dll->size() < size);
  return 0;
}
