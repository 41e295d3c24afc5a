// The start-up sequence on the manual clock with the scripted transport, real folders, a preferences
// file and the launcher's own panels, whose prompts are answered by clicking their buttons: every state
// of the sequence reached and left, the join, maintenance, repair over two launches, review mode, the
// language choice and its refusals, forced files fetched, no stale table after a clearing, the fonts,
// and write errors with their prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/PercentEncode.h"
#include "core/QelCoroutineManager.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/preferences.h"
#include "platform/ui.h"
#include "resource/JsonRecord.h"
#include "resource/QelABManager.h"
#include "resource/QelAbcManager.h"
#include "resource/QelForceManager.h"
#include "resource/QelPathUtil.h"
#include "startup/QelApplicationUpdater.h"
#include "startup/QelChannelManager.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelLaunchFlowRecord.h"
#include "startup/QelLoadingPannel.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelPopupPanel.h"
#include "startup/QelSelectLanguagePannel.h"
#include "startup/QelStartupManager.h"
#include "startup/QelStartupTip.h"
#include "startup/ServerDownloaders.h"
#include "support/failing_files.h"
#include "support/force_update_fixture.h"
#include "support/screens_fixture.h"
#include "support/scripted_host_fixture.h"
#include "support/scripted_http.h"
#include "support/startup_fixture.h"
#include "support/view_doubles.h"

namespace {

using namespace Base::StartUp;
using Base::Resource::JsonRecord;
using Base::Resource::QelABManager;
using Base::Resource::QelForceManager;
using Base::Resource::QelPathUtil;
using Answer = testhttp::ScriptedHttp::Answer;
using Strings = std::vector<std::string>;
using Events = std::vector<FlowEvent>;

constexpr const char* kConfigUrl = "http://cdn/conf/101/tag.json";
constexpr const char* kConfigUrl2 = "http://cdn2/conf/101/tag.json";
constexpr const char* kMarkUrl = "http://mark/";
// The {0} of "forceResUrl" in kForced filled with the channel number 101.
constexpr const char* kForceListUrl = "http://cdn/force/101.json";
constexpr const char* kFileBase = "http://cdn/files/{0}/";
// The forced list and its files, as a remote configuration names them.
constexpr const char* kForced = R"("forceResUrl": "http://cdn/force/{0}.json", "forceDownloadUrl": "http://cdn/files/")";
const std::string kReview = R"("underMark": true, "evtUrl": "http://mark/{0}")";

// Two bases, so the configuration has a second URL to fall back on.
std::string LocalConfigText(int appVer, int forceResVer) {
  // Most launches use 3 and 10: a remote app version of 3 then means no newer app, and a remote
  // resource version of 12 means that forced files are due.
  return R"({"formal": {"appVer": )" + std::to_string(appVer) + R"(, "forceResVer": )" + std::to_string(forceResVer) +
         R"(, "fullPackage": false, "configTag": "tag", "configUrl": "conf/{0}/{1}.json",
             "channelUrl": {"tarnel": ["http://cdn/", "http://cdn2/"]}}})";
}

// {0} takes the remote app version and {1} the local one, so version 4 against 3 prompts
// "新版本4，当前3". The prompts compared in the tests come from the Chinese entry.
const char* kLanguageText = R"({"default": "Chinese", "editor": "chinese", "default_undermark": "ChineseTraditional",
  "lans": [{"lan": "chinese", "title": "标题", "writeFileFailed": "写入失败", "neterror": "网络不通",
            "foundNewVersion": "新版本{0}，当前{1}"},
           {"lan": "english", "title": "Title", "writeFileFailed": "write failed", "neterror": "no network",
            "foundNewVersion": "version {0}, yours {1}"},
           {"lan": "chinesetraditional", "title": "標題"}, {"lan": "japanese", "title": "タイトル"}]})";

// The members that row hooks use are public because a hook gets the fixture as
// StartupSequenceTest&, and a test body, being in a derived class, may not reach protected members
// through a base reference.
class StartupSequenceTest : public WithScriptedHttp<StartupTextsTest> {
 public:
  using ConsoleHostTest::Logged;
  int Quits() { return host().device->quitRequests(); }

 protected:
  void SetUp() override {
    StartupTextsTest::SetUp();
    // Order matters in this handler: pending configuration failures come first, then the answers
    // of the test, then the empty default list. The lookup happens at request time, so a test may
    // change `answers` in the middle of a launch.
    http.Fallback([this](const std::string& url) -> std::optional<Answer> {
      // The query is cut off, so answers are keyed by the plain address and match whatever follows
      // the question mark.
      const std::string bare = url.substr(0, url.find('?'));
      if ((bare == kConfigUrl || bare == kConfigUrl2) && configFailures > 0) {
        // One countdown covers both addresses: a value of 1 fails the first and lets the second
        // answer, a value of 10 fails five passes over the pair.
        --configFailures;
        return Answer::Fail("no route to host");
      }
      if (const auto it = answers.find(bare); it != answers.end()) return it->second;
      // An empty forced-file list: nothing to update.
      if (bare == kForceListUrl) return Answer::Body(R"({"files": []})");
      // An address that no test scripted fails at once instead of waiting for a time-out, so
      // optional downloads do not hold a launch up.
      return Answer::Fail("no route to host");
    });
    // Tests that never relaunch run on this package, with app version 3 and forced resources at
    // version 10.
    Launch(LocalConfigText(3, 10));
  }
  // Readies a launch of a package with this local configuration: texts, fonts, the screens' content,
  // the language table when `tableLanguages` names any, and the scheduler.
  void Launch(const std::string& localConfig) {
    qelpack::BundleWriter res("_res_data.9");
    res.Text("channel", R"({"current": "tarnel", "tarnel": "101"})");
    res.Text("LocalConfig", localConfig);
    res.Text("language", kLanguageText);
    for (const char* font : {"JiangChengYuanTi", "FZZhengHeiS-EB-GB", "JiangChengYuanTi_english",
                             "FZZhengHeiS-EB-GB_english", "JiangChengYuanTi_chinesetraditional",
                             "FZZhengHeiS-EB-GB_chinesetraditional"})
      res.Font(std::string("Fonts/") + font, {1, 2, 3});
    qelpack::PackWriter pack;
    pack.Add("_res_data.9", res);
    screensfx::AddTo(pack);
    // Without the table the package lists no languages and the sequence ends on the default one,
    // which several rows rely on.
    if (!tableLanguages.empty())
      pack.Add(QelPathUtil::LanguageConfName,
               qelpack::TableFileBundle(QelPathUtil::LanguageConfName, qelpack::LanguageTable({"map"}, tableLanguages)));
    // The pack has to be complete before it is installed; a bundle added to `pack` afterwards
    // would not be in it.
    packfx::InstallPack(host(), pack);
    platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
    // As the splash does before the start-up: the channel is known and the bundle manager has read its
    // tables.
    QelChannelManager::Init();
    // Both counters belong to one launch, so expectations after Relaunch start from zero again.
    // The request log does not; askedFrom_ handles that.
    callbacks = 0;
    prompts.clear();
  }

