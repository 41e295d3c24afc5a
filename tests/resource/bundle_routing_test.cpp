// Bundle routing, the version tables and their saver, the dependency tables, and the tables read again
// after a clearing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/QelDebuger.h"
#include "platform/device.h"
#include "resource/JsonRecord.h"
#include "resource/QelABManager.h"
#include "resource/QelAbcManager.h"
#include "resource/QelPathUtil.h"
#include "resource/QelResDepManager.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelLocalConfig.h"
#include "support/failing_files.h"
#include "support/pack_fixture.h"
#include "support/zip_fixture.h"

namespace {

using Base::JsonNode;
using Base::Resource::ABCallback;
using Base::Resource::BundlePtr;
using Base::Resource::JsonRecord;
using Base::Resource::QelABManager;
using Base::Resource::QelPathUtil;
using Base::Resource::QelResDepManager;
using Base::Resource::ResPriority;
using platform::LogType;

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Builds the expected content of a version table, such as {"ui/main.9": 5}, for comparison with a
// table in memory or a file read back.
JsonNode Object(std::initializer_list<std::pair<const char*, int>> members) {
  JsonNode o = JsonNode::Object();
  for (const auto& [k, v] : members) o.Set(k, JsonNode(v));
  return o;
}

// The fixture installs the pack but does not build the manager, which comes into being at the
// first mgr() call. Tests use that gap to put records, damaged files or forced bundles on disk
// before the manager reads its tables. Versions set through mgr() are gathered in jsonChange,
// handed to the saver's thread, and are certain to be in the files after Flush.
class RoutingTest : public PackTest {
 protected:
  void SetUp() override {
    PackTest::SetUp();
    // This must stay the first entry: ClearForceReadsTheForcedRecordAgain takes its bytes from
    // pack.entries()[0].
    pack.Add("bx.9", packfx::TextBundle("pack:bx", "b"));
    pack.Add("english/hero.9", packfx::TextBundle("pack:english/hero", "h"));
    // "hero" is listed twice on purpose, so the loading test can check that the later entry
    // replaces the earlier one and is not merged with it.
    pack.Add(QelPathUtil::BuildinDepConfName,
             qelpack::TableFileBundle(QelPathUtil::BuildinDepConfName,
                                      qelpack::DependencyTable({{"hero", {"common", "ui"}}, {"ui", {"common"}}, {"hero", {"x"}}})));
    pack.Add(QelPathUtil::LanguageConfName,
             qelpack::TableFileBundle(QelPathUtil::LanguageConfName, qelpack::LanguageTable({"hero", "map"}, {"english"})));
    packfx::InstallPack(host(), pack);
  }

  // Looks the singleton up on each call, so after platform::ResetAll it gives the new manager and
  // no stale reference.
  QelABManager& mgr() { return QelABManager::Singleton(); }
  // Waits for the saver's jobs: stopping joins the worker and runs what is left.
  void Flush() { mgr().thHandler->Stop(); }

  // Writes the forced record, one object with "ver" and "md5" for each key. Its callers do so
  // before their first mgr() call, because the manager takes the record in when it is built.
  void WriteForce(std::initializer_list<std::pair<const char*, const char*>> entries) {
    JsonNode force = JsonNode::Object();
    for (const auto& [key, md5] : entries) {
      JsonNode e = JsonNode::Object();
      e.Set("ver", JsonNode(1));
      e.Set("md5", JsonNode(md5));
      force.Set(key, std::move(e));
    }
    JsonRecord::Save(QelPathUtil::ForceFileListOutPath(), force);
  }
  static void PutFile(const std::string& path, const std::string& bundleName) {
    packfx::WriteFile(path, packfx::TextBundle(bundleName, "x"));
  }
  static JsonNode Read(const std::string& path) { return JsonRecord::Load(path); }

