// One routing decision against two lookups in the version tables; the version saver's job against one
// record-file save of the same trees; reading a 50k-entry dependency table against a plain decode of it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "bundle_bench_fx.h"
#include "core/QelCoroutineManager.h"
#include "core/XBuffer.h"
#include "host/headless_host.h"
#include "resource/JsonRecord.h"
#include "resource/QelABManager.h"
#include "resource/QelPathUtil.h"
#include "resource/QelResDepManager.h"
#include "support/pack_fixture.h"

namespace {

using Base::JsonNode;
using Base::Resource::QelABManager;
using Base::Resource::QelPathUtil;
using Base::Resource::QelResDepManager;

// Compares the manager's own paths with simpler work on the same data. Setup encodes one
// dependency table, packs it for the dependency manager to load and keeps the raw bytes for the
// plain decoder, so both read identical content. The bundle manager is a shared singleton: setup
// fills its local version table, the routing and lookup benchmarks read it, and the saver
// benchmark replaces the separate trees kept for saving. Checks on answer counts and table size
// turn a run that skipped its work into an error.
constexpr int kDepEntries = 50000;

struct Setup {
  std::unique_ptr<host::HeadlessHost> host;
  std::vector<std::uint8_t> depTable;
};

Setup& S() {
  static Setup s = [] {
    Setup x;
    x.host = benchfx::HostWithScheduler();
    // Every entry has two dependencies drawn from small sets: res_100 depends on common_3 (100 %
    // 97) and ui_9 (100 % 13). Names therefore repeat heavily among the dependencies but not among
    // the keys.
    std::vector<std::pair<std::string, std::vector<std::string>>> deps;
    for (int i = 0; i < kDepEntries; ++i)
      deps.push_back({"res_" + std::to_string(i), {"common_" + std::to_string(i % 97), "ui_" + std::to_string(i % 13)}});
    x.depTable = qelpack::DependencyTable(deps);
    qelpack::PackWriter pack;
    pack.Add(QelPathUtil::BuildinDepConfName, qelpack::TableFileBundle(QelPathUtil::BuildinDepConfName, x.depTable));
    packfx::InstallPack(*x.host, pack);
    auto& m = QelABManager::Singleton();
    // Local versions for res_0 to res_999 put res_500, the name used by the routing and lookup
    // benchmarks, inside a populated table.
    for (int i = 0; i < 1000; ++i) m.jsonLocal.Set("res_" + std::to_string(i), JsonNode(1));
    return x;
  }();
  return s;
}

// The callback counts answers, and no frame is run, so an answer that came later would leave the
// count short and fail the check.
void BM_RoutingDecision(benchmark::State& state) {
  auto& m = QelABManager::Singleton();
  int answers = 0;
  const Base::Resource::ABCallback cb([&answers](const std::string&, const Base::Resource::BundlePtr&) { ++answers; });
  for (auto _ : state) m.LoadAB("res_500", cb, Base::Resource::ResPriority::Sync);  // held by no source: answered at once
  if (answers != state.iterations()) state.SkipWithError("not answered within the call");
}

void BM_TwoTableLookups(benchmark::State& state) {
  auto& m = QelABManager::Singleton();
  const std::string name = "res_500";
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.jsonServer.Find(name));
    benchmark::DoNotOptimize(m.jsonLocal.Find(name));
  }
}

// Keys carry folder and suffix, with the index as value: Table(2) holds ui/res_0.9 as 0 and
// ui/res_1.9 as 1.
JsonNode Table(int keys) {
  JsonNode t = JsonNode::Object();
  for (int i = 0; i < keys; ++i) t.Set("ui/res_" + std::to_string(i) + ".9", JsonNode(i));
  return t;
}

void BM_SaverJob(benchmark::State& state) {
  auto& m = QelABManager::Singleton();
  {
    // The save trees are shared with the saver thread, so they are replaced under its lock. The
    // block ends before the loop, which releases the lock before a saver is started.
    std::lock_guard lock(m.wirteLock);
    m.jsonLocalSave = Table(static_cast<int>(state.range(0)));
    m.jsonServerSave = Table(static_cast<int>(state.range(0)));
  }
  for (auto _ : state) {
    // Setting a version is part of each iteration, so its cost is included in the figure along
    // with the save.
    m.SetServerVersion("res_1.9", "ui", 2);
    m.SaveVersionToDisk();
    m.thHandler->Stop();  // joins the saver after its job (the thread start and join are part of the figure)
  }
}

// Writes to the manager's own two paths, so both benchmarks hit the same file system. The trees
// are built before the loop and their construction is not timed.
void BM_RecordSaveOfTheSameTrees(benchmark::State& state) {
  auto& m = QelABManager::Singleton();
  const JsonNode local = Table(static_cast<int>(state.range(0)));
  const JsonNode server = Table(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Base::Resource::JsonRecord::Save(m.localPath, local);
    Base::Resource::JsonRecord::Save(m.serverPath, server);
  }
}

// The keys are all distinct, so a fully applied table has exactly 50,000 entries; a smaller or
// larger map is reported as an error.
void BM_LoadDeps50k(benchmark::State& state) {
  auto& dep = QelResDepManager::Singleton();
  for (auto _ : state) {
    dep.LoadDeps(true);
    benchmark::DoNotOptimize(dep.depConfMap.size());
  }
  if (dep.depConfMap.size() != static_cast<std::size_t>(kDepEntries)) state.SkipWithError("table not applied");
}

// The layout is an entry count, then for each entry a name, a short with the number of
// dependencies, and that many names. The reads share the cursor `at`, so their order must follow
// the layout. Summing lengths keeps the decoded strings in use: the first entry, res_0 with
// common_0 and ui_0, adds 5 + 8 + 4 = 17.
void BM_PlainDecode50k(benchmark::State& state) {
  const auto& bytes = S().depTable;
  for (auto _ : state) {
    int at = 0;
    const int n = Base::XBuffer::ReadInt(bytes, at);
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) {
      total += Base::XBuffer::ReadString(bytes, at).size();
      const int k = Base::XBuffer::ReadShort(bytes, at);
      for (int j = 0; j < k; ++j) total += Base::XBuffer::ReadString(bytes, at).size();
    }
    benchmark::DoNotOptimize(total);
  }
}

}  // namespace

BENCHMARK(BM_RoutingDecision);
BENCHMARK(BM_TwoTableLookups);
BENCHMARK(BM_SaverJob)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSaveOfTheSameTrees)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDeps50k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDecode50k)->Unit(benchmark::kMillisecond);

// The second callback destroys the host explicitly, because the static Setup would otherwise keep
// it until the process exits.
int main(int argc, char** argv) {
  return benchfx::Main(argc, argv, [] { S(); }, [] { S().host.reset(); });
}