 public:
  // A new process on the same folders and preferences.
  void Relaunch(const std::string& localConfig) {
    // The transport outlives the simulated process and keeps its log, so the current length is
    // noted before the restart. Asked() then reports just the requests of the new launch.
    askedFrom_ = http.requested().size();
    Restart();
    Launch(localConfig);
  }

 public:
  void Start(bool debugMode = false) {
    QelStartupManager::Singleton().Start([this] { ++callbacks; }, debugMode);
  }
  // Tests the condition before each frame, so it returns without advancing the clock when the
  // condition already holds. The default limit of 900 frames is 30 s of game time; the final call
  // reports whether the condition was met or the limit was reached.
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
  int AskedCount(const std::string& prefix) const {
    // Matches from the first character, so a prefix such as kConfigUrl does not count addresses
    // that merely contain it.
    const auto a = Asked();
    return static_cast<int>(std::count_if(a.begin(), a.end(), [&](const std::string& u) { return u.rfind(prefix, 0) == 0; }));
  }
  bool AskedFor(const std::string& prefix) const { return AskedCount(prefix) > 0; }
  // The full URL asked for that starts with `prefix`, for releasing a stalled answer.
  std::string AskedUrl(const std::string& prefix) const {
    // Searches the whole log, earlier launches included, and takes the first match. The query is
    // kept, since Release needs the exact URL; when nothing matches, the prefix itself comes back.
    for (const auto& u : http.requested())
      if (u.rfind(prefix, 0) == 0) return u;
    return prefix;
  }
  static Events Flow() { return QelLaunchFlowRecord::didEvtList(); }
  static long Count(FlowEvent evt) {
    // Events are counted instead of searched for, so a test can state that a step has not begun
    // yet with a count of 0.
    const auto& list = QelLaunchFlowRecord::didEvtList();
    return std::count(list.begin(), list.end(), evt);
  }
  // The "eid" of every flow report sent to the activity.
  Strings Reported() {
    Strings out;
    // Takes just the "reportData" calls with one argument and reads that argument as JSON. The
    // result may hold an empty string: the debugMode row expects exactly one such entry.
    for (const auto& r : host().android->calls())
      if (r.member == "reportData" && r.args.size() == 1)
        out.push_back(Base::JsonNode::Parse(r.args[0].asString().value_or("")).node.GetString("eid"));
    return out;
  }
  // A new process on a device that never ran the game.
  void FreshDevice() {
    prefs().DeleteAll();
    // The cleared preferences are saved before the restart, so the file the next process reads
    // holds none of the old keys.
    prefs().Save();
    std::error_code ec;
    // The preferences file is spared because it was emptied above through its own interface;
    // everything else in the folder goes. Errors land in `ec` instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec))
      if (entry.path() != prefsFile_) std::filesystem::remove_all(entry.path(), ec);
    Relaunch(LocalConfigText(3, 10));
  }
  static platform::IPreferences& prefs() { return platform::preferences(); }

  // The launcher's popup as the start-up made it; null once disposed.
  static std::shared_ptr<QelPopupPanel> Popup() {
    // The cast also gives null when a view of another type is installed, so callers have to check
    // the result either way.
    return std::dynamic_pointer_cast<QelPopupPanel>(QelStartupTip::popupView());
  }
  // The prompt on screen: its text and its buttons ("[yes|no]", or "[ok]" for the one centred button);
  // "" when none shows.
  static std::string PopupNow() {
    const auto popup = Popup();
    if (!popup || !popup->window || !popup->window->visible()) return "";
    // The cancel button tells the two forms apart: it shows with a yes-or-no question and is
    // hidden when one centred button is offered.
    return popup->m_tipLabel->text() + (popup->m_cancelBtn->visible() ? " [yes|no]" : " [ok]");
  }
  // Answers the prompt on screen by clicking its button, then lets frames pass; each prompt answered is
  // kept in `prompts`.
  void Press(const std::string& answer, int settle = 300) {
    // The text is taken before the click, because the prompt may be gone once frames have run.
    const std::string shown = PopupNow();
    // A failed assertion leaves this helper but not the calling test, which then goes on to its
    // own expectations.
    ASSERT_NE(shown, "") << "no prompt to answer " << answer;
    prompts.push_back(shown);
    const bool two = Popup()->m_cancelBtn->visible();
    // "no" goes to the cancel button. Any other answer goes to the confirm button of a two-button
    // prompt, or to the centred button when it is the single one, so "yes" also answers a
    // maintenance notice.
    host().ui->QueueClick(answer == "no" ? "ConfirmWindow/cancelBtn" : two ? "ConfirmWindow/confirmBtn" : "ConfirmWindow/centerYes");
    Settle(settle);
  }
  void Press(const Strings& presses) {
    for (const auto& p : presses) Press(p);
  }
  // The language panel's list item `index` clicked, then its close button.
  void ChooseLanguage(int index) {
    host().ui->QueueClick("SelectLanguageWindow/list/" + std::to_string(index) + "/selectBtn");
    // One frame between the clicks lets the selection take effect before the panel closes, since
    // closing is what confirms the pick.
    frame();
    host().ui->QueueClick("SelectLanguageWindow/closeBtn");
    Settle();
  }
  // Serves a forced-file list at the configuration's list URL and each of its files.
  void ServeForced(const std::vector<forcefx::File>& files) {
    answers[kForceListUrl] = Answer::Body(forcefx::ListText(files));
    for (const auto& f : files) answers[f.Url(kFileBase)] = Answer::Data(f.bytes);
  }
  // The views the start-up made are gone, with their packages and nodes.
  static bool ViewsDisposed() {
    // Checks the tip's own references and the user interface separately: a view could be forgotten
    // by the first and still leave its package or nodes behind.
    auto& ui = platform::ui();
    return !QelStartupTip::popupView() && !QelStartupTip::loadingView() && !QelStartupTip::langaugeView() &&
           !ui.HasPackage("Loading") && !ui.HasPackage("Common") && ui.root().numChildren() == 0;
  }

