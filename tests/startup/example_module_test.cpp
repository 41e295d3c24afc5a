// The example app's game-logic module, loaded as the launcher loads it: its entry logs its build and
// arguments, and it quits once the server list and the notices have both been announced.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/BaseEventID.h"
#include "core/GED.h"
#include "platform/engine.h"
#include "platform/modules.h"
#include "support/host_fixture.h"

namespace {

using platform::LogType;

std::vector<std::uint8_t> ExampleModule(const std::string& build) {
  std::ifstream in(std::string(QEL_EXAMPLE_MODULE_DIR) + "/GameLogic-" + build + ".so", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExampleModuleTest : public HostTest {};

TEST_F(ExampleModuleTest, LogsItsBuildAndQuitsOnceBothListsArrived) {
  for (const char* build : {"packed", "forced"}) {
    auto module = platform::modules().Load(ExampleModule(build));
    auto entry = module->FindMethod("GameManager", "Initialize");
    ASSERT_NE(entry, nullptr) << build;
    log().Clear();
    const int quits = host().device->quitRequests();
    entry(&platform::engine().CreateGameObject("GameLauncher"), false);
    EXPECT_EQ(log().Count(LogType::Log, std::string("[GameLogic] GameManager.Initialize build ") + build +
                                            ", scene object GameLauncher, debugMode False"),
              1);
    GED::ED().dispatchEvent(Base::BaseEventID::NoticeLoaded);
    GED::ED().dispatchEvent(Base::BaseEventID::NoticeLoaded);
    EXPECT_EQ(host().device->quitRequests(), quits) << build << ": the server list is still awaited";
    GED::ED().dispatchEvent(Base::BaseEventID::ServerListLoaded);
    EXPECT_EQ(host().device->quitRequests(), quits + 1) << build;
    EXPECT_TRUE(host().engine.quitRequested()) << build;
    GED::ED().clear();
  }
}

}  // namespace
