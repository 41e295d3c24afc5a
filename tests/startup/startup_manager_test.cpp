// The start-up sequence on the manual clock with the scripted transport, real folders and a preferences
// file: every state of the sequence reached and left, the join, maintenance, repair over two launches,
// review mode, the language choice and its refusals, the fonts, and a write error at the local set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/preferences.h"
#include "platform/ui.h"
#include "core/QelThreadHandler.h"
#include "resource/JsonRecord.h"
#include "resource/QelABManager.h"
#include "resource/QelForceManager.h"
#include "resource/QelPathUtil.h"
#include "core/PercentEncode.h"
#include "startup/QelApplicationUpdater.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelLaunchFlowRecord.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelSelectLanguagePannel.h"
#include "startup/QelStartupManager.h"
#include "startup/QelStartupTip.h"
#include "support/failing_files.h"
#include "support/screens_fixture.h"
#include "support/scripted_http.h"
#include "support/startup_fixture.h"
#include "support/view_doubles.h"

namespace {

using namespace Base::StartUp;
using Base::Resource::JsonRecord;
using Base::Resource::QelForceManager;
using Base::Resource::QelPathUtil;
using Answer = testhttp::ScriptedHttp::Answer;
using Strings = std::vector<std::string>;
using Events = std::vector<FlowEvent>;

constexpr const char* kConfigUrl = "http://cdn/conf/101/tag.json";
constexpr const char* kMarkUrl = "http://mark/";
constexpr const char* kForceListUrl = "http://cdn/force/101.json";

std::string LocalConfigText(int appVer, int forceResVer) {
  return R"({"formal": {"appVer": )" + std::to_string(appVer) + R"(, "forceResVer": )" + std::to_string(forceResVer) +
         R"(, "fullPackage": false, "configTag": "tag", "configUrl": "conf/{0}/{1}.json",
             "channelUrl": {"nosdk": ["http://cdn/"]}}})";
}

const char* kLanguageText = R"({"default": "Chinese", "editor": "chinese", "default_undermark": "ChineseTraditional",
  "lans": [{"lan": "chinese", "title": "标题", "writeFileFailed": "写入失败"},
           {"lan": "english", "title": "Title", "writeFileFailed": "write failed"},
           {"lan": "chinesetraditional", "title": "標題"}, {"lan": "japanese", "title": "タイトル"}]})";

class StartupSequenceTest : public StartupTextsTest {
 public:
  using ConsoleHostTest::Logged;
  int Quits() { return host().device->quitRequests(); }

 protected:
  host::HeadlessHost::Options Options() override {
    auto o = StartupTextsTest::Options();
    o.http = &http;
    return o;
  }
  void SetUp() override {
    StartupTextsTest::SetUp();
    http.Fallback([this](const std::string& url) -> std::optional<Answer> {
      // An empty forced-file list: nothing to update.
      if (url.rfind(kForceListUrl, 0) == 0) return Answer::Body(R"({"files": []})");
      const auto it = answers.find(url.substr(0, url.find('?')));
      if (it == answers.end()) return Answer::Fail("no route to host");
      return it->second;
    });
    Launch(LocalConfigText(3, 10));
  }
  // Readies a launch of a package with this local configuration: texts, fonts and the scheduler.
  void Launch(const std::string& localConfig) {
    qelpack::BundleWriter res("_res_data.9");
    res.Text("channel", R"({"current": "nosdk", "nosdk": "101"})");
    res.Text("LocalConfig", localConfig);
    res.Text("language", kLanguageText);
    for (const char* font : {"JiangChengYuanTi", "FZZhengHeiS-EB-GB", "JiangChengYuanTi_english",
                             "FZZhengHeiS-EB-GB_english", "JiangChengYuanTi_chinesetraditional",
                             "FZZhengHeiS-EB-GB_chinesetraditional"})
      res.Font(std::string("Fonts/") + font, {1, 2, 3});
    qelpack::PackWriter pack;
    pack.Add("_res_data.9", res);
    if (withScreens) screensfx::AddTo(pack);
    packfx::InstallPack(host(), pack);
    platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
    callbacks = 0;
    views = viewfx::RecordingViews{};
    views.Install();
  }
  // A new process on the same folders and preferences.
  void Relaunch(const std::string& localConfig) {
    askedFrom_ = http.requested().size();
    Restart();
    Launch(localConfig);
  }