  // Keyed by address without the query; consulted for each request after configFailures has been
  // used up.
  std::map<std::string, Answer> answers;
  int configFailures = 0;            // configuration requests still to fail, whichever URL
  std::vector<std::string> tableLanguages;  // languages of the built-in language table
  int callbacks = 0;
  Strings prompts;  // the prompts answered, as PopupNow showed them
  std::shared_ptr<viewfx::RecordingLanguage> language;  // for a choice no list offers
  // A reference kept past the panel's life, so that a test can see that the object itself was
  // destroyed and not merely hidden.
  platform::Ref<platform::GameObject> languagePanel;
  // Position in the request log at which the current launch begins; stays 0 until the first
  // Relaunch.
  std::size_t askedFrom_ = 0;
};

// Short names keep each row's expected flow on one line; the events are listed in the order in
// which a full sequence records them.
constexpr FlowEvent L = FlowEvent::Launch, A = FlowEvent::CheckAppUpdate, AR = FlowEvent::CheckAppUpdateResult,
                    R = FlowEvent::CheckResUpdate, RR = FlowEvent::CheckResUpdateResult, U = FlowEvent::UpdateRes,
                    E = FlowEvent::UpdateResEnd;
// The path on which nothing has to be fetched, so it lacks U; an update with files puts U between
// RR and E.
const Events kWhole{L, A, AR, R, RR, E};
// With underMark set the forced-resource check is skipped, so neither R nor RR is recorded.
const Events kReviewed{L, A, AR, E};

using Hook = std::function<void(StartupSequenceTest&)>;

// One row per path through the sequence: the remote configuration, what the player does, and what the
// launch shows, fetches and records. Each row is a new process on a fresh device.
struct Row {
  const char* name;
  std::string config;
  bool debugMode = false;
  Strings tableLanguages;   // the package's language table
  // Runs after the device was wiped and the configuration answer was set, so it may override
  // either of them.
  Hook before;              // preferences, answers, files before the start
  Hook started;             // right after Start, before any frame
  int choose = -1;          // the language panel's item clicked, when it shows
  Strings answers;          // the popup's answers, in order
  Strings prompts;          // the prompts those answered, as shown
  Events flow;
  // 1 means that the sequence ran to its end, 0 that it halted at a prompt. The loop also derives
  // from this whether the views must be gone or the popup must still exist.
  int callbacks = 1;
  int quits = 0;
  Strings logged;    // parts of console lines that must appear
  Strings asked;     // URL prefixes fetched
  Strings notAsked;  // URL prefixes never fetched
  Hook after;
};

// App version 3 equals that of the local package, so no update prompt gets in the way; rows about
// a newer app write their configuration out in full.
std::string Config(const std::string& members) { return "{\"app\": 3" + (members.empty() ? "" : ", " + members) + "}"; }

// The order sets the panel's indices: Chinese is item 0 and English item 1, the value the rows
// pass to `choose`.
const std::string kTwoLanguages =
    R"("multiLanguage": [{"lan": "chinese", "title": "中"}, {"lan": "english", "title": "E"}])";

