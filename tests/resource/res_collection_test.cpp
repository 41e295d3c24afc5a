// Object pools and the ways records are collected.
#include <gtest/gtest.h>

#include "platform/engine.h"
#include "support/res_fixture.h"

namespace {

using Base::Resource::ResPriority;
using platform::GameObject;
using platform::LogType;

class CollectionTest : public ResTest {
 protected:
  void SetUp() override {
    ResTest::SetUp();
    for (const char* n : {"hero", "a", "b", "c"}) AddGo(n);
    for (int i = 0; i < 30; ++i) AddGo("r" + std::to_string(i));
    Install();
  }
  // Held, so that a destroyed one can still be asked whether it is destroyed.
  std::shared_ptr<GameObject> Copy(const std::string& name) { return res().LoadObjSync<GameObject>(name); }
  void Load(const std::string& name, bool logic = true) { res().Request(name, nullptr, ResPriority::Sync, logic); }
  // Makes the record look idle for `seconds` of game time.
  void Idle(const std::string& name, float seconds) { Record(name)->lastRefTime(platform::engine().time() - seconds); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& [name, record] : res().loadedAssetsMap) out.push_back(name);
    return out;
  }
};

TEST_F(CollectionTest, PoolLimitsAndTrims) {
  std::vector<std::shared_ptr<GameObject>> copies;
  for (int i = 0; i < 11; ++i) copies.push_back(Copy("hero"));
  EXPECT_EQ(Refs("hero"), 11);
  for (const auto& go : copies) res().RecycleObj(go.get());
  EXPECT_EQ(res().cachePool.at("hero").size(), 10u);
  EXPECT_TRUE(copies.back()->destroyed());  // the eleventh went at once, with no count change
  EXPECT_EQ(Refs("hero"), 21);
  EXPECT_FALSE(copies.front()->activeSelf());

  res().SetMaxCacheNum(6);
  EXPECT_EQ(res().cachePool.at("hero").size(), 6u);
  EXPECT_EQ(Refs("hero"), 17);
  res().SetMaxCacheNum(2);  // 4 of 6 destroyed at once
  EXPECT_EQ(res().cachePool.at("hero").size(), 2u);
  EXPECT_EQ(Refs("hero"), 13);
  res().ClearCache(-3);
  EXPECT_FALSE(res().HasCache("hero"));
  EXPECT_EQ(Refs("hero"), 11);
  EXPECT_FALSE(res().HasCache(""));

  // A double recycle pushes twice, each with its reference.
  res().SetMaxCacheNum(10);
  auto twice = Copy("hero");
  res().RecycleObj(twice.get());
  res().RecycleObj(twice.get());
  EXPECT_EQ(res().cachePool.at("hero").size(), 2u);
  EXPECT_EQ(Refs("hero"), 14);
}

TEST_F(CollectionTest, ASlotPooledWithoutAReferenceTakesOneWhenServed) {
  auto go = Copy("hero");
  res().ReturnObj("hero");
  res().GCObj("hero");
  ASSERT_FALSE(res().IsResLoaded("hero"));
  res().RecycleObj(go.get());  // no record: pooled without a count change
  ASSERT_TRUE(res().HasCache("hero"));
  EXPECT_FALSE(res().cachePool.at("hero").back().holdsRef);
  Load("hero");
  EXPECT_EQ(res().GetLoadedObj("hero"), go);
  EXPECT_EQ(Refs("hero"), 1);  // the caller owns one, as with any fetch
  res().RecycleObj(go.get());
  EXPECT_TRUE(res().cachePool.at("hero").back().holdsRef);
  res().ClearCache(0);
  EXPECT_EQ(Refs("hero"), 1);

  // A slot without a reference gives none back when it is cleared.
  auto other = Copy("hero");
  res().ReturnObj("hero");
  res().ReturnObj("hero");
  res().GCObj("hero");
  res().RecycleObj(other.get());
  Load("hero");
  res().ClearCache(0);
  EXPECT_EQ(Refs("hero"), 0);
}

// A component whose destruction recycles another instance into the pool being cleared.
class Recycler : public platform::Component {
  QEL_TYPE(Recycler, "Tests.Recycler", platform::Component)
 public:
  static inline GameObject* next = nullptr;
  void OnDestroy() override {
    if (auto* go = std::exchange(next, nullptr)) Base::Resource::QelResManager::Singleton().RecycleObj(go);
  }
};

