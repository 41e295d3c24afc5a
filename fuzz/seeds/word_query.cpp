// A text to query (a count byte, then the text), then the words, one per line.
#include "seeds.h"

namespace {

seeds::Bytes Input(std::string_view text, std::string_view words) {
  seeds::Codec c;
  c.Byte(static_cast<std::uint8_t>(text.size())).Raw(seeds::Bytes(text.begin(), text.end()));
  c.Raw(seeds::Bytes(words.begin(), words.end()));
  return c.bytes;
}

}  // namespace

QEL_SEEDS(word_query) {
  out.Add("mixed", Input("x a-b 傻*瓜 ABC abcdefghijklmn \xEF\xBF\xBF", "ab\nabc\n傻瓜\nx\nabcdefghijklmn\n\xEF\xBF\xBF"));
  out.Add("decorated", Input("a#b ＃ab a b", "#ab\na b\nab#"));
  out.Add("capitals", Input("ΑΒ Éa ÉA", "ÉA\nαβ\nAB"));
}
