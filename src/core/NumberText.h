#pragma once
// Lenient reading of numbers from text: decimal with one optional sign and surrounding blanks; anything
// else, or a value out of range, reads as 0.
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace Base {

inline std::string_view TrimBlanks(std::string_view s) {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// The same reading, with no value when the text is not such a number.
template <class T>
std::optional<T> TryParseNumber(std::string_view s) noexcept {
  s = TrimBlanks(s);
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;  // one sign only
  }
  if (s.empty()) return std::nullopt;
  T value{};
  const char* end = s.data() + s.size();
  std::from_chars_result r;
  if constexpr (std::is_floating_point_v<T>)
    r = std::from_chars(s.data(), end, value, std::chars_format::general);
  else
    r = std::from_chars(s.data(), end, value);
  if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return value;
}

template <class T>
T ParseNumberOrZero(std::string_view s) noexcept {
  return TryParseNumber<T>(s).value_or(T{});
}

}  // namespace Base
