// The start-up prompts and progress texts through the view doubles, and their fallbacks without views.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "resource/QelPathUtil.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelStartupTip.h"
#include "support/console_fixture.h"
#include "support/view_doubles.h"

namespace {

using Base::StartUp::QelLanguageConfig;
using Base::StartUp::QelStartupTip;
using Strings = std::vector<std::string>;

// SetUp leaves the views uninstalled, so a test that skips views.Install() runs the log fallbacks.
// The language texts are static, which is why they are written again before each test.
class StartupTipTest : public ConsoleHostTest {
 protected:
  void SetUp() override {
    ConsoleHostTest::SetUp();
    QelLanguageConfig::neterror = "网络错误";
    QelLanguageConfig::writeFileFailed = "写入失败";
    QelLanguageConfig::foundNewVersion = "发现新版本{0},当前{1}";
    QelLanguageConfig::downloadNewVersion = "下载新版本";
    // Filled with the amount done, the total and its unit: 0.75 of 4096 gives 3.00, 4 and M.
    QelLanguageConfig::downloadNewVersionParam = "下载{0}/{1}{2}";
    QelLanguageConfig::updatingResParam = "更新{0}/{1}{2}";
    QelLanguageConfig::loadingRes = "加载资源";
    QelLanguageConfig::checkForUpdate = "检查更新";
  }
  QelStartupTip& tip() { return QelStartupTip::Singleton(); }
  int quits() { return host().device->quitRequests(); }
  viewfx::RecordingViews views;
};

// The total counts in K: 512 is still shown in K, 1000 already in M. The amount done is progress
// times total to two decimals, while the total is not rounded: 0.25 of 1000 is 250, 250 / 1024
// shows as 0.24, and 1000 / 1024 as 0.9765625.
TEST_F(StartupTipTest, TipProgress) {
  views.Install();
  // NaN compares false with every number, so a clamp built on less-than can let it through. The
  // rows expect it to count as 0.
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* seg;
    float progress;
    double total;
    bool hide;
    Strings calls;
  };
  // With hide set the bar gets -1. The resource list then switches to its loading text, but the
  // application updater keeps its download text, with amounts only for a progress above 0. The
  // version check gets -1 even with hide off, and QelServerList reaches no view.
  const Case cases[] = {
      {"QelForceFileList", 0.5f, 2048, false, {"Tip(更新[color=#d7d2c5]1.00[/color]/2M)", "SetProgress(0.5)"}},
      {"QelForceFileList", 0.5f, 400, false, {"Tip(更新[color=#d7d2c5]200.00[/color]/400K)", "SetProgress(0.5)"}},
      {"QelForceFileList", 0.25f, 1000, false, {"Tip(更新[color=#d7d2c5]0.24[/color]/0.9765625M)", "SetProgress(0.25)"}},
      {"QelForceFileList", 2.f, 512, false, {"Tip(更新[color=#d7d2c5]512.00[/color]/512K)", "SetProgress(1)"}},
      {"QelForceFileList", kNaN, 2048, false, {"Tip(更新[color=#d7d2c5]0.00[/color]/2M)", "SetProgress(0)"}},
      {"QelForceFileList", 0.5f, 2048, true, {"Tip(加载资源)", "SetProgress(-1)"}},
      {"QelApplicationUpdater", 0.f, 4096, false, {"Tip(下载新版本)", "SetProgress(0)"}},
      {"QelApplicationUpdater", kNaN, 4096, true, {"Tip(下载新版本)", "SetProgress(-1)"}},
      {"QelApplicationUpdater", 0.75f, 4096, false, {"Tip(下载[color=#d7d2c5]3.00[/color]/4M)", "SetProgress(0.75)"}},
      {"QelApplicationUpdater", 0.75f, 4096, true, {"Tip(下载[color=#d7d2c5]3.00[/color]/4M)", "SetProgress(-1)"}},
      {"QelVersionConfig", 0.3f, 10, false, {"Tip(检查更新)", "SetProgress(-1)"}},
      {"QelServerList", 0.3f, 10, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.seg) + " " + std::to_string(c.progress) + " " + std::to_string(c.total));
    tip().TipProgress(c.seg, c.progress, c.total, c.hide);
    // Take also empties the record, so each row is compared with its own calls alone.
    EXPECT_EQ(views.Take(), c.calls);
  }
  QelStartupTip::loadingView(nullptr);
  tip().TipProgress("QelVersionConfig", 0, 0, true);  // no view: nothing
  EXPECT_TRUE(views.Take().empty());
}