 public:
  void Start(bool debugMode = false) {
    QelStartupManager::Singleton().Start([this] { ++callbacks; }, debugMode);
  }
  bool Until(const std::function<bool()>& done, int limit = 900) {
    for (int i = 0; i < limit && !done(); ++i) frame(1.0 / 30);
    return done();
  }
  // Ten seconds of frames; the loader fails a stalled request after five.
  void Settle(int frames = 300) { Until([] { return false; }, frames); }
  Strings Asked() const {
    Strings out;
    const auto all = http.requested();
    for (std::size_t i = askedFrom_; i < all.size(); ++i) out.push_back(all[i].substr(0, all[i].find('?')));
    return out;
  }
  bool AskedFor(const std::string& prefix) const {
    const auto a = Asked();
    return std::any_of(a.begin(), a.end(), [&](const std::string& u) { return u.rfind(prefix, 0) == 0; });
  }
  static Events Flow() { return QelLaunchFlowRecord::didEvtList(); }
  static long Count(FlowEvent evt) {
    const auto& list = QelLaunchFlowRecord::didEvtList();
    return std::count(list.begin(), list.end(), evt);
  }
  // A new process on a device that never ran the game.
  void FreshDevice() {
    prefs().DeleteAll();
    prefs().Save();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec))
      if (entry.path() != prefsFile_) std::filesystem::remove_all(entry.path(), ec);
    Relaunch(LocalConfigText(3, 10));
  }
  // Presses the popup's answers one by one, letting frames pass after each.
  void Press(const Strings& presses) {
    for (const auto& p : presses) {
      views.popup->Press(p);
      Settle();
    }
  }
  static platform::IPreferences& prefs() { return platform::preferences(); }
  bool Shown(const std::string& part) const {
    return std::any_of(views.calls->begin(), views.calls->end(),
                       [&](const std::string& c) { return c.find(part) != std::string::npos; });
  }

  testhttp::ScriptedHttp http;
  std::map<std::string, Answer> answers;
  viewfx::RecordingViews views;
  int callbacks = 0;
  bool withScreens = false;  // the launcher screens' content in the pack
  std::size_t askedFrom_ = 0;
  // The full URL asked for that starts with `prefix`, for releasing a stalled answer.
  std::string AskedUrl(const std::string& prefix) const {
    for (const auto& u : http.requested())
      if (u.rfind(prefix, 0) == 0) return u;
    return prefix;
  }
};

constexpr FlowEvent L = FlowEvent::Launch, A = FlowEvent::CheckAppUpdate, AR = FlowEvent::CheckAppUpdateResult,
                    R = FlowEvent::CheckResUpdate,
                    RR = FlowEvent::CheckResUpdateResult, E = FlowEvent::UpdateResEnd;

TEST_F(StartupSequenceTest, DebugModeCompletesInsideStartWithNothingFetched) {
  Start(true);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(Flow(), Events{L});
  Settle();
  EXPECT_TRUE(http.requested().empty());
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(platform::engine().sleepTimeout(), platform::kSleepTimeoutNeverSleep);
  EXPECT_EQ(Logged("系统语言 > ChineseSimplified"), 1);
}

// One row per path through the sequence: the remote configuration, what the player answers, and what
// the launch shows, fetches and records.
struct Row {
  const char* name;
  std::string config;
  std::function<void(StartupSequenceTest&)> before;  // preferences, answers, a language view
  Strings popup;                                      // answers of the popup, in order
  Events flow;
  int callbacks;
  Strings shown;    // parts of view calls that must appear
  Strings logged;   // parts of console lines that must appear
  Strings notAsked; // URL prefixes never fetched
  std::function<void(StartupSequenceTest&)> after;
  bool languageView = false;  // a language view installed after Start
};

const std::string kReview = R"("underMark": true, "evtUrl": "http://mark/{0}")";

