// Routing to the on-demand downloader and the expansion file, the version moves that completed downloads
// make, the save throttle while downloads run, and the forced dependency and language tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObbWriter.h"
#include "ab_downloader_fixture.h"
#include "platform/assets.h"
#include "resource/JsonRecord.h"
#include "resource/QelABDownLoader.h"
#include "resource/QelABManager.h"
#include "resource/QelForceManager.h"
#include "resource/QelPathUtil.h"
#include "resource/QelResDepManager.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelLocalConfig.h"
#include "support/pack_fixture.h"
#include "support/scripted_host_fixture.h"
#include "support/zip_fixture.h"

namespace {

using Base::JsonNode;
using Base::QelFileEntry;
using Base::Resource::ABCallback;
using Base::Resource::BundlePtr;
using Base::Resource::QelABDownLoader;
using Base::Resource::QelABManager;
using Base::Resource::QelForceManager;
using Base::Resource::QelPathUtil;
using Base::Resource::QelResDepManager;
using Base::Resource::ResPriority;
using platform::LogType;

// Runs the routing against the real downloader, with scripted HTTP answers in place of a network.
// Serve makes a file known to the downloader and scripts its answer, Versions sets what the tables
// say, LoadAB starts the request, and Pump runs frames until things settle. Every source gives its
// bundle a name with its own prefix ("pack:", "back:", "obb:", "download:"), so the strings in
// `answers` show where a bundle came from.
class RoutingDownloadTest : public ScriptedHostTest {
 protected:
  void SetUp() override {
    ScriptedHostTest::SetUp();
    qelpack::PackWriter pack;
    pack.Add("bx.9", packfx::TextBundle("pack:bx", "b"));
    packfx::InstallPack(host(), pack);
    // The manager is built once the pack is installed, so that it finds the pack's table. The log
    // is cleared at the end of the set-up, so tests count just their own lines.
    mgr();
    dl().SetDownLoadServers({abdl::kTemplate});
    dl().SetDownloadEnable(true);
    log().Clear();
  }
  void TearDown() override {
    // The downloader's writer has to finish before the base class takes the host down, or it would
    // still be writing during the teardown.
    abdl::WaitForWriter(dl());
    ScriptedHostTest::TearDown();
  }

  static QelABManager& mgr() { return QelABManager::Singleton(); }
  static QelABDownLoader& dl() { return QelABDownLoader::Singleton(); }

  // An entry the downloader knows; its body is a bundle named "download:<key>".
  QelFileEntry Serve(const std::string& folder, const std::string& resName, int version) {
    QelFileEntry e;
    e.folder = folder;
    e.resName = resName;
    e.version = version;
    // The bundle's name includes the folder: folder "english" with "map.9" gives
    // "download:english/map.9".
    const auto body = packfx::TextBundle("download:" + QelABDownLoader::withFolderName(e), "d");
    // The checksum is taken from the very bytes the scripted server sends, so the finished
    // download matches its entry.
    e.md5 = QelPathUtil::GetMd5(body);
    dl().AddFile(e);
    http.On(dl().DownloadUrl(e), testhttp::ScriptedHttp::Answer::Data(body));
    // Remembered so that Downloads can add up the requests made for every entry served so far.
    urls.push_back(dl().DownloadUrl(e));
    return e;
  }
  // The total runs over the whole test. A test that wants the requests of one step takes the
  // difference before and after it.
  int Downloads() const {
    int n = 0;
    for (const auto& u : urls) n += http.count(u);
    return n;
  }
  // Frames of 0.1 s until every caller was answered and the downloader is idle.
  void Pump() {
    // The bound of 80 frames, 8 s of host time, turns a request that is never answered into a
    // failed check and not a hang. Waiting for the writer before each frame lets that frame see
    // the finished file, whatever the speed of the writer's thread.
    for (int i = 0; i < 80 && !(mgr().callbackMap.empty() && dl().IsFree()); ++i) {
      abdl::WaitForWriter(dl());
      frame(0.1);
    }
    abdl::WaitForWriter(dl());
    // A few more frames after the end, so that a second, unwanted answer would show up in
    // `answers`.
    frames(3);
  }
  ABCallback Recorder() {
    return ABCallback([this](const std::string& name, const BundlePtr& b) {
      answers.push_back(name + "=" + (b ? b->name() : std::string("null")));
    });
  }
  // Writes straight into the tables in memory. SetServerVersion would also gather a change for the
  // saver. An absent value leaves what the table already has.
  void Versions(const std::string& key, std::optional<int> server, std::optional<int> local) {
    if (server) mgr().jsonServer.Set(key, JsonNode(*server));
    if (local) mgr().jsonLocal.Set(key, JsonNode(*local));
  }
  // Builds the standard Android path of the main expansion file. Package "a.b" with version code 7
  // gives "/Android/obb/a.b/main.7.a.b.obb" under the external storage directory.
  std::string ObbPath() {
    const auto& p = host().android->profile();
    return p.externalStorageDirectory + "/Android/obb/" + p.packageName + "/main." + std::to_string(p.versionCode) + "." +
           p.packageName + ".obb";
  }
  static void PutFile(const std::string& path, const std::string& bundleName) {
    packfx::WriteFile(path, packfx::TextBundle(bundleName, "x"));
  }

