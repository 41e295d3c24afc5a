#pragma once
// Small text helpers shared by the configuration readers.
#include <string>
#include <string_view>
#include <vector>

namespace Base {

// The pieces between separators, empty pieces kept ("a,,b" gives three; "" gives one empty piece).
std::vector<std::string> SplitText(std::string_view text, char separator);
// ASCII letters lowered, every other byte kept.
std::string AsciiLower(std::string_view text);

}  // namespace Base
