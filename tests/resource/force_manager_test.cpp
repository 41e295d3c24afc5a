// The hot-update record "important.json" and the table and script stores that forced files overlay.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "resource/JsonRecord.h"
#include "resource/QelAbcManager.h"
#include "resource/QelConfigManager.h"
#include "resource/QelForceManager.h"
#include "resource/QelLuaManager.h"
#include "resource/QelPathUtil.h"
#include "support/failing_files.h"
#include "support/pack_fixture.h"
#include "support/zip_fixture.h"

namespace {

using Base::JsonNode;
using Base::Resource::JsonRecord;
using Base::Resource::QelAbcManager;
using Base::Resource::QelConfigManager;
using Base::Resource::QelForceManager;
using Base::Resource::QelLuaManager;
using Base::Resource::QelPathUtil;
using Base::Resource::SharedBytes;
using platform::LogType;

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
// A null buffer becomes "(null)" while an empty one becomes "", so a name that was not found can
// be compared as plain text without dereferencing the pointer.
std::string Text(const SharedBytes& b) { return b ? std::string(b->begin(), b->end()) : "(null)"; }

// Gives each test short ways to place forced files, fill the record and install a pack. Recording
// and writing are separate steps, so a test can pair a recorded name with a damaged file or with
// no file.
class ForceTest : public PackTest {
 protected:
  // Asks for the singleton on every call instead of keeping a reference, because Clear, the folder
  // clearings and a reset of m_instance all make the next use return a different object.
  QelForceManager& force() { return QelForceManager::Singleton(); }
  // A forced file as the forced update leaves it: a protected zip in the force folder, recorded.
  void Forced(const std::string& file, int version, std::string_view content) {
    // The entry inside the zip is named "data" for every file, yet the loaders report names such
    // as "main". The reported name therefore comes from the record's stem, not from the archive.
    ForcedBytes(file, testzip::Make({{"data", Bytes(content)}}, QelPathUtil::ByteCode()));
    force().AddUpdateFile(file, version);
  }
  // Writes the bytes as given and leaves the record alone, so the caller must also call
  // AddUpdateFile for the loaders to consider the file.
  void ForcedBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    packfx::WriteFile(QelPathUtil::GetForceABPath(file), bytes);
  }
  // (name, content) of every call, in order.
  using Calls = std::vector<std::pair<std::string, std::string>>;
  // The callback keeps a reference to calls, so that vector must outlive every load made with it.
  Base::Resource::ForceFileCallback Recorder(Calls& calls) {
    return [&calls](const std::string& name, std::vector<std::uint8_t> data) {
      calls.emplace_back(name, std::string(data.begin(), data.end()));
    };
  }
  // Lists the members in record order with their element counts, each followed by a space.
  // Comparing the whole string checks order, presence and size together, and a fresh record gives
  // ".lbytes=0 .bbytes=0 .dbytes=0 .lgbytes=0 ".
  std::string Kinds() {
    std::string out;
    for (const auto& [key, value] : force().json.MemberList()) out += key + "=" + std::to_string(value.Count()) + " ";
    return out;
  }
  // The built-in pack with the table bundle holding these tables, when given.
  void TablePack(const std::map<std::string, std::string>& tables) {
    qelpack::PackWriter pack;
    pack.Add("res.9", packfx::TextBundle("res.9", "r"));
    // An empty map leaves the table bundle out of the pack altogether, which is a different case
    // from a bundle without tables. The resource bundle above keeps the pack from being empty.
    if (!tables.empty()) {
      qelpack::BundleWriter cb(QelPathUtil::ConfigBundleName);
      for (const auto& [name, text] : tables) cb.Text(name, text);
      pack.Add(QelPathUtil::ConfigBundleName, cb);
    }
    packfx::InstallPack(host(), pack);
  }
};

// Records.

TEST_F(ForceTest, ARecordStartsWithTheFourArraysInOrder) {
  // The record is built on this first use, in memory only.
  EXPECT_EQ(Kinds(), ".lbytes=0 .bbytes=0 .dbytes=0 .lgbytes=0 ");
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::UpdatedConfPath()));  // nothing written before UpdateEnd
  EXPECT_TRUE(force().LoadLanguageList().empty());
}

