/*
 * Checks which folder names BibConf hands out and when it stores them in the preferences. Each
 * table case starts a headless host with no preferences file, shapes its data folder, then reads
 * the five names. In the legacy layout the fixed names come back and nothing is stored; otherwise
 * each read returns its fallback and stores it. Once the host is gone, the file is read again to
 * prove the save.
 */
#include "resource/BibConf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include "host/headless_host.h"

using Base::Resource::BibConf;

namespace {

struct Folder {
  std::function<std::string()> read;
  const char* legacy;
  const char* key;
  const char* fallback;
};

const Folder kFolders[] = {
    {BibConf::DirWWWCache, "98", "BibConf_wwwCache", "y5c4jctnr"},
    {BibConf::DirConfig, "config", "BibConf_config", "x71u4id"},
    {BibConf::DirForceAB, "force", "BibConf_forceAB", "t4dqmj2qq"},
    {BibConf::DirBackAB, "ab", "BibConf_backAB", "t3ayxmb"},
    {BibConf::DirLog, "logs", "BibConf_logs", "t9chj9e3kx"},
};

struct LayoutCase {
  const char* what;
  bool hasConfig;
  bool hasForce;
  bool editor;
  bool legacy;
};

TEST(BibConfTest, FolderNameTable) {
  // Outside the editor, both folders must be present for the legacy layout; one alone still gives
  // the fallback names.
  const LayoutCase cases[] = {
      {"fresh install", false, false, false, false},
      {"older install with both folders", true, true, false, true},
      {"only config", true, false, false, false},
      {"only force", false, true, false, false},
      {"editor", false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto prefsDir = std::filesystem::temp_directory_path() / ("qel-bibconf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(prefsDir);
    const std::string prefsFile = (prefsDir / "prefs").string();
    // A file left by the case before would supply stored names, so each case starts without one.
    std::filesystem::remove(prefsFile);
    {
      // The host lives in this inner block so that it is destroyed before the file is read again.
      host::HeadlessHost::Options o;
      o.engine.editor = c.editor;
      o.preferencesFile = prefsFile;
      host::HeadlessHost h(o);
      if (c.hasConfig) std::filesystem::create_directory(h.dataDir() + "/config");
      if (c.hasForce) std::filesystem::create_directory(h.dataDir() + "/force");
      EXPECT_EQ(BibConf::IsLegacyLayout(), c.legacy);
      for (const auto& f : kFolders) {
        SCOPED_TRACE(f.key);
        EXPECT_EQ(f.read(), c.legacy ? f.legacy : f.fallback);
        EXPECT_EQ(h.preferences->HasKey(f.key), !c.legacy);
      }
    }
    // The stored defaults were saved, not only set.
    host::FilePreferences reread(prefsFile);
    for (const auto& f : kFolders) EXPECT_EQ(reread.GetString(f.key), c.legacy ? "" : f.fallback) << f.key;
    std::filesystem::remove_all(prefsDir);
  }
}

TEST(BibConfTest, StoredNameIsKeptAndLegacyTestIsMadeOnEveryRead) {
  host::HeadlessHost h;
  h.preferences->SetString("BibConf_config", "mine");
  EXPECT_EQ(BibConf::DirConfig(), "mine");
  EXPECT_EQ(BibConf::DirForceAB(), "t4dqmj2qq");
  std::filesystem::create_directory(h.dataDir() + "/config");
  std::filesystem::create_directory(h.dataDir() + "/force");
  // "mine" is still stored, yet the new folders switch the answer to the legacy name.
  EXPECT_EQ(BibConf::DirConfig(), "config");
  EXPECT_EQ(BibConf::DirForceAB(), "force");
}

}  // namespace
