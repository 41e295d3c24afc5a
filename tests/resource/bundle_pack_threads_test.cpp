// The bundles of the built-in pack share the pack's one descriptor, read with positioned reads: two stay
// open and read while a worker thread reads the pack through the same descriptor and has a third opened
// and closed for it; the descriptor closes with the last bundle.
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "platform/assets.h"
#include "platform/files.h"
#include "platform/threads.h"
#include "resource/QelABManager.h"
#include "resource/QelBibManager.h"
#include "support/pack_fixture.h"

namespace {

using Base::Resource::ABCallback;
using Base::Resource::BundlePtr;
using Base::Resource::QelBibManager;

constexpr int kAssets = 40;

std::string Text(const std::string& bundle, int i) { return bundle + " text " + std::to_string(i) + std::string(300, 'x'); }
std::string Asset(const std::string& bundle, int i) { return bundle + "_" + std::to_string(i); }

class PackThreadsTest : public PackTest {};

TEST_F(PackThreadsTest, TwoBundlesReadWhileAWorkersRequestOpensAndClosesAThird) {
  qelpack::PackWriter pack;
  const std::vector<std::string> names{"one", "two", "three"};
  for (const auto& n : names) {
    qelpack::BundleWriter w(n + ".9");
    for (int i = 0; i < kAssets; ++i) w.Text(Asset(n, i), Text(n, i));
    pack.Add(n + ".9", w);
  }
  const auto packPath = packfx::InstallPack(host(), pack);
  std::uint64_t threeAt = 0;
  std::vector<std::uint8_t> threeBytes;
  for (std::size_t i = 0; i < pack.entries().size(); ++i)
    if (pack.entries()[i].key == "three.9") {
      threeAt = pack.AbsoluteOffsets()[i];
      threeBytes = pack.entries()[i].bundle;
    }
  ASSERT_FALSE(threeBytes.empty());
  Base::Resource::QelABManager::Singleton();  // reads the pack's table; its bundle stays open
  auto& bib = QelBibManager::Singleton();
  auto one = bib.LoadBundle("one");
  auto two = bib.LoadBundle("two");
  ASSERT_TRUE(one && two);
  EXPECT_EQ(host().files->openReadFiles(), 1u);

  std::latch start(2);
  std::promise<int> workerDone;
  std::string threeText;
  int threeCalls = 0;
  platform::threads().RunTask([&] {
    auto file = platform::files().OpenRead(packPath);
    start.arrive_and_wait();
    int good = 0;
    std::vector<std::uint8_t> buf(threeBytes.size());
    for (int i = 0; i < 200; ++i)
      if (file->ReadAt(threeAt, buf) == buf.size() && buf == threeBytes) ++good;
    file.reset();
    platform::threads().PostToMain([&] {
      bib.LoadBundleAsync("three", ABCallback([&](const std::string&, const BundlePtr& b) {
                            ++threeCalls;
                            if (!b) return;
                            if (auto t = b->LoadAsset<platform::TextAsset>(Asset("three", 7))) threeText = t->text();
                            b->Unload(true);
                          }),
                          Base::Resource::ResPriority::Async);
    });
    workerDone.set_value(good);
  });

  // The main thread reads half of each bundle while the worker reads, the rest once the third is closed.
  start.arrive_and_wait();
  for (int i = 0; i < kAssets / 2; ++i)
    for (const auto& [bundle, n] : {std::pair{one, "one"}, std::pair{two, "two"}}) {
      auto t = bundle->LoadAsset<platform::TextAsset>(Asset(n, i));
      ASSERT_TRUE(t) << n << " " << i;
      EXPECT_EQ(t->text(), Text(n, i));
    }
  EXPECT_EQ(workerDone.get_future().get(), 200);
  for (int f = 0; f < 10 && threeCalls == 0; ++f) host().runFrame();
  ASSERT_EQ(threeCalls, 1);
  EXPECT_EQ(threeText, Text("three", 7));
  EXPECT_EQ(host().files->openReadFiles(), 1u);
  for (int i = kAssets / 2; i < kAssets; ++i)
    for (const auto& [bundle, n] : {std::pair{one, "one"}, std::pair{two, "two"}}) {
      auto t = bundle->LoadAsset<platform::TextAsset>(Asset(n, i));
      ASSERT_TRUE(t) << n << " " << i;
      EXPECT_EQ(t->text(), Text(n, i));
    }
  EXPECT_EQ(log().Count(platform::LogType::Error), 0);

  // The descriptor closes with the last bundle of the pack, the table's included.
  one->Unload(true);
  two->Unload(true);
  one.reset();
  two.reset();
  EXPECT_EQ(host().files->openReadFiles(), 1u);
  bib.tableBundle->Unload(true);
  bib.tableBundle.reset();
  EXPECT_EQ(host().files->openReadFiles(), 0u);
}

}  // namespace