TEST_F(StartupSequenceTest, StatesAndTheirExits) {
  const std::vector<Row> rows = {
      {"review mode, nothing to update", "{\"app\": 3, \"forceRes\": 12, \"forceResUrl\": \"http://cdn/force/{0}.json\", " + kReview + "}", nullptr, {},
       {L, A, AR, E}, 1, {"Popup.Dispose()", "Loading.Dispose()"},
       {"审核状态跳过ForceFileList更新", "最终使用语言>chinese"}, {},
       [](StartupSequenceTest&) {
         // No forced list, no save of the forced-resource version; the event marks go out.
         EXPECT_EQ(QelLocalConfig::Singleton().LocalForceResVersion(), 10);
       }},
      {"outside review mode the forced update runs and the version is saved", R"({"app": 3, "forceRes": 12, "forceResUrl": "http://cdn/force/{0}.json"})",
       nullptr, {}, {L, A, AR, R, RR, E}, 1, {}, {"最终使用语言>chinese"}, {kMarkUrl},
       [](StartupSequenceTest& t) {
         EXPECT_TRUE(t.AskedFor(kForceListUrl));
         EXPECT_EQ(QelLocalConfig::Singleton().LocalForceResVersion(), 12);
       }},
      {"a saved language asks no choice",
       "{\"app\": 3, \"multiLanguage\": [{\"lan\": \"english\", \"title\": \"E\"}], " + kReview + "}",
       [](StartupSequenceTest& t) {
         t.prefs().SetString(QelLanguageConfig::kLanguagePref, "english");
       },
       {}, {L, A, AR, E}, 1, {}, {}, {}, [](StartupSequenceTest& t) { EXPECT_FALSE(t.Shown("Show(")); }, true},
      {"a choice goes on with the chosen language",
       "{\"app\": 3, \"multiLanguage\": [{\"lan\": \"chinese\", \"title\": \"中\"}, {\"lan\": \"english\", "
       "\"title\": \"E\"}], " +
           kReview + "}",
       [](StartupSequenceTest& t) { t.views.language->script = {"english"}; }, {}, {L, A, AR, E}, 1,
       {"Show([{\"lan\":\"chinese\", \"title\":\"中\"}, {\"lan\":\"english\", \"title\":\"E\"}], chinese)"},
       {}, {}, [](StartupSequenceTest& t) {
         EXPECT_EQ(t.prefs().GetString(QelLanguageConfig::kLanguagePref), "english");
         EXPECT_EQ(QelForceManager::Singleton().LoadLanguageList(), Strings{"english"});
         EXPECT_TRUE(t.AskedFor("http://mark/" + Base::PercentEncode("选择语言")));
       },
       true},
      {"a choice outside the offered list changes nothing and goes on",
       "{\"app\": 3, \"multiLanguage\": [{\"lan\": \"english\", \"title\": \"E\"}], " + kReview + "}",
       [](StartupSequenceTest& t) { t.views.language->script = {"japanese"}; }, {}, {L, A, AR, E}, 1, {},
       {"选择的语言无效>,japanese"}, {}, [](StartupSequenceTest& t) {
         EXPECT_FALSE(t.prefs().HasKey(QelLanguageConfig::kLanguagePref));
         EXPECT_TRUE(QelForceManager::Singleton().LoadLanguageList().empty());
       },
       true},
      {"a choice that is no language code changes nothing and goes on",
       "{\"app\": 3, \"multiLanguage\": [{\"lan\": \"../x\", \"title\": \"X\"}], " + kReview + "}",
       [](StartupSequenceTest& t) { t.views.language->script = {"../x"}; }, {}, {L, A, AR, E}, 1, {},
       {"选择的语言无效>,../x", "最终使用语言>chinese"}, {},
       [](StartupSequenceTest& t) { EXPECT_FALSE(t.prefs().HasKey(QelLanguageConfig::kLanguagePref)); }, true},
      {"a forced language is stored and recorded", R"({"app": 3, "language": "english"})", nullptr, {},
       {L, A, AR, R, RR, E}, 1, {}, {}, {}, [](StartupSequenceTest& t) {
         EXPECT_EQ(t.prefs().GetString(QelLanguageConfig::kLanguagePref), "english");
         EXPECT_EQ(JsonRecord::Load(QelPathUtil::UpdatedConfPath()).Get("lg_pkg_711_.bytes").GetString(0u), "english");
         // No dependency table lists it: the default language is used.
         EXPECT_EQ(QelPathUtil::resLanguage(), "chinese");
       }},
      {"a forced language that is no code is refused", R"({"app": 3, "language": "Bad/Code"})", nullptr, {},
       {L, A, AR, R, RR, E}, 1, {}, {"强制语言无效>,Bad/Code"}, {}, [](StartupSequenceTest& t) {
         EXPECT_FALSE(t.prefs().HasKey(QelLanguageConfig::kLanguagePref));
         EXPECT_TRUE(QelForceManager::Singleton().LoadLanguageList().empty());
       }},
      {"the device mark is awaited outside review mode",
       R"({"app": 3, "ipMarkCheck": true, "markUrl": "http://devmark/{0}"})",
       [](StartupSequenceTest& t) { t.answers["http://devmark/101"] = Answer::Body(R"({"mark": false})", 0.5); },
       {}, {L, A, AR, R, RR, E}, 1, {}, {}, {},
       [](StartupSequenceTest& t) { EXPECT_TRUE(t.AskedFor("http://devmark/101")); }},
      {"in review mode no device mark is asked",
       "{\"app\": 3, \"ipMarkCheck\": true, \"markUrl\": \"http://devmark/{0}\", " + kReview + "}", nullptr, {},
       {L, A, AR, E}, 1, {}, {}, {"http://devmark/"}, nullptr},
      {"a newer optional app declined goes on", R"({"app": 4})", nullptr, {"no"}, {L, A, AR, R, RR, E}, 1, {}, {},
       {}, nullptr},
      {"a newer forced app declined quits", R"({"app": 4, "forceApp": true})", nullptr, {"no"}, {L, A, AR}, 0,
       {}, {}, {}, [](StartupSequenceTest& t) { EXPECT_EQ(t.Quits(), 1); }},
      {"maintenance shows one quit button", R"({"app": 3, "maintain": "维护中"})", nullptr, {"yes"}, {L, A, AR},
       0, {"ShowTip(维护中, yes, -)"}, {}, {},
       [](StartupSequenceTest& t) { EXPECT_EQ(t.Quits(), 1); }},
      {"a repair of the forced folder without restart goes on",
       R"({"app": 3, "repair": {"resVersion": 12, "force": true}})",
       [](StartupSequenceTest&) {
         QelPathUtil::InitPath();
         platform::files().WriteAllText(QelPathUtil::GetForceABPath("x.9"), "x");
       },
       {},
       {L, A, AR, R, RR, E}, 1, {}, {"修复客户端>,False,True,False,False"}, {}, [](StartupSequenceTest& t) {
         EXPECT_FALSE(platform::files().Exists(QelPathUtil::GetForceABPath("x.9")));
         EXPECT_FALSE(t.prefs().HasKey(QelStartupManager::kRepairMarker));
       }},
      {"a repair order already met is skipped and its marker dropped",
       R"({"app": 3, "repair": {"resVersion": 12, "all": true, "restart": true}})",
       [](StartupSequenceTest& t) { t.prefs().SetInt(QelStartupManager::kRepairMarker, 1); }, {},
       {L, A, AR, R, RR, E}, 1, {}, {}, {}, [](StartupSequenceTest& t) {
         EXPECT_EQ(t.Logged("修复客户端>"), 0);
         EXPECT_FALSE(t.prefs().HasKey(QelStartupManager::kRepairMarker));
       }},
      {"a repair order at the local version is not run",
       R"({"app": 3, "repair": {"resVersion": 10, "pref": true}})",
       [](StartupSequenceTest& t) { t.prefs().SetString("keep", "1"); }, {}, {L, A, AR, R, RR, E}, 1, {}, {}, {},
       [](StartupSequenceTest& t) { EXPECT_TRUE(t.prefs().HasKey("keep")); }},
  };
  bool first = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (!first) FreshDevice();
    first = false;
    answers.clear();
    answers[kConfigUrl] = Answer::Body(row.config);
    if (row.before) row.before(*this);
    Start();
    if (row.languageView) QelStartupTip::langaugeView(views.language);
    Settle();
    Press(row.popup);
    EXPECT_EQ(Flow(), row.flow);
    EXPECT_EQ(callbacks, row.callbacks);
    EXPECT_EQ(Logged("系统语言 > "), 1);
    for (const auto& s : row.shown) EXPECT_TRUE(Shown(s)) << s;
    for (const auto& l : row.logged) EXPECT_GE(Logged(l), 1) << l;
    for (const auto& u : row.notAsked) EXPECT_FALSE(AskedFor(u)) << u;
    EXPECT_TRUE(AskedFor(kConfigUrl));
    if (row.callbacks == 1) {
      EXPECT_EQ(host().bundles.clearCacheCount(), 1);
    }
    if (row.after) row.after(*this);
  }
}

