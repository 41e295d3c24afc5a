// The built-in pack as qel-pack builds it, its table read by the bundle manager, the lookup key, and
// packed bytes with their forced copies.
#include <gtest/gtest.h>

#include <filesystem>

#include "PackDescription.h"
#include "core/QelDebuger.h"
#include "resource/BibConf.h"
#include "resource/JsonRecord.h"
#include "resource/QelABManager.h"
#include "resource/QelAbcManager.h"
#include "resource/QelBibManager.h"
#include "resource/QelPathUtil.h"
#include "resource/QelResDepManager.h"
#include "startup/QelLanguageConfig.h"
#include "support/pack_fixture.h"
#include "support/zip_fixture.h"

namespace {

using Base::JsonNode;
using Base::Resource::QelABManager;
using Base::Resource::QelAbcManager;
using Base::Resource::QelBibManager;
using Base::Resource::QelPathUtil;
using Base::Resource::QelResDepManager;
using platform::LogType;

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Installs no pack of its own: a test puts its pack in place before the first use of QelABManager,
// because that first use reads the table.
class PackTableTest : public PackTest {
 protected:
  // "hero" is kept per language; the language in use is "english", which has a sub-folder.
  void UseEnglish() {
    Base::StartUp::QelLanguageConfig::DefaultLanguage("default");
    QelResDepManager::Singleton().SetLanguageTables({{"hero", true}}, {"english", "french"});
    // A failed ASSERT leaves only this helper, so the calling test would go on with another
    // language.
    ASSERT_TRUE(QelPathUtil::resLanguage("english"));
  }
  // Needed before a test counts a warning in the log.
  void DebugOn() {
    Base::QelDebuger::Enabled(true);
    Base::QelDebuger::SetWorking();
  }
};

TEST_F(PackTableTest, LookupKeys) {
  UseEnglish();
  struct Case {
    const char* resName;
    const char* key;
  } cases[] = {
      {"res", "res.9"},
      {"res.9", "res.9"},
      {"dc_pkg_711_.bytes", "dc_pkg_711_.bytes"},
      {"a.b", "a.b"},
      {"hero", "english/hero.9"},
      {"hero.9", "hero.9"},  // the language table names "hero", not "hero.9"
      {"_res_data", "_res_data.9"},
  };
  auto& bib = QelBibManager::Singleton();
  // A name with no dot gets ".9" and one with a dot stays as it is, so "res" and "res.9" meet in
  // one key. The language folder is chosen by the name as given, before ".9" is added.
  for (const auto& c : cases) EXPECT_EQ(bib.Key(c.resName), c.key) << c.resName;

  // The pack writer names its entries by the same rule.
  EXPECT_EQ(qelpack::KeyFor("res"), "res.9");
  EXPECT_EQ(qelpack::KeyFor("hero", "english"), "english/hero.9");
  EXPECT_EQ(qelpack::KeyFor("_res_data"), "_res_data.9");
  EXPECT_EQ(qelpack::KeyFor("cb_pkg_711_.bytes"), "cb_pkg_711_.bytes");

  // Contains adds ".9" but no language folder.
  bib.offsetMap.reset();
  // Init keeps a table that is already there, so the map is cleared first. The offsets 1 and 2 are
  // never opened; only the keys matter here.
  bib.Init("pack", {{"english/hero.9", 1}, {"res.9", 2}});
  EXPECT_TRUE(bib.Contains("res"));
  EXPECT_TRUE(bib.Contains("res.9"));
  // Key("hero") would give "english/hero.9", which is in the map, but Contains looks for plain
  // "hero.9".
  EXPECT_FALSE(bib.Contains("hero"));
  EXPECT_TRUE(bib.Contains("english/hero"));
}

TEST_F(PackTableTest, PackBuiltByQelPack) {
  const auto dir = host().dataDir() + "/src";
  // The description names the module relative to this folder, so the file must exist before the
  // build.
  packfx::WriteFile(dir + "/module.so", Bytes("MODULE"));
  auto parsed = JsonNode::Parse(R"json({
    "bundles": [
      {"name": "hero", "language": "english", "assets": [{"name": "hero", "text": "english hero"}]},
      {"name": "hero", "in": ["pack", "loose"], "assets": [{"name": "hero", "text": "plain hero"}]},
      {"name": "loose_only", "in": ["loose"], "assets": [{"name": "x", "text": "x"}]}
    ],
    "resData": [{"name": "channel", "text": "{}"}, {"name": "RVN/Blur2", "type": "Shader"}],
    "dependencies": {"hero": ["common"]},
    "languageTable": {"resources": ["hero"], "languages": ["english"]},
    "module": "module.so",
    "configTables": {"Item": {"text": "items"}},
    "scripts": {"main": {"text": "print()"}},
    "review": {"bundles": [{"name": "hero.9", "offset": 5}]}
  })json");
  ASSERT_TRUE(parsed) << parsed.message;
  const auto out = qelpack::BuildFromDescription(parsed.node, dir);
  std::vector<std::string> names;
  for (const auto& [path, bytes] : out.files) names.push_back(path);
  // The pack comes first. A bundle without "in" goes into the pack only, so the English hero has
  // no loose file; the plain hero is in both places, and loose_only is just a file.
  EXPECT_EQ(names, (std::vector<std::string>{"ferociousSoliloquyVitrify.bytes", "hero.9", "loose_only.9", "ls_pkg_711_.bytes", "b"}));

