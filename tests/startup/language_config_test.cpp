// The start-up language: the device's language by channel, the saved choice, the review-state preference,
// the default language, and the texts taken from "lans".
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/device.h"
#include "platform/preferences.h"
#include "resource/QelBibResources.h"
#include "resource/QelPathUtil.h"
#include "startup/QelChannelManager.h"
#include "startup/QelLanguageConfig.h"
#include "support/startup_fixture.h"

namespace {

using Base::Resource::QelPathUtil;
using Base::StartUp::QelChannelManager;
using Base::StartUp::QelLanguageConfig;
using platform::SystemLanguage;

// def is pasted into the JSON as it stands, so it must hold no quotes or backslashes. The entries
// are uneven: chinese has no "retry" and english no "neterror", and the tests use these gaps to
// see what a missing key gives. With withLans false the list is present but empty.
std::string LanguageText(const std::string& def, bool withLans = true) {
  std::string lans = R"([
    {"lan": "chinese", "title": "标题", "neterror": "网络错误", "foundNewVersion": "发现新版本{0}"},
    {"lan": "english", "title": "Title", "retry": "Retry", "loadingRes": "Loading"},
    {"lan": "chinesetraditional", "title": "標題"},
    {"lan": "japanese", "title": "タイトル"}])";
  return R"({"default": ")" + def + R"(", "editor": "chinese", "default_undermark": "ChineseTraditional", "lans": )" +
         (withLans ? lans : "[]") + "}";
}

class LanguageConfigTest : public StartupTextsTest {
 protected:
  // Stops just before LoadLanguage. Restart comes first so that the device language, the texts and
  // the channel all belong to the new run; a preference that a test needs is written after this
  // call. Without a language the "language" text is not installed at all, which is a different
  // case from a text with empty lans.
  void Start(const std::string& channel, SystemLanguage system, std::optional<std::string> language) {
    Restart();
    host().device->profile().systemLanguage = system;
    Texts texts{{"channel", R"({"current": ")" + channel + R"(", ")" + channel + R"(": "7"})"}};
    if (language) texts["language"] = *language;
    InstallTexts(texts);
    QelChannelManager::Init();
  }
};