  // A callback that writes "name=bundle" ("name=null" for none) to `answers`.
  ABCallback Recorder() {
    return ABCallback([this](const std::string& name, const BundlePtr& b) {
      answers.push_back(name + "=" + (b ? b->name() : std::string("null")));
    });
  }
  // The order matters: the resource and the language have to be in the tables before resLanguage
  // is asked to select "english". A failed ASSERT here leaves this helper but does not end the
  // calling test.
  void UseEnglish() {
    Base::StartUp::QelLanguageConfig::DefaultLanguage("default");
    QelResDepManager::Singleton().SetLanguageTables({{"hero", true}}, {"english"});
    ASSERT_TRUE(QelPathUtil::resLanguage("english"));
  }

  // Kept as a member because a test that resets the platform must install the same pack again.
  qelpack::PackWriter pack;
  std::vector<std::string> answers;
};

// ---- routing ------------------------------------------------------------------------------------

TEST_F(RoutingTest, RoutingTable) {
  // `server` and `local` are the two version numbers; an absent one is not written to its table. A
  // row expects a sync error when a newer version exists but has to be answered with what is at
  // hand.
  struct Row {
    const char* label;
    const char* name;
    std::optional<int> server, local;  // under the name, or under "english/hero.9" for the language row
    ResPriority priority;
    const char* answer;  // the bundle's name, "null" for none
    bool syncError;      // the newer server version could not be had within the call
    bool fullPackage = false;
  };
  // Together the rows fix the order of the sources. A forced or built-in bundle wins even against
  // server 5, and equal versions (4 and 4) use the back copy. With 5 against 4 a Sync request logs
  // the error and takes the back copy or null, while a full package takes its copy without an
  // error.
  const std::vector<Row> rows = {
      {"forced, newer on the server", "fx", 5, 4, ResPriority::Async, "force:fx", false},
      {"built in, newer on the server", "bx", 5, std::nullopt, ResPriority::Async, "pack:bx", false},
      {"back copy at the server version", "lx", 4, 4, ResPriority::Async, "back:lx", false},
      {"back copy, Sync and newer on the server", "dl", 5, 4, ResPriority::Sync, "back:dl", true},
      {"nothing anywhere, Sync and newer", "gone", 5, 4, ResPriority::Sync, "null", true},
      {"nothing anywhere, unknown to the downloader", "none.9", std::nullopt, std::nullopt, ResPriority::Async, "null", false},
      {"language folder looked up with .9", "hero", 5, 4, ResPriority::Sync, "back:english/hero", true},
      {"full package, newer on the server", "fp", 5, 4, ResPriority::Sync, "back:fp", false, true},
  };
  // Selected before the files are written, so that GetBackABPath("hero") is asked with the
  // language already in force.
  UseEnglish();
  // The recorded checksum is not that of the file written below, and the forced bundle is served
  // all the same.
  WriteForce({{"fx.9", "FORCEDMD5"}});
  PutFile(QelPathUtil::GetForceABPath("fx"), "force:fx");
  PutFile(QelPathUtil::GetBackABPath("lx"), "back:lx");
  PutFile(QelPathUtil::GetBackABPath("dl"), "back:dl");
  PutFile(QelPathUtil::GetBackABPath("fp"), "back:fp");
  PutFile(QelPathUtil::GetBackABPath("hero"), "back:english/hero");
  // The language row's bundle is the built-in pack's too, but under a name the tables know as per language.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    answers.clear();
    log().Clear();
    // The language row keeps its versions under the folder and suffixed name; the other rows use
    // the name as it stands.
    const std::string key = std::string(row.name) == "hero" ? "english/hero.9" : row.name;
    if (row.server) mgr().jsonServer.Set(key, JsonNode(*row.server));
    if (row.local) mgr().jsonLocal.Set(key, JsonNode(*row.local));
    // The pack also holds "english/hero.9". Left in this map it would count as built in and be
    // served from the pack, and the back copy would not be reached.
    if (std::string(row.name) == "hero") mgr().buildInMD5Map.erase("english/hero.9");
    Base::StartUp::QelLocalConfig::Singleton().FullPackage(row.fullPackage);

    mgr().LoadAB(row.name, Recorder(), row.priority);
    // Sync rows get no frame at all, so an answer that came later than the call fails the size
    // check below.
    if (row.priority != ResPriority::Sync) frames(3);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::string(row.name) + "=" + row.answer);
    EXPECT_EQ(log().Count(LogType::Error, QelABManager::kSyncDownloadError), row.syncError ? 1 : 0);
    EXPECT_TRUE(mgr().callbackMap.empty());
  }
}