TEST_F(StartupSequenceTest, StatesAndTheirExits) {
  // The package has forced resources at version 10, so the files at 11 are newer and `old` is not.
  // `own` and `other` differ by their language folder; with Chinese in use, the first is fetched
  // and the second is not.
  const forcefx::File bundle = forcefx::Make("a.9", "bundle bytes", 11), table = forcefx::Make("t.bbytes", "table", 11),
                      own = forcefx::Make("chinese/c.lgbytes", "chinese", 11),
                      other = forcefx::Make("english/e.lgbytes", "english", 11),
                      old = forcefx::Make("o.9", "package's own", 10);
  // A refused language leaves the language, its preference and the record as they were.
  const Hook nothingChosen = [](StartupSequenceTest& t) {
    // Looks at preference, record and resource language together, because a refusal that came too
    // late could already have written one of them.
    EXPECT_FALSE(t.prefs().HasKey(QelLanguageConfig::kLanguagePref));
    EXPECT_TRUE(QelForceManager::Singleton().LoadLanguageList().empty());
    EXPECT_EQ(QelPathUtil::resLanguage(), "chinese");
  };
  // Designated initialisers have to follow the order in which Row declares its fields. A field
  // left out keeps its default, so a row without `callbacks` or `quits` expects a completed launch
  // and no quit.
  const std::vector<Row> rows = {
      {.name = "debugMode completes inside Start, fetching nothing",
       .config = Config(kForced),
       .debugMode = true,
       .flow = {L},
       .after =
           [](StartupSequenceTest& t) {
             // No frame has run before the completion is checked, so in this mode the callback
             // comes from within Start itself.
             EXPECT_TRUE(t.Asked().empty());
             EXPECT_EQ(platform::engine().sleepTimeout(), platform::kSleepTimeoutNeverSleep);
             EXPECT_EQ(t.Logged("系统语言 > ChineseSimplified"), 1);
             EXPECT_EQ(t.Reported(), Strings{""});  // only the launch
           }},
      {.name = "nothing to update",
       .config = Config(R"("forceRes": 10, )" + std::string(kForced)),
       .before = [](StartupSequenceTest&) { Base::Resource::QelAbcManager::Singleton().hasData = true; },
       .flow = kWhole,
       .logged = {"abc is not used"},  // the review pack only in review mode
       .notAsked = {kForceListUrl, kMarkUrl},
       .after =
           [](StartupSequenceTest& t) {
             // The remote version equals the local 10, so there is nothing to save and the number
             // stays.
             EXPECT_EQ(QelLocalConfig::Singleton().LocalForceResVersion(), 10);
             EXPECT_EQ(t.Logged("最终使用语言>chinese"), 1);
           }},
      {.name = "a forced update fetches its files, records them, then starts the lists without waiting",
       .config = Config(R"("forceRes": 12, "serverList": 5, "serverListUrl": "http://cdn/servers.json", "notice": 2,
                          "noticeUrl": "http://cdn/notice.json", "maintainUrl": "http://cdn/maintain.json",
                          "loginUrl": "http://cdn/login/{0}", )" + std::string(kForced)),
       .before =
           [&](StartupSequenceTest& t) {
             t.ServeForced({bundle, table, own, other, old});
             // Neither list ever answers here, and the launch still completes; this is how the row
             // shows that the sequence does not wait for them.
             t.answers["http://cdn/servers.json"] = Answer::Stall();
             t.answers["http://cdn/notice.json"] = Answer::Stall();
           },
       .flow = {L, A, AR, R, RR, U, E},
       .asked = {kForceListUrl, "http://cdn/servers.json", "http://cdn/notice.json"},
       .notAsked = {other.Url(kFileBase), old.Url(kFileBase)},
       .after =
           [&](StartupSequenceTest&) {
             auto& files = platform::files();
             // The three files that qualify have to be on disk byte for byte, since a record entry
             // alone would not prove the download.
             for (const auto* f : {&bundle, &table, &own})
               EXPECT_EQ(files.ReadAllBytes(QelPathUtil::GetForceABPath(f->res)), f->bytes) << f->res;
             EXPECT_FALSE(files.Exists(QelPathUtil::GetForceABPath(other.res)));
             const auto force = forcefx::Record(QelPathUtil::ForceFileListOutPath());
             EXPECT_EQ(force.Get("a.9").GetString("md5"), bundle.Md5());
             EXPECT_EQ(force.Get("chinese/c.lgbytes").GetInt("ver"), 11);
             EXPECT_EQ(force.Find("o.9"), nullptr);  // no newer than the package
             const auto important = forcefx::Record(QelPathUtil::UpdatedConfPath());
             // Tables are recorded in a second file, grouped by extension and named without it:
             // "t.bbytes" appears as "t" under ".bbytes".
             EXPECT_EQ(important.Get(".bbytes").At(0).GetString("name"), "t");
             // The bundle manager already had its tables before the update, so this shows that it
             // took over the new record in the same launch.
             EXPECT_EQ(QelABManager::Singleton().GetForceFileMD5("a.9"), bundle.Md5());
             EXPECT_EQ(QelLocalConfig::Singleton().LocalForceResVersion(), 12);
             // The temporary record of files loaded so far has no use once the update is complete,
             // so it must not be left for the next launch.
             EXPECT_FALSE(files.Exists(QelPathUtil::ForceFileTmpLoadedPath()));
             // The downloaders as the configuration set them up.
             struct Setup {
               const char* name;
               const QelBaseDownloader& downloader;
               int version;
               Strings urls;
             };
             // The configuration gives versions to the server list and the notice. The maintenance
             // notice stays at 0 and the history at -1; the history address keeps its {0}, which
             // is filled when a request is made.
             const Setup setups[] = {
                 {"servers", QelServerList::Singleton(), 5, {"http://cdn/servers.json"}},
                 {"notice", QelNotice::Singleton(), 2, {"http://cdn/notice.json"}},
                 {"maintenance", QelMaintainNotice::Singleton(), 0, {"http://cdn/maintain.json"}},
                 {"history", QelHistoryServer::Singleton(), -1, {"http://cdn/login/{0}"}},
             };
             for (const auto& s : setups) {
               EXPECT_EQ(s.downloader.mVersion, s.version) << s.name;
               EXPECT_EQ(s.downloader.urlList, s.urls) << s.name;
             }
           }},
      {.name = "a forced check at the local version fetches the list",
       .config = Config(R"("forceRes": 10, "forceCheckForce": 10, )" + std::string(kForced)),
       .flow = kWhole,
       .asked = {kForceListUrl}},
      {.name = "the first configuration URL failing, the second answers",
       .config = Config(""),
       .before = [](StartupSequenceTest& t) { t.configFailures = 1; },
       .flow = kWhole,
       .asked = {kConfigUrl2}},
      {.name = "every configuration URL failing until the prompt, then yes",
       .config = Config(""),
       .before = [](StartupSequenceTest& t) { t.configFailures = 10; },  // five passes over both
       .answers = {"yes"},
       .prompts = {"网络不通 [yes|no]"},
       .flow = kWhole,
       .after = [](StartupSequenceTest& t) { EXPECT_EQ(t.AskedCount(kConfigUrl) + t.AskedCount(kConfigUrl2), 11); }},
      {.name = "every configuration URL failing, then no quits",
       .config = Config(""),
       .before = [](StartupSequenceTest& t) { t.configFailures = 10; },
       .answers = {"no"},
       .prompts = {"网络不通 [yes|no]"},
       .flow = {L, A},
       .callbacks = 0,
       .quits = 1},
      {.name = "a saved language asks no choice",
       .config = Config(kTwoLanguages + ", " + kReview),
       .before = [](StartupSequenceTest& t) { t.prefs().SetString(QelLanguageConfig::kLanguagePref, "english"); },
       .flow = kReviewed,
       .logged = {"最终使用语言>chinese"},  // the tables list no language: the default
       .after =
           [](StartupSequenceTest& t) {
             // The language is stored beforehand, so no language selection may appear in the log
             // and no mark for it may be sent.
             EXPECT_EQ(t.Logged("LanguageSelect"), 0);
             EXPECT_FALSE(t.AskedFor("http://mark/" + Base::PercentEncode("选择语言")));
           }},
      {.name = "a choice with no language view makes the language panel and goes on with the pick",
       .config = Config(kTwoLanguages + ", " + kReview),
       .tableLanguages = {"english"},
       .started =
           [](StartupSequenceTest& t) {
             // Runs frames itself until the panel exists, because the configuration has to arrive
             // first. The panel then waits for the click made through `choose`, and until that
             // click no callback may come.
             ASSERT_TRUE(t.Until([] { return QelStartupTip::langaugeView() != nullptr; }));
             auto view = std::dynamic_pointer_cast<QelSelectLanguagePannel>(QelStartupTip::langaugeView());
             ASSERT_NE(view, nullptr);
             EXPECT_EQ(view->mCurSelectIndex, 0);  // the resource language
             EXPECT_EQ(t.callbacks, 0);
             // Taken while the panel is alive; after the launch, `missing()` on it shows whether
             // the object was destroyed.
             t.languagePanel = platform::Ref<platform::GameObject>(view->gameObject());
           },
       .choose = 1,
       .flow = kReviewed,
       .logged = {"最终使用语言>english"},
       .after =
           [](StartupSequenceTest& t) {
             EXPECT_EQ(t.prefs().GetString(QelLanguageConfig::kLanguagePref), "english");
             EXPECT_EQ(QelForceManager::Singleton().LoadLanguageList(), Strings{"english"});
             EXPECT_EQ(forcefx::Record(QelPathUtil::UpdatedConfPath()).Get("lg_pkg_711_.bytes").GetString(0u), "english");
             EXPECT_TRUE(t.AskedFor("http://mark/" + Base::PercentEncode("选择语言")));
             EXPECT_TRUE(t.languagePanel.missing());  // disposed with the other views
           }},
      {.name = "a choice outside the offered list changes nothing and goes on",
       .config = Config(R"("multiLanguage": [{"lan": "english", "title": "E"}], )" + kReview),
       // A view that answers what the list does not hold: only a double can.
       .started =
           [](StartupSequenceTest& t) {
             // The offered list has English alone, yet the double answers "japanese". The answer
             // is therefore checked against the list, not just for being a plausible code.
             t.language->script = {"japanese"};
             QelStartupTip::langaugeView(t.language);
           },
       .flow = kReviewed,
       .logged = {"选择的语言无效>,japanese", "最终使用语言>chinese"},
       .after = nothingChosen},
      {.name = "a choice that is no language code changes nothing and goes on",
       .config = Config(R"("multiLanguage": [{"lan": "../x", "title": "X"}], )" + kReview),
       .choose = 0,
       .flow = kReviewed,
       .logged = {"选择的语言无效>,../x", "最终使用语言>chinese"},
       .after = nothingChosen},
      {.name = "a forced language is stored and recorded; the fonts stay; no table lists it: the default",
       .config = Config(R"("language": "english")"),
       .flow = kWhole,
       .logged = {"最终使用语言>chinese"},
       .after =
           [](StartupSequenceTest& t) {
             // The forced language is stored and recorded even though the resource language
             // returns to the default in this launch, so the choice and the language in use can
             // differ.
             EXPECT_EQ(t.prefs().GetString(QelLanguageConfig::kLanguagePref), "english");
             EXPECT_EQ(forcefx::Record(QelPathUtil::UpdatedConfPath()).Get("lg_pkg_711_.bytes").GetString(0u), "english");
             EXPECT_EQ(platform::ui().defaultFont(), "JiangChengYuanTi");  // chosen before the language
             EXPECT_EQ(QelPathUtil::resLanguage(), QelLanguageConfig::DefaultLanguage());
           }},
      {.name = "a forced language the tables list is kept",
       .config = Config(R"("language": "english")"),
       .tableLanguages = {"chinesetraditional"},  // the forced language joins the table's list
       .flow = kWhole,
       .logged = {"最终使用语言>english"}},
      {.name = "a forced language that is no code is refused",
       .config = Config(R"("language": "Bad/Code")"),
       .flow = kWhole,
       .logged = {"强制语言无效>,Bad/Code", "最终使用语言>chinese"},
       .after = nothingChosen},
      {.name = "the device mark is awaited outside review mode",
       .config = Config(R"("ipMarkCheck": true, "markUrl": "http://devmark/{0}")"),
       .before = [](StartupSequenceTest& t) { t.answers["http://devmark/101"] = Answer::Body(R"({"mark": false})", 0.5); },
       .flow = kWhole,
       .asked = {"http://devmark/101"}},
      {.name = "in review mode no device mark is asked",
       .config = Config(R"("ipMarkCheck": true, "markUrl": "http://devmark/{0}", )" + kReview),
       .flow = kReviewed,
       .notAsked = {"http://devmark/"}},
      {.name = "a newer optional app declined goes on",
       .config = R"({"app": 4})",
       .answers = {"no"},
       .prompts = {"新版本4，当前3 [yes|no]"},
       .flow = kWhole},
      {.name = "a newer forced app declined quits",
       .config = R"({"app": 4, "forceApp": true})",
       .answers = {"no"},
       .prompts = {"新版本4，当前3 [yes|no]"},
       .flow = {L, A, AR},
       .callbacks = 0,
       .quits = 1},
      {.name = "maintenance shows one quit button and fetches no forced list",
       .config = Config(R"("maintain": "维护中", "forceRes": 12, )" + std::string(kForced)),
       .answers = {"yes"},
       .prompts = {"维护中 [ok]"},
       .flow = {L, A, AR},
       .callbacks = 0,
       .quits = 1,
       .notAsked = {kForceListUrl}},
      {.name = "a repair of the forced folder without restart goes on",
       .config = Config(R"("repair": {"resVersion": 12, "force": true})"),
       .before =
           [](StartupSequenceTest& t) {
             // The start-up has not run yet, so the folders are prepared here before a file can be
             // placed in them.
             QelPathUtil::InitPath();
             platform::files().WriteAllText(QelPathUtil::GetForceABPath("x.9"), "x");
             t.prefs().SetString("keep", "1");
           },
       .flow = kWhole,
       .logged = {"修复客户端>,False,True,False,False"},
       .after =
           [](StartupSequenceTest& t) {
             EXPECT_FALSE(platform::files().Exists(QelPathUtil::GetForceABPath("x.9")));
             // A repair limited to the forced folder leaves preferences alone; "keep" was written
             // to show just that.
             EXPECT_TRUE(t.prefs().HasKey("keep"));
             EXPECT_FALSE(t.prefs().HasKey(QelStartupManager::kRepairMarker));  // dropped in the same launch
           }},
      {.name = "a repair of the preferences deletes every one and goes on",
       .config = Config(R"("repair": {"resVersion": 12, "pref": true})"),
       .before =
           [](StartupSequenceTest& t) {
             t.prefs().SetString("keep", "1");
             // The saved language is a preference like the others, so clearing them removes it as
             // well.
             t.prefs().SetString(QelLanguageConfig::kLanguagePref, "english");
           },
       .flow = kWhole,
       .logged = {"修复客户端>,False,False,False,True"},
       .after =
           [](StartupSequenceTest& t) {
             EXPECT_FALSE(t.prefs().HasKey("keep"));
             EXPECT_FALSE(t.prefs().HasKey(QelLanguageConfig::kLanguagePref));
             EXPECT_FALSE(t.prefs().HasKey(QelStartupManager::kRepairMarker));
           }},
      {.name = "a repair order already met is skipped and its marker dropped",
       .config = Config(R"("repair": {"resVersion": 12, "all": true, "restart": true})"),
       .before = [](StartupSequenceTest& t) { t.prefs().SetInt(QelStartupManager::kRepairMarker, 1); },
       .flow = kWhole,
       .after =
           [](StartupSequenceTest& t) {
             // The marker serves for one skip and is then removed; kept longer, it would also
             // suppress a later repair order.
             EXPECT_EQ(t.Logged("修复客户端>"), 0);
             EXPECT_FALSE(t.prefs().HasKey(QelStartupManager::kRepairMarker));
           }},
      {.name = "a repair order at the local version is not run",
       .config = Config(R"("repair": {"resVersion": 10, "pref": true})"),
       .before = [](StartupSequenceTest& t) { t.prefs().SetString("keep", "1"); },
       .flow = kWhole,
       .after = [](StartupSequenceTest& t) { EXPECT_TRUE(t.prefs().HasKey("keep")); }},
      {.name = "review mode: no forced list, no save, the end reported and marked",
       .config = Config(R"("forceRes": 12, )" + std::string(kForced) + ", " + kReview),
       .before = [](StartupSequenceTest&) { Base::Resource::QelAbcManager::Singleton().hasData = true; },
       .flow = kReviewed,
       .logged = {"审核状态跳过ForceFileList更新", "最终使用语言>chinese", "start init AbcManager"},
       .asked = {"http://mark/" + Base::PercentEncode("启动游戏"), "http://mark/" + Base::PercentEncode("热更结束")},
       .notAsked = {kForceListUrl},
       .after = [](StartupSequenceTest&) { EXPECT_EQ(QelLocalConfig::Singleton().LocalForceResVersion(), 10); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Must be set before FreshDevice, which relaunches and builds the package from this list.
    tableLanguages = row.tableLanguages;
    FreshDevice();
    answers.clear();
    configFailures = 0;
    language = std::make_shared<viewfx::RecordingLanguage>(std::make_shared<Strings>());
    languagePanel = {};
    // Both addresses give the same configuration, so a row that fails the first still ends up with
    // its own settings.
    answers[kConfigUrl] = answers[kConfigUrl2] = Answer::Body(row.config);
    if (row.before) row.before(*this);
    Start(row.debugMode);
    // Checked before any frame or hook runs; a launch that completed a frame later would fail
    // here.
    if (row.debugMode) {
      EXPECT_EQ(callbacks, 1);
    }
    if (row.started) row.started(*this);
    // Ten seconds of frames bring the launch to its end or to the first point where it waits for
    // the player.
    Settle();
    if (row.choose >= 0) {
      ASSERT_TRUE(QelStartupTip::langaugeView());
      ChooseLanguage(row.choose);
    }
    Press(row.answers);
    EXPECT_EQ(prompts, row.prompts);
    // The last answer has to have dismissed its prompt; one that the row did not foresee would
    // show up here.
    EXPECT_EQ(PopupNow(), "");
    EXPECT_EQ(Flow(), row.flow);
    EXPECT_EQ(callbacks, row.callbacks);
    EXPECT_EQ(Quits(), row.quits);
    EXPECT_EQ(Logged("系统语言 > "), 1);
    // Asked before the app check and again by it; reported once.
    const auto reported = Reported();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), "version_check"), row.debugMode ? 0 : 1);
    // At least once is enough, because some messages may be logged by more than one step.
    for (const auto& l : row.logged) EXPECT_GE(Logged(l), 1) << l;
    for (const auto& u : row.asked) EXPECT_TRUE(AskedFor(u)) << u;
    for (const auto& u : row.notAsked) EXPECT_FALSE(AskedFor(u)) << u;
    // debugMode ends before the configuration is requested and before the bundle cache is cleared,
    // so neither is expected there.
    if (!row.debugMode) {
      EXPECT_TRUE(AskedFor(kConfigUrl));
      EXPECT_EQ(host().bundles.clearCacheCount(), 1);
    }
    // Done: the views went; halted: the popup stays for the player.
    if (row.callbacks == 1 && !row.debugMode) {
      EXPECT_TRUE(ViewsDisposed());
    }
    // Checks that the view still exists, not that it shows: the prompt was already dismissed by
    // the last answer.
    if (row.callbacks == 0) {
      EXPECT_TRUE(Popup());
    }
    if (row.after) row.after(*this);
  }
}

TEST_F(StartupSequenceTest, StartMakesThePopupAndLoadingPanels) {
  // A stalled configuration holds the launch at its first network step, so the freshly made views
  // can be examined before they are disposed of.
  answers[kConfigUrl] = Answer::Stall();
  Start();
  auto loading = std::dynamic_pointer_cast<QelLoadingPannel>(QelStartupTip::loadingView());
  ASSERT_NE(loading, nullptr);
  ASSERT_NE(Popup(), nullptr);
  // The language panel is made on demand, when a choice has to be offered, and not together with
  // the other two.
  EXPECT_EQ(QelStartupTip::langaugeView(), nullptr);
  ASSERT_TRUE(loading->window);
  frame();
  EXPECT_EQ(loading->txt->text(), QelLanguageConfig::checkForUpdate);  // the configuration's tip
  // The stalled request is released under its full URL, query included, which AskedUrl reads from
  // the log.
  http.Release(AskedUrl(kConfigUrl), Answer::Body(R"({"app": 3})"));
  Settle();
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(ViewsDisposed());
}

TEST_F(StartupSequenceTest, TheJoinWaitsForTheDeviceMarkEndingFirstOrLast) {
  for (const bool markFirst : {false, true}) {
    SCOPED_TRACE(markFirst ? "mark first" : "mark last");
    Relaunch(LocalConfigText(3, 10));
    answers.clear();
    // App version 4 against 3 without "forceApp" raises a prompt that may be declined, so the test
    // decides when the app branch ends; the stalled mark gives the same control over the other
    // branch.
    answers[kConfigUrl] = Answer::Body(R"({"app": 4, "ipMarkCheck": true, "markUrl": "http://devmark/{0}"})");
    answers["http://devmark/101"] = Answer::Stall();
    Start();
    // Prompt and mark request are both pending at this moment, so the two branches run side by
    // side and either can be ended first.
    ASSERT_TRUE(Until([&] { return PopupNow() != "" && AskedFor("http://devmark/101"); }));
    if (markFirst) {
      http.Release(AskedUrl("http://devmark/101"), Answer::Body(R"({"mark": false})"));
      // Thirty frames are one second. The mark has answered but the prompt is still open, so the
      // sequence may not go on.
      Settle(30);
      EXPECT_EQ(callbacks, 0);
      Press("no");
    } else {
      Press("no", 30);  // less than the loader's time-out of the stalled mark
      EXPECT_EQ(callbacks, 0);
      // R is the first event after the join, so a count of 0 shows that the sequence still waits
      // for the mark.
      EXPECT_EQ(Count(R), 0);
      http.Release(AskedUrl("http://devmark/101"), Answer::Body(R"({"mark": false})"));
    }
    Settle();
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(Flow(), kWhole);
  }
}

TEST_F(StartupSequenceTest, TheJoinRunsMaintenanceAndRepairOnce) {
  answers[kConfigUrl] = Answer::Body(R"({"app": 3, "maintain": "维护中"})");
  Start();
  Settle();
  ASSERT_EQ(PopupNow(), "维护中 [ok]");
  // Hidden by hand, so that a second run of the maintenance step would be noticed as a prompt that
  // shows again.
  Popup()->window->visible(false);
  // The app check completing a second time reaches the join again.
  auto again = QelApplicationUpdater::Singleton().mCallback;
  ASSERT_TRUE(again);
  again();
  Settle();
  EXPECT_EQ(PopupNow(), "");
  EXPECT_EQ(callbacks, 0);
}

TEST_F(StartupSequenceTest, RepairWithRestartOverTwoLaunches) {
  const std::string config = "{\"app\": 3, \"forceRes\": 12, " + std::string(kForced) +
                             R"(, "repair": {"resVersion": 12, "all": true, "restart": true, "tip": "请重启"}})";
  answers[kConfigUrl] = Answer::Body(config);
  prefs().SetString("player", "p1");
  // Saved to the file, so the preference that the repair has to remove is one that would otherwise
  // have lasted into the next launch.
  prefs().Save();
  QelPathUtil::InitPath();
  platform::files().WriteAllText(QelPathUtil::GetBackABPath("b.9"), "b");
  Start();
  Settle();
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(PopupNow(), "请重启 [ok]");
  // The four flags are printed in the order all, force, back, pref, as the repair rows and tests
  // show one by one.
  EXPECT_EQ(Logged("修复客户端>,True,False,False,False"), 1);
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::GetBackABPath("b.9")));
  EXPECT_FALSE(prefs().HasKey("player"));
  // The repair removed the other preferences, "player" among them, so the marker has to exist
  // after that step; lost with them, the next launch would repair and ask for a restart again,
  // without end.
  EXPECT_EQ(prefs().GetInt(QelStartupManager::kRepairMarker, -1), 1);
  // The launch halts at the restart prompt, so no forced check may start although version 12 is
  // due.
  EXPECT_EQ(Count(R), 0);
  Press("yes");
  EXPECT_EQ(Quits(), 1);
  EXPECT_EQ(callbacks, 0);

  Relaunch(LocalConfigText(3, 10));
  // The same order is served again, as a server would do it; the stored marker is the one thing
  // that makes this launch go past it.
  answers[kConfigUrl] = Answer::Body(config);
  EXPECT_EQ(prefs().GetInt(QelStartupManager::kRepairMarker, -1), 1);  // survived in the file
  Start();
  Settle();
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(Logged("修复客户端>"), 0);
  EXPECT_FALSE(prefs().HasKey(QelStartupManager::kRepairMarker));
  // The update put off by the repair is completed now. The forced list is empty, and the version
  // still moves from 10 to 12.
  EXPECT_EQ(QelLocalConfig::Singleton().LocalForceResVersion(), 12);
}

