/*
 * Converts between UTF-8 and UTF-16, counts UTF-16 units and lowers case unit by unit. Conversion
 * and counting both decode through Next, so a counted length matches the converted size even for
 * ill-formed input. The way back joins surrogate pairs before AppendUtf8 writes them. Lowering
 * reads a table filled through ICU on first use, except in LowerAscii, which needs none.
 */
#include "core/Utf16.h"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>
#include <memory>

namespace Base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i] and advances i. An ill-formed sequence yields U+FFFD and consumes
// its maximal subpart: the longest prefix that could still have begun a well-formed sequence.
char32_t Next(std::string_view text, std::size_t& i) {
  // Needs i < text.size(). This byte is consumed even when ill-formed, so the callers' loops
  // always advance.
  const auto b0 = static_cast<std::uint8_t>(text[i++]);
  if (b0 < 0x80) return b0;
  int need;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;  // the range allowed for the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return kReplacement;
  }
  for (int k = 0; k < need; ++k) {
    if (i >= text.size()) return kReplacement;
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < lo || b > hi) return kReplacement;  // the byte starts the next sequence
    // Each continuation adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++i;
    // Only the second byte has a narrowed range.
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void Utf8ToUtf16(std::string_view text, std::u16string& out) {
  // Never more units than bytes.
  out.resize(text.size());
  // The raw writes stay in bounds because only four-byte sequences give two units; a replacement
  // uses up at least one byte.
  char16_t* o = out.data();
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII are the common case in chat and names.
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      *o++ = static_cast<char16_t>(text[i++]);
      continue;
    }
    const char32_t cp = Next(text, i);
    // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give D83D, the lower ten
    // 0x200 give DE00.
    if (cp < 0x10000) {
      *o++ = static_cast<char16_t>(cp);
    } else {
      *o++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  Utf8ToUtf16(text, out);
  return out;
}

void Utf16ToUtf8(std::u16string_view text, std::string& out) {
  out.clear();
  // Exact for ASCII; other text may grow beyond it, up to three bytes per unit.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // The bounds test must precede the look at the next unit; a high surrogate at the end falls
    // through to the replacement.
    if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
      AppendUtf8(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
      // Skips the low half, which would otherwise be replaced as a lone surrogate.
      ++i;
    } else if (IsHigh(u) || IsLow(u)) {
      AppendUtf8(kReplacement, out);
    } else {
      AppendUtf8(u, out);
    }
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  Utf16ToUtf8(text, out);
  return out;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t n = 0, i = 0;
  while (i < text.size()) n += Next(text, i) < 0x10000 ? 1 : 2;
  return n;
}

namespace {

char16_t LowerByIcu(char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  const UChar32 lower = u_tolower(static_cast<UChar32>(unit));
  // A lower case outside one plain unit is refused, and the original unit stays.
  const bool fits = lower >= 0 && lower < 0x10000 && !(lower >= 0xD800 && lower <= 0xDFFF);
  return fits ? static_cast<char16_t>(lower) : unit;
}

// Every unit's lower case, made once: a query lowers many texts.
const std::array<char16_t, 65536>& LowerTable() {
  // Built on the first call, under the language's thread-safe static initialisation; the 128 KiB
  // array lives on the heap, not the stack.
  static const auto table = [] {
    auto t = std::make_unique<std::array<char16_t, 65536>>();
    for (std::size_t u = 0; u < t->size(); ++u) (*t)[u] = LowerByIcu(static_cast<char16_t>(u));
    return t;
  }();
  return *table;
}

}  // namespace

void AppendUtf8(char32_t cp, std::string& out) {
  char b[4];
  std::size_t n;
  if (cp <= 0x7F) {
    b[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp <= 0x7FF) {
    b[0] = static_cast<char>(0xC0 | (cp >> 6));
    b[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp <= 0xFFFF) {
    b[0] = static_cast<char>(0xE0 | (cp >> 12));
    b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (cp >> 18));
    b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(b, n);
}

char16_t LowerUnit(char16_t unit) { return LowerTable()[unit]; }

void LowerPerUnit(std::u16string& text) {
  // Fetched once, so the loop does not repeat the static's initialisation check for each unit.
  const auto& table = LowerTable();
  for (auto& u : text) u = table[u];
}

void LowerAscii(std::u16string& text) {
  for (auto& u : text) {
    if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u + 32);
  }
}

}  // namespace Base