TEST_F(RoutingTest, SyncIsAnsweredWithinTheCall) {
  // The three names take three routes: built in, a back copy, and found nowhere.
  PutFile(QelPathUtil::GetBackABPath("lx"), "back:lx");
  for (const char* name : {"bx", "lx", "absent"}) {
    answers.clear();
    mgr().LoadAB(name, Recorder(), ResPriority::Sync);
    ASSERT_EQ(answers.size(), 1u) << name;
  }
  // `answers` is cleared in each round, so this is the answer of the last name.
  EXPECT_EQ(answers[0], "absent=null");
}

TEST_F(RoutingTest, CallersBeforeTheAnswerAreCalledTogetherOnce) {
  auto same = Recorder();
  mgr().LoadAB("bx", same, ResPriority::Async);
  mgr().LoadAB("bx", same, ResPriority::Async);  // kept twice, unlike a loader's own merge
  mgr().LoadAB("bx", Recorder(), ResPriority::Async);
  // A request without a callback is allowed and adds nothing to the list, which is why the size is
  // 3 and not 4.
  mgr().LoadAB("bx", nullptr, ResPriority::Async);
  ASSERT_EQ(mgr().callbackMap.at("bx").size(), 3u);
  EXPECT_TRUE(answers.empty());
  frames(3);
  // One opening of the bundle answers the three callbacks, and the further frames below show that
  // none is called again.
  EXPECT_EQ(answers, std::vector<std::string>(3, "bx=pack:bx"));
  EXPECT_TRUE(mgr().callbackMap.empty());
  frames(3);
  EXPECT_EQ(answers.size(), 3u);
}

TEST_F(RoutingTest, AThrowingCallerStarvesNobody) {
  // The throwing caller stands first in the list, so the exception comes up before the next one
  // has been called. It has to be caught around each callback, or the second caller would get no
  // answer and the list would stay.
  mgr().LoadAB("bx", ABCallback([](const std::string&, const BundlePtr&) { throw std::runtime_error("caller failed"); }),
               ResPriority::Async);
  mgr().LoadAB("bx", Recorder(), ResPriority::Async);
  frames(3);
  EXPECT_EQ(answers, std::vector<std::string>{"bx=pack:bx"});
  ASSERT_EQ(log().Count(LogType::Error, "caller failed\n"), 1);
  EXPECT_TRUE(mgr().callbackMap.empty());
}

TEST_F(RoutingTest, ReviewPackComesFirst) {
  auto& abc = Base::Resource::QelAbcManager::Singleton();
  // Builds the manager first, because its construction sets the review pack up; the fields below
  // are then changed on top of that.
  mgr();
  abc.hasData = true;
  // Filled by hand in place of Init. Offset 0 means that the bundle starts at the first byte of
  // the file given to BibPath.
  abc.offsetMap = Base::Resource::QelBibManager::OffsetMap{{"bx.9", 0}};
  const std::string file = host().dataDir() + "/review/bundles.bin";
  packfx::WriteFile(file, packfx::TextBundle("review:bx", "r"));
  abc.BibPath(file);
  // "bx" is in the built-in pack too, so the name "review:bx" shows which pack was asked first.
  mgr().LoadAB("bx", Recorder(), ResPriority::Sync);
  EXPECT_EQ(answers, std::vector<std::string>{"bx=review:bx"});
  EXPECT_TRUE(mgr().callbackMap.empty());  // not recorded by the routing
}

// ---- version tables -----------------------------------------------------------------------------

