// The module runtime: modules from bytes through a sealed memfd or the private temporary file, their
// tables, refusals, and the recorded metadata images.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/engine.h"
#include "platform/modules.h"
#include "support/host_fixture.h"
#include "support/module_fixture.h"

namespace {

using platform::LogType;

// Gives the module loader a private temporary folder, so a file left behind by the fallback route
// can be noticed.
class ModuleRuntimeTest : public HostTest {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = HostTest::Options();
    o.modules.tempDir = tempDir_;
    return o;
  }
  // The folder is made before the base sets up the host, so the path in the host's options already
  // exists by then.
  void SetUp() override {
    std::filesystem::create_directories(tempDir_);
    HostTest::SetUp();
  }
  // Runs in reverse of SetUp: the host goes first, while its temporary folder is still there.
  void TearDown() override {
    HostTest::TearDown();
    std::filesystem::remove_all(tempDir_);
  }
  bool TempDirEmpty() const { return std::filesystem::is_empty(tempDir_); }

  // The process id keeps test processes running side by side out of each other's folder, which the
  // emptiness check depends on. It is set at construction, before SetUp or Options can use it.
  const std::string tempDir_ = std::filesystem::temp_directory_path() / ("qel-modtmp-" + std::to_string(::getpid()));
};

TEST_F(ModuleRuntimeTest, LoadsFromAMemfdOrTheFallbackFileAndCallsTheEntry) {
  // Two builds through memfd in turn: each load is its own module.
  const std::pair<const char*, bool> loads[] = {{"a", false}, {"b", false}, {"b", true}};
  for (const auto& [build, refuse] : loads) {
    // Refusing the memfd forces the route through a temporary file; the third load repeats build
    // "b" that way to show that both routes give a working module.
    host().modules->refuseMemfd(refuse);
    log().Clear();
    auto module = platform::modules().Load(modulefx::ModuleBytes(build));
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->HasType("GameManager"));
    EXPECT_FALSE(module->HasType("Game"));
    EXPECT_EQ(module->FindMethod("GameManager", "Missing"), nullptr);
    EXPECT_EQ(module->FindMethod("Other", "Initialize"), nullptr);
    auto fn = module->FindMethod("GameManager", "Initialize");
    ASSERT_NE(fn, nullptr);
    // The refuse flag doubles as the entry's second argument, so the expected line ends in
    // debug=False for the first two loads and debug=True for the third. The object is passed by
    // address and the module logs its name.
    auto& go = platform::engine().CreateGameObject("GameLauncher");
    fn(&go, refuse);
    EXPECT_EQ(log().Count(LogType::Log, std::string("GameManager.Initialize build=") + build +
                                            " object=GameLauncher debug=" + (refuse ? "True" : "False")),
              1);
    EXPECT_TRUE(TempDirEmpty()) << "the fallback file is removed once loaded";
  }
  // The host's record proves which route each load took; without it, a fallback that was never
  // used would go unnoticed.
  EXPECT_EQ(host().modules->loads(), (std::vector<std::string>{"memfd", "memfd", "file"}));
}

TEST_F(ModuleRuntimeTest, RefusesWhatIsNoModuleOfThisAbi) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  const Case cases[] = {
      {"no table", modulefx::ModuleBytes("notable"), "the module exports no qel_module_table"},
      {"another ABI", modulefx::ModuleBytes("abi"), "the module's table is of ABI version 2, not 1"},
      {"not a shared object", {'M', 'Z', 0, 1, 2, 3}, "not a loadable module: "},
      {"empty", {}, "empty module bytes"},
  };
  // Both routes must refuse the same bytes with the same message, and a failed load may leave no
  // temporary file either.
  for (bool refuse : {false, true}) {
    host().modules->refuseMemfd(refuse);
    for (const auto& c : cases) {
      try {
        platform::modules().Load(c.bytes);
        ADD_FAILURE() << c.what << " loaded";
      } catch (const platform::ModuleLoadException& e) {
        // Searches for a part of the message, because the text for a file that is no shared object
        // goes on after the colon.
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.what << ": " << e.what();
      }
      EXPECT_TRUE(TempDirEmpty()) << c.what;
    }
  }
}

TEST_F(ModuleRuntimeTest, RecordsMetadataImagesInOrderWithResultZero) {
  // Different lengths and contents make a swapped order visible in the comparisons below.
  const std::vector<std::uint8_t> first{1, 2, 3}, second{4};
  EXPECT_EQ(platform::modules().LoadMetadataForAOTAssembly(first, platform::HomologousImageMode::SuperSet), 0);
  EXPECT_EQ(platform::modules().LoadMetadataForAOTAssembly(second, platform::HomologousImageMode::Consistent), 0);
  const auto images = host().modules->images();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].bytes, first);
  EXPECT_EQ(images[0].mode, platform::HomologousImageMode::SuperSet);
  EXPECT_EQ(images[1].bytes, second);
}

}  // namespace
