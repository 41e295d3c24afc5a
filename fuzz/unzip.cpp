// Unzip of a forced-update archive (the seeds use the default password). A bad archive fails as a zip
// error; what comes out is never above the size cap, and memory grows only with the data that arrives
// (the run's allocation limit catches a buffer sized from a declared size).
#include "fuzz.h"
#include "resource/QelPathUtil.h"

using Base::Resource::QelPathUtil;
using Base::Resource::ZipException;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Host();
  try {
    const auto out = QelPathUtil::Unzip(std::vector<std::uint8_t>(data, data + size));
    QEL_FUZZ_CHECK(out && out->size() <= static_cast<std::size_t>(QelPathUtil::kUnzipMaxBytesDefault));
  } catch (const ZipException&) {
  }
  return 0;
}