TEST_F(RoutingTest, VersionsMoveFromServerToLocalAndReachTheFiles) {
  // Folder and name become one key, "ui/main.9", as the files below show.
  mgr().SetServerVersion("main.9", "ui", 5);
  mgr().SetServerVersion("other", "", 3);
  mgr().SetServerVersion("Mixed", "", 2);
  EXPECT_EQ(mgr().GetServerVersion("main.9", "ui"), 5);
  EXPECT_EQ(mgr().GetLocalVersion("main.9", "ui", true), -1);
  // Three versions were set and three changes are gathered. They stay in memory until a move or an
  // explicit save hands them over.
  EXPECT_EQ(mgr().jsonChange.Count(), 3u);
  EXPECT_FALSE(platform::files().Exists(mgr().serverPath));  // nothing saved until asked

  mgr().RemoveServerToLocal("UI/Main");  // lower-cased, then ".9"
  mgr().RemoveServerToLocal("Mixed");    // "mixed" is not the key: nothing moves
  EXPECT_EQ(mgr().GetLocalVersion("main.9", "ui", false), 5);
  EXPECT_EQ(mgr().GetServerVersion("main.9", "ui"), -1);
  EXPECT_EQ(mgr().GetServerVersion("Mixed", ""), 2);
  EXPECT_EQ(mgr().jsonChange.Count(), 0u);  // the downloader is idle: handed to the saver at once
  Flush();
  // The moved key has left the server file and is the sole entry of the local one.
  EXPECT_EQ(Read(mgr().localPath), Object({{"ui/main.9", 5}}));
  EXPECT_EQ(Read(mgr().serverPath), Object({{"other", 3}, {"Mixed", 2}}));

  // A new manager reads them back.
  platform::ResetAll();
  // The reset drops the singletons while the files on disk stay, so the next mgr() call builds a
  // manager that has to read them.
  packfx::InstallPack(host(), pack);
  EXPECT_EQ(mgr().GetLocalVersion("main.9", "ui", false), 5);
  EXPECT_EQ(mgr().GetServerVersion("other", ""), 3);
  // The saver's own copy starts from the file as well. If it began empty, the next save would
  // write a local table without the older versions.
  EXPECT_EQ(mgr().jsonLocalSave, Object({{"ui/main.9", 5}}));
}

TEST_F(RoutingTest, SaveVersionToDiskLeavesTheThrottleAlone) {
  mgr().SetServerVersion("a", "", 1);
  mgr().SaveVersionToDisk();
  // An explicit save does not count for the waiting time, so the move below can save at once.
  EXPECT_EQ(mgr().lastSaveTime, 0);
  EXPECT_EQ(mgr().jsonChange.Count(), 0u);
  Flush();
  EXPECT_EQ(Read(mgr().serverPath), Object({{"a", 1}}));
  // Both files are written in one save, even when one of the tables is empty.
  EXPECT_EQ(Read(mgr().localPath), JsonNode::Object());

  mgr().RemoveServerToLocal("a");
  EXPECT_EQ(mgr().lastSaveTime, platform::device().NowLocalTicks());
  Flush();
  EXPECT_EQ(Read(mgr().localPath), Object({{"a", 1}}));
  EXPECT_EQ(Read(mgr().serverPath), JsonNode::Object());
}

TEST_F(RoutingTest, DamagedTablesCountAsEmpty) {
  // The files are damaged before the first mgr() call, so the manager meets them while it is being
  // built and must still come up with usable, empty tables.
  for (const auto& path : {QelPathUtil::BackLocalConfigPath(), QelPathUtil::BackServerConfigPath(),
                           QelPathUtil::ForceFileListOutPath()})
    packfx::WriteFile(packfx::HostPath(host(), path), Bytes("\x09junk"));
  EXPECT_EQ(mgr().jsonLocal, JsonNode::Object());
  EXPECT_EQ(mgr().jsonServer, JsonNode::Object());
  EXPECT_EQ(mgr().jsonForce, JsonNode::Object());
  EXPECT_EQ(log().Count(LogType::Error, "Error deserializing JSON"), 5);  // each version file twice, force.conf once
}

