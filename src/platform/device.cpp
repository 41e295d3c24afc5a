/*
 * Turns system languages into English names and back through one table. A name's index is the
 * enum's numeric value, so both must keep the same order; a name out of place breaks both
 * directions without a compile error.
 */
#include "platform/device.h"

#include <array>
#include <cstddef>

namespace platform {

namespace {
// In the order of the enum.
constexpr std::array<std::string_view, static_cast<std::size_t>(SystemLanguage::Unknown) + 1> kNames{
    "Afrikaans", "Arabic",    "Basque",     "Belarusian", "Bulgarian",  "Catalan",       "Chinese",
    "Czech",     "Danish",    "Dutch",      "English",    "Estonian",   "Faroese",       "Finnish",
    "French",    "German",    "Greek",      "Hebrew",     "Hungarian",  "Icelandic",     "Indonesian",
    "Italian",   "Japanese",  "Korean",     "Latvian",    "Lithuanian", "Norwegian",     "Polish",
    "Portuguese", "Romanian", "Russian",    "SerboCroatian", "Slovak",  "Slovenian",     "Spanish",
    "Swedish",   "Thai",      "Turkish",    "Ukrainian",  "Vietnamese", "ChineseSimplified",
    "ChineseTraditional", "Unknown"};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}
}  // namespace

std::string_view SystemLanguageName(SystemLanguage language) {
  // A negative value becomes a huge unsigned one, so the single bound check below catches it too.
  const auto i = static_cast<std::size_t>(language);
  return i < kNames.size() ? kNames[i] : kNames.back();
}

std::optional<SystemLanguage> ParseSystemLanguage(std::string_view name) {
  // Unknown is in the table as well, so "unknown" gives that value, while a name not listed, such
  // as "Welsh", gives nullopt.
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (EqualIgnoringCase(kNames[i], name)) return static_cast<SystemLanguage>(i);
  return std::nullopt;
}

}  // namespace platform