TEST_F(ForceTest, SuffixRules) {
  force().AddUpdateFile("main.lbytes", 1);
  force().AddUpdateFile("Item.bbytes", 2);
  force().AddUpdateFile("Item.bbytes", 4);  // the same stem takes the new version
  force().AddUpdateFile("hero.9", 3);       // a bundle: not recorded here
  force().AddUpdateFile("english/Item.bbytes", 5);
  force().AddUpdateFile("3.lgbytes", 5);
  // ToString puts quotes around numbers too, so "ver":"1" here does not mean the version is stored
  // as text. The RecordBytes test shows it saved as an integer.
  EXPECT_EQ(force().json[".lbytes"].ToString(), R"([{"ver":"1", "name":"main"}])");
  // The second Item changed the version from 2 to 4 in place. The folder is part of the stem, so
  // "english/Item" is an entry of its own.
  EXPECT_EQ(force().json[".bbytes"].ToString(), R"([{"ver":"4", "name":"Item"}, {"ver":"5", "name":"english/Item"}])");
  EXPECT_EQ(force().json[".lgbytes"].ToString(), R"([{"ver":"5", "name":"3"}])");

  // A numeric stem, then a non-numeric one: the array is reset first, so only the second is left.
  force().AddUpdateFile("3.dbytes", 5);
  force().AddUpdateFile("dep.dbytes", 6);
  EXPECT_EQ(force().json[".dbytes"].ToString(), R"([{"ver":"6", "name":"dep"}])");
  // The stem " -12 " counts as a number despite the sign and spaces, so it is appended after "dep"
  // without a reset and the count becomes 2.
  force().AddUpdateFile(" -12 .dbytes", 7);  // numeric as the platform reads numbers
  // The stem "english/4" is not a number, so the earlier entry "3" is dropped and one element
  // remains.
  force().AddUpdateFile("english/4.lgbytes", 8);  // a language folder makes the stem non-numeric
  EXPECT_EQ(force().json[".dbytes"].Count(), 2u);
  EXPECT_EQ(force().json[".lgbytes"].ToString(), R"([{"ver":"8", "name":"english/4"}])");
  // Scripts and tables never reset.
  force().AddUpdateFile("x.bbytes", 9);
  // The three are Item, english/Item and x.
  EXPECT_EQ(force().json[".bbytes"].Count(), 3u);
}

TEST_F(ForceTest, LanguagesAreListedOnce) {
  force().AddUpdateLanguage("english");
  force().AddUpdateLanguage("french");
  force().AddUpdateLanguage("english");
  EXPECT_EQ(force().LoadLanguageList(), (std::vector<std::string>{"english", "french"}));
  // The language member is not among the four starting arrays. It appears at the end once a
  // language is added, and the repeated "english" leaves its count at 2.
  EXPECT_EQ(Kinds(), ".lbytes=0 .bbytes=0 .dbytes=0 .lgbytes=0 lg_pkg_711_.bytes=2 ");
}

TEST_F(ForceTest, RecordBytes) {
  force().AddUpdateFile("x.lbytes", 2);
  force().AddUpdateLanguage("en");
  force().UpdateEnd();
  // tag 2, 5 members; keys and texts with a one-byte varint length; integers little-endian.
  const std::vector<std::uint8_t> expected = {
      2, 5, 0, 0, 0,                                                   // object of 5
      7, '.', 'l', 'b', 'y', 't', 'e', 's', 1, 1, 0, 0, 0,             // ".lbytes": array of 1
      2, 2, 0, 0, 0,                                                   //   object of 2
      3, 'v', 'e', 'r', 4, 2, 0, 0, 0,                                 //   "ver": 2
      4, 'n', 'a', 'm', 'e', 3, 1, 'x',                                //   "name": "x"
      7, '.', 'b', 'b', 'y', 't', 'e', 's', 1, 0, 0, 0, 0,             // ".bbytes": []
      7, '.', 'd', 'b', 'y', 't', 'e', 's', 1, 0, 0, 0, 0,             // ".dbytes": []
      8, '.', 'l', 'g', 'b', 'y', 't', 'e', 's', 1, 0, 0, 0, 0,        // ".lgbytes": []
      17, 'l', 'g', '_', 'p', 'k', 'g', '_', '7', '1', '1', '_', '.', 'b', 'y', 't', 'e', 's',
      1, 1, 0, 0, 0, 3, 2, 'e', 'n',                                   // "lg_pkg_711_.bytes": ["en"]
  };
  // In these bytes tag 1 is an array, 2 an object, 3 a text and 4 an integer. Keys carry a length
  // but no tag. Comparing the whole file fixes the member order as well, with "ver" ahead of
  // "name".
  EXPECT_EQ(platform::files().ReadAllBytes(QelPathUtil::UpdatedConfPath()), expected);
}