TEST_F(RoutingTest, FailedSaveLeavesNeitherFileAndOneBlock) {
  // A good save comes first, so both files exist and their absence later is the result of the
  // failure.
  mgr().SetServerVersion("a", "", 1);
  mgr().SaveVersionToDisk();
  Flush();
  ASSERT_TRUE(platform::files().Exists(mgr().localPath));

  for (const char* what : {"write", "move"}) {
    SCOPED_TRACE(what);
    {
      // The scope has to cover Flush, because the save runs as a job of the saver and not inside
      // SaveVersionToDisk.
      FailingFilesScope scope;
      scope.files.failWrite = std::string(what) == "write";
      scope.files.failMove = std::string(what) == "move";
      // The key carries the name of the fault, so the last check can tell that the version from
      // each failed save was kept.
      mgr().SetServerVersion(what, "", 2);
      mgr().SaveVersionToDisk();
      Flush();
    }
    // Both files go, whichever one failed, so a new table never stands beside an old one.
    EXPECT_FALSE(platform::files().Exists(mgr().localPath));
    EXPECT_FALSE(platform::files().Exists(mgr().serverPath));
  }
  const std::string text = platform::files().ReadAllText(mgr().ErrorLogPath());
  // One head fits both blocks because the host's clock does not move during this test.
  const std::string head = "时间:" + platform::device().NowText() + "\nab列表写入失败，已删除重新下载\nMessage:";
  // rfind with position 0 matches only at the start of the text, so the write failure is the first
  // block in the log.
  ASSERT_EQ(text.rfind(head + "no space left on device\nStackTrace:", 0), 0u) << text;
  const auto second = text.find(head + "permission denied\nStackTrace:");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(text.substr(second - 2, 2), "\n\n");
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  // There is no third head: each failed save adds one block, not one for each file.
  EXPECT_EQ(text.find("时间:", second + 1), std::string::npos);

  // The save copies stayed in memory: the next save writes both files whole.
  mgr().SaveVersionToDisk();
  Flush();
  EXPECT_EQ(Read(mgr().serverPath), Object({{"a", 1}, {"write", 2}, {"move", 2}}));
  EXPECT_EQ(Read(mgr().localPath), JsonNode::Object());
}

// ---- clearing -----------------------------------------------------------------------------------

TEST_F(RoutingTest, ClearForceReadsTheForcedRecordAgain) {
  WriteForce({{"bx.9", "FORCED"}, {"fx.9", "ONLYFORCED"}});
  // While the record is there, the forced checksum wins over the built-in one of the same bundle.
  ASSERT_EQ(mgr().GetForceFileMD5("bx"), "FORCED");
  ASSERT_EQ(mgr().GetForceFileMD5("fx"), "ONLYFORCED");
  QelPathUtil::ClearForce();
  // With the record gone, "bx" falls back to the checksum of its bytes in the pack, and "fx",
  // which was known from the record alone, has none. The manager was not rebuilt, so ClearForce
  // has to reach the living one.
  EXPECT_EQ(mgr().GetForceFileMD5("bx"), QelPathUtil::GetMd5(pack.entries()[0].bundle));
  EXPECT_EQ(mgr().GetForceFileMD5("fx"), std::nullopt);
}

TEST_F(RoutingTest, ClearingDropsEveryOldVersionKey) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "ClearConfigAndForceAndBack" : "ClearBack");
    // "old" gets into the file and the saver's copy, and "pending" stays in the gathered changes.
    // Together they cover each place where a version could survive the clearing.
    mgr().SetServerVersion("old", "", 1);
    mgr().SaveVersionToDisk();
    Flush();
    mgr().SetServerVersion("pending", "", 2);  // gathered, not yet handed over
    all ? QelPathUtil::ClearConfigAndForceAndBack() : QelPathUtil::ClearBack();
    EXPECT_EQ(mgr().jsonServer, JsonNode::Object());
    EXPECT_EQ(mgr().jsonServerSave, JsonNode::Object());
    EXPECT_EQ(mgr().jsonChange.Count(), 0u);
    EXPECT_FALSE(platform::files().Exists(mgr().serverPath));
    // Saving after the clearing is the real test: a key left in the saver's copy or among the
    // gathered changes would come back in the file.
    mgr().SaveVersionToDisk();
    Flush();
    EXPECT_EQ(Read(mgr().serverPath), JsonNode::Object());
  }
}

