/*
 * Checks how QelPathUtil turns a resource name into a path, which folder wins when a file is in
 * more than one, which names and language codes are refused, and what the clearing calls delete.
 * Expected paths are put together by the fixture from the host's data folder and compared with the
 * answers. Language folders depend on shared statics, namely the default language, the tables in
 * QelResDepManager and resLanguage, so tests set these before they ask for a path. The clearing
 * tests work on real files, folders and links.
 */
#include "resource/QelPathUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "resource/QelResDepManager.h"
#include "resource/SafePath.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelVersionConfig.h"
#include "support/host_fixture.h"

using Base::Resource::QelPathUtil;
using Base::Resource::QelResDepManager;
using Base::StartUp::QelLanguageConfig;
using Base::StartUp::QelVersionConfig;
namespace fs = std::filesystem;

namespace {

// Makes the missing parent folders first, since an ofstream does not create them and would fail
// without a word. A file that exists is overwritten.
void Touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

class QelPathUtilTest : public HostTest {
 protected:
  std::string P() { return host().dataDir(); }
  // The folder names are spelled out here and not asked from QelPathUtil, so a changed name there
  // fails the tests.
  std::string Force() { return P() + "/t4dqmj2qq/"; }
  std::string Back() { return P() + "/t3ayxmb/"; }
  std::string Config() { return P() + "/x71u4id/"; }
  std::string Package() { return "jar:file://" + host().device->dataPath() + "!/assets/"; }

