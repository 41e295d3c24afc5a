// The review pack: off as the system leaves it, switched on by a test, not used, and damaged.
#include <gtest/gtest.h>

#include "core/QelDebuger.h"
#include "core/XBuffer.h"
#include "resource/QelABManager.h"
#include "resource/QelAbcManager.h"
#include "support/pack_fixture.h"

namespace {

using Base::Resource::ABCallback;
using Base::Resource::BundlePtr;
using Base::Resource::QelAbcManager;
using Base::Resource::ResPriority;
using platform::LogType;

std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Each test starts with a built-in pack that holds just "res.9" and with QelDebuger enabled and
// working. The review pack stays as the system leaves it until a test calls SwitchOn, which writes
// the files and sets the QelAbcManager fields; Init(true) then does the reading.
class ReviewPackTest : public PackTest {
 protected:
  void SetUp() override {
    PackTest::SetUp();
    qelpack::PackWriter pack;
    pack.Add("res.9", packfx::TextBundle("res.9", "built in"));
    packfx::InstallPack(host(), pack);
    Base::QelDebuger::Enabled(true);
    Base::QelDebuger::SetWorking();
  }

  // The review pack and the file its bundles are opened from; returns that file's path.
  std::string SwitchOn(const std::vector<std::uint8_t>& reviewBundle) {
    // SwitchOn only prepares the state and the files; nothing is parsed until the test calls
    // Init(true).
    auto& abc = QelAbcManager::Singleton();
    abc.hasData = true;
    abc.abcPath = host().dataDir() + "/review/b";
    packfx::WriteFile(abc.abcPath, reviewBundle);
    // Its bundles: "hero.9" at offset 0 of a file of its own.
    const auto bundles = host().dataDir() + "/review/bundles.bin";
    // The bundle calls itself "review hero" while callers ask for "hero", so the name in an answer
    // shows which file it was opened from.
    packfx::WriteFile(bundles, packfx::TextBundle("review hero", "h"));
    abc.BibPath(bundles);
    return bundles;
  }