TEST_F(ForceTest, MissingCorruptAndOddRecords) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;  // empty: no file
    // Only bytes that cannot be parsed count as an error. A missing file is a normal start, and an
    // array at the root parses correctly but is still replaced by the four empty arrays.
    int errors;
  } cases[] = {
      {"missing", {}, 0},
      {"unknown tag", {9}, 1},
      {"truncated", {2, 5, 0, 0, 0, 7, '.'}, 1},
      {"root is an array", JsonRecord::Serialize(JsonNode::Array()), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the reset the record from the previous case would stay in memory and the new file
    // would never be read.
    QelForceManager::m_instance.reset();
    // The error counts below are per case, so messages from earlier cases must go.
    log().Clear();
    if (c.bytes.empty()) {
      if (platform::files().Exists(QelPathUtil::UpdatedConfPath())) platform::files().Delete(QelPathUtil::UpdatedConfPath());
    } else {
      packfx::WriteFile(QelPathUtil::UpdatedConfPath(), c.bytes);
    }
    // This call must come before the log check, since it is the first use after the reset and so
    // triggers the load that logs the error.
    EXPECT_EQ(Kinds(), ".lbytes=0 .bbytes=0 .dbytes=0 .lgbytes=0 ");
    EXPECT_EQ(log().Count(LogType::Error, "important.json"), c.errors);
  }
  // A member of another kind is replaced by an empty array, so later calls work.
  auto odd = JsonNode::Object();
  odd.Set(".bbytes", "text");
  odd.Set(".lbytes", JsonNode::Array()).Add(JsonNode::Object()).Set("ver", 1);
  odd.Set("lg_pkg_711_.bytes", 5);
  JsonRecord::Save(QelPathUtil::UpdatedConfPath(), odd);
  QelForceManager::m_instance.reset();
  // Members keep the order they had in the file and the absent arrays are appended after them. The
  // text and the number became empty arrays, while .lbytes keeps its one element although that has
  // no "name".
  EXPECT_EQ(Kinds(), ".bbytes=0 .lbytes=1 lg_pkg_711_.bytes=0 .dbytes=0 .lgbytes=0 ");
  force().AddUpdateFile("a.bbytes", 1);
  force().AddUpdateLanguage("en");
  EXPECT_EQ(force().LoadLanguageList(), std::vector<std::string>{"en"});
}

TEST_F(ForceTest, AFailedWriteThrowsAndKeepsTheOldFile) {
  force().AddUpdateFile("a.bbytes", 1);
  force().UpdateEnd();
  // The saved bytes hold only "a". Adding "b" afterwards changes memory but not the file.
  const auto old = platform::files().ReadAllBytes(QelPathUtil::UpdatedConfPath());
  force().AddUpdateFile("b.bbytes", 2);

  FailingFiles failing(*host().files);
  auto services = platform::Installed();
  // The original services are kept so they can be installed again before the local failing object
  // is destroyed.
  const auto original = services;
  services.files = &failing;
  platform::Install(services);
  failing.failWrite = true;
  EXPECT_THROW(force().UpdateEnd(), platform::IOException);
  failing.failWrite = false;
  // The second attempt gets past the write and fails at the move, so both steps of a save are
  // covered. Neither may damage the file already in place.
  failing.failMove = true;
  EXPECT_THROW(force().UpdateEnd(), platform::IOException);
  platform::Install(original);
  EXPECT_EQ(platform::files().ReadAllBytes(QelPathUtil::UpdatedConfPath()), old);
  // The two failures cost nothing in memory, so a plain retry writes both "a" and "b".
  force().UpdateEnd();
  EXPECT_EQ(JsonRecord::Load(QelPathUtil::UpdatedConfPath())[".bbytes"].Count(), 2u);
}

