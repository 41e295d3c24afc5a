/*
 * Runs one table of inputs through both percent encoders, whose expected results differ only for
 * the slash: a value gets %2F, while a path keeps it as it is.
 */
#include "core/PercentEncode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PercentEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  struct Case {
    std::string in, value, path;
  };
  // The input with the zero byte is built with its length, because a plain literal would end there
  // and give an empty string.
  const Case cases[] = {
      {"", "", ""},
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a%20b", "a%20b"},
      {"a&b=c", "a%26b%3Dc", "a%26b%3Dc"},
      {"ui/main.9", "ui%2Fmain.9", "ui/main.9"},
      {"\xC3\xA9", "%C3%A9", "%C3%A9"},  // two UTF-8 bytes
      {"100%", "100%25", "100%25"},
      {"?#+", "%3F%23%2B", "%3F%23%2B"},
      {std::string("\0\xff", 2), "%00%FF", "%00%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base::PercentEncode(c.in), c.value) << c.in;
    EXPECT_EQ(Base::PercentEncodePath(c.in), c.path) << c.in;
  }
}

}  // namespace