// No language view set: the choice makes the launcher's language panel, the player picks by clicking,
// and the panel goes with the other views.
TEST_F(StartupSequenceTest, AChoiceWithNoLanguageViewMakesTheLanguagePanel) {
  withScreens = true;
  Relaunch(LocalConfigText(3, 10));
  QelStartupTip::langaugeView(nullptr);
  answers[kConfigUrl] = Answer::Body(
      "{\"app\": 3, \"multiLanguage\": [{\"lan\": \"chinese\", \"title\": \"中\"}, {\"lan\": \"english\", "
      "\"title\": \"E\"}], " + kReview + "}");
  Start();
  ASSERT_TRUE(Until([] { return QelStartupTip::langaugeView() != nullptr; }));
  auto view = std::dynamic_pointer_cast<QelSelectLanguagePannel>(QelStartupTip::langaugeView());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->panel);
  EXPECT_EQ(view->mCurSelectIndex, 0);  // the resource language
  EXPECT_EQ(callbacks, 0);
  host().ui->QueueClick("SelectLanguageWindow/list/1/selectBtn");
  frame();
  host().ui->QueueClick("SelectLanguageWindow/closeBtn");
  Settle();
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(prefs().GetString(QelLanguageConfig::kLanguagePref), "english");
  platform::Ref<platform::GameObject> object(view->gameObject());
  view.reset();
  QelStartupTip::Singleton().DisposeView();
  EXPECT_TRUE(object.missing());
}

