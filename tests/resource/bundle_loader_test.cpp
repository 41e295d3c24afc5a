// The request pattern of the bundle loaders: queued loads, takeover by a synchronous load, merged
// callbacks, priority raises, the worker limit, and the loose-file loader's sources.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "resource/QelABLoader.h"
#include "resource/QelABManager.h"
#include "resource/QelBibManager.h"
#include "resource/QelPathUtil.h"
#include "resource/QelResDepManager.h"
#include "startup/QelLanguageConfig.h"
#include "support/pack_fixture.h"

namespace {

using Base::Resource::ABCallback;
using Base::Resource::BundlePtr;
using Base::Resource::QelABLoader;
using Base::Resource::QelBibManager;
using Base::Resource::QelPathUtil;
using Base::Resource::ResPriority;
using platform::LogType;

struct Call {
  std::string name;
  std::string bundle;  // the bundle's name, "" for null
};

class LoaderTest : public PackTest {
 protected:
  void SetUp() override {
    PackTest::SetUp();
    qelpack::PackWriter pack;
    for (const char* n : {"a", "b", "c"}) pack.Add(qelpack::KeyFor(n), packfx::TextBundle(qelpack::KeyFor(n), n));
    for (int i = 0; i < 30; ++i) {
      const auto key = qelpack::KeyFor("r" + std::to_string(i));
      pack.Add(key, packfx::TextBundle(key, key));
    }
    for (const char* lang : {"english", "french"})
      pack.Add(qelpack::KeyFor("hero", lang), packfx::TextBundle(qelpack::KeyFor("hero", lang), lang));
    packfx::InstallPack(host(), pack);
    Base::Resource::QelABManager::Singleton();
    log().Clear();
  }

  // A callback that records its calls in `calls`.
  ABCallback Recorder(const std::string& tag) {
    return ABCallback([this, tag](const std::string& name, const BundlePtr& b) {
      calls[tag].push_back({name, b ? b->name() : ""});
    });
  }
  std::size_t Count(const std::string& tag) { return calls[tag].size(); }
  std::shared_ptr<Base::Resource::QelABRequest> Pending(const std::string& key) {
    auto& map = bib().loadingMap;
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  }
  QelBibManager& bib() { return QelBibManager::Singleton(); }

