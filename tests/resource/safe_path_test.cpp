/*
 * Pins how SafePath sorts names into relative names, single file names and refused ones. One table
 * drives both the boolean checks and the joins, so a name that a check refuses must also make the
 * matching join throw. Language codes get the same pairing of check and throwing call, and the
 * last test reads the text that the exception carries.
 */
#include "resource/SafePath.h"

#include <gtest/gtest.h>

#include <string>

using Base::Resource::SafePath;
using Base::Resource::UnsafePathException;

namespace {

struct NameCase {
  std::string name;
  bool relative;  // accepted as a relative name
  bool file;      // accepted as a single file name
};

TEST(SafePathTest, NameTable) {
  using namespace std::string_literals;
  // Dots are refused only as a whole component: "..x" passes while "a/../b" does not. The last row
  // needs the s suffix, because a plain literal would end at its null character and test just "a".
  const NameCase cases[] = {
      {"ui/main.9", true, false},
      {"english/x.9", true, false},
      {"x.9", true, true},
      {"a.b.c", true, true},
      {"..x", true, true},
      {"../x", false, false},
      {"..", false, false},
      {".", false, false},
      {"./x", false, false},
      {"/abs", false, false},
      {"a/../b", false, false},
      {"a/./b", false, false},
      {"a\\b", false, false},
      {"a//b", false, false},
      {"a/", false, false},
      {"", false, false},
      {"c:x", false, false},
      {"a\0b"s, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name: " + c.name);
    EXPECT_EQ(SafePath::IsRelativeName(c.name), c.relative);
    EXPECT_EQ(SafePath::IsFileName(c.name), c.file);
    if (c.relative) {
      EXPECT_EQ(SafePath::Join("/data/f", c.name), "/data/f/" + c.name);
      // A base that already ends in a slash must not give a doubled one.
      EXPECT_EQ(SafePath::Join("/data/f/", c.name), "/data/f/" + c.name);
    } else {
      EXPECT_THROW(SafePath::Join("/data/f", c.name), UnsafePathException);
    }
    if (c.file) {
      EXPECT_EQ(SafePath::JoinFileName("/data/f", c.name), "/data/f/" + c.name);
    } else {
      EXPECT_THROW(SafePath::JoinFileName("/data/f", c.name), UnsafePathException);
    }
  }
}

TEST(SafePathTest, LanguageCodes) {
  for (const char* ok : {"english", "chinesetraditional", "default_undermark", "zh-cn", "x1"})
    EXPECT_TRUE(SafePath::IsLanguageCode(ok)) << ok;
  for (const char* bad : {"", "English", "en/us", "..", "a.b", "a b", "../x"}) {
    EXPECT_FALSE(SafePath::IsLanguageCode(bad)) << bad;
    EXPECT_THROW(SafePath::RequireLanguageCode(bad), UnsafePathException) << bad;
  }
}

TEST(SafePathTest, RefusalNamesTheTextWithoutControlCharacters) {
  try {
    SafePath::RequireRelativeName("../x\nforged");
    FAIL() << "accepted";
  } catch (const UnsafePathException& e) {
    const std::string what = e.what();
    // The line feed becomes the four visible characters \x0A, so the message stays on one line.
    EXPECT_NE(what.find("../x\\x0Aforged"), std::string::npos) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos);
  }
}

}  // namespace
