#pragma once
// UTF-16 views of the system's UTF-8 text, for code that counts or indexes characters the way the
// game's scripts see them (one UTF-16 code unit per index).
#include <cstddef>
#include <string>
#include <string_view>

namespace Base {

// Ill-formed UTF-8 reads as U+FFFD, one per maximal ill-formed subpart (as the codec's string reader does).
std::u16string Utf8ToUtf16(std::string_view text);
// The same into a caller's buffer, which is cleared first and keeps its capacity.
void Utf8ToUtf16(std::string_view text, std::u16string& out);

// One code point (up to U+10FFFF) as its UTF-8 bytes; a surrogate's value is written as it stands.
void AppendUtf8(char32_t cp, std::string& out);

// A lone surrogate is written as U+FFFD; everything else round-trips.
std::string Utf16ToUtf8(std::u16string_view text);
void Utf16ToUtf8(std::u16string_view text, std::string& out);

// The number of UTF-16 code units of the text, without building it.
std::size_t Utf16Length(std::string_view text);

// General (not ASCII-only) lower-casing of one code unit by its simple mapping; surrogates and units
// whose lower case would need another length are left as they are, so a text keeps its length and
// every index in it stays valid.
char16_t LowerUnit(char16_t unit);
void LowerPerUnit(std::u16string& text);

// Lowers only A to Z.
void LowerAscii(std::u16string& text);

}  // namespace Base
