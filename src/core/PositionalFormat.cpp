#include "core/PositionalFormat.h"

#include <cstddef>

namespace Base {

std::string FormatPositional(std::string_view pattern, std::span<const std::string> values) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    const std::size_t open = pattern.find('{', i);
    if (open == std::string_view::npos) break;
    out.append(pattern.substr(i, open - i));
    std::size_t j = open + 1;
    std::size_t index = 0;
    bool fits = true;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
      index = index * 10 + static_cast<std::size_t>(pattern[j] - '0');
      if (index >= values.size()) fits = false;  // also stops the sum from growing without bound
      if (!fits) index = values.size();
      ++j;
    }
    if (j > open + 1 && j < pattern.size() && pattern[j] == '}' && fits) {
      out += values[index];
      i = j + 1;
    } else {
      out += '{';  // not a placeholder: the brace stays and scanning goes on after it
      i = open + 1;
    }
  }
  out.append(pattern.substr(i));
  return out;
}

}  // namespace Base
