// The remote version configuration. A configuration that reads is an object with "app"; the text written
// to the log, whether or not it parses, holds no "byteCode" value but "***" once read again.
#include <string>

#include "core/Json.h"
#include "fuzz.h"
#include "startup/QelVersionConfig.h"

using Base::JsonNode;
using Base::StartUp::QelVersionConfig;

namespace {

void CheckRedacted(const JsonNode& node) {
  for (const auto& item : node.ItemList()) CheckRedacted(item);
  for (const auto& [key, value] : node.MemberList()) {
    if (key == "byteCode") QEL_FUZZ_CHECK(!value.IsScalar() || value.AsString() == "***");
    CheckRedacted(value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const JsonNode config = QelVersionConfig::ParseConfig({data, size});
  if (!config.IsNone()) QEL_FUZZ_CHECK(config.IsObject() && config.Has("app"));
  const std::string redacted = QelVersionConfig::RedactText(fuzz::AsText({data, size}));
  const auto read = JsonNode::Parse(redacted);
  if (read.ok()) CheckRedacted(read.node);
  return 0;
}
