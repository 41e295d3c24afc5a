#pragma once
// Percent-encoding of outside values before they go into a URL: UTF-8 bytes, with ASCII letters,
// digits and "-", "_", ".", "~" kept and every other byte written "%XX" in upper-case hex.
#include <string>
#include <string_view>

namespace Base {

std::string PercentEncode(std::string_view value);

// Encodes each "/"-separated segment and keeps the separators, for keys that are relative paths.
std::string PercentEncodePath(std::string_view path);

}  // namespace Base