TEST_F(CollectionTest, ADestroyCallbackRecyclingDuringClearCache) {
  auto kept = Copy("hero");
  auto first = Copy("hero");
  auto late = Copy("hero");
  first->AddComponent<Recycler>();
  res().RecycleObj(kept.get());
  res().RecycleObj(first.get());  // on top
  Recycler::next = late.get();
  res().ClearCache(1);  // destroys first, whose callback pools `late`, which goes too
  ASSERT_EQ(res().cachePool.at("hero").size(), 1u);
  EXPECT_EQ(res().cachePool.at("hero")[0].go.get(), kept.get());
  EXPECT_TRUE(first->destroyed());
  EXPECT_TRUE(late->destroyed());
  EXPECT_EQ(Refs("hero"), 4);  // three taken, three pooled, two given back
}

TEST_F(CollectionTest, GCByTimeTable) {
  struct Case {
    const char* label;
    std::vector<std::pair<int, float>> idle;  // how many records, idle for how long
    int gcNum;
    std::vector<int> chosen;  // indices of the records unloaded
  };
  auto range = [](int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
  };
  std::vector<int> tenThenEleven = range(20, 30);
  for (int i = 0; i < 11; ++i) tenThenEleven.push_back(i);
  const std::vector<Case> cases = {
      {"30 idle for 700 s", {{30, 700}}, 20, range(0, 21)},
      {"20 at 400 s listed before 10 at 700 s", {{20, 400}, {10, 700}}, 20, tenThenEleven},
      {"exactly 60 s", {{1, 60}}, 20, {}},
      {"just over 60 s", {{1, 60.5f}}, 20, {0}},
  };
  res().SetGCPolicy([] {});  // only the call below collects
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.label);
    int index = 0;
    std::vector<std::string> names;
    for (const auto& [count, seconds] : cs.idle)
      for (int i = 0; i < count; ++i, ++index) {
        const std::string name = "r" + std::to_string(index);
        Load(name);
        Idle(name, seconds);
        names.push_back(name);
      }
    res().GCByTime(cs.gcNum);
    std::vector<std::string> gone;
    for (int i : cs.chosen) gone.push_back(names[static_cast<std::size_t>(i)]);
    for (const auto& n : names) {
      const bool expectGone = std::find(gone.begin(), gone.end(), n) != gone.end();
      EXPECT_EQ(res().IsResLoaded(n), !expectGone) << n;
    }
    res().GC(true, false);
  }
}

TEST_F(CollectionTest, GCByTimeSkipsDependencyOnlyAndConstantRecords) {
  Deps("a", {"b"});
  Load("a");
  Load("c");
  res().AddConstRes("c");
  res().ReturnObj("b");  // b's only reference is a's; take it away so only the rule protects b
  Idle("b", 700);
  Idle("c", 700);
  res().GCByTime(20);
  EXPECT_TRUE(res().IsResLoaded("b"));  // never requested as logic
  EXPECT_TRUE(res().IsResLoaded("c"));
  EXPECT_TRUE(res().IsResLoaded("a"));  // not idle
  res().AddRef("b");
  Idle("a", 700);
  res().GCByTime(20);
  EXPECT_EQ(Names(), std::vector<std::string>{"c"});  // a went, and b with it
}

TEST_F(CollectionTest, AChainWithAndWithoutDepGC) {
  Deps("a", {"b"});
  Deps("b", {"c"});
  for (bool depGC : {false, true}) {
    SCOPED_TRACE(depGC);
    Load("a");
    EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b", "a"}));
    res().GC(depGC, false);
    if (depGC) {
      EXPECT_TRUE(Names().empty());
    } else {
      // One pass: c and b were walked while a still held them.
      EXPECT_EQ(Names(), (std::vector<std::string>{"c", "b"}));
      EXPECT_EQ(Refs("b"), 0);
      res().GC(true, false);
    }
  }
  // GCObj follows the chain in one call.
  Load("a");
  res().GCObj("a");
  EXPECT_TRUE(Names().empty());
}