TEST_F(StartupSequenceTest, ARepairKeepsTheLanguagesChosenInThisLaunch) {
  answers[kConfigUrl] = Answer::Body(
      R"({"app": 3, "multiLanguage": [{"lan": "chinese", "title": "中"}, {"lan": "english", "title": "E"}],
          "repair": {"resVersion": 12, "all": true}})");
  Start();
  Settle();
  ChooseLanguage(1);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(QelForceManager::Singleton().LoadLanguageList(), Strings{"english"});
  // Reads the record file itself besides asking the manager, so a language kept just in memory
  // would not pass.
  EXPECT_EQ(JsonRecord::Load(QelPathUtil::UpdatedConfPath()).Get("lg_pkg_711_.bytes").GetString(0u), "english");
}

// A forced language is recorded again at every launch, whatever happened to the record in between.
TEST_F(StartupSequenceTest, AForcedLanguageRewritesTheRecordEveryLaunch) {
  for (int launch = 0; launch < 2; ++launch) {
    SCOPED_TRACE(launch);
    if (launch > 0) {
      // The preference from the first launch remains and the record is gone. The second launch has
      // to write it anew instead of trusting that a stored language was already recorded.
      platform::files().Delete(QelPathUtil::UpdatedConfPath());
      Relaunch(LocalConfigText(3, 10));
    }
    answers[kConfigUrl] = Answer::Body(R"({"app": 3, "language": "english"})");
    Start();
    Settle();
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(JsonRecord::Load(QelPathUtil::UpdatedConfPath()).Get("lg_pkg_711_.bytes").GetString(0u), "english");
  }
}