TEST_F(RoutingTest, AClearingThatThrowsStillReadsTheTablesAgain) {
  mgr().SetServerVersion("saved", "", 1);
  mgr().SaveVersionToDisk();
  Flush();
  // This version has not reached the disk, so it is lost when the tables are read again, while
  // "saved" comes back.
  mgr().SetServerVersion("memory-only", "", 2);
  {
    FailingFilesScope scope;
    scope.files.failDelete = true;
    // The exception reaches the caller, but the manager must already have read its tables again.
    // Otherwise memory and disk would disagree after a clearing that removed nothing.
    EXPECT_THROW(QelPathUtil::ClearBack(), platform::IOException);
  }
  EXPECT_EQ(mgr().jsonServer, Object({{"saved", 1}}));  // what the failed clearing left on disk
  EXPECT_EQ(mgr().jsonServerSave, Object({{"saved", 1}}));
  EXPECT_EQ(mgr().jsonChange.Count(), 0u);
  EXPECT_EQ(log().Count(LogType::Error, "permission denied"), 1);  // the hook's own second deletion
}

TEST_F(RoutingTest, ClearingBeforeTheManagerExistsTouchesNoTables) {
  QelPathUtil::ClearBack();
  QelPathUtil::ClearForce();
  EXPECT_EQ(log().Count(LogType::Error), 0);
  // The manager is first built here, after both clearings ran without one.
  EXPECT_EQ(mgr().jsonLocal, JsonNode::Object());
}

// ---- dependency tables --------------------------------------------------------------------------

TEST(DependencyTableReader, ByteByByte) {
  // Numbers are big-endian. The table opens with a four-byte count, here 2; each name has a
  // two-byte length, and each entry's dependency count k takes two bytes: 0, 4, "hero", then 0, 2
  // for two names.
  const std::vector<std::uint8_t> deps = {0, 0, 0, 2,                       // n
                                          0, 4, 'h', 'e', 'r', 'o', 0, 2,   // "hero", k
                                          0, 1, 'a', 0, 1, 'b',             // "a", "b"
                                          0, 2, 'u', 'i', 0, 0};            // "ui", no dependencies
  const auto entries = QelResDepManager::ReadDependencyTable(deps);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "hero");
  EXPECT_EQ(entries[0].second, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(entries[1].first, "ui");
  EXPECT_TRUE(entries[1].second.empty());

  // Two lists follow each other, each with its own four-byte count: one resource, "m", then two
  // languages, "en" and "fr".
  const std::vector<std::uint8_t> lang = {0, 0, 0, 1, 0, 1, 'm', 0, 0, 0, 2, 0, 2, 'e', 'n', 0, 2, 'f', 'r'};
  const auto table = QelResDepManager::ReadLanguageTable(lang);
  EXPECT_EQ(table.resources, std::vector<std::string>{"m"});
  EXPECT_EQ(table.languages, (std::vector<std::string>{"en", "fr"}));
  // A language file needs just the first list; the bytes end after "z" and that is no error.
  EXPECT_EQ(QelResDepManager::ReadLanguageFile(std::vector<std::uint8_t>{0, 0, 0, 1, 0, 1, 'z'}), std::vector<std::string>{"z"});
}