TEST_F(ForceTest, ClearAndFolderClearingsLetTheNextUseReadTheFile) {
  auto& before = force();
  before.AddUpdateFile("a.bbytes", 1);
  before.UpdateEnd();
  // Clear saves an empty object at once, without waiting for UpdateEnd, and empties this instance.
  // The four arrays come back only with the next instance.
  before.Clear();
  EXPECT_EQ(JsonRecord::Load(QelPathUtil::UpdatedConfPath()).ToString(), "{}");
  EXPECT_EQ(before.json.ToString(), "{}");  // still valid

  // The file is changed between Clear and the next use. Finding .lbytes=1 below proves that the
  // new instance read the disk.
  auto written = JsonNode::Object();
  written.Set(".lbytes", JsonNode::Array()).Add(JsonNode::Object()).Set("name", "m");
  JsonRecord::Save(QelPathUtil::UpdatedConfPath(), written);
  auto& after = force();
  // The addresses can differ reliably only because the old object is still alive, which the
  // earlier read through before also depends on.
  EXPECT_NE(&after, &before);
  EXPECT_EQ(Kinds(), ".lbytes=1 .bbytes=0 .dbytes=0 .lgbytes=0 ");
  EXPECT_EQ(&force(), &after);

  // After a folder clearing the record is read again and nothing is written.
  after.AddUpdateFile("b.bbytes", 1);
  QelPathUtil::ClearForce();
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::UpdatedConfPath()));
  EXPECT_EQ(Kinds(), ".lbytes=0 .bbytes=0 .dbytes=0 .lgbytes=0 ");
  EXPECT_EQ(after.json[".bbytes"].Count(), 1u);  // still valid
  force().AddUpdateFile("c.bbytes", 1);
  force().UpdateEnd();
  QelPathUtil::ClearConfigAndForceAndBack();
  EXPECT_EQ(Kinds(), ".lbytes=0 .bbytes=0 .dbytes=0 .lgbytes=0 ");
}

TEST_F(ForceTest, LoadsInRecordOrderAndByVersion) {
  Forced("1.dbytes", 7, "seven");
  Forced("2.dbytes", 3, "three");
  Forced("3.dbytes", 5, "five");
  Forced("4.dbytes", 3, "three again");
  force().AddUpdateFile("5.dbytes", 1);  // recorded, but the force folder lacks it
  Calls deps;
  force().LoadDep(Recorder(deps));
  // Versions 7, 3, 5, 3 sort to 3, 3, 5, 7. Files 2 and 4 tie on 3 and keep their record order.
  // File 5 has the lowest version and would come first, but it is passed over because it does not
  // exist.
  EXPECT_EQ(deps, (Calls{{"2", "three"}, {"4", "three again"}, {"3", "five"}, {"1", "seven"}}));

  Forced("20.lgbytes", 2, "b");
  Forced("10.lgbytes", 1, "a");
  Calls languages;
  force().LoadLanguage(Recorder(languages));
  // Recorded as 20 then 10, but reported by version, 1 before 2.
  EXPECT_EQ(languages, (Calls{{"10", "a"}, {"20", "b"}}));

  Forced("z.lbytes", 9, "z");
  Forced("y.lbytes", 1, "y");
  Calls scripts, one;
  force().LoadLua(Recorder(scripts));
  EXPECT_EQ(scripts, (Calls{{"z", "z"}, {"y", "y"}}));  // record order, versions ignored
  // The optional second argument selects a single script by its stem, without the suffix.
  force().LoadLua(Recorder(one), "y");
  EXPECT_EQ(one, (Calls{{"y", "y"}}));
  force().LoadLua(nullptr);  // nothing happens
  // Loading must cope with a record that has lost its array, and then simply makes no calls.
  force().json.Remove(".bbytes");
  Calls none;
  force().LoadBean(Recorder(none));
  EXPECT_TRUE(none.empty());
}

