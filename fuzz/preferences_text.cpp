// The preferences file's text: whatever was read, written out and read again, gives the same text.
#include "fuzz.h"
#include "host/preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  host::FilePreferences read;
  read.LoadText(fuzz::AsText({data, size}));
  const std::string written = read.Text();
  host::FilePreferences again;
  again.LoadText(written);
  QEL_FUZZ_CHECK(again.Text() == written);
  return 0;
}