TEST_F(StartupSequenceTest, ReviewModeMarksTheStartAndTheEnd) {
  answers[kConfigUrl] = Answer::Body("{\"app\": 3, " + kReview + "}");
  Start();
  Settle();
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(AskedFor("http://mark/" + Base::PercentEncode("启动游戏")));
  EXPECT_TRUE(AskedFor("http://mark/" + Base::PercentEncode("热更结束")));
}

TEST_F(StartupSequenceTest, ConfigurationFailingUntilThePromptThenYes) {
  Start();
  ASSERT_TRUE(Until([&] { return Shown("ShowTip("); }));
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(Flow(), (Events{L, A}));
  answers[kConfigUrl] = Answer::Body(R"({"app": 3})");
  views.popup->Press("yes");
  Settle();
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(Flow(), (Events{L, A, AR, R, RR, E}));
}

TEST_F(StartupSequenceTest, TheJoinWaitsForTheDeviceMarkEndingFirstOrLast) {
  for (const bool markFirst : {false, true}) {
    SCOPED_TRACE(markFirst ? "mark first" : "mark last");
    Relaunch(LocalConfigText(3, 10));
    answers.clear();
    answers[kConfigUrl] = Answer::Body(R"({"app": 4, "ipMarkCheck": true, "markUrl": "http://devmark/{0}"})");
    answers["http://devmark/101"] = Answer::Stall();
    Start();
    ASSERT_TRUE(Until([&] { return Shown("ShowTip(") && AskedFor("http://devmark/101"); }));
    if (markFirst) {
      http.Release(AskedUrl("http://devmark/101"), Answer::Body(R"({"mark": false})"));
      Settle(30);
      EXPECT_EQ(callbacks, 0);
      views.popup->Press("no");
    } else {
      views.popup->Press("no");
      Settle(30);
      EXPECT_EQ(callbacks, 0);
      EXPECT_EQ(Count(R), 0);
      http.Release(AskedUrl("http://devmark/101"), Answer::Body(R"({"mark": false})"));
    }
    Settle();
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(Flow(), (Events{L, A, AR, R, RR, E}));
  }
}

TEST_F(StartupSequenceTest, RepairWithRestartOverTwoLaunches) {
  const std::string config = R"({"app": 3, "forceRes": 12, "forceResUrl": "http://cdn/force/{0}.json", "repair": {"resVersion": 12, "all": true, "restart": true,
                                  "tip": "请重启"}})";
  answers[kConfigUrl] = Answer::Body(config);
  prefs().SetString("player", "p1");
  prefs().Save();
  QelPathUtil::InitPath();
  platform::files().WriteAllText(QelPathUtil::GetBackABPath("b.9"), "b");
  Start();
  Settle();
  EXPECT_EQ(callbacks, 0);
  EXPECT_TRUE(Shown("ShowTip(请重启, yes, -)"));
  EXPECT_EQ(Logged("修复客户端>,True,False,False,False"), 1);
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::GetBackABPath("b.9")));
  EXPECT_FALSE(prefs().HasKey("player"));
  EXPECT_EQ(prefs().GetInt(QelStartupManager::kRepairMarker, -1), 1);
  EXPECT_EQ(Count(R), 0);

  Relaunch(LocalConfigText(3, 10));
  answers[kConfigUrl] = Answer::Body(config);
  EXPECT_EQ(prefs().GetInt(QelStartupManager::kRepairMarker, -1), 1);  // survived in the file
  Start();
  Settle();
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(Logged("修复客户端>"), 0);
  EXPECT_FALSE(prefs().HasKey(QelStartupManager::kRepairMarker));
  EXPECT_EQ(QelLocalConfig::Singleton().LocalForceResVersion(), 12);
}

