// Requests, load tasks and their dependencies (cycles and duplicates included), asset records, the fetch
// rules, the asset queue and GoLoader.
#include <gtest/gtest.h>

#include "platform/assets.h"
#include "platform/bundles.h"
#include "resource/GoLoader.h"
#include "resource/QelAssetLoader.h"
#include "support/res_fixture.h"

namespace {

using Base::Resource::GoLoader;
using Base::Resource::QelABManager;
using Base::Resource::QelAssetLoader;
using Base::Resource::QelGameAsset;
using Base::Resource::ResPriority;
using platform::GameObject;
using platform::LogType;

// Supplies the shared bundles but leaves the call to Install to each test, so that a test can
// still put in a bundle of its own first, as the one with the text-only txt bundle does.
class ResManagerTest : public ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    for (const char* n : {"hero", "a", "b", "c", "d", "self", "dup"}) AddGo(n);
    qelpack::BundleWriter mix("mix.9");
    // A template and a text share the name mix, so the type asked for decides which of them a
    // fetch gives.
    mix.Template("mix", {}).Text("mix", "text").Texture("tex", 4, 4);
    // Two sprites and a text are all called icon. The sprites differ in width, 1 and 2, so
    // FetchTable can tell which one was served and that the text between them was passed over.
    mix.Sprite("icon", "tex", {0, 0, 1, 1}).Text("icon", "not a sprite").Sprite("icon", "tex", {0, 0, 2, 2});
    // t0 to t19 are the small assets that the queue test asks for over and over.
    for (int i = 0; i < 20; ++i) mix.Text("t" + std::to_string(i), "x");
    Add("mix", mix);
  }
};

// The second request joins the task of the first instead of starting its own. The bundle manager
// therefore holds one callback, the task's, and the task answers both callers in the order they
// asked.
TEST_F(ResManagerTest, TwoRequestsMakeOneTaskAndOneBundleLoad) {
  Install();
  res().Request("hero", Note("first"), ResPriority::Async, true);
  res().Request("hero", Note("second"), ResPriority::Async, true);
  EXPECT_EQ(res().loadingTaskMap.size(), 1u);
  EXPECT_EQ(QelABManager::Singleton().callbackMap.at("hero").size(), 1u);
  EXPECT_TRUE(trace.empty());
  frames(3);
  EXPECT_EQ(trace, (std::vector<std::string>{"first:hero", "second:hero"}));
  EXPECT_TRUE(res().loadingTaskMap.empty());
  EXPECT_TRUE(res().IsResLoaded("hero"));
  // Request by itself leaves the count at 0. References come from fetches, from dependent records
  // and from asset loads still running.
  EXPECT_EQ(Refs("hero"), 0);
  EXPECT_TRUE(res().logicMap.contains("hero"));

  // Recorded: answered within the call, the logic set untouched.
  res().logicMap.clear();
  res().Request("hero", Note("third"), ResPriority::Slow, true);
  EXPECT_EQ(trace.back(), "third:hero");
  EXPECT_TRUE(res().logicMap.empty());
  EXPECT_EQ(log().Count(LogType::Warning), 0);  // the priority is not looked at either
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

// Values 0, 1 and 6 fall back to Async with a warning, while 2, 3 and 5 are kept as given. The
// priority can be read only from a task still in loadingTaskMap, so each row uses a new name whose
// task outlives the call.
TEST_F(ResManagerTest, PriorityTable) {
  Install();
  struct Row {
    int given;
    ResPriority used;
    bool warns;
  };
  const std::vector<Row> rows = {{1, ResPriority::Async, true}, {0, ResPriority::Async, true}, {6, ResPriority::Async, true},
                                 {2, ResPriority::Frame, false}, {3, ResPriority::Async, false}, {5, static_cast<ResPriority>(5), false}};
  int i = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    // Cleared for each row, so the count below is that row's own 0 or 1.
    log().Clear();
    const std::string name = "p" + std::to_string(i++);  // unknown: the task waits for the answer a frame later
    Deps(name, {"hero"});
    res().Request(name, nullptr, static_cast<ResPriority>(row.given), false);
    ASSERT_TRUE(res().loadingTaskMap.contains(name));
    EXPECT_EQ(res().loadingTaskMap.at(name)->priority, row.used);
    EXPECT_EQ(log().Count(LogType::Warning, "资源加载优先级不合法"), row.warns ? 1 : 0);
  }
  // United: every request takes the united priority; an illegal one changes nothing.
  res().UnitePriority(true, ResPriority::Frame);
  // Slow is refused with a warning and Frame stays in force, which is why the request for u below
  // ends up with Frame although it asks for Async.
  res().UnitePriority(true, ResPriority::Slow);
  EXPECT_EQ(log().Count(LogType::Warning, "资源加载优先级不合法"), 1);
  Deps("u", {"hero"});
  res().Request("u", nullptr, ResPriority::Async, false);
  EXPECT_EQ(res().loadingTaskMap.at("u")->priority, ResPriority::Frame);
}

