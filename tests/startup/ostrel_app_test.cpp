// The game-logic module's sources in their order, each checked before it runs (signature, MD5, zip, a
// loadable module), the metadata images in their order, and Run's result.
#include <gtest/gtest.h>

#include "core/Json.h"
#include "platform/engine.h"
#include "resource/JsonRecord.h"
#include "resource/QelAbcManager.h"
#include "resource/QelPathUtil.h"
#include "startup/QelOstrelApp.h"
#include "support/module_fixture.h"
#include "support/pack_fixture.h"
#include "support/zip_fixture.h"

namespace {

using Base::Resource::QelPathUtil;
using platform::LogType;
using Bytes = std::vector<std::uint8_t>;

// State of the GameLogic.dll placed in the data directory. OtherKey has a well-formed signature
// from a different key; Corrupt has a valid signature over bytes that are no module.
enum class Override { None, Signed, Unsigned, OtherKey, Corrupt };
// State of the downloaded copy and its force.conf entry. Unrecorded still writes force.conf, but
// without an entry for the module.
enum class Forced { None, Matching, OtherMd5, Unrecorded, NotZip };

// Describes one launch; the defaults leave only the packed module. Cases fill it with designated
// initializers, which must follow the order of the members here.
struct Sources {
  Override override = Override::None;
  bool allowUnsigned = false;
  std::string key = "made";  // "made": the test's key; else the setting's text as it stands
  bool review = false;
  Forced forced = Forced::None;
  bool packed = true;
  std::vector<std::string> missingImages;
};

class OstrelAppTest : public PackTest {
 protected:
  // Builds the launch a case describes. The packed and review modules are build "a", the override
  // and the forced copy build "b", so the build named in the log helps tell which source ran. Path
  // lookups such as GetForceABPath come after InitPath.
  void Install(const Sources& s) {
    if (s.allowUnsigned) host().settings.Set(QelOstrelApp::kAllowUnsignedSetting, "1");
    host().settings.Set(QelOstrelApp::kPublicKeySetting, s.key == "made" ? key.PublicHex() : s.key);

    qelpack::PackWriter pack;
    qelpack::BundleWriter res("_res_data.9");
    for (const auto& name : QelOstrelApp::AOTMetaAssemblyNames())
      if (std::find(s.missingImages.begin(), s.missingImages.end(), name) == s.missingImages.end())
        res.Text("Code/" + name, name);
    pack.Add("_res_data.9", res);
    if (s.packed) {
      qelpack::BundleWriter ds(QelPathUtil::DllScriptBundleName);
      ds.Bytes(QelPathUtil::DllScriptBundleName, modulefx::ModuleBytes("a"));
      pack.Add(QelPathUtil::DllScriptBundleName, ds);
    }
    packfx::InstallPack(host(), pack);
    QelPathUtil::InitPath();

    const std::string data = host().dataDir() + "/";
    const Bytes b = modulefx::ModuleBytes("b");
    switch (s.override) {
      case Override::None: break;
      case Override::Signed: Put(data + "GameLogic.dll", b, key.Sign(b)); break;
      case Override::Unsigned: Put(data + "GameLogic.dll", b); break;
      // A newly made key signs here, while the settings hold the public half of the fixture's key.
      case Override::OtherKey: Put(data + "GameLogic.dll", b, modulefx::SigningKey().Sign(b)); break;
      case Override::Corrupt: {
        // A cut-off module signed with the right key gets past the signature check, so it is the
        // loading check that has to refuse it.
        Bytes junk(b.begin(), b.begin() + 100);
        Put(data + "GameLogic.dll", junk, key.Sign(junk));
        break;
      }
    }
    if (s.review) Base::Resource::QelAbcManager::Singleton().dll = modulefx::ModuleBytes("a");
    if (s.forced != Forced::None) {
      // The zip is made with the password from ByteCode() and holds the module under the name
      // "ds".
      const Bytes zipped = s.forced == Forced::NotZip ? Bytes{'n', 'o', 't', ' ', 'z', 'i', 'p'}
                                                      : testzip::Make({{"ds", b}}, QelPathUtil::ByteCode());
      packfx::WriteFile(QelPathUtil::GetForceABPath(QelPathUtil::DllScriptBundleName), zipped);
      auto record = Base::JsonNode::Object();
      if (s.forced != Forced::Unrecorded) {
        auto entry = Base::JsonNode::Object();
        entry.Set("ver", 3);
        // The MD5 is taken over the file as stored, not over the module inside. For NotZip it
        // therefore matches, and the refusal comes from unpacking.
        entry.Set("md5", s.forced == Forced::OtherMd5 ? std::string(32, '0') : QelPathUtil::GetMd5(zipped));
        record.Set(QelPathUtil::DllScriptBundleName, entry);
      }
      Base::Resource::JsonRecord::Save(QelPathUtil::ForceFileListOutPath(), record);
    }
  }
  static void Put(const std::string& path, const Bytes& module, const Bytes& signature = {}) {
    packfx::WriteFile(path, module);
    // An empty signature means no .sig file at all, which is how the unsigned override is made.
    if (!signature.empty()) packfx::WriteFile(path + ".sig", signature);
  }
  // A new host for the next case; the key stays.
  void Relaunch() {
    host_.reset();  // before the next is made: destroying a host uninstalls the platform
    // SetUp has to be called by hand, since gtest runs it once per test and not once per case.
    // What Install wrote is set up anew for each host.
    PackTest::SetUp();
  }

