// The binary record form of the JSON tree. Bytes that are no record throw JsonRecordException and
// nothing else; a record that was read, written again, reads back equal, and writing is stable.
#include "fuzz.h"
#include "resource/JsonRecord.h"

using Base::JsonNode;
using Base::Resource::JsonRecord;
using Base::Resource::JsonRecordException;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  JsonNode node;
  try {
    node = JsonRecord::Deserialize({data, size});
  } catch (const JsonRecordException&) {
    return 0;
  }
  const auto written = JsonRecord::Serialize(node);
  const JsonNode again = JsonRecord::Deserialize(written);
  QEL_FUZZ_CHECK(again == node);
  QEL_FUZZ_CHECK(JsonRecord::Serialize(again) == written);
  return 0;
}