  std::vector<std::string> answers;
  std::vector<std::string> urls;
};

TEST_F(RoutingDownloadTest, RoutingTableWithDownloadsAndTheExpansionFile) {
  // One request and its expected outcome. `downloads` counts the HTTP requests of this row alone,
  // and `withinTheCall` says whether the answer must be there before LoadAB returns.
  struct Row {
    const char* label;
    const char* name;
    std::optional<int> server, local;  // under name + ".9"
    bool fullPackage;
    const char* answer;
    int downloads;
    bool withinTheCall;
  };
  // The rows run in order against one manager, so each uses a name of its own and no row meets
  // versions or files left by another.
  const std::vector<Row> rows = {
      {"server 5, local 4: downloaded", "dl", 5, 4, false, "dl=download:dl.9", 1, false},
      {"the same on a full package: opened locally", "fp", 5, 4, true, "fp=back:fp", 0, false},
      {"the expansion file holds 5: served from it", "ob", 5, 4, false, "ob=obb:ob", 0, false},
      {"built in: never downloaded", "bx", 5, std::nullopt, false, "bx=pack:bx", 0, false},
      {"missing everywhere, known to the downloader", "miss", std::nullopt, std::nullopt, false, "miss=download:miss.9", 1, false},
      {"missing everywhere, unknown to the downloader", "unknown", std::nullopt, std::nullopt, false, "unknown=null", 0, true},
  };
  // "fp", "ob" and "bx" are served as well, although they must not be downloaded. A wrong routing
  // decision would then succeed and be counted, and could not pass as a failed download.
  Serve("", "dl.9", 5);
  Serve("", "fp.9", 5);
  Serve("", "ob.9", 5);
  Serve("", "bx.9", 5);
  Serve("", "miss.9", 1);
  PutFile(QelPathUtil::GetBackABPath("fp"), "back:fp");
  qelpack::ObbWriter obb;
  // The expansion file holds version 5, the same as the server's, so it is new enough although the
  // local table says 4.
  obb.Add("ob.9", 5, packfx::TextBundle("obb:ob", "o"));
  packfx::WriteFile(ObbPath(), obb.Build());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    answers.clear();
    const int before = Downloads();
    Versions(std::string(row.name) + ".9", row.server, row.local);
    // Set for every row, so that the full package of the second row does not carry over to the
    // third.
    Base::StartUp::QelLocalConfig::Singleton().FullPackage(row.fullPackage);
    mgr().LoadAB(row.name, Recorder(), ResPriority::Async);
    EXPECT_EQ(answers.size(), row.withinTheCall ? 1u : 0u);
    Pump();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], row.answer);
    EXPECT_EQ(Downloads() - before, row.downloads);
    // The request's priority must be dropped along with its callbacks, or the entry would outlive
    // the answer.
    EXPECT_TRUE(mgr().priMap.empty());
  }
  // The completed download moved its version from server to local.
  EXPECT_EQ(mgr().GetLocalVersion("dl.9", "", false), 5);
  // -1 means that the table has no version for the name: the entry was moved, not copied.
  EXPECT_EQ(mgr().GetServerVersion("dl.9", ""), -1);
  // The local table still says 4 for "ob.9". With the last argument true the expansion file's 5 is
  // taken into account.
  EXPECT_EQ(mgr().GetLocalVersion("ob.9", "", true), 5);  // the expansion file's version counts

  // Downloads switched off: null at once.
  dl().SetDownloadEnable(false);
  answers.clear();
  // The entry is known to the downloader, so the null can come from the switch alone. No frame
  // runs before the check, so the answer was given within the call.
  Serve("", "off.9", 1);
  mgr().LoadAB("off", Recorder(), ResPriority::Async);
  EXPECT_EQ(answers, std::vector<std::string>{"off=null"});
}