// A Sync request for a resource already loading at Frame finishes the shared task inside the call,
// so the earlier caller is answered as well, and before the later one.
TEST_F(ResManagerTest, ARaiseReissuesTheLoadAndEachCallerIsCalledOnce) {
  Install();
  res().Request("hero", Note("slow"), ResPriority::Frame, true);
  res().Request("hero", Note("sync"), ResPriority::Sync, true);
  EXPECT_EQ(trace, (std::vector<std::string>{"slow:hero", "sync:hero"}));  // the raise loaded within the call
  // Gives the first, slower load time to finish too. If its completion answered the callers again,
  // trace would grow past two.
  frames(5);
  EXPECT_EQ(trace.size(), 2u);
  EXPECT_EQ(Refs("hero"), 0);
}

// A bundle that can't be loaded still ends in a record and an answer, so callers don't wait
// forever. IsResLoaded tells only that the record exists; IsResCompleteLoaded tells whether there
// is something in it.
TEST_F(ResManagerTest, AFailedBundleIsRecordedWithoutBundle) {
  Install();
  res().Request("missing", Note("r"), ResPriority::Sync, true);
  EXPECT_EQ(trace, std::vector<std::string>{"r:missing"});
  EXPECT_TRUE(res().IsResLoaded("missing"));
  EXPECT_FALSE(res().IsResCompleteLoaded("missing"));
  EXPECT_TRUE(Record("missing")->IsEmpty());
  EXPECT_EQ(res().GetLoadedObj("missing"), nullptr);
  EXPECT_EQ(Refs("missing"), 1);  // the fetch still added its reference
}

// The task for a waits for both dependencies before it asks for its own bundle, whether b or c was
// there already. Each pass must unload all three records, or the next would not start from one
// loaded dependency.
TEST_F(ResManagerTest, DependenciesArriveInEitherOrder) {
  Install();
  Deps("a", {"b", "c"});
  for (const char* first : {"b", "c"}) {
    SCOPED_TRACE(first);
    res().Request(first, nullptr, ResPriority::Sync, false);  // one is there already, the other comes later
    res().Request("a", Note("a"), ResPriority::Async, true);
    EXPECT_FALSE(QelABManager::Singleton().callbackMap.contains("a"));  // not before both arrived
    frames(6);
    ASSERT_EQ(trace.size(), 1u);
    // One reference per dependency, held by a's record: the one found loaded and the one loaded
    // for a count the same.
    EXPECT_EQ(Refs("b"), 1);
    EXPECT_EQ(Refs("c"), 1);
    EXPECT_TRUE(res().IsResCompleteLoaded("a"));
    // The declared order is kept, not the order of arrival: in the second pass c is there first,
    // yet b is still listed before it.
    EXPECT_EQ(Record("a")->dependences, (std::vector<std::string>{"b", "c"}));
    res().GCObj("a");
    EXPECT_FALSE(res().IsResLoaded("a"));
    EXPECT_FALSE(res().IsResLoaded("b"));  // their last reference went with it
    EXPECT_FALSE(res().IsResLoaded("c"));
    trace.clear();
  }
}

