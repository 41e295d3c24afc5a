// The lenient JSON tree's reader. A failure names an offset inside the text and gives an absent node; a
// tree that was read, written out again, reads back equal (unless one of its texts holds a control
// character that the written form sends raw).
#include "core/Json.h"
#include "fuzz.h"

using Base::JsonNode;

namespace {

constexpr std::size_t kMaxText = 1 << 20;

bool SentRaw(std::string_view text) {
  for (const unsigned char c : text)
    if (c < 0x20 && c != '\b' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return true;
  return false;
}

bool HoldsRawText(const JsonNode& node) {
  if (node.IsScalar()) return SentRaw(node.AsString());
  for (const auto& item : node.ItemList())
    if (HoldsRawText(item)) return true;
  for (const auto& [key, value] : node.MemberList())
    if (SentRaw(key) || HoldsRawText(value)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText({data, size});
  const auto read = JsonNode::Parse(text, kMaxText);
  QEL_FUZZ_CHECK(read.offset <= text.size());
  if (!read.ok()) {
    QEL_FUZZ_CHECK(read.node.IsNone() && !read.message.empty());
    return 0;
  }
  QEL_FUZZ_CHECK(!read.node.IsNone());
  if (HoldsRawText(read.node)) return 0;
  const std::string written = read.node.ToString();
  const auto again = JsonNode::Parse(written, written.size() + 16);
  QEL_FUZZ_CHECK(again.ok());
  QEL_FUZZ_CHECK(again.node == read.node);
  QEL_FUZZ_CHECK(again.node.ToString() == written);
  return 0;
}