TEST_F(RoutingDownloadTest, SyncNeedingADownloadIsAnsweredLocallyAndStillDownloads) {
  // Both rounds have server 5 against local 4. They differ in whether an older copy on disk can be
  // handed out at once.
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "a local copy" : "none anywhere");
    answers.clear();
    log().Clear();
    const std::string name = local ? "sd" : "sn";
    Serve("", name + ".9", 5);
    if (local) PutFile(QelPathUtil::GetBackABPath(name), "back:" + name);
    Versions(name + ".9", 5, 4);
    mgr().LoadAB(name, Recorder(), ResPriority::Sync);
    ASSERT_EQ(answers.size(), 1u);  // before LoadAB returned
    EXPECT_EQ(answers[0], name + (local ? "=back:" + name : std::string("=null")));
    // The error is logged even when a local copy answered, because the caller got an older version
    // than the server has.
    EXPECT_EQ(log().Count(LogType::Error, std::string(QelABManager::kSyncDownloadError) + "," + name), 1);
    EXPECT_FALSE(dl().IsFree());  // the download started
    Pump();
    // The finished download does not call the synchronous caller a second time.
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_EQ(mgr().GetLocalVersion(name + ".9", "", false), 5);
    // In the round without a local copy nothing else put a file there, so this shows that the
    // download is stored at the back path.
    EXPECT_EQ(platform::files().Exists(QelPathUtil::GetBackABPath(name)), true);
  }
}

TEST_F(RoutingDownloadTest, CallersNamesMeetTheEntriesNames) {
  // "hero" is fetched through the entry "hero.9"; two callers before the answer are called once each.
  Serve("", "hero.9", 5);
  Versions("hero.9", 5, std::nullopt);
  mgr().LoadAB("hero", Recorder(), ResPriority::Async);
  mgr().LoadAB("hero", Recorder(), ResPriority::Async);
  Pump();
  // Both answers carry the name the callers used, "hero", and not the entry's "hero.9".
  EXPECT_EQ(answers, (std::vector<std::string>{"hero=download:hero.9", "hero=download:hero.9"}));
  // The second request joins the download already running.
  EXPECT_EQ(Downloads(), 1);

  // A resource of a language folder: the entry's folder is the language.
  answers.clear();
  Base::StartUp::QelLanguageConfig::DefaultLanguage("default");
  // "map.9" is marked as a resource kept per language, and "english" is made a known language
  // before it is selected.
  QelResDepManager::Singleton().SetLanguageTables({{"map.9", true}}, {"english"});
  ASSERT_TRUE(QelPathUtil::resLanguage("english"));
  Serve("english", "map.9", 3);
  // The version table uses the folder and the name together, while the caller below asks for plain
  // "map.9".
  Versions("english/map.9", 3, std::nullopt);
  mgr().LoadAB("map.9", Recorder(), ResPriority::Async);
  Pump();
  EXPECT_EQ(answers, std::vector<std::string>{"map.9=download:english/map.9"});
  EXPECT_EQ(mgr().GetLocalVersion("map.9", "english", false), 3);
  // Callbacks are kept under the caller's name. An empty map shows that the finished entry
  // "english/map.9" was led back to "map.9".
  EXPECT_TRUE(mgr().callbackMap.empty());
}

TEST_F(RoutingDownloadTest, SavesWaitThirtySecondsWhileDownloadsRun) {
  // A made-up entry is enough to make the downloader count as busy; nothing is really transferred.
  dl().loadingMap["busy.9"] = {};  // a download in progress
  ASSERT_FALSE(dl().IsFree());
  mgr().SetServerVersion("a.9", "", 1);
  mgr().RemoveServerToLocal("a.9");  // the first save: 30 s have passed since 0
  const std::int64_t first = mgr().lastSaveTime;
  EXPECT_EQ(first, platform::device().NowLocalTicks());
  // The changes were handed to the saver, so none are left waiting.
  EXPECT_EQ(mgr().jsonChange.Count(), 0u);

  mgr().SetServerVersion("b.9", "", 2);
  host().advance(30);
  mgr().RemoveServerToLocal("b.9");
  // The gap equals the cool time exactly. A save needs more than that, so the changes of "b.9"
  // stay gathered and lastSaveTime does not move.
  EXPECT_EQ(platform::device().NowLocalTicks() - first, QelABManager::saveCoolTime);
  EXPECT_EQ(mgr().jsonChange.Count(), 2u);  // exactly 30 s: waits
  EXPECT_EQ(mgr().lastSaveTime, first);

  host().advance(0.000001);  // the clock's smallest step past it
  // "none" has no version to move, but the call still checks the clock and so hands over what was
  // waiting.
  mgr().RemoveServerToLocal("none");
  EXPECT_EQ(mgr().jsonChange.Count(), 0u);
  // Stopping joins the saver's thread, so the file is complete before it is read.
  mgr().thHandler->Stop();
  JsonNode local = JsonNode::Object();
  local.Set("a.9", JsonNode(1));
  local.Set("b.9", JsonNode(2));
  EXPECT_EQ(Base::Resource::JsonRecord::Load(mgr().localPath), local);
  // Takes the made-up entry out again, so the downloader is idle when TearDown runs.
  dl().loadingMap.clear();
}