TEST_F(StartupSequenceTest, ARepairKeepsTheLanguagesChosenInThisLaunch) {
  answers[kConfigUrl] = Answer::Body(
      R"({"app": 3, "multiLanguage": [{"lan": "english", "title": "E"}], "repair": {"resVersion": 12, "all": true}})");
  views.language->script = {"english"};
  Start();
  QelStartupTip::langaugeView(views.language);
  Settle();
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(QelForceManager::Singleton().LoadLanguageList(), Strings{"english"});
  EXPECT_EQ(JsonRecord::Load(QelPathUtil::UpdatedConfPath()).Get("lg_pkg_711_.bytes").GetString(0u), "english");
}

// The version tables read before a repair's clearing are read again after it, so a later save writes no
// bundle whose file the clearing removed.
TEST_F(StartupSequenceTest, ARepairOfTheBackFolderLeavesNoClearedBundleInTheLocalTable) {
  auto& mgr = Base::Resource::QelABManager::Singleton();
  mgr.SetServerVersion("hero.9", "", 3);
  mgr.RemoveServerToLocal("hero");
  mgr.thHandler->Stop();
  ASSERT_EQ(JsonRecord::Load(mgr.localPath).GetInt("hero.9"), 3);
  answers[kConfigUrl] = Answer::Body(R"({"app": 3, "repair": {"resVersion": 12, "back": true}})");
  Start();
  Settle();
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(Logged("修复客户端>,False,False,True,False"), 1);
  mgr.SetServerVersion("later", "", 1);
  mgr.RemoveServerToLocal("later");
  mgr.SaveVersionToDisk();
  mgr.thHandler->Stop();
  const auto local = JsonRecord::Load(mgr.localPath);
  EXPECT_EQ(local.Find("hero.9"), nullptr);
  EXPECT_EQ(mgr.GetLocalVersion("hero.9", "", false), -1);
}

