// The wide UTF-8 decoder against the codec's own decoder: the same units for well-formed text, and a
// refusal for exactly the texts that are not (which then go back to the per-character decoder).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Utf16.h"
#include "core/Utf8Wide.h"
#include "core/word_detection_data.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool WellFormed(std::string_view text) { return Base::Utf16ToUtf8(Base::Utf8ToUtf16(text)) == text; }

// The decoder's answer for bytes [begin, end), checked against the codec's.
void ExpectDecodes(std::string_view text, std::size_t begin, std::size_t end) {
  std::u16string out(end - begin + 16, u'\0');
  bool capital = false;
  const std::size_t n = Base::DecodeWellFormedUtf8(text, begin, end, out.data(), &capital);
  const std::string_view piece = text.substr(begin, end - begin);
  EXPECT_EQ(capital, std::any_of(piece.begin(), piece.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
  if (!WellFormed(piece)) {
    EXPECT_EQ(n, npos) << testing::PrintToString(std::string(piece));
    return;
  }
  ASSERT_NE(n, npos) << testing::PrintToString(std::string(piece));
  out.resize(n);
  EXPECT_EQ(out, Base::Utf8ToUtf16(piece)) << testing::PrintToString(std::string(piece));
}

class Utf8WideTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!Base::WideUtf8Available()) GTEST_SKIP() << "the processor lacks the wide set";
  }
};

// Every length from 0 to 80 of runs of one- to four-byte characters, so that every block and tail
// boundary falls inside every kind of character.
TEST_F(Utf8WideTest, WellFormedTextOfEveryLength) {
  const std::u16string_view alphabets[] = {u"abcXYZ09", u"éßΩж", u"中文字符，。", u"😀𠀀", u"a中é😀b文Ωz"};
  for (const auto alphabet : alphabets) {
    for (std::size_t units = 0; units < 80; ++units) {
      std::u16string line;
      for (std::size_t i = 0; line.size() < units; ++i) {
        const char16_t u = alphabet[i % alphabet.size()];
        line += u;
        if (u >= 0xD800 && u <= 0xDBFF) line += alphabet[++i % alphabet.size()];
      }
      const std::string text = Base::Utf16ToUtf8(line);
      ExpectDecodes(text, 0, text.size());
    }
  }
}

// One fault of each kind at every position of a line long enough for whole blocks on both sides.
TEST_F(Utf8WideTest, EveryFaultAtEveryPositionIsRefused) {
  const char* const faults[] = {
      "\x80",      // a continuation without a lead
      "\xC0\xAF",  // overlong two-byte forms
      "\xC1\xBF",
      "\xE0\x9F\xBF",      // overlong three-byte form
      "\xED\xA0\x80",      // a surrogate
      "\xF0\x8F\xBF\xBF",  // overlong four-byte form
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead
      "\xFF",
      "\xE4\xBD",          // a character cut short
      "\xE4\xBD\xA0\x80",  // a continuation too many
      "\xC3",
      "\xF0\x9F\x98",
  };
  const std::string base = Base::Utf16ToUtf8(u"ab中文éΩ😀cd字符xyzЖ0123456789中文字符abc");
  for (const char* fault : faults) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      const std::string text = base.substr(0, at) + fault + base.substr(at);
      ExpectDecodes(text, 0, text.size());
    }
  }
  // Cut off at the end, the tail of every form.
  for (const char* cut : {"\xC3", "\xE4", "\xE4\xBD", "\xF0", "\xF0\x9F", "\xF0\x9F\x98"}) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      const std::string text = base.substr(0, at) + cut;
      ExpectDecodes(text, 0, text.size());
    }
  }
}

// A piece that begins past the start is judged with the bytes before it.
TEST_F(Utf8WideTest, PiecesAreJudgedWithTheBytesBeforeThem) {
  const std::string text = Base::Utf16ToUtf8(u"前文字符abcdefghijklmnopqrstuvwxyz中文字符😀é0123456789后文字符");
  for (std::size_t begin = 1; begin < text.size(); ++begin) {
    if ((static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) continue;
    for (std::size_t end = begin + 1; end <= text.size(); ++end) {
      if (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
      ExpectDecodes(text, begin, end);
    }
  }
  // A lead just before the piece wants continuations the piece does not begin with.
  const std::string cut = std::string("abc\xE4") + "defghijklmnopqrstuvwxyz0123456789";
  std::u16string out(cut.size() + 16, u'\0');
  EXPECT_EQ(Base::DecodeWellFormedUtf8(cut, 4, cut.size(), out.data()), npos);
}

// Random texts from the same pieces the detector's tests use, ill-formed bytes among them.
TEST_F(Utf8WideTest, RandomTextsGiveTheCodecsUnits) {
  word_data::Rng r(word_data::kSeed + 11);
  const char* const parts[] = {"a",
                               "Z",
                               " ",
                               "中",
                               "文",
                               "é",
                               "Ω",
                               "😀",
                               "𠀀",
                               "，",
                               "\x80",
                               "\xC3",
                               "\xE4\xBD",
                               "\xED\xA0\x80",
                               "\xF4\x90\x80\x80",
                               "\xEF\xBF\xBF",
                               "\xC2\x80",
                               "\xF4\x8F\xBF\xBF"};
  int refused = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const bool clean = r.Range(0, 1) == 0;
    for (int n = r.Range(0, 120); n > 0; --n) text += parts[r.Range(0, clean ? 9 : int(std::size(parts)) - 1)];
    refused += !WellFormed(text);
    ExpectDecodes(text, 0, text.size());
    if (HasFailure()) return;
  }
  EXPECT_GT(refused, 5000);
  EXPECT_LT(refused, 15000);
}

// Both forms: 32 bytes at a time (where the processor has it) and eight at a time.
TEST(Utf8WideCapitalTest, FindsACapitalAtEveryPositionAndNothingElse) {
  for (const bool wide : {true, false}) {
    for (std::size_t n = 0; n < 100; ++n) {
      // Bytes next to the capitals, and bytes whose low seven bits are capitals.
      std::string text;
      for (std::size_t i = 0; i < n; ++i) text += "@[a\xC1\xDAz`"[i % 7];
      EXPECT_FALSE(Base::HasAsciiCapital(text, wide)) << n;
      for (std::size_t at = 0; at < n; ++at) {
        for (char capital : {'A', 'Q', 'Z'}) {
          std::string with = text;
          with[at] = capital;
          ASSERT_TRUE(Base::HasAsciiCapital(with, wide)) << wide << " " << n << " " << at;
        }
      }
    }
  }
}

}  // namespace
