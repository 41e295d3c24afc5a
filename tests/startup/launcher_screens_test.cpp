/*
 * Drives the loading view, the popup and the language view on a test host, where content comes
 * from an installed pack, clicks are queued by node path, and tests step the frames themselves to
 * let delayed work run. The scheduler and the pack have to be in place before a view is created,
 * so SetUp provides both. The tests then read the views' own fields next to what the host
 * recorded. The views share the resource manager's reference counts, and comparing these before
 * and after a view's life shows whether it gave back what it took.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ClearScreen.h"
#include "core/QelCoroutineManager.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "render/RvnPipeline.h"
#include "resource/QelABManager.h"
#include "resource/QelResManager.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelLoadingPannel.h"
#include "startup/QelPopupPanel.h"
#include "startup/QelSelectLanguagePannel.h"
#include "startup/QelVersionConfig.h"
#include "support/console_fixture.h"
#include "support/pack_fixture.h"
#include "support/screens_fixture.h"

using namespace platform;
using Base::Resource::QelResManager;
using Base::StartUp::QelLanguageConfig;
using Base::StartUp::QelLoadingPannel;
using Base::StartUp::QelPopupPanel;
using Base::StartUp::QelSelectLanguagePannel;
using Base::StartUp::QelVersionConfig;

namespace {

// A stored 1 brings the review picture into the loading view; 0, -1 or no key at all leave its
// loader empty.
constexpr const char* kReviewPref = "___SetVeskAndroidSDKUnderMark___";

// The screens' content in the built-in pack, the scheduler on a scene object and debug logging on.
class ScreensTest : public ConsoleHostTest {
 protected:
  // The base comes first because it provides the host and the engine used below. Tests that loop
  // over cases call TearDown and SetUp again to give each case a fresh host.
  void SetUp() override {
    ConsoleHostTest::SetUp();
    auto& go = engine().CreateGameObject("Launcher");
    go.AddComponent<Base::QelCoroutineManager>();
    Install({});
  }
  // Builds a whole pack from the options and installs it, so a test can call this again to swap
  // the full content for one with pictures left out. Singleton() is called for its effect alone,
  // after the pack is in place.
  void Install(const screensfx::Options& options) {
    qelpack::PackWriter pack;
    screensfx::AddTo(pack, options);
    packfx::InstallPack(host(), pack);
    Base::Resource::QelABManager::Singleton();
  }
  host::ui::HostUi& hostUi() { return *host().ui; }
  // The resource manager's reference count of each resource the screens use (absent: not recorded).
  std::map<std::string, int> Counts() {
    std::map<std::string, int> out;
    for (const auto& p : screensfx::Pictures())
      if (QelResManager::Singleton().IsResLoaded(p.name)) out[p.name] = RefCount(p.name);
    for (const char* n : {"loading", "common"})
      if (QelResManager::Singleton().IsResLoaded(n)) out[n] = RefCount(n);
    return out;
  }
  static int RefCount(const std::string& name) {
    // A name that is not recorded reads as 0, so a caller who must tell "absent" from "count 0"
    // has to ask IsResLoaded first, as Counts does.
    auto* r = QelResManager::Singleton().loadedAssetsMap.get(name);
    return r ? (*r)->refNum() : 0;
  }
  // Clicks the node at `path` in the next frame.
  void Click(const std::string& path) {
    // The frame delivers the click, so its callbacks have already run when Click returns.
    hostUi().QueueClick(path);
    frame();
  }
  std::vector<std::string> CamerasRendered() const {
    std::vector<std::string> out;
    for (const auto& r : host_->rendering->records())
      if (r.command == "BeginCameraRendering") out.push_back(r.camera);
    return out;
  }
  // Gives "" for a null image as well as for one without a texture, so a test that cares about the
  // image itself checks it separately.
  std::string Texture(const UiImage* image) { return image && image->texture() ? image->texture()->name() : ""; }
};

// ---- the loading view -------------------------------------------------------------------------------

TEST_F(ScreensTest, TheLoadingViewIsBuiltAtOnceAndShowsItsFirstPictureAtTheEndOfTheFrame) {
  auto pipeline = std::make_shared<RvnPipelineAsset>();
  pipeline->renderers.push_back(std::make_shared<RvnRendererData>());
  host().rendering->defaultRenderPipeline(pipeline);
  auto& clearer = engine().CreateGameObject("Clearer");
  // The camera is disabled and no frame is stepped before the check, so the single "Clearer"
  // record comes from ClearScreen and not from ordinary rendering.
  clearer.AddComponent<Camera>()->enabled(false);
  clearer.AddComponent<ClearScreen>();
  auto view = QelLoadingPannel::CreateInstance();
  EXPECT_EQ(CamerasRendered(), (std::vector<std::string>{"Clearer"}));  // the first picture's routine clears at once
  auto* w = view->window.get();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->parent(), &ui().root());
  EXPECT_EQ(w->sortingOrder(), 10);
  EXPECT_FLOAT_EQ(w->width(), ui().root().width());
  EXPECT_NE(dynamic_cast<UiRect*>(w->GetChildAt(0)), nullptr);  // the black rectangle beneath the picture
  EXPECT_EQ(w->GetChildAt(1), view->bgImg.get());
  auto* rect = static_cast<UiRect*>(w->GetChildAt(0));
  EXPECT_EQ(rect->lineSize(), 0);
  EXPECT_EQ(rect->fillColor(), (Color{0, 0, 0, 1}));
  EXPECT_FALSE(view->loadingProgress->visible());
  // The text is in place but transparent until the first picture arrives at the end of the frame,
  // when alpha becomes 1.
  EXPECT_EQ(view->txt->alpha(), 0);
  EXPECT_EQ(view->txt->textFormat().font, "FZZhengHeiS-M-GB");
  EXPECT_NE(view->bgLoader.get(), nullptr);
  EXPECT_EQ(view->bgTimer, 0);
  // The package's loader: lower-cased names, nothing for the alpha texture.
  EXPECT_EQ(view->resList, (std::vector<std::string>{"loading", "loading_atlas0"}));
  EXPECT_EQ(Texture(view->bgImg.get()), "");
  frame();
  EXPECT_EQ(view->txt->alpha(), 1);
  EXPECT_NE(Texture(view->bgImg.get()), "");
  EXPECT_EQ(view->bgTimer, 0);  // the first picture schedules no change
  view->Tip("hello");
  EXPECT_EQ(view->txt->text(), "hello");
}

TEST_F(ScreensTest, SetProgress) {
  // With one picture the random choice has a single outcome, so its name can be checked below.
  QelVersionConfig::Singleton().LoadingBgNum = 1;
  auto view = QelLoadingPannel::CreateInstance();  // hides the bar with -1
  frame();
  auto* bar = view->loadingProgress.get();
  EXPECT_FALSE(bar->visible());
  EXPECT_EQ(hostUi().runningTweens(), 0u);
  EXPECT_EQ(view->bgTimer, 0);  // no rotation
  struct Step {
    float progress;
    bool visible;
    bool tweening;  // else the value jumped
    float value;    // right after the call
  };
  // The steps build on each other. 0 starts from -100, so the value is still -100 right after the
  // call and the tween has finished when the next step begins. 0.5 gives 50, above 0.99, and
  // jumps. 0.005 gives 0.5, which is below 0.99 but also below the bar's 50, so it jumps back.
  const Step steps[] = {
      {0, true, true, -100},       // shown, moving to 0; the first change due 5 s later
      {0.5f, true, false, 50},     // above 0.99 on the 0 to 100 scale: jumps; nothing new scheduled
      {0.005f, true, false, 0.5f}, // below the bar's value: jumps
      {-1, false, false, -100},    // hidden again; the rotation goes on
  };
  std::int64_t timer = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.progress);
    view->SetProgress(s.progress);
    EXPECT_EQ(bar->visible(), s.visible);
    EXPECT_FLOAT_EQ(bar->value(), s.value);
    EXPECT_EQ(hostUi().runningTweens(), s.tweening ? 1u : 0u);
    // Keeps the id of the change scheduled by the first step; the later steps must neither replace
    // nor cancel it.
    if (timer == 0) timer = view->bgTimer;
    EXPECT_GT(timer, 0);
    EXPECT_EQ(view->bgTimer, timer);
    // Four steps of 1 s add up to 4 s, which stays short of the 5 s change.
    frames(10, 0.1);  // 1 s: a tween ends, no change due yet
  }
  EXPECT_EQ(Texture(view->bgImg.get()), "ui_loading_bg1");
  frames(11, 0.1);  // 5 s after the first report: the picture changes and the next change is due
  // 4 s plus eleven frames make 5.1 s. With one picture the change shows the same texture again,
  // so the new timer id is what proves it happened.
  EXPECT_NE(view->bgTimer, timer);
}

TEST_F(ScreensTest, ThePictureIsScaledToTheRoot) {
  QelVersionConfig::Singleton().LoadingBgNum = 1;
  struct Case {
    int sw, sh;
    float rootW, rootH, scale;
  };
  // 1440 by 1080 is a ratio of 1.33, below 1.7, so the smaller factor is taken: min(1280 / 1024,
  // 960 / 576) = min(1.25, 1.67) = 1.25, and the picture fits inside the root. 2340 by 1080 is
  // 2.17, so the larger is taken: max(1560 / 1024, 720 / 576) = max(1.523, 1.25), and the picture
  // covers the root.
  const Case cases[] = {{1440, 1080, 1280, 960, 1.25f}, {2340, 1080, 1560, 720, 1.5234375f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sw);
    host().device->profile().screenWidth = c.sw;
    host().device->profile().screenHeight = c.sh;
    auto view = QelLoadingPannel::CreateInstance();
    frame();
    ASSERT_FLOAT_EQ(ui().root().width(), c.rootW);
    ASSERT_FLOAT_EQ(ui().root().height(), c.rootH);
    auto* img = view->bgImg.get();
    EXPECT_EQ(Texture(img), "ui_loading_bg1");
    EXPECT_FLOAT_EQ(img->width(), 1024);
    EXPECT_FLOAT_EQ(img->height(), 576);
    EXPECT_FLOAT_EQ(img->scale().x, c.scale);
    EXPECT_FLOAT_EQ(img->scale().y, c.scale);
    EXPECT_EQ(img->pivot(), (Vector2{0.5f, 0.5f}));
    // With the pivot as anchor, x and y place the picture's centre, so half the root's size
    // centres it at whatever scale.
    EXPECT_TRUE(img->pivotAsAnchor());
    EXPECT_FLOAT_EQ(img->x(), c.rootW / 2);
    EXPECT_FLOAT_EQ(img->y(), c.rootH / 2);
    view->Dispose();
  }
  // A ratio of exactly 1.7 takes the wide rule: max(1224 / 1024, 720 / 576) = 1.25, where the narrow
  // rule would give min(1.1953125, 1.25).
  auto view = QelLoadingPannel::CreateInstance();
  // The root is resized after the view exists but before its first picture arrives, so the scale
  // must come from the root's size at that later moment.
  ui().root().SetSize(1224, 720);
  frame();
  EXPECT_FLOAT_EQ(view->bgImg->scale().x, 1.25f);
}

TEST_F(ScreensTest, PicturesAreChosenWithThePlatformRandomAndFallBackToTheFirst) {
  struct Case {
    int count;
    std::vector<std::string> skip;
    std::set<std::string> shown;
  };
  // skip lists pictures left out of the pack. A count of 0 and a drawn picture that is missing
  // both end at the first picture.
  const Case cases[] = {
      {3, {}, {"ui_loading_bg1", "ui_loading_bg2", "ui_loading_bg3"}},
      {0, {}, {"ui_loading_bg1"}},
      {3, {"ui_loading_bg2", "ui_loading_bg3"}, {"ui_loading_bg1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    // SetUp installs the full pack, so the case's own pack has to be installed after it.
    TearDown();
    SetUp();
    Install({c.skip, {}});
    QelVersionConfig::Singleton().LoadingBgNum = c.count;
    auto view = QelLoadingPannel::CreateInstance();
    frame();
    // The first picture schedules no change; this report starts the rotation.
    view->SetProgress(0.5f);
    std::set<std::string> shown{Texture(view->bgImg.get())};
    // The first picture and thirty changes make 31 draws. If they are even, one of three pictures
    // stays unseen about once in 100,000 runs.
    for (int i = 0; i < 30; ++i) {
      frames(50, 0.1);  // 5 s: one change
      shown.insert(Texture(view->bgImg.get()));
    }
    EXPECT_EQ(shown, c.shown);
    // resList holds each name once however often a picture returns; the repeated references are
    // counted by heldReferences.
    for (const auto& name : view->resList) EXPECT_EQ(std::count(view->resList.begin(), view->resList.end(), name), 1) << name;
    view->Dispose();
  }
}

TEST_F(ScreensTest, TheReviewPicture) {
  struct Case {
    const char* what;
    std::optional<int> pref;
    std::string loader;
    std::vector<std::string> logs;
  };
  const Case cases[] = {
      {"review", 1, "ui_dl_bg", {"->Loading->获取SDK审核状态", "->Loading->SDK审核状态=True"}},
      {"absent", std::nullopt, "", {}},
      {"off", -1, "", {"->Loading->获取SDK审核状态"}},
      {"other", 0, "", {"->Loading->获取SDK审核状态", "->Loading->SDK审核状态=False"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // No key differs from a stored 0: without it nothing is logged, while 0 logs both the fetch
    // and the state.
    if (c.pref)
      preferences().SetInt(kReviewPref, *c.pref);
    else
      preferences().DeleteKey(kReviewPref);
    auto view = QelLoadingPannel::CreateInstance();
    frame();
    EXPECT_EQ(Lines("->Loading->"), c.logs);
    auto* l = view->bgLoader.get();
    EXPECT_EQ(l && l->texture() ? l->texture()->name() : "", c.loader);
    view->Dispose();
  }
}

// Every reference a view took is given back: rotations, the review picture and the package's loads.
TEST_F(ScreensTest, TheViewsGiveBackEveryReferenceTheyTook) {
  preferences().SetInt(kReviewPref, 1);
  QelVersionConfig::Singleton().LoadingBgNum = 5;
  const auto before = Counts();
  auto loading = QelLoadingPannel::CreateInstance();
  auto popup = QelPopupPanel::CreateInstance();
  // The popup builds its window on first use, so without this call it would hold no references to
  // give back.
  popup->ShowTip("tip", [] {}, nullptr);
  frame();
  loading->SetProgress(0.1f);
  frames(600, 0.1);  // 60 s: twelve rotations
  // Each of the twelve changes takes a reference even when its picture was shown before, and the
  // package's own loads come on top.
  EXPECT_GT(loading->heldReferences(), 12u);
  loading->Dispose();
  popup->Dispose();
  // A resource that was not loaded before must end at 0. One that has been unloaded drops out of
  // Counts() and is not compared.
  for (const auto& [name, count] : Counts()) EXPECT_EQ(count, before.count(name) ? before.at(name) : 0) << name;
  EXPECT_FALSE(ui().HasPackage("Loading"));
  EXPECT_FALSE(ui().HasPackage("Common"));
  EXPECT_EQ(ui().root().numChildren(), 0);
}

TEST_F(ScreensTest, AViewDisposedInTheFrameItWasMadeIsNeverTouchedAgain) {
  auto loading = QelLoadingPannel::CreateInstance();
  loading->SetProgress(0);
  Ref<UiImage> img = loading->bgImg;
  loading->Dispose();
  // 10 s goes well past the change due at 5 s, so a call left pending would have run by now.
  frames(100, 0.1);  // past the first picture, the tween and the change that was due
  EXPECT_TRUE(img.missing());
  EXPECT_EQ(loading->resList.size(), 0u);
  EXPECT_EQ(loading->heldReferences(), 0u);
  EXPECT_EQ(hostUi().runningTweens(), 0u);
  EXPECT_EQ(log().Count(LogType::Exception), 0);

  // Dropped without Dispose: the pending calls find nothing.
  auto other = QelLoadingPannel::CreateInstance();
  other->SetProgress(0.5f);
  other.reset();
  frames(100, 0.1);
  EXPECT_EQ(log().Count(LogType::Exception), 0);
}

// ---- the popup --------------------------------------------------------------------------------------

TEST_F(ScreensTest, ThePopupOffersOneOrTwoButtonsAndHidesBeforeEachAnswer) {
  QelLanguageConfig::titleStr = "提示";
  QelLanguageConfig::confirmBtn = "确定";
  QelLanguageConfig::cancelBtn = "取消";
  QelLanguageConfig::centerBtn = "好的";
  auto popup = QelPopupPanel::CreateInstance();
  EXPECT_FALSE(popup->window);  // built on first use
  std::vector<std::string> answers;
  // Sampled inside the callbacks, so "hidden" shows that the window was hidden before the answer
  // was delivered.
  auto visibleAt = [&] { return popup->window->visible(); };
  popup->ShowTip("net?", [&] { answers.push_back(std::string("yes:") + (visibleAt() ? "shown" : "hidden")); },
                 [&] { answers.push_back(std::string("no:") + (visibleAt() ? "shown" : "hidden")); });
  auto* w = popup->window.get();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->sortingOrder(), 20);
  EXPECT_TRUE(w->visible());
  EXPECT_EQ(popup->m_tipLabel->text(), "net?");
  EXPECT_TRUE(popup->m_cancelBtn->visible());
  EXPECT_TRUE(popup->m_confirmBtn->visible());
  EXPECT_FALSE(popup->m_centerYes->visible());
  EXPECT_EQ(popup->m_txtTitle->text(), "提示");
  EXPECT_EQ(popup->m_cancelBtn->title(), "取消");
  EXPECT_EQ(popup->m_confirmBtn->title(), "确定");
  EXPECT_EQ(popup->m_centerYes->title(), "好的");
  EXPECT_EQ(popup->resList, (std::vector<std::string>{"common", "common_atlas0"}));  // no "!a"
  Click("ConfirmWindow/cancelBtn");
  EXPECT_EQ(answers, (std::vector<std::string>{"no:hidden"}));

  // A yes that shows the next popup, with one button; custom texts until the next ShowTip.
  popup->SetButtonStr("T", "Y", "N");
  EXPECT_EQ(popup->m_txtTitle->text(), "T");
  // By default the centre button has a text of its own, but SetButtonStr gives it the same text as
  // confirm.
  EXPECT_EQ(popup->m_centerYes->title(), "Y");
  EXPECT_EQ(popup->m_confirmBtn->title(), "Y");
  EXPECT_EQ(popup->m_cancelBtn->title(), "N");
  // This answer opens the next popup itself. That works because the window is hidden before the
  // callback runs; hiding it afterwards would take "next" off the screen.
  popup->ShowTip("again", [&] {
    answers.push_back(std::string("yes:") + (visibleAt() ? "shown" : "hidden"));
    popup->ShowTip("next", [&] { answers.push_back("next"); }, nullptr);
  }, [&] { answers.push_back("no"); });
  EXPECT_EQ(popup->m_confirmBtn->title(), "确定");
  Click("ConfirmWindow/confirmBtn");
  EXPECT_TRUE(w->visible());
  EXPECT_EQ(popup->m_tipLabel->text(), "next");
  EXPECT_FALSE(popup->m_cancelBtn->visible());
  EXPECT_FALSE(popup->m_confirmBtn->visible());
  EXPECT_TRUE(popup->m_centerYes->visible());
  Click("ConfirmWindow/cancelBtn");  // hidden: nothing
  Click("ConfirmWindow/centerYes");
  EXPECT_EQ(answers, (std::vector<std::string>{"no:hidden", "yes:hidden", "next"}));
  EXPECT_FALSE(w->visible());
  Ref<UiComponent> window(w);
  popup->Dispose();
  EXPECT_TRUE(window.missing());
}

// ---- the language view -----------------------------------------------------------------------------

Base::JsonNode Languages() {
  // The order fixes the indexes the tests use: chinese 0, english 1, japanese 2.
  auto parsed = Base::JsonNode::Parse(R"([{"lan": "chinese", "title": "中文"}, {"lan": "english", "title": "English"},
                                          {"lan": "japanese", "title": "日本語"}])");
  return parsed.node;
}

TEST_F(ScreensTest, TheLanguageViewListsTheLanguagesAndCallsBackOneFrameAfterHiding) {
  auto view = QelSelectLanguagePannel::CreateInstance();
  auto* go = view->gameObject();
  EXPECT_EQ(go->name(), "selectLanguage");
  EXPECT_EQ(go->layer(), engine().NameToLayer("UI"));
  EXPECT_FALSE(view->panel);  // built by Show
  std::vector<std::string> chosen;
  view->Show(Languages(), [&](std::string lan) { chosen.push_back(lan); }, "english");
  EXPECT_EQ(view->mCurSelectIndex, 1);
  auto* u = view->panel->ui();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->sortingOrder(), 100);
  EXPECT_FLOAT_EQ(u->width(), ui().root().width());
  // The language view's loader has no alpha test.
  EXPECT_EQ(view->resList, (std::vector<std::string>{"common", "common_atlas0", "common_atlas0!a"}));
  auto selected = [&] {
    std::vector<bool> out;
    for (int i = 0; i < view->list->numItems(); ++i)
      out.push_back(static_cast<UiComponent*>(view->list->GetChildAt(i))->GetChild<UiButton>("selectBtn")->selected());
    return out;
  };
  EXPECT_EQ(selected(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(static_cast<UiTextField*>(hostUi().Find("SelectLanguageWindow/list/2/title"))->text(), "日本語");
  Click("SelectLanguageWindow/list/2/selectBtn");
  EXPECT_EQ(view->mCurSelectIndex, 2);
  EXPECT_EQ(selected(), (std::vector<bool>{false, false, true}));

  Click("SelectLanguageWindow/closeBtn");
  EXPECT_FALSE(u->visible());
  // Closing hides the window in the click's frame, but the callback waits one more, so nothing has
  // been chosen yet.
  EXPECT_TRUE(chosen.empty());
  frame();
  EXPECT_EQ(chosen, (std::vector<std::string>{"japanese"}));
  // Shown again, the same panel comes back with the new list.
  auto two = Base::JsonNode::Parse(R"([{"lan": "english", "title": "English"}])").node;
  // The earlier choice was index 2, which does not exist in this list of one. Show has to work out
  // the index again, or closing would ignore the choice.
  view->Show(two, [&](std::string lan) { chosen.push_back("again:" + lan); }, "english");
  EXPECT_TRUE(u->visible());
  EXPECT_EQ(view->list->numItems(), 1);
  Click("SelectLanguageWindow/closeBtn");
  frame();
  EXPECT_EQ(chosen.back(), "again:english");
  Ref<GameObject> object(go);
  view->Dispose();
  EXPECT_TRUE(object.missing());
  EXPECT_FALSE(ui().HasPackage("Common"));
}

TEST_F(ScreensTest, TheLanguageViewDefaultsToTheFirstAndIgnoresAChoiceOutsideTheList) {
  auto view = QelSelectLanguagePannel::CreateInstance();
  int calls = 0;
  view->Show(Languages(), [&](std::string) { ++calls; }, "klingon");
  EXPECT_EQ(view->mCurSelectIndex, 0);
  // One past the last valid index, 2. Closing must then neither call back nor hide the window.
  view->mCurSelectIndex = 3;
  Click("SelectLanguageWindow/closeBtn");
  frames(3);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(view->panel->ui()->visible());
  const auto before = Counts();
  view->Dispose();
  // Dispose gives back exactly one reference. at() also needs "common" to be still recorded, and
  // throws if it is not.
  EXPECT_EQ(Counts().at("common"), before.at("common") - 1);
}

}  // namespace