TEST_F(ForceTest, UnreadableAndUnsafeFilesAreSkipped) {
  Forced("good.lbytes", 1, "good");
  force().AddUpdateFile("damaged.lbytes", 1);
  ForcedBytes("damaged.lbytes", Bytes("not a zip"));
  force().AddUpdateFile("password.lbytes", 1);
  ForcedBytes("password.lbytes", testzip::Make({{"data", Bytes("x")}}, "another"));
  auto shortZip = testzip::Make({{"data", Bytes("short entry"), false}}, QelPathUtil::ByteCode());
  // The entry holds the 11 bytes of "short entry" but now declares 100, so the archive opens with
  // the right password and the mismatch shows only when the entry is read.
  testzip::PatchDeclaredSize(shortZip, 100);
  force().AddUpdateFile("short.lbytes", 1);
  ForcedBytes("short.lbytes", shortZip);
  // A name from the forced list that climbs out of the force folder is never read.
  const auto outside = std::filesystem::path(QelPathUtil::abforcepath()).parent_path().parent_path() / "evil.lbytes";
  // This zip is well formed and has the right password, so only its location can be the reason it
  // is skipped.
  packfx::WriteFile(outside.string(), testzip::Make({{"d", Bytes("evil")}}, QelPathUtil::ByteCode()));
  force().AddUpdateFile("../evil.lbytes", 1);
  // Recorded after all the bad ones, so its arrival shows that one failure does not end the loop.
  Forced("last.lbytes", 1, "last");

  Calls calls;
  force().LoadLua(Recorder(calls));
  EXPECT_EQ(calls, (Calls{{"good", "good"}, {"last", "last"}}));
  for (const char* name : {"damaged.lbytes", "password.lbytes", "short.lbytes", "../evil.lbytes"})
    EXPECT_EQ(log().Count(LogType::Error, std::string("forced file skipped,") + name), 1) << name;
}

// Stores.

TEST_F(ForceTest, TablesFromTheBundleOverlaidByForcedOnes) {
  TablePack({{"Item", "built-in item"}, {"Hero", "built-in hero"}, {"Bad", "built-in bad"}});
  Forced("Item.bbytes", 1, "forced item");
  Forced("New.bbytes", 1, "forced new");
  force().AddUpdateFile("Bad.bbytes", 1);
  ForcedBytes("Bad.bbytes", testzip::Make({{"data", Bytes("x")}}, "wrong password"));
  force().AddUpdateFile("Hero.bbytes", 1);
  ForcedBytes("Hero.bbytes", Bytes("PK damaged"));

  auto& store = QelConfigManager::Singleton();
  store.LoadBeans(false);
  EXPECT_EQ(Text(store.GetData("Item")), "forced item");
  EXPECT_EQ(Text(store.GetData("Hero")), "built-in hero");
  EXPECT_EQ(Text(store.GetData("New")), "forced new");
  EXPECT_EQ(Text(store.GetData("Bad")), "built-in bad");  // the damaged forced copy is skipped
  EXPECT_EQ(store.GetData("Absent"), nullptr);
  EXPECT_EQ(log().Count(LogType::Error, "forced file skipped,Bad.bbytes"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "forced file skipped,Hero.bbytes"), 1);
  // The table bundle was released: only the pack's own table bundle stays open.
  EXPECT_EQ(platform::bundles().GetAllLoadedAssetBundles().size(), 1u);

  // A second fill keeps what it has and lays the forced tables over again; forceReload starts afresh.
  store.byteMap["Hero"] = std::make_shared<const std::vector<std::uint8_t>>(Bytes("changed"));
  store.LoadBeans(false);
  EXPECT_EQ(Text(store.GetData("Hero")), "changed");
  store.LoadBeans(true);
  EXPECT_EQ(Text(store.GetData("Hero")), "built-in hero");
  store.Clear();
  EXPECT_TRUE(store.byteMap.empty());
}