TEST_F(StartupSequenceTest, NewerAndOlderPackagesClearTheirFolders) {
  answers[kConfigUrl] = Answer::Body(R"({"app": 3, "forceRes": 12, "forceResUrl": "http://cdn/force/{0}.json"})");  // the cached copy is written
  Start();
  Settle();
  ASSERT_EQ(callbacks, 1);
  platform::files().WriteAllText(QelPathUtil::GetForceABPath("f.9"), "f");
  platform::files().WriteAllText(QelPathUtil::GetBackABPath("b.9"), "b");

  Relaunch(LocalConfigText(4, 10));  // a newer package: the force folder goes
  answers[kConfigUrl] = Answer::Body(R"({"app": 4})");
  Start();
  Settle();
  EXPECT_EQ(Logged("这是新包"), 1);
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::GetForceABPath("f.9")));
  EXPECT_TRUE(platform::files().Exists(QelPathUtil::GetBackABPath("b.9")));

  Relaunch(LocalConfigText(2, 10));  // an older one: config, force and back go
  answers[kConfigUrl] = Answer::Body(R"({"app": 2})");
  Start();
  Settle();
  EXPECT_EQ(Logged("这是老包"), 1);
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::GetBackABPath("b.9")));
  EXPECT_EQ(callbacks, 1);
}

TEST_F(StartupSequenceTest, AWriteErrorAtTheLocalSetUpIsShownAndYesRunsItAgain) {
  answers[kConfigUrl] = Answer::Body(R"({"app": 3, "forceRes": 12, "forceResUrl": "http://cdn/force/{0}.json"})");
  Start();
  Settle();
  Relaunch(LocalConfigText(4, 10));  // a newer package rewrites the hot-update record
  answers[kConfigUrl] = Answer::Body(R"({"app": 4})");
  {
    FailingFilesScope scope;
    scope.files.failWrite = true;
    scope.files.failMove = true;
    Start();
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(Shown("ShowTip(写入失败, yes, no)"));
    EXPECT_GE(Logged("no space left on device"), 1);
    scope.files.failWrite = false;
    scope.files.failMove = false;
    views.popup->Press("yes");
  }
  Settle();
  EXPECT_EQ(callbacks, 1);
}

TEST_F(StartupSequenceTest, FontsFollowTheResourceLanguage) {
  struct Case {
    platform::SystemLanguage system;
    const char* defaultFont;
    const char* main;
    const char* bold;
  };
  using SL = platform::SystemLanguage;
  const Case cases[] = {
      {SL::ChineseSimplified, "JiangChengYuanTi", "Fonts/JiangChengYuanTi", "Fonts/FZZhengHeiS-EB-GB"},
      {SL::English, "JiangChengYuanTi_english", "Fonts/JiangChengYuanTi_english", "Fonts/FZZhengHeiS-EB-GB_english"},
      {SL::ChineseTraditional, "JiangChengYuanTi_chinesetraditional", "Fonts/JiangChengYuanTi_chinesetraditional",
       "Fonts/FZZhengHeiS-EB-GB_chinesetraditional"},
      {SL::Japanese, "JiangChengYuanTi_chinesetraditional", "Fonts/JiangChengYuanTi_chinesetraditional",
       "Fonts/FZZhengHeiS-EB-GB_chinesetraditional"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.main);
    host().device->profile().systemLanguage = c.system;
    Relaunch(LocalConfigText(3, 10));
    Start(true);
    auto& ui = platform::ui();
    EXPECT_EQ(ui.defaultFont(), c.defaultFont);
    ASSERT_TRUE(ui.GetFont("JiangChengYuanTi"));
    ASSERT_TRUE(ui.GetFont("FZZhengHeiS-EB-GB"));
    EXPECT_EQ(ui.GetFont("JiangChengYuanTi")->name(), c.main);
    EXPECT_EQ(ui.GetFont("FZZhengHeiS-EB-GB")->name(), c.bold);
  }
}

TEST_F(StartupSequenceTest, TheJoinRunsMaintenanceAndRepairOnce) {
  answers[kConfigUrl] = Answer::Body(R"({"app": 3, "maintain": "维护中"})");
  Start();
  Settle();
  ASSERT_TRUE(Shown("ShowTip(维护中"));
  views.calls->clear();
  // The app check completing a second time reaches the join again.
  auto again = QelApplicationUpdater::Singleton().mCallback;
  ASSERT_TRUE(again);
  again();
  Settle();
  EXPECT_TRUE(views.calls->empty());
  EXPECT_EQ(callbacks, 0);
}

}  // namespace