// A dependency that closes a ring is dropped and treated as loaded, since waiting for it would
// never end. With a needing b and b needing a, the record of a keeps b, and one error is logged. A
// name listed twice is merged without an error, so c and c become a single c.
TEST_F(ResManagerTest, CyclesAndDuplicatesComplete) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::vector<std::string>>> table;
    const char* request;
    std::vector<std::string> recordDeps;  // of the requested resource
    int cycleErrors;
  };
  Install();
  const std::vector<Case> cases = {
      {"a and b need each other", {{"a", {"b"}}, {"b", {"a"}}}, "a", {"b"}, 1},
      {"self", {{"self", {"self", "c"}}}, "self", {"c"}, 1},
      {"listed twice", {{"dup", {"c", "c"}}}, "dup", {"c"}, 0},
      {"three in a ring", {{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}, "a", {"b"}, 1},
  };
  for (const auto& cs : cases) {
    for (ResPriority priority : {ResPriority::Async, ResPriority::Sync}) {
      SCOPED_TRACE(std::string(cs.label) + (priority == ResPriority::Sync ? " Sync" : " Async"));
      // The table outlives a case, so it is emptied before the rows of the next run go in.
      Base::Resource::QelResDepManager::Singleton().depConfMap.clear();
      log().Clear();
      for (const auto& [name, deps] : cs.table) Deps(name, deps);
      trace.clear();
      res().Request(cs.request, Note("done"), priority, true);
      // Run for Sync as well, so that a second, late answer would show up in the exact comparison
      // of trace.
      frames(10);
      ASSERT_EQ(trace, std::vector<std::string>{std::string("done:") + cs.request});
      EXPECT_TRUE(res().loadingTaskMap.empty());
      EXPECT_TRUE(res().IsResCompleteLoaded(cs.request));
      EXPECT_EQ(Record(cs.request)->dependences, cs.recordDeps);
      EXPECT_EQ(log().Count(LogType::Error, "资源依赖成环"), cs.cycleErrors);
      // Records still referenced are not collected. If b in the first case had kept a reference to
      // a for the dropped dependency, the two would hold each other and stay in the map.
      res().GC(true, false);
      EXPECT_TRUE(res().loadedAssetsMap.empty());  // every reference the tasks took was given back
    }
  }
}

// The ring is found while the request is being made, before a frame has passed. It is listed from
// the task whose dependency closes it: c asks for a, which waits for b, which waits for c.
TEST_F(ResManagerTest, TheCycleErrorNamesTheRing) {
  Install();
  Deps("a", {"b"});
  Deps("b", {"c"});
  Deps("c", {"a"});
  res().Request("a", nullptr, ResPriority::Async, true);
  EXPECT_EQ(log().Count(LogType::Error, "资源依赖成环，此依赖按已加载处理：c -> a -> b -> c,c"), 1);
}

// Both nodes of a level need both nodes of the next, so 2 to the power of 30 paths lead from top
// to the last level. The test can finish only if work is done once per node and not once per path.
TEST_F(ResManagerTest, ADiamondThirtyLevelsDeepStaysLinear) {
  Install();
  auto node = [](int level, int i) { return "L" + std::to_string(level) + "_" + std::to_string(i); };
  Deps("top", {node(0, 0), node(0, 1)});
  for (int level = 0; level < 29; ++level)
    for (int i = 0; i < 2; ++i) Deps(node(level, i), {node(level + 1, 0), node(level + 1, 1)});
  res().Request("top", Note("top"), ResPriority::Sync, true);
  ASSERT_EQ(trace.size(), 1u);
  // 30 levels of two nodes make 60, and top is the sixty-first.
  EXPECT_EQ(res().loadedAssetsMap.size(), 61u);
  // The two nodes of level 28 hold one each. The count follows the direct dependents, not the
  // number of paths.
  EXPECT_EQ(Refs(node(29, 0)), 2);
  EXPECT_FALSE(res().IsResCompleteLoaded("top"));  // the nodes have no bundles
  res().GC(true, false);
  EXPECT_TRUE(res().loadedAssetsMap.empty());
}