// The force record read before a newer package's clearing does not outlive it: a file the old record
// listed at the list's MD5 went with the folder, so it is fetched again.
TEST_F(StartupSequenceTest, ANewerPackageFetchesAgainAFileItsOldRecordListed) {
  const auto file = forcefx::Make("a.9", "bundle bytes", 11);
  const std::string config = "{\"app\": 3, \"forceRes\": 12, " + std::string(kForced) + "}";
  ServeForced({file});
  answers[kConfigUrl] = Answer::Body(config);
  Start();
  Settle();
  ASSERT_EQ(callbacks, 1);
  ASSERT_EQ(forcefx::Record(QelPathUtil::ForceFileListOutPath()).Get("a.9").GetString("md5"), file.Md5());

  // App version 4 after 3 makes this a newer package, whose start clears the forced folder
  // together with the file fetched above.
  Relaunch(LocalConfigText(4, 10));
  answers[kConfigUrl] = Answer::Body(config);
  // The bundle manager read its tables before the start-up clears anything.
  ASSERT_EQ(QelABManager::Singleton().GetForceFileMD5("a.9"), file.Md5());
  Start();
  Settle();
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(Logged("这是新包"), 1);
  // Counted for this launch alone. A stale MD5 would match the one in the list and the download
  // would be skipped, giving 0.
  EXPECT_EQ(AskedCount(file.Url(kFileBase)), 1);
  EXPECT_EQ(platform::files().ReadAllBytes(QelPathUtil::GetForceABPath("a.9")), file.bytes);
  EXPECT_EQ(forcefx::Record(QelPathUtil::ForceFileListOutPath()).Get("a.9").GetString("md5"), file.Md5());
  EXPECT_EQ(QelABManager::Singleton().GetForceFileMD5("a.9"), file.Md5());
}

