/*
 * Reduces dotted version texts to integers, either as an order between two texts or as one sum.
 */
#include "startup/QelVersionCompare.h"

#include <cstdint>

#include "core/StringExtension.h"
#include "core/TextPieces.h"

int QelVersionCompare::CompareVersion(std::string_view v1, std::string_view v2) {
  if (v1.empty() && v2.empty()) return 0;
  if (v2.empty()) return 1;
  if (v1.empty()) return -1;
  const auto a = Base::SplitText(v1, '.'), b = Base::SplitText(v2, '.');
  // Parts compare as numbers from the left, so "1.10" is above "1.9", while "1.2" equals "1.2.5".
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const std::int32_t x = StringExtension::IntValue(a[i]), y = StringExtension::IntValue(b[i]);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

int QelVersionCompare::ConvertToIntVersion(std::string_view ver) {
  if (ver.empty()) return 0;
  std::uint32_t sum = 0;  // wraps like the 32-bit sum it stands for
  // "1.2.3" and "3.2.1" both give 6, so equal sums do not prove equal versions.
  for (const auto& part : Base::SplitText(ver, '.')) sum += static_cast<std::uint32_t>(StringExtension::IntValue(part));
  return static_cast<std::int32_t>(sum);
}