// The reference count runs on through the whole test, so each expected number includes the fetches
// above it, failed ones too.
TEST_F(ResManagerTest, FetchTable) {
  Install();
  res().Request("hero", nullptr, ResPriority::Sync, true);
  res().Request("mix", nullptr, ResPriority::Sync, true);

  auto copy = res().GetLoadedObj("hero");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->name(), "hero");  // named like the asset, not "(Clone)"
  EXPECT_EQ(&copy->type(), &GameObject::StaticType());
  EXPECT_EQ(Refs("hero"), 1);

  EXPECT_EQ(res().GetLoadedObj("hero", "nope"), nullptr);
  EXPECT_EQ(log().Count(LogType::Error, "hero 中不存在资源：nope"), 1);
  EXPECT_EQ(res().GetLoadedObj("hero", "nope", &platform::TextAsset::StaticType()), nullptr);
  EXPECT_EQ(log().Count(LogType::Error, "hero 中不存在资源：nope >> 类型：TextAsset"), 1);
  // Both misses were counted: 1 for the copy, then one for each nope. A fetch from an existing
  // record adds its reference even when it returns null, and the caller has to give it back.
  EXPECT_EQ(Refs("hero"), 3);

  EXPECT_EQ(res().GetLoadedObj("absent", "x"), nullptr);
  EXPECT_EQ(log().Count(LogType::Error, "没有你要的资源，请先Request资源:absent,x"), 1);

  auto sprite = res().GetLoadedObj<platform::Sprite>("mix", "icon");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->rect.width, 2);  // the last sprite of that name

  // A pooled instance is served whatever was asked, with no count change.
  auto* pooled = static_cast<GameObject*>(copy.get());
  res().RecycleObj(pooled);
  // Three from the fetches and one that the pooled slot holds. When the slot is served, its
  // reference passes to the caller, so the count stays at 4 below.
  EXPECT_EQ(Refs("hero"), 4);
  auto again = res().GetLoadedObj("hero", "nope", &platform::TextAsset::StaticType());
  EXPECT_EQ(again.get(), pooled);
  EXPECT_TRUE(pooled->activeSelf());
  EXPECT_EQ(Refs("hero"), 4);

  // A typed fetch of another type leaves the pool alone.
  auto mixCopy = res().GetLoadedObj<GameObject>("mix");
  ASSERT_TRUE(mixCopy);
  res().RecycleObj(mixCopy.get());
  // Read after the recycle, when the slot's own reference is already included, so the one more
  // seen below can come only from the text fetch.
  const int mixRefs = Refs("mix");
  auto text = res().GetLoadedObj<platform::TextAsset>("mix");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "text");
  EXPECT_TRUE(res().HasCache("mix"));
  EXPECT_EQ(Refs("mix"), mixRefs + 1);
  // The text fetch left the instance in the pool, so this one gets it back instead of a new copy.
  EXPECT_EQ(res().GetLoadedObj<GameObject>("mix").get(), mixCopy.get());
}

// The pool serves the instance recycled last. dead goes in after live and is therefore met first,
// dropped with an error, and the search goes on to live.
TEST_F(ResManagerTest, ADestroyedPooledInstanceIsDroppedAlone) {
  Install();
  auto live = res().LoadObjSync<GameObject>("hero");
  auto dead = res().LoadObjSync<GameObject>("hero");
  res().RecycleObj(live.get());
  res().RecycleObj(dead.get());
  // Two fetched and two pooled. Dropping the dead slot takes this to 3, and serving live changes
  // nothing.
  EXPECT_EQ(Refs("hero"), 4);
  platform::engine().DestroyImmediate(*dead);
  log().Clear();
  auto served = res().GetLoadedObj("hero");
  EXPECT_EQ(served.get(), live.get());
  EXPECT_EQ(log().Count(LogType::Error, "缓存中的go已经被销毁: hero"), 1);
  EXPECT_EQ(Refs("hero"), 3);  // the dead one's slot gave its reference back
  EXPECT_FALSE(res().HasCache("hero"));

  // The same for LoadGoSync.
  auto other = res().LoadObjSync<GameObject>("hero");
  res().RecycleObj(static_cast<GameObject*>(served.get()));
  // Pooled last again, so LoadGoSync meets the destroyed instance before the usable one.
  res().RecycleObj(other.get());
  platform::engine().DestroyImmediate(*other);
  auto* placed = res().LoadGoSync("hero", {1, 2, 3}, platform::Quaternion::identity(), true);
  EXPECT_EQ(placed, served.get());
  // A reused instance is moved to the position asked for, just like a new one.
  EXPECT_EQ(placed->transform().position(), (platform::Vector3{1, 2, 3}));
}

