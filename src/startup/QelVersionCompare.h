#pragma once
#include <string_view>

// Version texts of "."-separated numbers.
class QelVersionCompare {
 public:
  // -1, 0 or 1 over the parts both texts have; extra parts of the longer one do not count.
  static int CompareVersion(std::string_view v1, std::string_view v2);
  // The sum of the parts (a part that is no number counts 0), wrapping as a 32-bit integer.
  static int ConvertToIntVersion(std::string_view ver);
};
