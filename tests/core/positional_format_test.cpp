/*
 * Checks that a placeholder is replaced only when its braces hold plain digits and that index has
 * a value; other text, stray braces included, passes through unchanged. The values come in either
 * as a vector of strings or as typed arguments that are turned into text first.
 */
#include "core/PositionalFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Doubled braces are no escape: in {{0}} the inner {0} becomes a and the outer pair stays, giving
// {a}.
TEST(PositionalFormat, ReplacesOnlyPlainIndicesInRange) {
  const std::vector<std::string> values{"a", "b", "c"};
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"{0}{1}{0}", "aba"},
      {"x{2}y", "xcy"},
      {"{3}", "{3}"},
      {"{5}/{0}", "{5}/a"},
      {"{x}", "{x}"},
      {"{-1}", "{-1}"},
      {"{ 0}", "{ 0}"},
      {"{0 }", "{0 }"},
      {"{0,5}", "{0,5}"},
      {"{00}", "a"},
      {"{{", "{{"},
      {"}}", "}}"},
      {"{", "{"},
      {"}", "}"},
      {"{0", "{0"},
      {"{{0}}", "{a}"},
      {"{99999999999999999999999}", "{99999999999999999999999}"},
      {"http://h/{0}/{1}/{2}.json?{", "http://h/a/b/c.json?{"},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(Base::FormatPositional(pattern, values), expected) << pattern;
  EXPECT_EQ(Base::FormatPositional("{0}"), "{0}");  // no values
}

TEST(PositionalFormat, ValuesInTheirTextForm) {
  EXPECT_EQ(Base::FormatPositional("{0}-{1}-{2}-{3}", 7, 2.5, 3.0f, std::string("t")), "7-2.5-3-t");
  EXPECT_EQ(Base::FormatPositional("{0}", 0.9765625), "0.9765625");
  EXPECT_EQ(Base::FormatPositional("{0}", std::int64_t{638500000000000000}), "638500000000000000");
}

}  // namespace
