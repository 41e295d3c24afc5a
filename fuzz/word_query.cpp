// The word detector built from a list (one word per line), then queries. Besides the checks of every
// query, each listed word is found in a text of itself alone, unless a decoration character stands
// inside it or at its end (such words are never found), or its letter case changes under the text's
// lowering but not the word's.
#include <vector>

#include "core/Utf16.h"
#include "fuzz.h"
#include "platform/platform.h"
#include "word_checks.h"

namespace {

bool FindableAlone(const std::u16string& word) {
  for (std::size_t i = 1; i < word.size(); ++i)
    if (IllegalWordDetection::SkipList.find(word[i]) != std::u16string_view::npos) return false;
  bool ascii = true, capital = false;
  for (const char16_t u : word) {
    ascii = ascii && u < 0x80;
    capital = capital || (u >= u'A' && u <= u'Z');
  }
  return ascii || !capital;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No host: the detector needs none, and with none installed the resets may run (the words of
  // earlier inputs must not stay).
  platform::ResetAll();
  fuzz::Input in(data, size);
  const std::string text = in.Text();
  std::vector<std::string> words;
  std::string line;
  for (const std::uint8_t b : in.Rest()) {
    if (b == '\n') {
      words.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(static_cast<char>(b));
    }
  }
  words.push_back(std::move(line));
  if (words.size() > 64) words.resize(64);

  IllegalWordDetection::Init(words, false);
  fuzz::CheckQueries(text);
  for (const auto& w : words) {
    if (w.empty()) continue;
    fuzz::CheckQueries(w);
    if (FindableAlone(Base::Utf8ToUtf16(w))) QEL_FUZZ_CHECK(IllegalWordDetection::HasBlockWords(w));
  }
  return 0;
}