  const auto& pack = *out.Find("ferociousSoliloquyVitrify.bytes");
  packfx::InstallPack(host(), pack);
  qelpack::WriteOutput(out, packfx::HostPath(host(), QelPathUtil::abBuildinPath()));
  UseEnglish();

  // This first use reads the table from the installed pack and fills both managers: the offsets go
  // to the bib manager and the MD5s stay here.
  auto& manager = QelABManager::Singleton();
  auto& bib = QelBibManager::Singleton();
  EXPECT_EQ(bib.BibPath(), QelPathUtil::GetABBuildinPath("ferociousSoliloquyVitrify.bytes", false));
  ASSERT_TRUE(bib.offsetMap);
  // Listed in pack order, because the offsets taken in this order are later expected to rise and
  // to bound each bundle. loose_only has no place in the table.
  const std::vector<std::string> keys{"english/hero.9", "hero.9", "_res_data.9", "dc_pkg_711_.bytes", "lg_pkg_711_.bytes",
                                      "ds_pkg_711_.bytes", "cb_pkg_711_.bytes", "ls_pkg_711_.bytes"};
  EXPECT_EQ(bib.offsetMap->size(), keys.size());
  EXPECT_EQ(manager.buildInMD5Map.size(), keys.size());
  // Each entry's offset leads to its bundle.
  for (const auto& key : keys) {
    ASSERT_TRUE(bib.offsetMap->contains(key)) << key;
    auto b = platform::bundles().LoadFromFile(bib.BibPath(), 0, static_cast<std::uint64_t>(bib.offsetMap->at(key)));
    ASSERT_TRUE(b) << key;
    EXPECT_EQ(b->name(), key);
    // Closed again so that the loads further down open their entries themselves.
    b->Unload(true);
  }
  // MD5s are those of the bundle bytes between consecutive offsets.
  std::vector<std::int64_t> starts;
  for (const auto& key : keys) starts.push_back(bib.offsetMap->at(key));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto from = static_cast<std::size_t>(starts[i]);
    // The last bundle has no following offset and runs to the end of the pack.
    const auto to = i + 1 < keys.size() ? static_cast<std::size_t>(starts[i + 1]) : pack.size();
    EXPECT_EQ(manager.buildInMD5Map.at(keys[i]), QelPathUtil::GetMd5(std::span(pack).subspan(from, to - from))) << keys[i];
    if (i + 1 < keys.size()) {
      EXPECT_LT(starts[i], starts[i + 1]);
    }
  }
  // The table fills a fixed area of 243212 bytes at the front of the pack, whatever its own
  // length, so the first bundle starts right behind it.
  EXPECT_EQ(starts.front(), 243212);
  // With no forced record the built-in MD5 is returned. The name gets ".9" but no language folder,
  // so "hero" finds the plain entry although English is in use.
  EXPECT_EQ(manager.GetForceFileMD5("hero"), manager.buildInMD5Map.at("hero.9"));
  EXPECT_EQ(manager.GetForceFileMD5("english/hero"), manager.buildInMD5Map.at("english/hero.9"));
  EXPECT_FALSE(manager.GetForceFileMD5("absent"));

  // The language rule picks the entry; loose copies and table files are where their readers look.
  auto hero = bib.LoadBundle("hero");
  ASSERT_TRUE(hero);
  // Both hero entries are in the pack; LoadBundle goes through the language rule and so opens
  // "english/hero.9".
  EXPECT_EQ(hero->LoadAsset<platform::TextAsset>("hero")->text(), "english hero");
  EXPECT_EQ(Base::Resource::LoadPackedBytes("ds_pkg_711_.bytes"), Bytes("MODULE"));
  EXPECT_TRUE(platform::files().Exists(QelPathUtil::GetABBuildinPath("loose_only", true)));
  EXPECT_TRUE(platform::files().Exists(QelPathUtil::GetABBuildinPath("ls_pkg_711_.bytes", true)));
  auto cb = bib.LoadBundle("cb_pkg_711_.bytes");
  EXPECT_EQ(cb->LoadAsset<platform::TextAsset>("Item")->text(), "items");
  // Set once the table has been read; it stays false in the test where no table can be installed.
  EXPECT_TRUE(QelAbcManager::Singleton().initFlag);
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