// ---- forced tables ------------------------------------------------------------------------------

class ForcedTablesTest : public PackTest {
 protected:
  static QelForceManager& force() { return QelForceManager::Singleton(); }
  // Forced tables are recorded under numeric stems (a non-numeric one starts the list afresh).
  void Forced(const std::string& file, int version, const std::vector<std::uint8_t>& content) {
    // The file has to be at its forced path under the same name that is recorded next, since
    // LoadDeps goes from the record to the file.
    packfx::WriteFile(QelPathUtil::GetForceABPath(file), testzip::Make({{"data", content}}, QelPathUtil::ByteCode()));
    force().AddUpdateFile(file, version);
  }
};

TEST_F(ForcedTablesTest, AppliedByAscendingVersionAndADamagedOneSkipped) {
  qelpack::PackWriter pack;
  pack.Add(QelPathUtil::BuildinDepConfName,
           qelpack::TableFileBundle(QelPathUtil::BuildinDepConfName, qelpack::DependencyTable({{"hero", {"built-in"}}})));
  pack.Add(QelPathUtil::LanguageConfName,
           qelpack::TableFileBundle(QelPathUtil::LanguageConfName, qelpack::LanguageTable({"map"}, {"english"})));
  packfx::InstallPack(host(), pack);
  QelABManager::Singleton();
  // Recorded in the order 7, 3, 5, so applying them by version cannot be mistaken for applying
  // them in the order they were added. Each sets "hero", which shows the last one applied, and a
  // name of its own, which shows that it was applied at all.
  Forced("7.dbytes", 7, qelpack::DependencyTable({{"hero", {"v7"}}, {"seven", {"x"}}}));
  Forced("3.dbytes", 3, qelpack::DependencyTable({{"hero", {"v3"}}, {"three", {"x"}}}));
  Forced("5.dbytes", 5, qelpack::DependencyTable({{"hero", {"v5"}}, {"five", {"x"}}}));
  auto truncated = qelpack::DependencyTable({{"hero", {"v6"}}, {"six", {"x"}}});
  // The table ends with the name "x": two length bytes and one letter. Without those three bytes
  // "six" still announces one dependency, but none follows.
  truncated.resize(truncated.size() - 3);
  Forced("6.dbytes", 6, truncated);
  Forced("1.lgbytes", 1, qelpack::LanguageTable({"forced-map"}, {}));  // int32 n and the names; the rest unread
  // "french" joins the built-in list, whose one language is "english".
  force().AddUpdateLanguage("french");
  log().Clear();

  auto& dep = QelResDepManager::Singleton();
  dep.LoadDeps(true);
  EXPECT_EQ(dep.depConfMap.at("hero"), std::vector<std::string>{"v7"});  // 3, 5, 7 in that order; 6 skipped
  for (const char* name : {"three", "five", "seven"}) EXPECT_TRUE(dep.depConfMap.contains(name)) << name;
  EXPECT_FALSE(dep.depConfMap.contains("six"));
  // The damaged table costs one error and does not stop version 7, which comes after it.
  EXPECT_EQ(log().Count(LogType::Error), 1);
  EXPECT_EQ(dep.languageList, (std::vector<std::string>{"english", "french"}));
  EXPECT_TRUE(dep.lanaugeConfMap.contains("map"));
  EXPECT_TRUE(dep.lanaugeConfMap.contains("forced-map"));

  // Without forceReload the built-in table is not read again; the forced ones still apply on top.
  dep.depConfMap.erase("three");
  // "three" is in no built-in table, so its return shows that the forced tables were applied
  // again.
  dep.LoadDeps(false);
  EXPECT_TRUE(dep.depConfMap.contains("three"));
  // Applying the added language a second time does not list it twice.
  EXPECT_EQ(dep.languageList.size(), 2u);
}

}  // namespace