TEST_F(LanguageConfigTest, LoadLanguagePicksCodeAndTexts) {
  const std::string kText = LanguageText("English");
  struct Case {
    const char* name;
    const char* channel;
    SystemLanguage system;
    // An unset saved or review leaves its key unwritten, while review 0 and -1 are stored values
    // with outcomes of their own.
    std::optional<std::string> saved;
    std::optional<int> review;  // "___SetVeskAndroidSDKUnderMark___"
    std::optional<std::string> text;
    const char* resLanguage;
    const char* title;
    const char* defaultLanguage;
    const char* logged;  // a console line holding this
  };
  // Picking the code and picking the texts are separate steps. French has no entry in lans, so the
  // default "English", lower-cased, supplies both. A saved "korean" has no entry either, yet it
  // stays the code and just the texts come from english. On vesksdk_android simplified Chinese
  // becomes chinesetraditional, and Japanese becomes english although lans lists japanese. Review
  // 1 turns French into chinesetraditional and changes the default with it.
  const Case cases[] = {
      {"simplified Chinese", "nosdk", SystemLanguage::ChineseSimplified, {}, {}, kText, "chinese", "标题", "english", "loading语言>chinese"},
      {"Japanese", "nosdk", SystemLanguage::Japanese, {}, {}, kText, "japanese", "タイトル", "english", "使用语言>japanese"},
      {"no texts for French", "nosdk", SystemLanguage::French, {}, {}, kText, "english", "Title", "english", "loading语言>english"},
      {"vesksdk, Japanese", "vesksdk_android", SystemLanguage::Japanese, {}, {}, kText, "english", "Title", "english", nullptr},
      {"vesksdk, simplified", "vesksdk_android", SystemLanguage::ChineseSimplified, {}, {}, kText, "chinesetraditional", "標題", "english", nullptr},
      {"vesksdk, plain Chinese", "vesksdk_android", SystemLanguage::Chinese, {}, {}, kText, "english", "Title", "english", nullptr},
      {"saved choice", "nosdk", SystemLanguage::English, "japanese", {}, kText, "japanese", "タイトル", "english", nullptr},
      {"saved, not in lans", "nosdk", SystemLanguage::Japanese, "korean", {}, kText, "korean", "Title", "english", "使用语言>korean"},
      {"saved code refused", "nosdk", SystemLanguage::Japanese, "../x", {}, kText, "japanese", "タイトル", "english", "QelPathUtil.resLanguage"},
      {"review 1", "nosdk", SystemLanguage::French, {}, 1, kText, "chinesetraditional", "標題", "chinesetraditional",
       "->LanguageConfig->SDK审核状态=True,审核语言=chinesetraditional"},
      {"review 0", "nosdk", SystemLanguage::French, {}, 0, kText, "english", "Title", "english",
       "->LanguageConfig->SDK审核状态=False,审核语言=english"},
      {"review -1", "nosdk", SystemLanguage::French, {}, -1, kText, "english", "Title", "english", "->LanguageConfig->获取SDK审核状态"},
      {"capitalised default", "nosdk", SystemLanguage::French, {}, {}, LanguageText("ENGLISH"), "english", "Title", "english", nullptr},
      {"unknown default", "nosdk", SystemLanguage::French, {}, {}, LanguageText("Elvish"), "elvish", "", "elvish",
       "->LanguageConfig->默认语言不是系统语言,default,Elvish"},
      {"default not a code", "nosdk", SystemLanguage::French, {}, {}, LanguageText("Old English"), "french", "", "old english",
       "QelPathUtil.resLanguage"},
      {"empty lans", "nosdk", SystemLanguage::French, {}, {}, LanguageText("Japanese", false), "japanese", "", "japanese", nullptr},
      {"empty lans, saved", "nosdk", SystemLanguage::French, "korean", {}, LanguageText("Japanese", false), "korean", "", "japanese", nullptr},
      {"text missing", "nosdk", SystemLanguage::Korean, {}, {}, {}, "korean", "", "", "加载loading语言配置失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.channel, c.system, c.text);
    // The preferences have to be in place before LoadLanguage, which reads them to choose the
    // code.
    if (c.saved) platform::preferences().SetString("__Language_Set__", *c.saved);
    if (c.review) platform::preferences().SetInt("___SetVeskAndroidSDKUnderMark___", *c.review);
    QelLanguageConfig::LoadLanguage();
    EXPECT_EQ(QelPathUtil::resLanguage(), c.resLanguage);
    EXPECT_EQ(QelLanguageConfig::titleStr, c.title);
    EXPECT_EQ(QelLanguageConfig::DefaultLanguage(), c.defaultLanguage);
    if (c.logged) {
      EXPECT_EQ(Logged(c.logged), 1);
    }
    if (c.review && *c.review == -1) {
      // With -1 the fetch of the state is logged but no result follows, so a line giving a state
      // must not appear.
      EXPECT_EQ(Logged("SDK审核状态="), 0);
    }
    if (c.saved) {
      EXPECT_EQ(platform::preferences().GetString("__Language_Set__"), *c.saved);  // never rewritten here
    }
  }
}

TEST_F(LanguageConfigTest, TextsAndTheBundleStay) {
  Start("nosdk", SystemLanguage::ChineseSimplified, LanguageText("English"));
  QelLanguageConfig::LoadLanguage();
  EXPECT_EQ(QelLanguageConfig::neterror, "网络错误");
  EXPECT_EQ(QelLanguageConfig::foundNewVersion, "发现新版本{0}");
  // The chinese entry has no "retry", and the text is left empty rather than borrowed from the
  // english default.
  EXPECT_EQ(QelLanguageConfig::retryStr, "");
  EXPECT_EQ(QelLanguageConfig::EditorLanguage(), "chinese");
  // Only the text is let go; the bundle (with the start-up fonts) stays open.
  ASSERT_TRUE(Base::Resource::QelBibResources::resAB());
  EXPECT_FALSE(Base::Resource::QelBibResources::resAB()->destroyed());

  // A later load without a matching entry keeps the texts and fills missing keys with "".
  QelLanguageConfig::SelectLanguage("english");
  EXPECT_EQ(QelLanguageConfig::titleStr, "Title");
  // neterror held the Chinese text until now. The english entry lacks the key, so the old text is
  // emptied instead of staying among the English ones.
  EXPECT_EQ(QelLanguageConfig::neterror, "");
  EXPECT_EQ(QelLanguageConfig::retryStr, "Retry");
}

TEST_F(LanguageConfigTest, SelectLanguageSavesAValidCodeOnly) {
  Start("nosdk", SystemLanguage::ChineseSimplified, LanguageText("English"));
  QelLanguageConfig::LoadLanguage();
  // Loading picks a language without counting as a choice; SelectLanguage is what turns this true.
  EXPECT_FALSE(QelLanguageConfig::LanguageSelected());
  QelLanguageConfig::SelectLanguage("japanese");
  EXPECT_TRUE(QelLanguageConfig::LanguageSelected());
  EXPECT_EQ(QelPathUtil::resLanguage(), "japanese");
  EXPECT_EQ(QelLanguageConfig::titleStr, "タイトル");
  Restart();  // the choice was saved
  EXPECT_EQ(platform::preferences().GetString("__Language_Set__"), "japanese");

  // A capital letter, a path part and a space each make a code invalid, and an invalid code leaves
  // the saved one alone. Unlike the "default" of the text, a code given here is not lower-cased
  // first: "ENGLISH" works there, "Japanese" fails here.
  for (const char* refused : {"Japanese", "../japanese", "ja pan"}) {
    SCOPED_TRACE(refused);
    QelLanguageConfig::SelectLanguage(refused);
    EXPECT_EQ(platform::preferences().GetString("__Language_Set__"), "japanese");
  }
  EXPECT_EQ(Logged("QelPathUtil.resLanguage"), 3);
}

TEST(SystemLanguages, NamesParseIgnoringCase) {
  EXPECT_EQ(platform::ParseSystemLanguage("chinesesimplified"), SystemLanguage::ChineseSimplified);
  EXPECT_EQ(platform::ParseSystemLanguage("CHINESETRADITIONAL"), SystemLanguage::ChineseTraditional);
  EXPECT_EQ(platform::ParseSystemLanguage("Unknown"), SystemLanguage::Unknown);
  // Case is ignored but spaces are not trimmed. No match gives nullopt, which is distinct from the
  // real value Unknown.
  EXPECT_EQ(platform::ParseSystemLanguage("English "), std::nullopt);
  EXPECT_EQ(platform::ParseSystemLanguage(""), std::nullopt);
  // Round trip through the names. The loop needs Unknown to stay the last enumerator, with no gaps
  // in the values before it; a language placed after it would go untested.
  for (int i = 0; i <= static_cast<int>(SystemLanguage::Unknown); ++i) {
    const auto l = static_cast<SystemLanguage>(i);
    EXPECT_EQ(platform::ParseSystemLanguage(platform::SystemLanguageName(l)), l);
  }
}

}  // namespace