TEST_F(PackTableTest, DuplicateEntriesKeepTheLaterOne) {
  qelpack::PackWriter pack;
  pack.Add("dup.9", packfx::TextBundle("dup", "first"));
  pack.Add("other.9", packfx::TextBundle("other", "o"));
  pack.Add("dup.9", packfx::TextBundle("dup", "second"));
  packfx::InstallPack(host(), pack);
  auto& manager = QelABManager::Singleton();
  auto& bib = QelBibManager::Singleton();
  EXPECT_EQ(bib.offsetMap->size(), 2u);
  // The writer keeps all three entries, so index 2 is the second "dup.9". The map holds one offset
  // per key, and the later record replaces the earlier one, which leaves two keys.
  EXPECT_EQ(static_cast<std::uint64_t>(bib.offsetMap->at("dup.9")), pack.AbsoluteOffsets()[2]);
  EXPECT_EQ(manager.buildInMD5Map.at("dup.9"), pack.entries()[2].md5);
  EXPECT_EQ(bib.LoadBundle("dup")->LoadAsset<platform::TextAsset>("dup")->text(), "second");
}

TEST_F(PackTableTest, MissingOrDamagedTableInstallsNothing) {
  struct Case {
    const char* what;
    std::function<void()> install;
    // Whether the failure must leave an error in the log. A table bundle that opens but lacks the
    // asset is passed over silently.
    bool logged;
  } cases[] = {
      {"no pack file", [] {}, true},  // the engine logs the failed open
      {"no table asset",
       [this] {
         qelpack::BundleWriter table("ferociousSoliloquyVitrify");
         table.Text("other", "x");
         auto bytes = table.Build();
         // Pads the bundle to the full table area, so that the missing asset is the only thing
         // wrong with the pack.
         bytes.resize(243212);
         packfx::InstallPack(host(), bytes);
       },
       false},
      {"damaged table",
       [this] {
         qelpack::BundleWriter table("ferociousSoliloquyVitrify");
         // The asset has the right name here, so the reader finds it and fails on its content
         // instead.
         table.Bytes("ferociousSoliloquyVitrify", {1, 0x7F, 0xFF, 0xFF, 0xFF, 0, 1, 'a'});
         auto bytes = table.Build();
         bytes.resize(243212);
         packfx::InstallPack(host(), bytes);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The managers read the table on first use, so each case must start from fresh ones. The reset
    // therefore comes before both the install and the Singleton call.
    platform::ResetAll();
    log().Clear();
    c.install();
    auto& manager = QelABManager::Singleton();
    EXPECT_TRUE(manager.buildInMD5Map.empty());
    EXPECT_FALSE(QelBibManager::Singleton().offsetMap);
    EXPECT_FALSE(QelAbcManager::Singleton().initFlag);
    EXPECT_EQ(log().Count(LogType::Error) > 0, c.logged);
    // Every request reports null at once.
    int calls = 0;
    // With a table in place an Async load of a listed name would wait for later frames. No frame
    // is run here, so the count of 1 shows that the callback ran inside the call.
    QelBibManager::Singleton().LoadBundleAsync(
        "res", Base::Resource::ABCallback([&](const std::string& name, const Base::Resource::BundlePtr& b) {
          ++calls;
          // The callback gets the name as asked for, not the key "res.9".
          EXPECT_EQ(name, "res");
          EXPECT_FALSE(b);
        }),
        Base::Resource::ResPriority::Async);
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(PackTableTest, SecondInitKeepsTheFirstTable) {
  DebugOn();
  qelpack::PackWriter pack;
  pack.Add("a.9", packfx::TextBundle("a", "a"));
  const auto path = packfx::InstallPack(host(), pack);
  // Performs the first Init, with the path and table of the installed pack.
  QelABManager::Singleton();
  auto& bib = QelBibManager::Singleton();
  // Neither argument may take effect: path and map must stay a matching pair, or offsets would
  // point into the wrong file.
  bib.Init("elsewhere", {{"b.9", 1}});
  EXPECT_EQ(log().Count(LogType::Warning, "bib manager has been initialized"), 1);
  EXPECT_EQ(bib.BibPath(), path);
  EXPECT_TRUE(bib.Contains("a"));
  EXPECT_FALSE(bib.Contains("b"));
}

// The length hint that sizes a bundle's first read: the bytes to the next installed offset, at every
// position among the sorted offsets (repeated ones counted once); none for the last or an unknown offset.
TEST_F(PackTableTest, LengthHintIsTheDistanceToTheNextOffset) {
  // The using declaration lets the test call LengthAt. Each Probe is also an object of its own, so
  // its Init meets no earlier table, as it would on the singleton.
  struct Probe : QelBibManager {
    using QelBibManager::LengthAt;
  };
  for (int count : {1, 2, 3, 7, 8, 9, 64, 1000}) {
    SCOPED_TRACE(count);
    Probe bib;
    QelBibManager::OffsetMap map;
    std::vector<std::int64_t> starts;
    for (int i = 0; i < count; ++i) {
      // Gives 100, 104, 114, 130 and so on. The gaps 4, 10, 16 all differ, so a hint taken from a
      // neighbouring position shows up, and no start plus one is itself a start.
      starts.push_back(100 + 3 * i * i + i);
      map["k" + std::to_string(i)] = starts.back();
    }
    // A second key at a middle offset. For a count of 3 that is 104, whose hint must stay 10, the
    // distance to 114, and not become 0, the distance to its twin.
    map["again"] = starts[static_cast<std::size_t>(count / 2)];
    bib.Init("pack", std::move(map));
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::uint64_t expected = i + 1 < starts.size() ? static_cast<std::uint64_t>(starts[i + 1] - starts[i]) : 0;
      EXPECT_EQ(bib.LengthAt(starts[i]), expected) << i;
      EXPECT_EQ(bib.LengthAt(starts[i] + 1), 0u) << i;
    }
    // 0 and 99 lie below the first offset, and the last value lies far above the largest, 2995102
    // for a count of 1000. The 64-bit type keeps the shift from overflowing an int.
    EXPECT_EQ(bib.LengthAt(0), 0u);
    EXPECT_EQ(bib.LengthAt(99), 0u);
    EXPECT_EQ(bib.LengthAt(std::int64_t{1} << 40), 0u);
  }
}

TEST_F(PackTableTest, ATableThatDoesNotFitIsRefused) {
  qelpack::PackWriter pack;
  const auto bundle = packfx::TextBundle("x", "x");
  // The keys alone come to 250640 bytes, more than the 243212 of the table area. The 200 keys
  // below take 200490 and leave room for the rest of each record.
  for (int i = 0; i < 250; ++i) pack.Add(std::string(1000, 'k') + std::to_string(i), bundle);
  EXPECT_THROW(pack.Build(), qelpack::PackError);
  qelpack::PackWriter fits;
  for (int i = 0; i < 200; ++i) fits.Add(std::string(1000, 'k') + std::to_string(i), bundle);
  // The size does not depend on how full the table is: the fixed area plus the bundles, end to
  // end.
  EXPECT_EQ(fits.Build().size(), 243212 + 200 * bundle.size());
}

TEST_F(PackTableTest, DescriptionErrors) {
  // All of these are valid JSON, so parsing succeeds and the exception has to come from the
  // builder. Each has one thing to reject: an asset type, a path that climbs out, a target, an
  // absent file, a missing name, a short rect or a component kind.
  const char* bad[] = {
      R"({"bundles": [{"name": "x", "assets": [{"name": "a", "type": "Mesh"}]}]})",
      R"({"bundles": [{"name": "../x", "assets": []}]})",
      R"({"bundles": [{"name": "x", "in": ["disk"]}]})",
      R"({"bundles": [{"name": "x", "assets": [{"name": "a", "file": "absent.bin"}]}]})",
      R"({"bundles": [{"assets": []}]})",
      R"({"bundles": [{"name": "x", "assets": [{"name": "s", "type": "Sprite", "rect": [1, 2]}]}]})",
      R"({"bundles": [{"name": "x", "assets": [{"name": "u", "type": "UIPackage", "package": {"components": {"W": {"kind": "slider"}}}}]}]})",
  };
  for (const char* text : bad) {
    auto parsed = JsonNode::Parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_THROW(qelpack::BuildFromDescription(parsed.node, host().dataDir()), qelpack::PackError) << text;
  }
}

TEST_F(PackTableTest, DescriptionFileErrorsNameTheFile) {
  const std::string dir = host().dataDir();
  packfx::WriteFile(dir + "/broken.json", Bytes("{\"bundles\": ["));
  // Parses well, but a description must be an object and not an array.
  packfx::WriteFile(dir + "/list.json", Bytes("[]"));
  packfx::WriteFile(dir + "/good.json", Bytes(R"({"module": "m.so"})"));
  packfx::WriteFile(dir + "/m.so", Bytes("module"));
  for (const char* name : {"absent.json", "broken.json", "list.json"}) {
    try {
      (void)qelpack::ReadDescription(dir + "/" + name);
      // Reached only when nothing was thrown; it records the failure and lets the loop go on to
      // the next file.
      ADD_FAILURE() << name;
    } catch (const qelpack::PackError& e) {
      EXPECT_NE(std::string(e.what()).find(dir + "/" + name), std::string::npos) << e.what();
    }
  }
  // Reading leaves the module path as written; it is resolved only when the pack is built.
  EXPECT_EQ(qelpack::ReadDescription(dir + "/good.json").GetString("module"), "m.so");
  // Its paths are relative to the file's own folder.
  EXPECT_TRUE(qelpack::BuildFromFile(dir + "/good.json").Find(qelpack::PackWriter::kPackName));
}

TEST_F(PackTableTest, LoadBytesPrefersTheForcedCopy) {
  qelpack::PackWriter pack;
  pack.Add("dc_pkg_711_.bytes", qelpack::TableFileBundle("dc_pkg_711_.bytes", Bytes("packed")));
  packfx::InstallPack(host(), pack);
  using Base::Resource::LoadPackedBytes;
  EXPECT_EQ(LoadPackedBytes("dc_pkg_711_.bytes"), Bytes("packed"));
  // An entry the table lacks gives an empty result and not an exception.
  EXPECT_FALSE(LoadPackedBytes("lg_pkg_711_.bytes"));
  // Each read closes the bundle it opened.
  EXPECT_EQ(platform::bundles().GetAllLoadedAssetBundles().size(), 1u);  // the table bundle

  const auto forced = QelPathUtil::GetForceABPath("dc_pkg_711_.bytes");
  // The forced copy is a zip, and the reader returns the content of the entry inside it, not the
  // bytes of the file.
  packfx::WriteFile(forced, testzip::Make({{"dc", Bytes("forced")}}, "7392"));
  EXPECT_EQ(LoadPackedBytes("dc_pkg_711_.bytes"), Bytes("forced"));
  packfx::WriteFile(forced, Bytes("not a zip"));
  // A damaged forced copy is an error: the packed copy is still installed, but the reader does not
  // fall back to it.
  EXPECT_THROW(LoadPackedBytes("dc_pkg_711_.bytes"), Base::Resource::ZipException);
}

TEST_F(PackTableTest, ForcedRecordMd5ComesFirst) {
  qelpack::PackWriter pack;
  pack.Add("res.9", packfx::TextBundle("res", "r"));
  packfx::InstallPack(host(), pack);
  auto force = JsonNode::Object();
  auto entry = JsonNode::Object();
  entry.Set("ver", 3);
  entry.Set("md5", "FORCEDMD5");
  force.Set("res.9", entry);
  // Saved before the manager is first used, so that its forced list includes this entry.
  Base::Resource::JsonRecord::Save(QelPathUtil::ForceFileListOutPath(), force);
  auto& manager = QelABManager::Singleton();
  // The pack has an MD5 for "res.9" too, so this answer shows that the forced record wins.
  EXPECT_EQ(manager.GetForceFileMD5("res"), "FORCEDMD5");
  EXPECT_EQ(manager.GetForceFileMD5("res.9"), "FORCEDMD5");
  EXPECT_EQ(manager.jsonLocal.Kind(), Base::JsonKind::Object);
  // This test saves no server list, yet the node is still an object and not null.
  EXPECT_EQ(manager.jsonServer.Kind(), Base::JsonKind::Object);
}

}  // namespace
