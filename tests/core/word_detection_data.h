#pragma once
// The word detector's benchmark data, shared with its tests: 10,000 words, chat lines and a 1 MB text,
// the same from any standard library for a given seed.
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Utf16.h"

namespace word_data {

// A small generator of our own, so that the same seed makes the same data with any standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint32_t Next() {
    s_ = s_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(s_ >> 33);
  }
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint32_t>(hi - lo + 1)); }

 private:
  std::uint64_t s_;
};

constexpr std::uint64_t kSeed = 20240108;
constexpr int kWords = 10000;

inline char16_t Han(Rng& r) { return static_cast<char16_t>(0x4E00 + r.Range(0, 2999)); }
inline char16_t Latin(Rng& r) { return static_cast<char16_t>(u'a' + r.Range(0, 25)); }

// Half Chinese words of 2 to 4 characters, half Latin words of 4 to 10 letters, all distinct.
inline const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    Rng r(kSeed);
    std::set<std::u16string> seen;
    std::vector<std::string> out;
    while (static_cast<int>(out.size()) < kWords) {
      std::u16string w;
      if (out.size() % 2 == 0) {
        for (int n = r.Range(2, 4); n > 0; --n) w += Han(r);
      } else {
        for (int n = r.Range(4, 10); n > 0; --n) w += Latin(r);
      }
      if (seen.insert(w).second) out.push_back(Base::Utf16ToUtf8(w));
    }
    return out;
  }();
  return words;
}

// A chat line of `units` UTF-16 units: runs of Chinese, Latin words (some capitalised), digits, blanks and
// punctuation; one line in ten holds a listed word, decorated in half of those.
inline std::string ChatLine(Rng& r, int units) {
  static const std::u16string_view punct[] = {u" ", u",", u".", u"!", u"?", u"，", u"。", u"！", u"？", u"~", u"😀"};
  const auto& words = Words();
  std::u16string line;
  const int at = r.Range(0, 9) == 0 ? r.Range(0, units - 1) : -1;
  bool placed = at < 0;
  while (static_cast<int>(line.size()) < units) {
    if (!placed && static_cast<int>(line.size()) >= at) {
      std::u16string w = Base::Utf8ToUtf16(words[static_cast<std::size_t>(r.Range(0, kWords - 1))]);
      if (r.Range(0, 1) == 0) w.insert(1, 1, u'★');
      line += w;
      placed = true;
      continue;
    }
    switch (r.Range(0, 5)) {
      case 0:
      case 1:
        for (int n = r.Range(1, 6); n > 0; --n) line += Han(r);
        break;
      case 2:
      case 3: {
        std::u16string w;
        for (int n = r.Range(2, 7); n > 0; --n) w += Latin(r);
        if (r.Range(0, 3) == 0) w[0] = static_cast<char16_t>(w[0] - 32);
        line += w;
        line += u' ';
        break;
      }
      case 4:
        line += static_cast<char16_t>(u'0' + r.Range(0, 9));
        break;
      default:
        line += punct[static_cast<std::size_t>(r.Range(0, static_cast<int>(std::size(punct)) - 1))];
        break;
    }
  }
  if (static_cast<int>(line.size()) > units) line.resize(static_cast<std::size_t>(units));
  // Never end on half a surrogate pair.
  if (!line.empty() && line.back() >= 0xD800 && line.back() <= 0xDBFF) line.back() = u'!';
  return Base::Utf16ToUtf8(line);
}

inline const std::vector<std::string>& ChatLines() {
  static const std::vector<std::string> lines = [] {
    Rng r(kSeed + 1);
    std::vector<std::string> out;
    for (int i = 0; i < 4096; ++i) out.push_back(ChatLine(r, r.Range(10, 200)));
    return out;
  }();
  return lines;
}

inline const std::string& MegabyteText() {
  static const std::string text = [] {
    Rng r(kSeed + 2);
    std::string out;
    while (out.size() < 1'000'000) {
      out += ChatLine(r, r.Range(10, 200));
      out += '\n';
    }
    return out;
  }();
  return text;
}

}  // namespace word_data
