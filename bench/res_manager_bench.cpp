// Requests and collection of the resource manager at 1k, 10k and 100k records, against one ordered-map
// lookup plus one callback call, and one walk over the records.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "bundle_bench_fx.h"
#include "core/QelCoroutineManager.h"
#include "host/headless_host.h"
#include "resource/QelABManager.h"
#include "resource/QelResManager.h"
#include "support/pack_fixture.h"

namespace {

using Base::Resource::QelResManager;
using Base::Resource::ResPriority;

// The benchmarks share one resource manager, whose population Records() adjusts to the size asked
// for before timing starts. Setup remembers that size, so successive benchmarks grow or trim the
// records instead of rebuilding them all. An empty collection policy is installed at setup, which
// leaves collection to explicit calls; the last benchmark swaps the policy and puts the empty one
// back. Benchmarks that create extra records remove them again through the manager, so the next
// iteration starts from the same state.
struct Setup {
  std::unique_ptr<host::HeadlessHost> host;
  int records = 0;
};

Setup& S() {
  static Setup s = [] {
    Setup x;
    x.host = benchfx::HostWithScheduler();
    qelpack::PackWriter pack;
    pack.Add("hero.9", packfx::TextBundle("hero", "h"));
    packfx::InstallPack(*x.host, pack);
    Base::Resource::QelABManager::Singleton();
    // A policy that does nothing keeps the manager from collecting during Request, which would add
    // collection time to the request figures.
    QelResManager::Singleton().SetGCPolicy([] {});
    return x;
  }();
  return s;
}

std::string Name(int i) { return "r" + std::to_string(i); }

// Brings the manager to `n` records, each holding one reference (none collectable) and idle 0 s.
void Records(int n) {
  auto& res = QelResManager::Singleton();
  // Trimming copies r0 to r(n-1) into a new map and replaces the old one, which also drops stray
  // names such as idle0. Going from 100000 to 1000 keeps r0 to r999. Each kept name must still be
  // present, as the lookup is dereferenced unchecked; the reference taken below is what holds it
  // there.
  if (S().records > n) {
    decltype(res.loadedAssetsMap) kept;
    for (int i = 0; i < n; ++i) kept.insert_or_assign(Name(i), *res.loadedAssetsMap.get(Name(i)));
    res.loadedAssetsMap = std::move(kept);
    S().records = n;
  }
  // Growth starts at the current size: from 1000 to 10000 it adds r1000 to r9999 and leaves the
  // earlier records alone.
  for (int i = S().records; i < n; ++i) {
    res.Request(Name(i), nullptr, ResPriority::Sync, true);  // no bundle anywhere: recorded without one
    res.AddRef(Name(i));
  }
  S().records = n;
}

// Asks for a record that already exists, from the middle of the range (r500 of 1000), with the
// same name as the lookup floor.
void BM_RequestRecorded(benchmark::State& state) {
  Records(static_cast<int>(state.range(0)));
  auto& res = QelResManager::Singleton();
  int calls = 0;
  const Base::Resource::ResCallback cb = [&calls](const std::string&) { ++calls; };
  const std::string name = Name(static_cast<int>(state.range(0)) / 2);
  for (auto _ : state) res.Request(name, cb, ResPriority::Async, true);
  benchmark::DoNotOptimize(calls);
}

// The record is collected outside the timed part, so the next request has to go to the bundle
// again instead of finding it recorded. No frame runs here, so the call count matches the
// iterations only if each callback fires inside Request.
void BM_RequestNewFromTheBundle(benchmark::State& state) {
  Records(static_cast<int>(state.range(0)));
  auto& res = QelResManager::Singleton();
  int calls = 0;
  const Base::Resource::ResCallback cb = [&calls](const std::string&) { ++calls; };
  for (auto _ : state) {
    res.Request("hero", cb, ResPriority::Sync, true);
    state.PauseTiming();
    res.GCObj("hero");
    state.ResumeTiming();
  }
  if (calls != state.iterations()) state.SkipWithError("not served within the call");
}

void BM_LookupPlusCall(benchmark::State& state) {
  Records(static_cast<int>(state.range(0)));
  auto& res = QelResManager::Singleton();
  int calls = 0;
  const std::function<void(const std::string&)> cb = [&calls](const std::string&) { ++calls; };
  const std::string name = Name(static_cast<int>(state.range(0)) / 2);
  for (auto _ : state) {
    if (res.loadedAssetsMap.get(name)) cb(name);
  }
  benchmark::DoNotOptimize(calls);
}

// Reads the reference count of every record, so the walk touches the records themselves and not
// just the map's nodes.
void BM_WalkRecords(benchmark::State& state) {
  Records(static_cast<int>(state.range(0)));
  auto& res = QelResManager::Singleton();
  for (auto _ : state) {
    int held = 0;
    for (const auto& [name, record] : res.loadedAssetsMap) held += record->refNum() > 0;
    benchmark::DoNotOptimize(held);
  }
}

void BM_GCByTimeNoCandidate(benchmark::State& state) {
  Records(static_cast<int>(state.range(0)));
  for (auto _ : state) QelResManager::Singleton().GCByTime(20);
}

// The 21 idle records are remade in each iteration with timing paused. Unlike those from Records
// they get no AddRef, and their last reference time is moved back to -1000, which makes them
// candidates.
void BM_GCByTime21(benchmark::State& state) {
  Records(static_cast<int>(state.range(0)));
  auto& res = QelResManager::Singleton();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 21; ++i) {
      const std::string name = "idle" + std::to_string(i);
      res.Request(name, nullptr, ResPriority::Sync, true);
      res.loadedAssetsMap.get(name)->get()->lastRefTime(-1000);
    }
    state.ResumeTiming();
    res.GCByTime(20);
  }
}

void BM_StepGC1(benchmark::State& state) {
  Records(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(QelResManager::Singleton().StepGC(1));
}

void BM_GCDeps(benchmark::State& state) {
  Records(static_cast<int>(state.range(0)));
  for (auto _ : state) QelResManager::Singleton().GC(true, false);
}

// The built-in policy at 100k records: twenty new tasks, one of which trims the pools and collects.
void BM_BuiltInPolicyPerNewTask(benchmark::State& state) {
  // The population is fixed here; the argument picks the policy instead, 0 for the empty one and 1
  // for the built-in one. The difference between the two runs is what the policy adds.
  Records(100000);
  auto& res = QelResManager::Singleton();
  if (state.range(0)) res.SetGCPolicy(nullptr);
  for (auto _ : state) {
    for (int i = 0; i < 20; ++i) {
      // Collecting hero after each request makes the next one a new task again, and new tasks are
      // what this benchmark counts.
      res.Request("hero", nullptr, ResPriority::Sync, false);
      state.PauseTiming();
      res.GCObj("hero");
      state.ResumeTiming();
    }
  }
  // The manager is shared, so the empty policy must be restored before another benchmark uses it.
  res.SetGCPolicy([] {});
  // Throughput is given per task: 50 iterations count as 1000 items.
  state.SetItemsProcessed(state.iterations() * 20);
}

}  // namespace

// Sizes rise within a benchmark and start again at 1000 for the next, so Records grows twice and
// then trims.
BENCHMARK(BM_RequestRecorded)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_RequestNewFromTheBundle)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_LookupPlusCall)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_WalkRecords)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_GCByTimeNoCandidate)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_GCByTime21)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_StepGC1)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_GCDeps)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_BuiltInPolicyPerNewTask)->Arg(0)->Arg(1);

int main(int argc, char** argv) {
  return benchfx::Main(argc, argv, [] { S(); }, [] { S().host.reset(); });
}
