// The example app's game-logic module, loaded as the launcher loads it: its entry logs its build and
// arguments, loads a resource, and it quits once that and the server list and the notices have arrived. The example
// package's splash and module, built from its description.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "PackDescription.h"
#include "core/BaseEventID.h"
#include "core/GED.h"
#include "platform/engine.h"
#include "platform/modules.h"
#include "resource/QelPathUtil.h"
#include "startup/QelChannelManager.h"
#include "startup/QelGameSplash.h"
#include "startup/QelOstrelApp.h"
#include "support/pack_fixture.h"

namespace {

using platform::LogType;

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector rather
// than an error, so a wrong path shows up later, when the module is loaded.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The build name selects the file: "packed" reads GameLogic-packed.so.
std::vector<std::uint8_t> ExampleModule(const std::string& build) {
  return ReadAll(std::string(QEL_EXAMPLE_MODULE_DIR) + "/GameLogic-" + build + ".so");
}

// The example package installed: its description built with the packed module.
class ExampleModuleTest : public PackTest {
 protected:
  void SetUp() override {
    PackTest::SetUp();
    auto description = qelpack::ReadDescription(QEL_EXAMPLES_DIR "/package/pack.json");
    ASSERT_TRUE(description.IsObject());
    // The module entry is replaced before the package is built, so the pack contains the module
    // from the build directory whatever path the description names.
    description.Set("module", std::string(QEL_EXAMPLE_MODULE_DIR) + "/GameLogic-packed.so");
    const auto out = qelpack::BuildFromDescription(description, QEL_EXAMPLES_DIR "/package");
    const auto* pack = out.Find(qelpack::PackWriter::kPackName);
    ASSERT_TRUE(pack);
    packfx::InstallPack(host(), *pack);
  }
};

// Runs both builds through the same steps, to show that they differ in the build name they log and
// not in when they quit.
TEST_F(ExampleModuleTest, LogsItsBuildAndQuitsOnceTheResourceAndBothListsArrived) {
  for (const char* build : {"packed", "forced"}) {
    auto module = platform::modules().Load(ExampleModule(build));
    auto entry = module->FindMethod("GameManager", "Initialize");
    ASSERT_NE(entry, nullptr) << build;
    log().Clear();
    // The quit counter runs on across both builds, so a round compares against its own starting
    // value.
    const int quits = host().device->quitRequests();
    entry(&platform::engine().CreateGameObject("GameLauncher"), false);
    EXPECT_EQ(log().Count(LogType::Log, std::string("[GameLogic] GameManager.Initialize build ") + build +
                                            ", scene object GameLauncher, debugMode False"),
              1);
    // The resource arrives some frames after the entry returns; it has to be there before the
    // events, as it is one of the three things awaited.
    frames(10);
    EXPECT_EQ(log().Count(LogType::Log, "[GameLogic] resource welcome loaded: \"Welcome, from the package.\""), 1)
        << build;
    GED::ED().dispatchEvent(Base::BaseEventID::NoticeLoaded);
    // Sent twice to show that the module tracks which list arrived: two notices do not stand in
    // for the server list.
    GED::ED().dispatchEvent(Base::BaseEventID::NoticeLoaded);
    EXPECT_EQ(host().device->quitRequests(), quits) << build << ": the server list is still awaited";
    GED::ED().dispatchEvent(Base::BaseEventID::ServerListLoaded);
    EXPECT_EQ(host().device->quitRequests(), quits + 1) << build;
    EXPECT_TRUE(host().engine.quitRequested()) << build;
    // Drops the listeners this module registered, which would otherwise also react to the next
    // build's events.
    GED::ED().clear();
  }
}

// Follows the launcher's order: the splash first, then the app's run, then the module's entry. The
// counter proves that the splash calls back exactly once within 180 frames.
TEST_F(ExampleModuleTest, ThePackageShowsItsSplashAndRunsItsPackedModule) {
  int done = 0;
  QelGameSplash::Show([&] { ++done; });
  EXPECT_EQ(Base::StartUp::QelChannelManager::ChannelName(), "vesksdk_android");
  EXPECT_EQ(QelGameSplash::texArr, std::vector<std::string>{"splash/health_vesk_android"});
  EXPECT_EQ(host().android->CallTexts("WaitSplash").size(), 1u);
  frames(180);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(log().Count(LogType::Error), 0);

  EXPECT_EQ(QelOstrelApp::Run(), 0);
  EXPECT_EQ(QelOstrelApp::gameAssSource, "built-in ds_pkg_711_.bytes");
  EXPECT_EQ(host().modules->images().size(), 7u);
  // The entry comes from the module that Run loaded out of the package, not from a file read by
  // the test.
  auto entry = QelOstrelApp::gameAss->FindMethod("GameManager", "Initialize");
  ASSERT_NE(entry, nullptr);
  entry(&platform::engine().CreateGameObject("GameLauncher"), true);
  EXPECT_EQ(log().Count(LogType::Log,
                        "[GameLogic] GameManager.Initialize build packed, scene object GameLauncher, debugMode True"),
            1);
  GED::ED().clear();
}

}  // namespace