  // "english" has a sub-folder and holds "marked"; the default language is "default".
  void LoadLanguageTables() {
    QelLanguageConfig::DefaultLanguage("default");
    QelResDepManager::Singleton().SetLanguageTables({{"marked", true}, {"off", false}}, {"english"});
    // The setter reports whether it took the code, so a refusal stops here and does not show up
    // later as wrong paths.
    ASSERT_TRUE(QelPathUtil::resLanguage("english"));
  }
};

TEST_F(QelPathUtilTest, BasePathsAndRecordFiles) {
  EXPECT_EQ(QelPathUtil::abforcepath(), Force());
  EXPECT_EQ(QelPathUtil::abBackPath(), Back());
  EXPECT_EQ(QelPathUtil::abBuildinPath(), Package());
  EXPECT_EQ(QelPathUtil::GetConfigPath(), Config());
  EXPECT_EQ(QelPathUtil::ForceFileListOutPath(), Config() + "force.conf");
  EXPECT_EQ(QelPathUtil::ForceFileTmpLoadedPath(), Config() + "tmpLoaded.conf");
  EXPECT_EQ(QelPathUtil::UpdatedConfPath(), Config() + "important.json");
  EXPECT_EQ(QelPathUtil::BackLocalConfigPath(), Config() + "local.conf");
  EXPECT_EQ(QelPathUtil::BackServerConfigPath(), Config() + "server.conf");

  // Base paths are fixed at first use; the config path follows the folder name on each call.
  fs::create_directory(P() + "/config");
  fs::create_directory(P() + "/force");
  EXPECT_EQ(QelPathUtil::abforcepath(), Force());
  EXPECT_EQ(QelPathUtil::GetConfigPath(), P() + "/config/");
}

TEST_F(QelPathUtilTest, InitPathMakesTheThreeFolders) {
  QelPathUtil::InitPath();
  // The second call meets folders that exist already and must accept them.
  QelPathUtil::InitPath();
  for (const auto& dir : {Config(), Force(), Back()}) EXPECT_TRUE(fs::is_directory(dir)) << dir;
}

struct PathCase {
  const char* what;
  const char* name;
  std::string tail;         // after the place's folder
  std::string tailNoCheck;  // GetABBuildinPath with checkSuffix false
  std::string server;       // after the server base
};

TEST_F(QelPathUtilTest, PathTable) {
  LoadLanguageTables();
  // A name without a dot gets ".9" and a name with one stays as it is. Being in the language map
  // is enough for the folder, even with the value false, and server paths leave the folder out. An
  // empty name gives the bare folder locally, but ".9" on the server.
  const PathCase cases[] = {
      {"plain", "ui_main", "ui_main.9", "ui_main", "ui_main.9"},
      {"dotted", "cb_pkg_711_.bytes", "cb_pkg_711_.bytes", "cb_pkg_711_.bytes", "cb_pkg_711_.bytes"},
      {"language", "marked", "english/marked.9", "english/marked", "marked.9"},
      {"in the map as false", "off", "english/off.9", "english/off", "off.9"},
      {"empty", "", "", "", ".9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QelPathUtil::GetForceABPath(c.name), Force() + c.tail);
    EXPECT_EQ(QelPathUtil::GetBackABPath(c.name), Back() + c.tail);
    EXPECT_EQ(QelPathUtil::GetABBuildinPath(c.name, true), Package() + c.tail);
    EXPECT_EQ(QelPathUtil::GetABBuildinPath(c.name, false), Package() + c.tailNoCheck);
    EXPECT_EQ(QelPathUtil::GetWWWABBuildInPath(c.name), Package() + c.tail);
    EXPECT_EQ(QelPathUtil::GetServerPath("http://cdn/x/", c.name), "http://cdn/x/" + c.server);
    EXPECT_EQ(QelPathUtil::WithABSuffix(c.name), c.server);
  }
  // Without a language the marked name stays in the folder itself.
  ASSERT_TRUE(QelPathUtil::resLanguage(""));
  // The tables still list "marked"; clearing the language alone takes the folder away.
  EXPECT_EQ(QelPathUtil::GetForceABPath("marked"), Force() + "marked.9");
}

TEST_F(QelPathUtilTest, GetABPathPrecedence) {
  const std::string package = Package() + "b.9";
  // "b.9" exists nowhere yet. The package path is the last choice and is returned without the file
  // being there.
  EXPECT_EQ(QelPathUtil::GetABPath("b", false), package);
  EXPECT_EQ(QelPathUtil::GetABPath("b", true), package);
  EXPECT_FALSE(QelPathUtil::IsInUpdateFolder("b"));
  Touch(Back() + "b.9");
  EXPECT_EQ(QelPathUtil::GetABPath("b", true), Back() + "b.9");
  EXPECT_TRUE(QelPathUtil::IsInUpdateFolder("b"));
  // The file is now in both folders, and the force folder wins over the back folder.
  Touch(Force() + "b.9");
  EXPECT_EQ(QelPathUtil::GetABPath("b", false), Force() + "b.9");
  // With the back copy gone, the one in the force folder is enough to count as updated.
  fs::remove(Back() + "b.9");
  EXPECT_TRUE(QelPathUtil::IsInUpdateFolder("b"));
}

TEST_F(QelPathUtilTest, CheckedPathsRefuseNamesFromOutside) {
  EXPECT_EQ(QelPathUtil::GetForceABPathChecked("ui/main"), Force() + "ui/main.9");
  EXPECT_EQ(QelPathUtil::GetBackABPathChecked("x.bytes"), Back() + "x.bytes");
  // A step to the parent, an absolute path, a parent step in the middle, a backslash, an empty
  // segment and an empty name. A plain sub-folder such as "ui/main" is allowed.
  for (const char* bad : {"../x", "/abs", "a/../b", "a\\b", "a//b", ""}) {
    EXPECT_THROW(QelPathUtil::GetForceABPathChecked(bad), Base::Resource::UnsafePathException) << bad;
    EXPECT_THROW(QelPathUtil::GetBackABPathChecked(bad), Base::Resource::UnsafePathException) << bad;
  }
}

TEST_F(QelPathUtilTest, BadLanguageCodeLeavesResLanguageAsItWas) {
  EXPECT_EQ(QelPathUtil::resLanguage(), "");
  ASSERT_TRUE(QelPathUtil::resLanguage("english"));
  // A code becomes a folder name, so separators and parent steps are refused, and so is the
  // capital letter in "English". Each refusal writes one error line, which makes the four counted
  // below.
  for (const char* bad : {"../../etc", "en/us", "English", ".."}) {
    EXPECT_FALSE(QelPathUtil::resLanguage(bad)) << bad;
    EXPECT_EQ(QelPathUtil::resLanguage(), "english");
  }
  EXPECT_EQ(log().Count(platform::LogType::Error, "QelPathUtil.resLanguage"), 4);
  // The empty code is valid and is the way back to no language.
  EXPECT_TRUE(QelPathUtil::resLanguage(""));
  EXPECT_EQ(QelPathUtil::resLanguage(), "");
}

struct LanguageCase {
  const char* what;
  bool tablesLoaded;
  bool underMark;
  const char* language;
  const char* defaultLanguage;
  const char* name;
  bool expected;
};

TEST_F(QelPathUtilTest, IsDefLanguageTable) {
  // The answer is true only if the language is listed, the name is in the map, the language is not
  // the default one and review mode is off. From the fourth case on, each row breaks one of these
  // or asks before the tables are loaded.
  const LanguageCase cases[] = {
      {"listed, in the map", true, false, "english", "default", "marked", true},
      {"in the map with false", true, false, "english", "default", "off", true},
      {"out of the map", true, false, "english", "default", "other", false},
      {"name with a suffix is not the name", true, false, "english", "default", "marked.9", false},
      {"review mode", true, true, "english", "default", "marked", false},
      {"default language in use", true, false, "english", "english", "marked", false},
      {"unlisted language", true, false, "french", "default", "marked", false},
      {"no language", true, false, "", "default", "marked", false},
      {"before the tables load", false, false, "english", "default", "marked", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& deps = QelResDepManager::Singleton();
    if (c.tablesLoaded)
      deps.SetLanguageTables({{"marked", true}, {"off", false}}, {"english"});
    else
      deps.SetLanguageTables({}, {});
    // Statics keep their values between rounds, so each round sets all of them again.
    QelVersionConfig::IsUnderMark(c.underMark);
    QelLanguageConfig::DefaultLanguage(c.defaultLanguage);
    ASSERT_TRUE(QelPathUtil::resLanguage(c.language));
    EXPECT_EQ(deps.IsDefLanguage(c.name), c.expected);
    // The second argument must make no difference to the answer.
    EXPECT_EQ(deps.IsDefLanguage(c.name, "ignored/path"), c.expected);
  }
  auto& deps = QelResDepManager::Singleton();
  // An empty map is enough here: HasLanguage looks at the list of languages only, and the empty
  // code is not in it.
  deps.SetLanguageTables({}, {"english"});
  EXPECT_TRUE(deps.HasLanguage("english"));
  EXPECT_FALSE(deps.HasLanguage("french"));
  EXPECT_FALSE(deps.HasLanguage(""));
}

TEST_F(QelPathUtilTest, ResetClearsTheStatics) {
  QelVersionConfig::IsUnderMark(true);
  QelLanguageConfig::DefaultLanguage("default");
  QelResDepManager::Singleton().languageList.push_back("english");
  ASSERT_TRUE(QelPathUtil::resLanguage("english"));
  QelPathUtil::ByteCode("other");
  // All five values changed above have to return to their initial state, or one test's settings
  // would reach the next.
  platform::ResetAll();
  EXPECT_FALSE(QelVersionConfig::IsUnderMark());
  EXPECT_EQ(QelLanguageConfig::DefaultLanguage(), "");
  EXPECT_TRUE(QelResDepManager::Singleton().languageList.empty());
  EXPECT_EQ(QelPathUtil::resLanguage(), "");
  EXPECT_EQ(QelPathUtil::ByteCode(), "7392");
}

TEST_F(QelPathUtilTest, ByteCodeIsTheSettingUntilReplaced) {
  host().settings.Set(QelPathUtil::kZipPasswordSetting, "from-settings");
  EXPECT_EQ(QelPathUtil::ByteCode(), "from-settings");
  // An empty replacement is ignored, so the setting still shows through.
  QelPathUtil::ByteCode("");
  EXPECT_EQ(QelPathUtil::ByteCode(), "from-settings");
  QelPathUtil::ByteCode("remote");
  EXPECT_EQ(QelPathUtil::ByteCode(), "remote");
}

// Clearing.

class ClearTest : public QelPathUtilTest {
 protected:
  // The base class has to set up the host first, because the paths below come from it.
  void SetUp() override {
    QelPathUtilTest::SetUp();
    QelPathUtil::InitPath();
    // The first three files go with the force folder and the next two with the back folder.
    // LocalConfig.json belongs to neither, so only the call that clears everything removes it.
    for (const char* f : {"important.json", "force.conf", "tmpLoaded.conf", "local.conf", "server.conf", "LocalConfig.json"})
      Touch(Config() + f);
    Touch(Config() + "sub/deep.txt");
    Touch(Force() + "a.9");
    Touch(Force() + "english/b.9");
    Touch(Force() + "x/y/z/c.9");
    fs::create_directories(Force() + "emptydir");
    Touch(Back() + "d.9");
    Touch(Back() + "q/e.9");
  }
  // Looks at the entry itself and does not follow links, so a link whose target is gone still
  // counts as present.
  static bool Has(const std::string& p) { return fs::exists(fs::symlink_status(p)); }
  static bool IsEmptyDir(const std::string& p) { return fs::is_directory(p) && fs::is_empty(p); }
};

TEST_F(ClearTest, ClearForce) {
  QelPathUtil::ClearForce();
  for (const char* f : {"important.json", "force.conf", "tmpLoaded.conf"}) EXPECT_FALSE(Has(Config() + f)) << f;
  for (const char* f : {"local.conf", "server.conf", "LocalConfig.json", "sub/deep.txt"}) EXPECT_TRUE(Has(Config() + f)) << f;
  // The contents go, nested folders and "emptydir" included, but the folder itself must stay.
  EXPECT_TRUE(IsEmptyDir(Force()));
  EXPECT_TRUE(Has(Back() + "d.9"));
  EXPECT_TRUE(Has(Back() + "q/e.9"));
}

TEST_F(ClearTest, ClearBack) {
  QelPathUtil::ClearBack();
  for (const char* f : {"local.conf", "server.conf"}) EXPECT_FALSE(Has(Config() + f)) << f;
  for (const char* f : {"important.json", "force.conf", "tmpLoaded.conf", "LocalConfig.json"}) EXPECT_TRUE(Has(Config() + f)) << f;
  EXPECT_TRUE(IsEmptyDir(Back()));
  EXPECT_TRUE(Has(Force() + "x/y/z/c.9"));
}

TEST_F(ClearTest, ClearAllWithAnEmptyBackFolder) {
  // Leaves the back folder empty, so the full clear starts with one folder that has nothing to
  // delete.
  QelPathUtil::ClearBack();
  QelPathUtil::ClearConfigAndForceAndBack();
  for (const auto& dir : {Config(), Force(), Back()}) EXPECT_TRUE(IsEmptyDir(dir)) << dir;
}

TEST_F(ClearTest, MissingFoldersAreLeftMissing) {
  fs::remove_all(Force());
  fs::remove_all(Back());
  QelPathUtil::ClearForce();
  QelPathUtil::ClearBack();
  EXPECT_FALSE(Has(Force()));
  EXPECT_FALSE(Has(Back()));
}

TEST_F(ClearTest, LinksPointingOutsideAreNeverFollowed) {
  // A sibling of the data folder, named after it, so it lies beyond what the clearing calls may
  // touch.
  const std::string outside = P() + "/../" + fs::path(P()).filename().string() + "-outside";
  fs::create_directories(outside + "/dir");
  Touch(outside + "/dir/keep.txt");
  Touch(outside + "/file.txt");
  Touch(outside + "/backdir/keep2.txt");
  // Links are placed at the top of a folder and deeper down, to a folder and to a file, so both
  // the first level and the recursion meet one.
  fs::create_directory_symlink(outside + "/dir", Force() + "linkdir");
  fs::create_symlink(outside + "/file.txt", Force() + "x/linkfile");
  fs::create_directory_symlink(outside + "/dir", Config() + "sub/linkdir");
  // The back folder itself is a link to a folder outside.
  fs::remove_all(Back());
  // The name is given without the trailing slash of Back(), because the link is the entry itself
  // and not something inside it.
  fs::create_directory_symlink(outside + "/backdir", P() + "/t3ayxmb");

  QelPathUtil::ClearForce();
  QelPathUtil::ClearConfigAndForceAndBack();

  EXPECT_TRUE(Has(outside + "/dir/keep.txt"));
  EXPECT_TRUE(Has(outside + "/file.txt"));
  EXPECT_TRUE(Has(outside + "/backdir/keep2.txt"));
  for (const auto& dir : {Config(), Force(), Back()}) {
    // The paths end in a slash, and parent_path() only strips it. With the slash, the check would
    // follow the link and look at its target. The back folder must by now be a real, empty folder
    // in place of the link.
    EXPECT_FALSE(fs::is_symlink(fs::path(dir).parent_path())) << dir;
    EXPECT_TRUE(IsEmptyDir(dir)) << dir;
  }
  // This folder is outside the data folder, so the test removes it by itself.
  fs::remove_all(outside);
}

}  // namespace
