// The word detector's binary table, then queries against what it added. The table read does work in
// proportion to its bytes and fails only as a corrupt table or an index error.
#include <vector>

#include "core/XBuffer.h"
#include "fuzz.h"
#include "platform/platform.h"
#include "word_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No host: the detector needs none, and with none installed the resets may run (the words of
  // earlier inputs must not stay).
  platform::ResetAll();
  fuzz::Input in(data, size);
  const std::int32_t badIdx = static_cast<std::int32_t>(in.Byte()) - 1;
  const std::string text = in.Text();
  const auto table = in.Rest();

  std::vector<std::u16string> words;
  try {
    const auto steps = Base::ReadIllegalWordTable(table, badIdx, words);
    QEL_FUZZ_CHECK(steps <= table.size());
  } catch (const IllegalWordTableException&) {
  } catch (const Base::XBufferOutOfIndexException&) {
  }
  for (const auto& w : words) QEL_FUZZ_CHECK(!w.empty());

  IllegalWordDetection::Init(std::vector<std::uint8_t>(table.begin(), table.end()), badIdx, false);
  fuzz::CheckQueries(text);
  return 0;
}