TEST_F(ResManagerTest, LoadSyncFormsAndTheirErrors) {
  Install();
  auto obj = res().LoadObjSync("hero");
  ASSERT_TRUE(obj);
  EXPECT_TRUE(res().logicMap.contains("hero"));
  EXPECT_EQ(Refs("hero"), 1);
  EXPECT_EQ(res().LoadObjSync("nothing"), nullptr);
  EXPECT_EQ(log().Count(LogType::Warning, "QelResManager.LoadObjSync 没有找到资源 >> nothing"), 1);
  // The miss returns null but still adds a reference to hero, which matters for the count at the
  // end of the test.
  EXPECT_EQ(res().LoadObjSync<platform::TextAsset>("hero"), nullptr);  // a T or nothing, without a log

  auto* go = res().LoadGoSync("hero", {4, 5, 6}, platform::Quaternion::identity(), false);
  ASSERT_TRUE(go);
  EXPECT_EQ(go->name(), "hero");
  EXPECT_EQ(go->transform().position(), (platform::Vector3{4, 5, 6}));
  EXPECT_EQ(res().LoadGoSync("mix", {}, {}, false) != nullptr, true);
  qelpack::BundleWriter textOnly("txt.9");
  EXPECT_EQ(res().LoadGoSync("nothing", {}, {}, true), nullptr);

  // The plus signs turn the two lambdas into plain function pointers. Without them their types
  // would differ and the list could not be deduced.
  for (auto call : {+[] { Base::Resource::QelResManager::Singleton().LoadObjSync(""); },
                    +[] { Base::Resource::QelResManager::Singleton().LoadGoSync("", {}, {}, true); }})
    call();
  // LoadGoSync reports an empty name under the name of LoadObjSync, hence two messages of the same
  // text.
  EXPECT_EQ(log().Count(LogType::Error, "QelResManager.LoadObjSync 资源名字为空"), 2);
  res().GetLoadedObj("");
  res().ReturnObj("");
  // A name not used before is needed here, because the failed loads above left a record for
  // nothing. Without a record AddRef logs an error, ReturnObj only a warning.
  res().AddRef("nothing-at-all");
  res().ReturnObj("nothing-at-all");
  EXPECT_EQ(log().Count(LogType::Error, "QelResManager.GetLoadedObj 资源名字为空"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "QelResManager.ReturnObj 资源名字为空"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "找不到资源，无法添加引用 > nothing-at-all"), 1);
  EXPECT_EQ(log().Count(LogType::Warning, "退还资源不在资源列表里：nothing-at-all"), 1);

  std::vector<std::string> empty;
  res().Request("", [&](const std::string& n) { empty.push_back(n); }, ResPriority::Async, true);
  // The callback runs even for an empty name, and within the call, so a caller that waits for its
  // answer is not left hanging.
  EXPECT_EQ(empty, std::vector<std::string>{""});
  EXPECT_EQ(log().Count(LogType::Error, "QelResManager.Request 资源名字为空"), 1);

  // Giving back more than was taken goes below 0; the record stays.
  for (int i = 0; i < 4; ++i) res().ReturnObj("hero");
  EXPECT_EQ(Refs("hero"), -1);  // three taken (the typed miss took one too), four given back
}