// The version tables read before a repair's clearing are read again after it, so a later save writes no
// bundle whose file the clearing removed.
TEST_F(StartupSequenceTest, ARepairOfTheBackFolderLeavesNoClearedBundleInTheLocalTable) {
  auto& mgr = QelABManager::Singleton();
  // Gives the bundle a server version and then moves it into the local table under the name
  // without its extension, which is the state a finished download leaves behind.
  mgr.SetServerVersion("hero.9", "", 3);
  mgr.RemoveServerToLocal("hero");
  // The handler is stopped before the table is read, so that a save handed over to it has been
  // dealt with; the same order is kept after the second save.
  mgr.thHandler->Stop();
  ASSERT_EQ(JsonRecord::Load(mgr.localPath).GetInt("hero.9"), 3);
  answers[kConfigUrl] = Answer::Body(R"({"app": 3, "repair": {"resVersion": 12, "back": true}})");
  Start();
  Settle();
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(Logged("修复客户端>,False,False,True,False"), 1);
  // Another bundle is added and saved on purpose: if the table in memory still held "hero.9", this
  // save would bring it back to disk although its file was cleared.
  mgr.SetServerVersion("later", "", 1);
  mgr.RemoveServerToLocal("later");
  mgr.SaveVersionToDisk();
  mgr.thHandler->Stop();
  const auto local = JsonRecord::Load(mgr.localPath);
  EXPECT_EQ(local.Find("hero.9"), nullptr);
  // -1 means that no local version is known, so the bundle would count as not downloaded.
  EXPECT_EQ(mgr.GetLocalVersion("hero.9", "", false), -1);
}

