#pragma once
// Filling positional placeholders ("{0}", "{1}", ...) in texts that may come from outside (start-up
// texts, URL templates of the remote configuration). It never throws: "{n}" is replaced only when n is a
// plain decimal index below the number of values; anything else ("{5}" with fewer values, "{x}", "{{",
// "}}", a lone brace) is copied unchanged.
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/log_text.h"

namespace Base {

std::string FormatPositional(std::string_view pattern, std::span<const std::string> values);

// Values in their logged text form (numbers in decimal, floats in their shortest form).
template <class... A>
  requires(!(sizeof...(A) == 1 && (std::is_convertible_v<const A&, std::span<const std::string>> && ...)))
std::string FormatPositional(std::string_view pattern, const A&... values) {
  const std::string texts[] = {std::string(), ToLogText(values)...};
  return FormatPositional(pattern, std::span<const std::string>(texts + 1, sizeof...(A)));
}

}  // namespace Base