// A tip is a list of language+text entries split by semicolons. The resource language is looked up
// first, then the default language, which is why japanese ends up with the english text; with
// neither present the whole tip is used.
TEST_F(StartupTipTest, ForcedUpdateTipPicksTheLanguage) {
  views.Install();
  QelLanguageConfig::DefaultLanguage("english");
  struct Case {
    const char* resLanguage;
    const char* tip;
    std::int64_t size;
    const char* shown;
  };
  // The size is divided by 1024, so 1536 shows as 1.5. Of two entries for one language the later
  // wins, and braces other than {0} stay as written.
  const Case cases[] = {
      {"chinese", "english+Need {0}K;chinese+需要{0}K", 3072, "需要3K"},
      {"japanese", "english+Need {0}K;chinese+需要{0}K", 3072, "Need 3K"},
      {"japanese", "需要{0}K {{x}} {1}", 1536, "需要1.5K {{x}} {1}"},  // no entry: the whole tip
      {"chinese", "chinese+first {0};chinese+later {0}}", 0, "later 0}"},
      {"chinese", "chinese;english+only {0}", 2048, "only 2"},  // an entry without "+" is skipped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tip);
    Base::Resource::QelPathUtil::resLanguage(c.resLanguage);
    tip().TipForceResUpdate("title", c.tip, c.size, [] {});
    EXPECT_EQ(views.Take(), Strings{std::string("ShowTip(") + c.shown + ", yes, no)"});
  }
  // The popup still holds the last prompt. A count of 1 also shows that merely showing the five
  // prompts did not quit.
  views.popup->Press("no");
  EXPECT_EQ(quits(), 1);
}

// Each press goes to the latest prompt. Yes runs for the write error and the second restart, No
// for the first network prompt and the app update, and the two null callbacks that get pressed
// quit.
TEST_F(StartupTipTest, PromptsWithAView) {
  views.Install();
  int yes = 0, no = 0;
  auto Yes = [&] { ++yes; };
  auto No = [&] { ++no; };

  tip().TipNoNetwork("QelVersionConfig", Yes, No);
  views.popup->Press("no");
  tip().TipNoNetwork("QelVersionConfig", Yes, nullptr);  // a missing "no" quits
  views.popup->Press("no");
  EXPECT_EQ(quits(), 1);
  tip().TipWriteFileError("QelLocalConfig", Yes, nullptr);
  views.popup->Press("yes");
  tip().TipForRestartGame("请重启", nullptr);  // one button, which quits
  views.popup->Press("yes");
  EXPECT_EQ(quits(), 2);
  tip().TipForRestartGame("请重启", Yes);
  views.popup->Press("yes");
  tip().TipNewAppUpdate(12, 11, 1 << 20, Yes, No);
  views.popup->Press("no");
  // A "-" stands where the prompt has no second button. Nothing drained the record earlier, so all
  // six prompts are in it.
  EXPECT_EQ(views.Take(), (Strings{"ShowTip(网络错误, yes, no)", "ShowTip(网络错误, yes, no)", "ShowTip(写入失败, yes, no)",
                                   "ShowTip(请重启, yes, -)", "ShowTip(请重启, yes, -)", "ShowTip(发现新版本12,当前11, yes, no)"}));
  EXPECT_EQ(yes, 2);
  EXPECT_EQ(no, 2);

  Base::Resource::QelPathUtil::resLanguage("english");
  Base::JsonNode list = Base::JsonNode::Array();
  Base::JsonNode entry = Base::JsonNode::Object();
  entry.Set("lan", "english");
  entry.Set("title", "English");
  list.Add(entry);
  std::string chosen;
  // The answer must be queued before the call, as the choice is checked right after it with no
  // frame in between. It is not in the list, so the code is passed on unchecked.
  views.language->script.push_back("japanese");
  tip().ShowLanguageSelect(list, [&](std::string code) { chosen = std::move(code); });
  EXPECT_EQ(chosen, "japanese");

  tip().DisposeView();
  EXPECT_EQ(views.Take(), (Strings{R"(Show([{"lan":"english", "title":"English"}], english))", "Popup.Dispose()",
                                   "Loading.Dispose()", "Language.Dispose()"}));
  EXPECT_FALSE(QelStartupTip::popupView());
  tip().TipNoNetwork("QelVersionConfig", Yes, No);  // disposed: the fallback line
  EXPECT_TRUE(views.Take().empty());
  EXPECT_EQ(Logged("QelVersionConfig,网络错误"), 1);
}