  // "empty" is listed with no dependencies, so a test can tell an empty list from a name that is
  // not listed. The 0 of "hero.9" is the offset that offsetMap must give back.
  qelpack::ReviewPack Pack() {
    qelpack::ReviewPack p;
    p.module = Bytes("REVIEW MODULE");
    p.dependencies = {{"hero", {"common", "ui"}}, {"empty", {}}};
    p.tables = {{"Item", Bytes("items")}};
    p.bundles = {{"hero.9", "unused", 0}};
    return p;
  }
};

TEST_F(ReviewPackTest, OffAsTheSystemLeavesIt) {
  auto& abc = QelAbcManager::Singleton();
  abc.Init(true);  // touches the bundle manager, whose construction sets the review pack up
  EXPECT_TRUE(abc.initFlag);
  // When off, the map exists but is empty, so code that looks into it after Init needs no separate
  // case for a pack that is off.
  ASSERT_TRUE(abc.offsetMap);
  EXPECT_TRUE(abc.offsetMap->empty());
  EXPECT_FALSE(abc.GetDll());
  EXPECT_FALSE(abc.GetBean("Item"));
  EXPECT_FALSE(abc.GetDependence("hero"));
  // "res.9" is in the built-in pack, yet the review pack must not claim it, with or without the
  // suffix.
  for (const char* name : {"res", "res.9", "hero", "b"}) EXPECT_FALSE(abc.Contains(name)) << name;
  int calls = 0;
  // For a bundle it does not have, the callback gets null before LoadBundleAsync returns: no frame
  // runs between this call and the count below.
  abc.LoadBundleAsync("res", ABCallback([&](const std::string&, const BundlePtr& b) {
                        ++calls;
                        EXPECT_FALSE(b);
                      }),
                      ResPriority::Async);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(log().Count(LogType::Warning, "start init AbcManager"), 0);
}

TEST_F(ReviewPackTest, OnReadsModuleDependenciesTablesAndOffsets) {
  // The bundle manager is built first because its construction sets the review pack up; SwitchOn
  // then puts its own values on top.
  Base::Resource::QelABManager::Singleton();
  SwitchOn(qelpack::ReviewPackBundle(Pack()));
  auto& abc = QelAbcManager::Singleton();
  abc.Init(true);
  EXPECT_EQ(log().Count(LogType::Warning, "start init AbcManager"), 1);
  EXPECT_EQ(abc.GetDll(), Bytes("REVIEW MODULE"));
  EXPECT_EQ(abc.GetDependence("hero"), (std::vector<std::string>{"common", "ui"}));
  // A listed name without dependencies gives an empty list, while the unlisted "other" gives no
  // value.
  EXPECT_EQ(abc.GetDependence("empty"), std::vector<std::string>{});
  EXPECT_FALSE(abc.GetDependence("other"));
  EXPECT_EQ(abc.GetBean("Item"), Bytes("items"));
  // The pack lists "hero.9", and the plain name "hero" finds it.
  EXPECT_TRUE(abc.Contains("hero"));
  EXPECT_EQ(abc.offsetMap->at("hero.9"), 0);  // taken as it stands

  std::string got;
  abc.LoadBundleAsync("hero", ABCallback([&](const std::string&, const BundlePtr& b) { got = b ? b->name() : "null"; }),
                      ResPriority::Async);
  frames(3);
  EXPECT_EQ(got, "review hero");

  abc.Init(true);  // already read: nothing again
  EXPECT_EQ(log().Count(LogType::Warning, "start init AbcManager"), 1);

  // Not used: everything is dropped, and nothing is read back in.
  abc.Init(false);
  // Init(false) after a successful read has to drop the module, tables, dependencies and offsets
  // together. A leftover offset would keep Contains true and go on routing bundles here.
  EXPECT_EQ(log().Count(LogType::Warning, "abc is not used"), 1);
  EXPECT_FALSE(abc.GetDll());
  EXPECT_FALSE(abc.GetBean("Item"));
  EXPECT_FALSE(abc.GetDependence("hero"));
  EXPECT_FALSE(abc.Contains("hero"));
  // The count is still 1 after the getters above, so asking for dropped data does not start
  // another read.
  EXPECT_EQ(log().Count(LogType::Warning, "start init AbcManager"), 1);
}

TEST_F(ReviewPackTest, MissingOrDamagedPacks) {
  using Base::XBuffer;
  // Packs the integers one after another, four bytes each, with WriteInt moving `at` on. {0, 0, 0}
  // gives 12 bytes.
  auto text = [](std::initializer_list<std::int32_t> ints) {
    std::vector<std::uint8_t> b(ints.size() * 4);
    int at = 0;
    for (auto v : ints) XBuffer::WriteInt(v, b, at);
    return b;
  };
  // Leading zeros make the earlier sections empty, so each row fails at the count it is about. {0,
  // 0, 0x40000000} passes an empty module and no dependencies, then promises more tables than its
  // 12 bytes can hold. The reader has to reject the count against the bytes left.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;  // the text asset "b"
  } cases[] = {
      {"module longer than the text", text({1000})},
      {"huge dependency count", text({0, 0x7FFFFFFF})},
      {"huge table count", text({0, 0, 0x40000000})},
      {"huge bundle count", text({0, 0, 0, 0x10000000})},
      {"cut short", text({0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The reset gives each case fresh singletons, so nothing read in one case can satisfy the
    // checks of the next. The debugger switches have to be set again after it.
    platform::ResetAll();
    Base::QelDebuger::Enabled(true);
    Base::QelDebuger::SetWorking();
    log().Clear();
    qelpack::BundleWriter w("b");
    w.Bytes("b", c.bytes);
    SwitchOn(w.Build());
    auto& abc = QelAbcManager::Singleton();
    abc.Init(true);
    EXPECT_FALSE(abc.GetDll());
    EXPECT_FALSE(abc.GetDependence("hero"));
    // A damaged pack ends in the same state as one that is off: the offset map is present and
    // empty.
    EXPECT_TRUE(abc.offsetMap && abc.offsetMap->empty());
    // One damaged pack gives one error, however many sections follow the bad one.
    EXPECT_EQ(log().Count(LogType::Error), 1);
  }

  // No text asset "b" in the bundle.
  platform::ResetAll();
  Base::QelDebuger::Enabled(true);
  Base::QelDebuger::SetWorking();
  log().Clear();
  // This bundle is well formed but lacks the asset "b", which is reported as a warning that the
  // load failed.
  SwitchOn(packfx::TextBundle("other", "x"));
  QelAbcManager::Singleton().Init(true);
  EXPECT_EQ(log().Count(LogType::Warning, "abc config load failed"), 1);
}

}  // namespace
