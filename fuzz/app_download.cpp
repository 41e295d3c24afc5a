// The native app downloader's messages and the package's file name. A message gives progress only with a
// finite fraction of a positive total, and the name the package is saved under is always a plain file name.
#include <cmath>
#include <string>

#include "fuzz.h"
#include "resource/SafePath.h"
#include "startup/AppPackageDownload.h"

using Base::StartUp::AppDownloadMessage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText({data, size});
  if (const auto msg = AppDownloadMessage::Parse(text); msg && msg->fraction) {
    QEL_FUZZ_CHECK(msg->kind != AppDownloadMessage::Kind::Failed);
    QEL_FUZZ_CHECK(std::isfinite(*msg->fraction) && msg->totalKiB > 0);
  }
  const std::string name = Base::StartUp::AppPackageFileName(text);
  QEL_FUZZ_CHECK(Base::Resource::SafePath::IsFileName(name));
  return 0;
}
