#pragma once
// Well-formed UTF-8 checked and decoded to UTF-16 sixteen or thirty-two bytes at a time, on processors
// with the 256-bit integer set. What the text scanners use for their common case; anything that is not
// well-formed goes back to the caller's own per-character decoder, so results never depend on which
// form ran.
#include <cstddef>
#include <string_view>

namespace Base {

// True when the processor runs the functions below (chosen once per process).
bool WideUtf8Available();

// Decodes bytes [begin, end) of `text` into `out`, which has room for end - begin + 16 units. `begin`
// must be 0 or where a character begins, and is judged with the bytes before it. Returns the count of
// units, or npos (and writes nothing that matters) when the bytes are not well-formed UTF-8, a
// character cut off at `end` included. With `capital`, also tells whether the bytes hold 'A' to 'Z'
// (well-formed or not), which callers that fold case need anyway.
std::size_t DecodeWellFormedUtf8(std::string_view text, std::size_t begin, std::size_t end, char16_t* out,
                                 bool* capital = nullptr);

// True when the text holds a byte of 'A' to 'Z': 32 bytes at a time where the processor can, unless
// `wide` is false (eight at a time).
bool HasAsciiCapital(std::string_view text, bool wide = true);

}  // namespace Base