TEST_F(RoutingTest, LoadDepsFillsTheTablesOnce) {
  auto& dep = QelResDepManager::Singleton();
  mgr();
  // Without a forced reload the built-in tables are still read the first time, since nothing is
  // loaded yet.
  dep.LoadDeps(false);
  EXPECT_EQ(dep.depConfMap.at("hero"), std::vector<std::string>{"x"});  // the later entry replaces
  EXPECT_EQ(dep.depConfMap.at("ui"), std::vector<std::string>{"common"});
  EXPECT_TRUE(dep.lanaugeConfMap.at("map"));
  EXPECT_EQ(dep.languageList, std::vector<std::string>{"english"});
  EXPECT_EQ(dep.GetDependence("ui"), std::vector<std::string>{"common"});
  // An unknown name gives no value, which differs from a known name with an empty list.
  EXPECT_EQ(dep.GetDependence("none"), std::nullopt);

  // A forced table replaces the built-in one only when reloading.
  packfx::WriteFile(QelPathUtil::GetForceABPath(QelPathUtil::BuildinDepConfName),
                    testzip::Make({{"dc", qelpack::DependencyTable({{"ui", {"forced"}}})}}, "7392"));
  // The tables are already filled, so the new file at the forced path is not looked at.
  dep.LoadDeps(false);
  EXPECT_EQ(dep.depConfMap.at("ui"), std::vector<std::string>{"common"});
  EXPECT_EQ(dep.languageList.size(), 1u);
  dep.LoadDeps(true);
  // The forced table takes the place of the built-in one as a whole: "hero" is gone, not merely
  // left unchanged.
  EXPECT_EQ(dep.depConfMap.size(), 1u);
  EXPECT_EQ(dep.depConfMap.at("ui"), std::vector<std::string>{"forced"});

  // The review pack answers first.
  auto& abc = Base::Resource::QelAbcManager::Singleton();
  // Set directly, without Init, so the review pack's answer can be told from the "forced" one
  // still in depConfMap.
  abc.depMap = std::unordered_map<std::string, std::vector<std::string>>{{"ui", {"review"}}};
  EXPECT_EQ(dep.GetDependence("ui", true), std::vector<std::string>{"review"});
}

TEST_F(RoutingTest, DamagedTableIsLoggedAndSkipped) {
  // Bytes 0 to 3 hold n = 1, bytes 4 to 9 hold "hero" with its length, and bytes 10 and 11 hold k
  // = 2. The changes below aim at these places.
  const auto good = qelpack::DependencyTable({{"hero", {"a", "b"}}});
  auto truncated = good;
  // The last name "b" keeps its length of 1 but loses its letter, so the reader runs out of bytes
  // in the very last step.
  truncated.resize(good.size() - 1);
  auto negative = good;
  negative[0] = 0xff;  // n < 0
  auto pastTheEnd = good;
  // n becomes 127 while the bytes hold a single entry.
  pastTheEnd[3] = 0x7f;  // n larger than the bytes can hold
  auto negativeK = good;
  // k becomes 0x8002, which is negative as a signed 16-bit number.
  negativeK[10] = 0x80;  // k < 0
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"truncated", truncated}, {"negative count", negative}, {"count past the bytes", pastTheEnd}, {"negative k", negativeK}};
  mgr();
  auto& dep = QelResDepManager::Singleton();
  for (const auto& [label, bytes] : cases) {
    SCOPED_TRACE(label);
    log().Clear();
    packfx::WriteFile(QelPathUtil::GetForceABPath(QelPathUtil::BuildinDepConfName), testzip::Make({{"dc", bytes}}, "7392"));
    ASSERT_NO_THROW(dep.LoadDeps(true));
    // Nothing of the damaged table is kept, not even the part of "hero" that could be read, so
    // callers do not see half a dependency list.
    EXPECT_TRUE(dep.depConfMap.empty());
    EXPECT_EQ(log().Count(LogType::Error), 1);
    // The two tables are loaded independently: the failure of the dependency table is caught
    // before the language table is read, and that one is still filled.
    EXPECT_TRUE(dep.lanaugeConfMap.at("hero"));  // the language table still applies
  }
}

}  // namespace