// The log lines carry the filled version template, but the forced update tip goes out raw with its
// undivided size, without choosing a language. Null callbacks do not quit here, since no button is
// pressed.
TEST_F(StartupTipTest, WithoutViewsEachPromptLogs) {
  tip().TipNoNetwork("QelVersionConfig", [] {}, nullptr);
  tip().TipWriteFileError("QelLocalConfig", [] {}, nullptr);
  tip().TipForRestartGame("请重启", nullptr);
  tip().TipNewAppUpdate(12, 11, 0, nullptr, nullptr);
  tip().TipForceResUpdate("t", "chinese+需要{0}K", 2048, [] {});
  tip().ShowLanguageSelect(Base::JsonNode::Array(), [](std::string) {});
  tip().DisposeView();
  EXPECT_EQ(Logged("QelVersionConfig,网络错误"), 1);
  EXPECT_EQ(Logged("QelLocalConfig,写入失败"), 1);
  EXPECT_EQ(Logged("请重启"), 1);
  EXPECT_EQ(Logged("发现新版本12,当前11"), 1);
  EXPECT_EQ(Logged("chinese+需要{0}K,2048"), 1);
  EXPECT_EQ(Logged("LanguageSelect,[]"), 1);
  EXPECT_EQ(quits(), 0);
}

TEST_F(StartupTipTest, ADestroyedViewIsNeverCalled) {
  // A view that is an engine object counts as gone once destroyed, even while something still holds it.
  struct PanelPopup : platform::Object, Base::StartUp::IPopupUI {
    int calls = 0;
    void ShowTip(std::string, std::function<void()>, std::function<void()>) override { ++calls; }
    void SetButtonStr(std::string, std::string, std::string) override { ++calls; }
    void Dispose() override { ++calls; }
  };
  // The test keeps this pointer to the end, so only the destroyed mark can silence the view.
  auto panel = std::make_shared<PanelPopup>();
  QelStartupTip::popupView(panel);
  tip().TipNoNetwork("A", nullptr, nullptr);
  panel->MarkDestroyed();
  tip().TipNoNetwork("B", nullptr, nullptr);
  tip().DisposeView();
  // The one call is prompt "A"; prompt "B" and Dispose would each have added another.
  EXPECT_EQ(panel->calls, 1);

  // A plain view goes once its owner lets it go.
  auto loading = std::make_shared<viewfx::RecordingLoading>(views.calls);
  QelStartupTip::loadingView(loading);
  loading.reset();
  tip().TipProgress("QelVersionConfig", 0, 0, true);
  EXPECT_TRUE(views.Take().empty());
}

}  // namespace