  std::map<std::string, std::vector<Call>> calls;
};

TEST_F(LoaderTest, AsyncLoadsFinishOnLaterFrames) {
  bib().LoadBundleAsync("a", Recorder("a"), ResPriority::Async);
  EXPECT_EQ(Count("a"), 0u);
  ASSERT_TRUE(Pending("a.9"));
  EXPECT_TRUE(Pending("a.9")->request);  // the first worker started the open inside the call
  frames(3);
  ASSERT_EQ(Count("a"), 1u);
  EXPECT_EQ(calls["a"][0].name, "a");
  EXPECT_EQ(calls["a"][0].bundle, "a.9");
  EXPECT_TRUE(bib().loadingMap.empty());
  EXPECT_EQ(bib().nowCoroutineNum, 0);

  // Sync, or a name the table lacks, is served before the call returns.
  bib().LoadBundleAsync("b", Recorder("b"), ResPriority::Sync);
  bib().LoadBundleAsync("absent", Recorder("absent"), ResPriority::Async);
  ASSERT_EQ(Count("b"), 1u);
  EXPECT_EQ(calls["b"][0].bundle, "b.9");
  ASSERT_EQ(Count("absent"), 1u);
  EXPECT_EQ(calls["absent"][0].bundle, "");
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

TEST_F(LoaderTest, SyncRequestTakesOverAPendingOne) {
  // "a" has its open started; "b" is still queued behind one worker.
  bib().LoadBundleAsync("a", Recorder("a1"), ResPriority::Async);
  bib().LoadBundleAsync("b", Recorder("b1"), ResPriority::Async);
  ASSERT_TRUE(Pending("a.9")->request);
  ASSERT_FALSE(Pending("b.9")->request);
  const auto started = Pending("a.9")->request;

  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    const std::string first = std::string(name) + "1", second = std::string(name) + "2";
    bib().LoadBundleAsync(name, Recorder(second), ResPriority::Sync);
    ASSERT_EQ(Count(first), 1u);  // before the call returned
    ASSERT_EQ(Count(second), 1u);
    EXPECT_EQ(calls[first][0].bundle, std::string(name) + ".9");
    EXPECT_EQ(calls[second][0].bundle, std::string(name) + ".9");
    EXPECT_FALSE(Pending(std::string(name) + ".9"));
  }
  EXPECT_TRUE(started->isDone());  // its bundle was taken: no second open for "a"
  EXPECT_EQ(platform::bundles().GetAllLoadedAssetBundles().size(), 3u);  // table, a, b

  frames(5);  // the late workers call nothing
  EXPECT_EQ(Count("a1") + Count("a2") + Count("b1") + Count("b2"), 4u);
  EXPECT_EQ(bib().nowCoroutineNum, 0);
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

TEST_F(LoaderTest, MergedCallbacksAreCalledOnceEach) {
  auto same = Recorder("same");
  bib().LoadBundleAsync("a", same, ResPriority::Async);
  bib().LoadBundleAsync("a", same, ResPriority::Async);
  bib().LoadBundleAsync("a", Recorder("other"), ResPriority::Async);
  bib().LoadBundleAsync("a", same, ResPriority::Async);
  // One that throws does not keep the others from their call.
  bib().LoadBundleAsync("a", ABCallback([](const std::string&, const BundlePtr&) { throw std::runtime_error("callback broke"); }),
                        ResPriority::Async);
  bib().LoadBundleAsync("a", Recorder("last"), ResPriority::Async);
  frames(3);
  EXPECT_EQ(Count("same"), 1u);
  EXPECT_EQ(Count("other"), 1u);
  EXPECT_EQ(Count("last"), 1u);
  EXPECT_EQ(log().Count(LogType::Error, "callback broke"), 1);
}

TEST_F(LoaderTest, PriorityRaisesActOnlyBeforeTheOpenStarts) {
  const auto ra = Recorder("a"), rc = Recorder("c");
  bib().LoadBundleAsync("a", ra, ResPriority::Slow);
  bib().LoadBundleAsync("b", Recorder("b"), ResPriority::Slow);
  bib().LoadBundleAsync("c", rc, ResPriority::Slow);
  // Two workers: "a" and "b" are opening, "c" waits.
  const auto a = Pending("a.9");
  ASSERT_TRUE(a->request);
  ASSERT_TRUE(Pending("b.9")->request);
  ASSERT_FALSE(Pending("c.9")->request);
  bib().LoadBundleAsync("a", ra, ResPriority::Frame);
  bib().LoadBundleAsync("c", rc, ResPriority::Async);
  bib().LoadBundleAsync("c", rc, ResPriority::Frame);  // never lowered
  EXPECT_EQ(a->priority, ResPriority::Frame);
  EXPECT_EQ(a->request->priority(), static_cast<int>(ResPriority::Slow));
  const auto c = Pending("c.9");
  EXPECT_EQ(c->priority, ResPriority::Async);
  for (int f = 0; f < 5 && !c->request; ++f) frame();
  ASSERT_TRUE(c->request);
  EXPECT_EQ(c->request->priority(), static_cast<int>(ResPriority::Async));
  frames(3);
  EXPECT_EQ(Count("a"), 1u);
  EXPECT_EQ(Count("c"), 1u);
}

TEST_F(LoaderTest, WorkerLimit) {
  // Three in one frame: the second stays queued, the third starts a second worker that takes it.
  bib().LoadBundleAsync("a", Recorder("x"), ResPriority::Async);
  EXPECT_EQ(bib().nowCoroutineNum, 1);
  bib().LoadBundleAsync("b", Recorder("x"), ResPriority::Async);
  EXPECT_EQ(bib().nowCoroutineNum, 1);
  EXPECT_EQ(bib().toLoadList.size(), 1u);
  bib().LoadBundleAsync("c", Recorder("x"), ResPriority::Async);
  EXPECT_EQ(bib().nowCoroutineNum, 2);
  EXPECT_TRUE(Pending("b.9")->request);
  EXPECT_FALSE(Pending("c.9")->request);
  frames(6);
  EXPECT_EQ(Count("x"), 3u);

  // Thirty: never more than 13 workers or opens in flight, and every one served.
  for (int i = 0; i < 30; ++i) bib().LoadBundleAsync("r" + std::to_string(i), Recorder("r"), ResPriority::Async);
  int most = bib().nowCoroutineNum;
  EXPECT_LE(host().bundles.pendingOperations(), 13u);
  for (int f = 0; f < 20 && Count("r") < 30; ++f) {
    frame();
    most = std::max(most, bib().nowCoroutineNum);
    EXPECT_LE(bib().nowCoroutineNum, 13);
    EXPECT_LE(host().bundles.pendingOperations(), 13u);
  }
  EXPECT_EQ(most, 13);
  ASSERT_EQ(Count("r"), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(calls["r"][static_cast<std::size_t>(i)].name, "r" + std::to_string(i));
  frames(2);
  EXPECT_EQ(bib().nowCoroutineNum, 0);
}

TEST_F(LoaderTest, AWorkerPausedByACallbackTakesNoFurtherLoadUntilResumed) {
  auto* scheduler = Base::QelCoroutineManager::Singleton();
  ASSERT_TRUE(scheduler);
  auto pauseAll = [&](bool pause) {
    for (const auto& [id, task] : Base::QelCoroutineManager::mCoroutines())
      pause ? scheduler->pauseCoroutine(std::stoll(id)) : scheduler->resumeCoroutine(std::stoll(id));
  };
  bib().LoadBundleAsync("a", ABCallback([&](const std::string&, const BundlePtr&) { pauseAll(true); }), ResPriority::Async);
  bib().LoadBundleAsync("b", Recorder("b"), ResPriority::Async);  // behind the one worker
  ASSERT_EQ(bib().nowCoroutineNum, 1);
  frames(6);
  EXPECT_EQ(Count("b"), 0u);
  EXPECT_EQ(bib().toLoadList.size(), 1u);  // not taken by the paused worker
  EXPECT_EQ(host().bundles.pendingOperations(), 0u);
  pauseAll(false);
  frames(4);
  EXPECT_EQ(Count("b"), 1u);
  EXPECT_EQ(bib().nowCoroutineNum, 0);
}

// A callback that takes the scheduler away (its object made inactive, or the scheduler destroyed):
// the worker takes no further load within that step, and the next load stays queued.
TEST_F(LoaderTest, AWorkerWhoseSchedulerGoesTakesNoFurtherLoad) {
  struct Case {
    const char* name;
    std::function<void()> takeAway;
  };
  const Case cases[] = {
      {"object inactive", [] { Base::QelCoroutineManager::Singleton()->gameObject()->SetActive(false); }},
      {"scheduler destroyed", [] { platform::Destroy(*Base::QelCoroutineManager::Singleton()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    bool called = false;
    bib().LoadBundleAsync("a", ABCallback([&](const std::string&, const BundlePtr&) {
                            called = true;
                            c.takeAway();
                          }),
                          ResPriority::Async);
    bib().LoadBundleAsync("b", Recorder("b"), ResPriority::Async);  // behind the one worker
    ASSERT_EQ(bib().nowCoroutineNum, 1);
    frames(6);
    EXPECT_TRUE(called);
    EXPECT_EQ(Count("b"), 0u);
    EXPECT_EQ(bib().toLoadList.size(), 1u);
    EXPECT_EQ(host().bundles.pendingOperations(), 0u);
  }
}

TEST_F(LoaderTest, ALateWorkerLeavesANewerRequestAlone) {
  bib().LoadBundleAsync("a", Recorder("old"), ResPriority::Async);
  bib().LoadBundleAsync("a", Recorder("sync"), ResPriority::Sync);  // takes the started open over
  bib().LoadBundleAsync("a", Recorder("new"), ResPriority::Async);  // queued behind the busy worker
  ASSERT_TRUE(Pending("a.9"));
  EXPECT_FALSE(Pending("a.9")->request);
  frames(6);
  EXPECT_EQ(Count("old"), 1u);
  EXPECT_EQ(Count("sync"), 1u);
  ASSERT_EQ(Count("new"), 1u);
  EXPECT_EQ(calls["new"][0].bundle, "a.9");
  EXPECT_TRUE(bib().loadingMap.empty());
}

// A queued request taken over by a synchronous load before its open started, then asked for again behind
// another load: the new request is served where the first stood in the queue, ahead of the other.
TEST_F(LoaderTest, AKeyAskedAgainAfterATakeoverKeepsItsFirstPlaceInTheQueue) {
  for (int i = 0; i < 13; ++i) bib().LoadBundleAsync("r" + std::to_string(i), Recorder("r"), ResPriority::Async);
  std::vector<std::string> order;
  auto note = [&order](std::string tag) {
    return ABCallback([&order, tag](const std::string&, const BundlePtr& b) { order.push_back(b ? tag : tag + " null"); });
  };
  bib().LoadBundleAsync("b", note("b first"), ResPriority::Async);  // queued behind busy workers
  bib().LoadBundleAsync("b", note("b sync"), ResPriority::Sync);
  bib().LoadBundleAsync("c", note("c"), ResPriority::Async);
  bib().LoadBundleAsync("b", note("b again"), ResPriority::Async);
  const auto& queue = bib().toLoadList;
  ASSERT_GE(queue.size(), 3u);
  EXPECT_EQ(queue[queue.size() - 3].key + queue[queue.size() - 2].key + queue.back().key, "b.9c.9b.9");
  frames(12);
  EXPECT_EQ(order, (std::vector<std::string>{"b first", "b sync", "b again", "c"}));
  EXPECT_EQ(Count("r"), 13u);
  EXPECT_TRUE(bib().loadingMap.empty());
  EXPECT_EQ(bib().nowCoroutineNum, 0);
}

// The pending table's key hash: equal for equal keys whatever holds them, and spread over the low bits the
// table's buckets take, for keys that differ in one character anywhere.
TEST(PendingKeyHash, SpreadsKeysThatDifferInOnePlace) {
  const Base::Resource::QelABLoaderBase::KeyHash hash;
  EXPECT_EQ(hash(std::string("english/hero.9")), hash(std::string_view("english/hero.9")));
  EXPECT_EQ(hash(Base::Resource::QelABLoaderBase::HashedKey{"x", 42}), 42u);
  std::set<std::size_t> values, buckets;
  std::size_t keys = 0;
  for (const std::string stem : {"", "r", "res_", "english/hero_", "a_rather_long_folder/and_a_name_"})
    for (int i = 0; i < 1000; ++i) {
      const auto h = hash(stem + std::to_string(i) + ".9");
      values.insert(h);
      buckets.insert(h % 1031);
      ++keys;
    }
  EXPECT_EQ(values.size(), keys);
  EXPECT_GT(buckets.size(), 1000u);  // about 1,030 of 1,031 for 5,000 random values
  EXPECT_NE(hash(""), hash(std::string(1, '\0')));
}

TEST_F(LoaderTest, ACallbackThatAsksAgainStartsANewLoad) {
  bool asked = false;
  bib().LoadBundleAsync("a", ABCallback([&](const std::string&, const BundlePtr&) {
                          if (asked) return;
                          asked = true;
                          bib().LoadBundleAsync("a", Recorder("again"), ResPriority::Async);
                        }),
                        ResPriority::Async);
  frames(8);
  EXPECT_TRUE(asked);
  EXPECT_EQ(Count("again"), 1u);
}

TEST_F(LoaderTest, AQueuedRequestKeepsItsKey) {
  Base::StartUp::QelLanguageConfig::DefaultLanguage("default");
  Base::Resource::QelResDepManager::Singleton().SetLanguageTables({{"hero", true}}, {"english", "french"});
  ASSERT_TRUE(QelPathUtil::resLanguage("english"));
  bib().LoadBundleAsync("a", Recorder("a"), ResPriority::Async);
  bib().LoadBundleAsync("hero", Recorder("hero"), ResPriority::Async);  // queued under "english/hero.9"
  ASSERT_TRUE(Pending("english/hero.9"));
  ASSERT_TRUE(QelPathUtil::resLanguage("french"));
  frames(6);
  ASSERT_EQ(Count("hero"), 1u);
  EXPECT_EQ(calls["hero"][0].name, "hero");
  EXPECT_EQ(calls["hero"][0].bundle, "english/hero.9");
}

TEST_F(LoaderTest, NoCallbackIsLogged) {
  bib().LoadBundleAsync("a", ABCallback(), ResPriority::Async);
  frames(3);
  EXPECT_EQ(log().Count(LogType::Error, "BibManagerload the ab file with no callbacks：a.9"), 1);
}

TEST_F(LoaderTest, LooseFileLoaderSources) {
  auto& loader = QelABLoader::Singleton();
  // Package copy, then back copy, then forced copy: the most recent place wins.
  packfx::InstallLoose(host(), "res.9", packfx::TextBundle("package", "p"));
  EXPECT_EQ(loader.LoadBundle("res")->name(), "package");
  packfx::WriteFile(QelPathUtil::GetBackABPath("res"), packfx::TextBundle("back", "b"));
  EXPECT_EQ(loader.LoadBundle("res")->name(), "back");
  packfx::WriteFile(QelPathUtil::GetForceABPath("res"), packfx::TextBundle("force", "f"));
  EXPECT_EQ(loader.LoadBundle("res")->name(), "force");

  // Every asynchronous load is queued, even of a file that is nowhere; Sync is served at once.
  loader.LoadBundleAsync("res", Recorder("res"), ResPriority::Async);
  loader.LoadBundleAsync("nowhere", Recorder("nowhere"), ResPriority::Async);
  EXPECT_EQ(Count("res") + Count("nowhere"), 0u);
  loader.LoadBundleAsync("res", Recorder("sync"), ResPriority::Sync);
  EXPECT_EQ(Count("res"), 1u);
  EXPECT_EQ(Count("sync"), 1u);
  frames(5);
  ASSERT_EQ(Count("nowhere"), 1u);
  EXPECT_EQ(calls["nowhere"][0].bundle, "");
  EXPECT_EQ(Count("res"), 1u);

  loader.LoadBundleAsync("res", ABCallback(), ResPriority::Async);
  frames(3);
  EXPECT_EQ(log().Count(LogType::Error, "加载ab文件，没有回调：res"), 1);
}

}  // namespace