  // Lives as long as the fixture, so Install can sign and publish with the same key after every
  // Relaunch.
  modulefx::SigningKey key;
};

// The order shown is override, review pack, forced copy, built-in pack. A source that is absent is
// passed over silently; one that fails its check logs an error and the next is tried.
TEST_F(OstrelAppTest, TakesTheFirstSourceThatPassesItsCheck) {
  struct Case {
    const char* what;
    Sources sources;
    const char* source;  // "" when none runs
    const char* build;
    const char* refused;  // an Err naming the refused source, or ""
    int refusals = -1;    // when more than that one
  };
  // The first case offers all four sources and the signed override wins without an error. With a
  // corrupt override and a matching forced copy, one refusal is logged and build "b" runs from the
  // forced copy. An unsigned override with the setting on runs even though no key is set.
  const Case cases[] = {
      {"signed override", {.override = Override::Signed, .review = true, .forced = Forced::Matching}, "GameLogic.dll", "b",
       ""},
      {"unsigned override, setting off", {.override = Override::Unsigned}, "built-in ds_pkg_711_.bytes", "a",
       "游戏模块被拒绝,GameLogic.dll,no signature GameLogic.dll.sig"},
      {"unsigned override, setting on", {.override = Override::Unsigned, .allowUnsigned = true, .key = ""},
       "GameLogic.dll", "b", ""},
      {"override signed by another key", {.override = Override::OtherKey}, "built-in ds_pkg_711_.bytes", "a",
       "游戏模块被拒绝,GameLogic.dll,bad signature GameLogic.dll.sig"},
      {"override without a key", {.override = Override::Signed, .key = ""}, "built-in ds_pkg_711_.bytes", "a",
       "游戏模块被拒绝,GameLogic.dll,no valid module_public_key"},
      {"override with a malformed key", {.override = Override::Signed, .key = "12zz"}, "built-in ds_pkg_711_.bytes",
       "a", "游戏模块被拒绝,GameLogic.dll,no valid module_public_key"},
      {"corrupt override, validly signed", {.override = Override::Corrupt, .forced = Forced::Matching},
       "forced ds_pkg_711_.bytes", "b", "游戏模块被拒绝,GameLogic.dll,not a loadable module: "},
      {"review pack before the forced copy", {.review = true, .forced = Forced::Matching}, "review pack", "a", ""},
      {"forced copy matching force.conf", {.forced = Forced::Matching}, "forced ds_pkg_711_.bytes", "b", ""},
      {"forced copy of another MD5", {.forced = Forced::OtherMd5}, "built-in ds_pkg_711_.bytes", "a",
       "游戏模块被拒绝,forced ds_pkg_711_.bytes,MD5 "},
      {"forced copy force.conf does not list", {.forced = Forced::Unrecorded}, "built-in ds_pkg_711_.bytes", "a",
       "游戏模块被拒绝,forced ds_pkg_711_.bytes,force.conf records no MD5 of it"},
      {"forced copy that is no archive", {.forced = Forced::NotZip}, "built-in ds_pkg_711_.bytes", "a",
       "游戏模块被拒绝,forced ds_pkg_711_.bytes,"},
      {"packed only", {}, "built-in ds_pkg_711_.bytes", "a", ""},
      {"none", {.packed = false}, "", "", ""},
      {"every source refused", {.override = Override::Unsigned, .forced = Forced::OtherMd5, .packed = false}, "", "",
       "游戏模块被拒绝,forced ds_pkg_711_.bytes,MD5 ", 2},
  };
  bool first = true;
  for (const auto& c : cases) {
    // The first case uses the host that SetUp made. Later ones need a new host, because the log
    // counts and loaded images below are exact and must start from nothing.
    if (!first) Relaunch();
    first = false;
    Install(c.sources);
    const int result = QelOstrelApp::Run();
    EXPECT_EQ(QelOstrelApp::gameAssSource, c.source) << c.what;
    // Without an explicit number, one refusal is expected if refused has text and none if it is
    // empty. The last case sets 2, because the override and the forced copy both fail while
    // refused names just one.
    EXPECT_EQ(log().Count(LogType::Error, "游戏模块被拒绝"), c.refusals >= 0 ? c.refusals : *c.refused ? 1 : 0) << c.what;
    if (*c.refused) {
      EXPECT_EQ(log().Count(LogType::Error, c.refused), 1) << c.what;
    }
    if (!*c.source) {
      EXPECT_EQ(result, 1) << c.what;
      // gameAss and gameAssSource are static, so a run without a usable module must also clear
      // what an earlier case left in them.
      EXPECT_FALSE(QelOstrelApp::gameAss) << c.what;
      EXPECT_EQ(log().Count(LogType::Error, "没有可运行的游戏模块"), 1) << c.what;
      EXPECT_EQ(log().Count(LogType::Log, "ostrel success..."), 0) << c.what;
      // The pack does hold the metadata images here, so an empty list shows that they are not
      // loaded when no module can run.
      EXPECT_TRUE(host().modules->images().empty()) << c.what;
      continue;
    }
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(log().Count(LogType::Log, "ostrel success..."), 1) << c.what;
    EXPECT_EQ(log().Count(LogType::Log, std::string("game-logic module from ") + c.source + " ("), 1) << c.what;
    ASSERT_TRUE(QelOstrelApp::gameAss) << c.what;
    auto entry = QelOstrelApp::gameAss->FindMethod("GameManager", "Initialize");
    ASSERT_NE(entry, nullptr) << c.what;
    // Calling the entry point makes the module log its build letter, which proves that the code
    // that runs is that of the source named above.
    entry(&platform::engine().CreateGameObject("GameLauncher"), true);
    EXPECT_EQ(log().Count(LogType::Log, std::string("GameManager.Initialize build=") + c.build +
                                            " object=GameLauncher debug=True"),
              1)
        << c.what;
    const auto images = host().modules->images();
    // Stops the test on a wrong count, since the loop indexes the list of names by image position.
    ASSERT_EQ(images.size(), 7u) << c.what;
    for (std::size_t i = 0; i < images.size(); ++i) {
      const auto& name = QelOstrelApp::AOTMetaAssemblyNames()[i];
      EXPECT_EQ(images[i].bytes, Bytes(name.begin(), name.end())) << c.what;
      EXPECT_EQ(images[i].mode, platform::HomologousImageMode::SuperSet);
    }
  }
}

TEST_F(OstrelAppTest, SevenImagesOfOurOwnAndAMissingOneSkipped) {
  const auto& names = QelOstrelApp::AOTMetaAssemblyNames();
  ASSERT_EQ(names.size(), 7u);
  // Only the third name is left out of the pack. Run must go on without it, so the images after it
  // move up and index 2 holds names[3].
  Install({.missingImages = {names[2]}});
  EXPECT_EQ(QelOstrelApp::Run(), 0);
  const auto images = host().modules->images();
  ASSERT_EQ(images.size(), 6u);
  EXPECT_EQ(images[2].bytes, Bytes(names[3].begin(), names[3].end()));
  // The skipped image is reported once, under its full path in the bundle.
  EXPECT_EQ(log().Count(LogType::Error, "Code/" + names[2]), 1);
}

// These modules are refused for their table: one exports none, the other has an ABI version that
// is not accepted. Both must end with the built-in module running and Run returning 0.
TEST_F(OstrelAppTest, AModuleRefusedByTheRuntimeIsLoggedAndTheNextTried) {
  struct Case {
    const char* variant;
    const char* error;
  };
  const Case cases[] = {{"notable", "the module exports no qel_module_table"},
                        {"abi", "the module's table is of ABI version 2"}};
  bool first = true;
  for (const auto& c : cases) {
    if (!first) Relaunch();
    first = false;
    // Unsigned modules are allowed here so that the signature check does not refuse the file
    // before the runtime sees it.
    Install({.allowUnsigned = true});
    // Written after Install, whose own overrides are all made from build "b".
    packfx::WriteFile(host().dataDir() + "/GameLogic.dll", modulefx::ModuleBytes(c.variant));
    EXPECT_EQ(QelOstrelApp::Run(), 0) << c.variant;
    EXPECT_EQ(QelOstrelApp::gameAssSource, "built-in ds_pkg_711_.bytes") << c.variant;
    EXPECT_EQ(log().Count(LogType::Error, std::string("游戏模块被拒绝,GameLogic.dll,") + c.error), 1) << c.variant;
  }
}

}  // namespace