TEST_F(StartupSequenceTest, NewerAndOlderPackagesClearTheirFolders) {
  answers[kConfigUrl] = Answer::Body("{\"app\": 3, \"forceRes\": 12, " + std::string(kForced) + "}");
  Start();
  Settle();
  ASSERT_EQ(callbacks, 1);
  // Placed after the first launch and without any record, so the clearing has to remove whole
  // folders and not just the files it knows.
  platform::files().WriteAllText(QelPathUtil::GetForceABPath("f.9"), "f");
  platform::files().WriteAllText(QelPathUtil::GetBackABPath("b.9"), "b");

  Relaunch(LocalConfigText(4, 10));  // a newer package: the force folder goes
  answers[kConfigUrl] = Answer::Body(R"({"app": 4})");
  Start();
  Settle();
  EXPECT_EQ(Logged("这是新包"), 1);
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::GetForceABPath("f.9")));
  // The back folder outlives a newer package but not an older one; the third launch, with version
  // 2 after 4, removes this same file.
  EXPECT_TRUE(platform::files().Exists(QelPathUtil::GetBackABPath("b.9")));

  Relaunch(LocalConfigText(2, 10));  // an older one: config, force and back go
  answers[kConfigUrl] = Answer::Body(R"({"app": 2})");
  Start();
  Settle();
  EXPECT_EQ(Logged("这是老包"), 1);
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::GetBackABPath("b.9")));
  EXPECT_EQ(callbacks, 1);
}

// A file-system failure in a step is logged, shown with the write-error prompt, run again on "yes" and
// quits on "no".
TEST_F(StartupSequenceTest, WriteErrorsAreShownAndYesRunsTheStepAgain) {
  struct Case {
    const char* name;
    std::function<void(StartupSequenceTest&)> before;  // the launches before, then the failing one readied
    // Called twice for each run: with true before the start and with false before the answer, so
    // that the repeated step can succeed.
    std::function<void(FailingFiles&, bool)> fault;    // on, or off again
    const char* logged;
  };
  const std::string forced = "{\"app\": 3, \"forceRes\": 12, " + std::string(kForced) + "}";
  const Case cases[] = {
      {"a full disk when the folders are made on a new device",
       [](StartupSequenceTest&) {},
       [](FailingFiles& f, bool on) { f.spaceLeft = on ? 0 : -1; }, "no space left on device"},
      {"the hot-update record of a newer package",
       [&](StartupSequenceTest& t) {
         // A complete first launch stores version 3, so the relaunch with 4 is recognised as a
         // newer package and has to write its record, which is where the fault strikes.
         t.answers[kConfigUrl] = Answer::Body(forced);
         t.Start();
         t.Settle();
         t.Relaunch(LocalConfigText(4, 10));
       },
       [](FailingFiles& f, bool on) { f.failWrite = f.failMove = on; }, "no space left on device"},
      {"a repair's clearing",
       [](StartupSequenceTest& t) {
         QelPathUtil::InitPath();
         platform::files().WriteAllText(QelPathUtil::GetForceABPath("x.9"), "x");
         // Saves an empty force record, so the clearing has a record as well as a plain file to
         // delete.
         JsonRecord::Save(QelPathUtil::ForceFileListOutPath(), Base::JsonNode::Object());
         t.answers[kConfigUrl] = Answer::Body(R"({"app": 3, "repair": {"resVersion": 12, "force": true}})");
       },
       [](FailingFiles& f, bool on) { f.failDelete = on; }, "permission denied"},
  };
  for (const auto& c : cases) {
    // Both answers need a launch that fails afresh, so the device is wiped for each of them.
    for (const char* answer : {"yes", "no"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + answer);
      FreshDevice();
      answers.clear();
      answers[kConfigUrl] = Answer::Body(forced);
      c.before(*this);
      if (!answers.count(kConfigUrl)) answers[kConfigUrl] = Answer::Body(forced);
      {
        // Opened after the `before` hook, so the earlier launches work on healthy files and the
        // fault hits just the launch under test.
        FailingFilesScope scope;
        c.fault(scope.files, true);
        Start();
        Settle();
        EXPECT_EQ(callbacks, 0);
        EXPECT_EQ(PopupNow(), "写入失败 [yes|no]");
        EXPECT_GE(Logged(c.logged), 1);
        // Lifted before the click. With the fault still active, "yes" would run the step again and
        // end at the same prompt.
        c.fault(scope.files, false);
        Press(answer);
      }
      Settle();
      EXPECT_EQ(callbacks, std::string(answer) == "yes" ? 1 : 0);
      EXPECT_EQ(Quits(), std::string(answer) == "yes" ? 0 : 1);
      if (std::string(answer) == "yes") {
        // The file is created in the repair case alone; there it proves that the repeated step
        // really cleared the folder instead of being passed over.
        EXPECT_FALSE(platform::files().Exists(QelPathUtil::GetForceABPath("x.9")));
      }
    }
  }
}

TEST_F(StartupSequenceTest, FontsFollowTheResourceLanguage) {
  struct Case {
    platform::SystemLanguage system;
    const char* defaultFont;
    const char* main;
    const char* bold;
  };
  using SL = platform::SystemLanguage;
  // Japanese has no font of its own and shares the traditional Chinese pair. Simplified Chinese
  // uses the names without a suffix.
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
    // Set before the relaunch, because the new process derives its language from the system while
    // it starts.
    host().device->profile().systemLanguage = c.system;
    Relaunch(LocalConfigText(3, 10));
    // debugMode completes inside Start, so the fonts can be compared with no configuration served
    // and no frame run.
    Start(true);
    auto& ui = platform::ui();
    EXPECT_EQ(ui.defaultFont(), c.defaultFont);
    ASSERT_TRUE(ui.GetFont("JiangChengYuanTi"));
    ASSERT_TRUE(ui.GetFont("FZZhengHeiS-EB-GB"));
    // The lookup name is the same for every language; what changes is the asset behind it. Code
    // that asks for a font therefore needs no knowledge of the language in use.
    EXPECT_EQ(ui.GetFont("JiangChengYuanTi")->name(), c.main);
    EXPECT_EQ(ui.GetFont("FZZhengHeiS-EB-GB")->name(), c.bold);
  }
}

}  // namespace