TEST_F(ForceTest, WithoutTheTableBundleTheForcedTablesStillLoad) {
  TablePack({});
  Forced("Item.bbytes", 1, "forced item");
  auto& store = QelConfigManager::Singleton();
  store.LoadBeans(false);
  // Checked before LoadBean runs, so the count covers the one LoadBeans call. Unlike scripts,
  // forced tables load even when the bundle is absent.
  EXPECT_EQ(log().Count(LogType::Error, "没有配置表"), 1);
  EXPECT_EQ(Text(store.GetData("Item")), "forced item");
  EXPECT_EQ(store.LoadBean("Absent"), nullptr);
}

TEST_F(ForceTest, LoadBeanLooksForcedThenBuiltIn) {
  TablePack({{"Item", "built-in item"}, {"Hero", "built-in hero"}});
  Forced("Item.bbytes", 1, "forced item");
  auto& store = QelConfigManager::Singleton();
  // The map starts empty, so the miss first reads the forced tables, which bring in Item but no
  // Hero. Only then is Hero taken from the bundle and stored, giving the two entries checked
  // below.
  EXPECT_EQ(Text(store.LoadBean("Hero")), "built-in hero");  // one asset taken from the bundle
  EXPECT_EQ(Text(store.byteMap["Item"]), "forced item");       // the miss read every forced table
  EXPECT_EQ(store.byteMap.size(), 2u);
  EXPECT_EQ(Text(store.LoadBean("Item")), "forced item");
  EXPECT_EQ(store.LoadBean("Absent"), nullptr);
  EXPECT_EQ(platform::bundles().GetAllLoadedAssetBundles().size(), 1u);
}

TEST_F(ForceTest, TheReviewPackWins) {
  TablePack({{"Item", "built-in item"}});
  Forced("Item.bbytes", 1, "forced item");
  auto& store = QelConfigManager::Singleton();
  store.LoadBeans(false);
  // Set after the store is filled, which shows that beanMap is consulted at each lookup. The
  // store's own map keeps the forced copy, as the last check confirms.
  QelAbcManager::Singleton().beanMap = std::unordered_map<std::string, std::vector<std::uint8_t>>{{"Item", Bytes("review item")}};
  EXPECT_EQ(Text(store.GetData("Item")), "review item");
  EXPECT_EQ(Text(store.LoadBean("Item")), "review item");
  EXPECT_EQ(Text(store.byteMap["Item"]), "forced item");
}

TEST_F(ForceTest, Scripts) {
  auto& scripts = QelLuaManager::Singleton();
  Forced("c.lbytes", 1, "forced c");
  // No script bundle in the package: no forced scripts either.
  scripts.LoadScripts();
  // A missing bundle ends the load before any forced script is laid over, so even the valid forced
  // "c" is absent from the map.
  EXPECT_EQ(log().Count(LogType::Error, "没有lua文件"), 1);
  EXPECT_TRUE(scripts.luaMap.empty());

  qelpack::BundleWriter ls(QelPathUtil::LuaScriptsBundleName);
  ls.Text("c", "packed c").Text("d", "packed d");
  packfx::InstallLoose(host(), QelPathUtil::LuaScriptsBundleName, ls.Build());
  scripts.LoadScripts();
  struct Case {
    std::string path;
    const char* text;
  } cases[] = {{"a/b/c.lua", "forced c"}, {"d", "packed d"}, {"x/d.txt", "packed d"}, {"a/b/e.lua", "(null)"}};
  // Lookup drops the folders and the extension: "a/b/c.lua" becomes "c" and "x/d.txt" becomes "d".
  // The copy in given lets the test check that the caller's string comes back unchanged.
  for (auto& c : cases) {
    const std::string given = c.path;
    EXPECT_EQ(Text(scripts.GetLuaBytes(c.path)), c.text) << given;
    EXPECT_EQ(c.path, given);
  }
  // No pack is installed here, so once the script bundle has been released nothing remains open.
  EXPECT_EQ(platform::bundles().GetAllLoadedAssetBundles().size(), 0u);
}

}  // namespace