TEST_F(CollectionTest, ConstantsSurviveEveryPath) {
  Deps("a", {"b"});
  res().AddConstRes("b");
  const std::vector<std::pair<const char*, std::function<void()>>> paths = {
      {"GC", [this] { res().GC(true, true); }},
      {"GCByName", [this] { res().GCByName("b", false, true); res().GCByName("a", true, true); }},
      {"StepGC", [this] { res().StepGC(5); }},
      {"GCByTime", [this] { Idle("a", 700); Idle("b", 700); res().GCByTime(20); }},
      {"GCObj", [this] { res().GCObj("b"); res().GCObj("a"); }},
  };
  for (const auto& [label, collect] : paths) {
    SCOPED_TRACE(label);
    Load("a");
    Load("b");
    collect();
    EXPECT_FALSE(res().IsResLoaded("a"));
    EXPECT_TRUE(res().IsResLoaded("b"));  // also as a dependency of an unloaded record
    EXPECT_EQ(Refs("b"), 0);
  }
  res().RemoveConstRes("b");
  res().GCObj("b");
  EXPECT_FALSE(res().IsResLoaded("b"));
  res().AddConstRes("");
  res().RemoveConstRes("");
  EXPECT_EQ(log().Count(LogType::Error, "QelResManager.AddConstRes 资源名字为空"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "QelResManager.RemoveConstRes 资源名字为空"), 1);
}

TEST_F(CollectionTest, StepGCAndGCByName) {
  for (const char* n : {"a", "b", "c"}) Load(n);
  EXPECT_TRUE(res().StepGC(1));
  EXPECT_EQ(Names(), (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(res().StepGC(5));
  EXPECT_TRUE(Names().empty());
  EXPECT_FALSE(res().StepGC(1));
  for (const char* n : {"r1", "r10", "r2", "hero"}) Load(n);
  res().AddRef("r2");
  res().GCByName("r1", true, false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"r10", "r2", "hero"}));
  res().GCByName("r", false, false);
  EXPECT_EQ(Names(), std::vector<std::string>{"r2"});  // "hero" holds an "r" too; r2 is still referenced
  res().GCObj("nothing");
  res().GCObj("");
  res().GCByName("", false, false);
  EXPECT_EQ(log().Count(LogType::Warning, "GC资源不在资源列表里：nothing"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "QelResManager.GCObj 资源名字为空"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "QelResManager.GCByName 资源名字为空"), 1);
}

TEST_F(CollectionTest, TheTwentiethNewTaskRunsThePolicyFirst) {
  std::vector<std::shared_ptr<GameObject>> pooled;
  for (int i = 0; i < 7; ++i) pooled.push_back(Copy("hero"));
  for (const auto& go : pooled) res().RecycleObj(go.get());
  ASSERT_EQ(res().cachePool.at("hero").size(), 7u);
  EXPECT_EQ(res().tryGCNum, 1);  // "hero" was one new task
  Load("r0");
  Idle("r0", 700);
  for (int i = 1; i < 18; ++i) Load("r" + std::to_string(i));
  Load("r1");  // recorded: not counted
  EXPECT_EQ(res().tryGCNum, 19);
  EXPECT_TRUE(res().IsResLoaded("r0"));
  Load("r18");  // the twentieth: pools trimmed to 5, idle r0 collected, before the new task
  EXPECT_EQ(res().tryGCNum, 0);
  EXPECT_EQ(res().cachePool.at("hero").size(), 5u);
  EXPECT_FALSE(res().IsResLoaded("r0"));
  EXPECT_TRUE(res().IsResLoaded("r18"));

  // A policy of one's own stops the count; null resumes it.
  int ran = 0;
  res().SetGCPolicy([&] { ++ran; throw std::runtime_error("policy failed"); });
  Load("r20");
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(res().IsResLoaded("r20"));  // the request went on
  EXPECT_EQ(log().Count(LogType::Error, "policy failed"), 1);
  res().SetGCPolicy(nullptr);
  Load("r21");
  EXPECT_EQ(res().tryGCNum, 1);
}

TEST_F(CollectionTest, DebugAllRefNowAndTheEditorLoad) {
  Load("hero");
  res().AddRef("hero");
  res().DebugAllRefNow();
  EXPECT_EQ(log().Count(LogType::Warning, "当前引用计数：----------------------↓↓↓↓--------------------------1"), 1);
  EXPECT_EQ(log().Count(LogType::Warning, "resName:hero\trefNum: 1\tlastRefTime:0"), 1);
  EXPECT_EQ(res().LoadEditorAsset("x", nullptr), nullptr);
  EXPECT_EQ(log().Count(LogType::Error, "QelResManager.LoadEditorAsset is editor only api"), 1);
}

}  // namespace