TEST_F(ResManagerTest, LoadGoSyncOfANonSceneObject) {
  qelpack::BundleWriter w("txt.9");
  w.Text("txt", "x");
  Add("txt", w);
  Install();
  EXPECT_EQ(res().LoadGoSync("txt", {}, {}, false), nullptr);
  EXPECT_EQ(log().Count(LogType::Error, "txt 中不存在资源：txt >> 类型：GameObject"), 1);
}

// An empty asset name stands for the resource's own name, so both requests below ask for the same
// asset and are both reported as hero/hero.
TEST_F(ResManagerTest, RequestDepTwiceAndTheTemplateHandler) {
  Install();
  std::vector<std::string> handled;
  QelGameAsset::TemplateLoadedHandler() = [&](GameObject& t) { handled.push_back(t.name()); };
  res().Request("hero", nullptr, ResPriority::Sync, true);
  std::vector<std::string> calls;
  auto cb = [&](const std::string& r, const std::string& d, const platform::TypeInfo*) { calls.push_back(r + "/" + d); };
  res().RequestDep("hero", "", nullptr, cb, ResPriority::Async);
  res().RequestDep("hero", "hero", nullptr, cb, ResPriority::Async);
  // Each pending request holds one reference, so the record can't be collected under a running
  // load. Both are given back by the time the callbacks have run.
  EXPECT_EQ(Refs("hero"), 2);
  frames(5);
  EXPECT_EQ(calls, (std::vector<std::string>{"hero/hero", "hero/hero"}));
  EXPECT_EQ(Refs("hero"), 0);

  res().GetLoadedObj("hero");
  res().GetLoadedObj("hero");
  EXPECT_EQ(handled, std::vector<std::string>{"hero"});  // the first fetch only
  res().RequestDep("hero", "hero", nullptr, cb, ResPriority::Sync);  // loaded already: at once
  EXPECT_EQ(calls.size(), 3u);
  // Makes the record forget the asset, so that the next request has to load it instead of
  // answering at once. The template handler then runs a second time.
  Record("hero")->loadedObjMap.erase("hero");
  res().RequestDep("hero", "hero", nullptr, cb, ResPriority::Sync);  // loads again
  res().GetLoadedObj("hero");
  EXPECT_EQ(handled.size(), 2u);  // and again after an asynchronous load

  res().RequestDep("absent", "x", nullptr, cb, ResPriority::Async);
  res().RequestDep("", "x", nullptr, cb, ResPriority::Async);
  EXPECT_EQ(calls.back(), "/x");
  EXPECT_EQ(log().Count(LogType::Error, "资源未加载，请先Request,absent"), 1);
}

TEST_F(ResManagerTest, AnAssetLoadFinishingAfterItsRecordWasUnloadedTouchesNothing) {
  Install();
  res().Request("hero", nullptr, ResPriority::Sync, true);
  int calls = 0;
  res().RequestDep("hero", "hero", nullptr, [&](const std::string&, const std::string&, const platform::TypeInfo*) { ++calls; },
                   ResPriority::Async);
  // The pending load raised the count to 1, which would keep GCObj from unloading the record. This
  // brings it to 0 while the load is still running.
  res().ReturnObj("hero");  // gives back the load's reference early
  res().GCObj("hero");
  ASSERT_FALSE(res().IsResLoaded("hero"));
  frames(5);
  EXPECT_EQ(calls, 0);  // the record and its waiting callbacks went with the unload
  res().Request("hero", nullptr, ResPriority::Sync, true);
  EXPECT_EQ(Refs("hero"), 0);  // the late completion gave nothing back to the new record
}

// Sixty requests go round t0 to t19 three times. The answers must come in the order of the
// requests, even where a later request for the same asset merges with one still running.
TEST_F(ResManagerTest, TheAssetQueueRunsThirteenWorkersFirstInFirstOut) {
  Install();
  res().Request("mix", nullptr, ResPriority::Sync, true);
  std::vector<std::string> order;
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    const std::string asset = "t" + std::to_string(i % 20);
    expected.push_back(asset);
    // The same few assets again and again: each record load merges into the first while it runs.
    QelAssetLoader::Singleton().LoadAssetAsync(Record("mix")->assetBundle, asset, nullptr,
                                               [&](const std::string& d, const platform::TypeInfo*) { order.push_back(d); },
                                               ResPriority::Frame);
  }
  // No frame has passed yet: 13 requests have a worker and the other 47 wait in the queue.
  EXPECT_EQ(QelAssetLoader::Singleton().nowCoroutineNum, 13);
  frames(10);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(QelAssetLoader::Singleton().nowCoroutineNum, 0);
  // Calling the loader directly, past RequestDep, leaves the count of the record as it was.
  EXPECT_EQ(Refs("mix"), 0);
}

// The caller that throws is registered first. Its exception is caught and logged around that one
// call; if it escaped, the second caller would never be answered.
TEST_F(ResManagerTest, AThrowingCallerStarvesNobody) {
  Install();
  res().Request("hero", [](const std::string&) { throw std::runtime_error("caller failed"); }, ResPriority::Async, true);
  res().Request("hero", Note("next"), ResPriority::Async, true);
  frames(3);
  EXPECT_EQ(trace, std::vector<std::string>{"next:hero"});
  EXPECT_EQ(log().Count(LogType::Error, "caller failed"), 1);
}

// ---- GoLoader -----------------------------------------------------------------------------------

class GoLoaderTest : public ResManagerTest {
 protected:
  GoLoader* MakeLoader(bool async, std::string layer = {}) {
    auto& holder = platform::engine().CreateGameObject("holder");
    // Away from the origin, so that an object placed in world space rather than relative to its
    // holder would show a wrong local position.
    holder.transform().position({10, 0, 0});
    auto* loader = holder.AddComponent<GoLoader>();
    // The fields can be set after AddComponent because loading begins in the start callback, which
    // runs in the next frame.
    loader->resName = "hero";
    loader->async = async;
    loader->layer = std::move(layer);
    return loader;
  }
};

// Both modes end in the same state: one child at the holder's own position, on the layer asked
// for, with one reference that lasts as long as the holder.
TEST_F(GoLoaderTest, PlacesTheObjectAtOnceOrLater) {
  Install();
  for (bool async : {true, false}) {
    SCOPED_TRACE(async ? "async" : "sync");
    auto* loader = MakeLoader(async, "UI");
    frame();  // the start callback
    if (async) {
      EXPECT_FALSE(loader->loaded);
      frames(6);
    }
    ASSERT_TRUE(loader->loaded);
    auto& holder = *loader->gameObject();
    ASSERT_EQ(holder.children().size(), 1u);
    auto& placed = *holder.children()[0];
    EXPECT_EQ(placed.name(), "hero");
    EXPECT_EQ(placed.transform().localPosition(), (platform::Vector3{0, 0, 0}));
    const int ui = platform::engine().NameToLayer("UI");
    EXPECT_EQ(placed.layer(), ui);
    ASSERT_EQ(placed.children().size(), 1u);
    EXPECT_FALSE(placed.children()[0]->activeSelf());
    EXPECT_EQ(placed.children()[0]->layer(), ui);  // inactive children too
    EXPECT_EQ(Refs("hero"), 1);
    // Destroying the holder gives the loader's reference back, so the second pass starts from 0 as
    // well.
    platform::engine().DestroyImmediate(holder);
    EXPECT_EQ(Refs("hero"), 0);
  }
}

// The holder goes after the start callback has requested the resource but before the answer
// arrives. The late answer must neither create an object nor keep a reference.
TEST_F(GoLoaderTest, DestroyedBeforeTheLoadCreatesNothing) {
  Install();
  auto* loader = MakeLoader(true);
  frame();
  platform::engine().DestroyImmediate(*loader->gameObject());
  // Counted after the holder is gone, so an object created by the late answer would raise the
  // number.
  const auto roots = platform::engine().RootObjects().size();
  frames(6);
  EXPECT_EQ(platform::engine().RootObjects().size(), roots);
  EXPECT_EQ(Refs("hero"), 0);
  EXPECT_EQ(log().Count(LogType::Warning), 0);
}

}  // namespace
