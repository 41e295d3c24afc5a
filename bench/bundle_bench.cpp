// Opening 1,000 bundles out of the built-in pack and loading one asset from each, synchronously and
// asynchronously (13 opens in flight), against plain positioned reads of the same byte ranges.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "bundle_bench_fx.h"
#include "core/QelCoroutineManager.h"
#include "host/headless_host.h"
#include "resource/QelABManager.h"
#include "resource/QelBibManager.h"
#include "resource/QelPathUtil.h"

namespace {

using Base::Resource::QelBibManager;

// One set-up, made before the first benchmark, writes a pack of small bundles to disk and measures
// how fast its byte ranges can be read raw. The benchmarks then share that host, those names and
// those ranges. Plain runs are compared with the floor rate measured at set-up, paired runs with a
// floor round timed beside each of their own.
constexpr int kBundles = 1000;

struct Setup {
  std::unique_ptr<host::HeadlessHost> host;
  std::vector<std::string> names;
  benchfx::Ranges ranges;
  double floorPerSecond = 0;
};

// Built on the first call, which main makes before any benchmark runs, so no timing includes it.
Setup& S() {
  static Setup s = [] {
    Setup x;
    x.host = std::make_unique<host::HeadlessHost>();
    x.host->engine.CreateGameObject("Launcher").AddComponent<Base::QelCoroutineManager>();
    qelpack::PackWriter pack;
    const std::string payload(1024, 'p');
    for (int i = 0; i < kBundles; ++i) {
      auto name = "res_" + std::to_string(i);
      // The pack entry carries the ".9" suffix, while the asset inside and the stored name do not:
      // bundle "res_0.9" holds asset "res_0". The rounds use the bare name both to open the bundle
      // and to load the asset.
      qelpack::BundleWriter w(name + ".9");
      w.Text(name, payload);
      pack.Add(name + ".9", w);
      // The name is moved away here, so this must stay its last use.
      x.names.push_back(std::move(name));
    }
    x.ranges.offsets = pack.AbsoluteOffsets();
    // The floor reads lengths[i] bytes at offsets[i], so both lists must follow the same entry
    // order.
    for (const auto& e : pack.entries()) x.ranges.lengths.push_back(e.bundle.size());
    const auto bytes = pack.Build();
    const auto path = Base::Resource::QelPathUtil::GetABBuildinPath("ferociousSoliloquyVitrify.bytes", false);
    // The floor opens the file with the system's own open, so it needs the resolved host path.
    x.ranges.hostPath = x.host->files->Resolve(path, false);
    std::filesystem::create_directories(std::filesystem::path(x.ranges.hostPath).parent_path());
    {
      std::FILE* f = std::fopen(x.ranges.hostPath.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    Base::Resource::QelABManager::Singleton();
    // The rates of five rounds are sorted and the third is taken, so one slow round does not shift
    // the floor.
    x.floorPerSecond = benchfx::PositionedReadsPerSecond(x.ranges, 5);
    return x;
  }();
  return s;
}

// Ten iterations are 10,000 bundles; at a floor of 500,000 per second they are worth 0.02 s, and
// if they took 0.04 s the ratio is 0.5.
void Report(benchmark::State& state) { benchfx::Report(state, kBundles, S().floorPerSecond); }

void BM_PositionedReads(benchmark::State& state) {
  benchfx::PositionedReads(state, S().ranges);
  Report(state);
}

// The pack's opens, as the timed rounds make them.
auto OpenNow() {
  return [&bib = QelBibManager::Singleton()](const std::string& name) { return bib.LoadBundle(name); };
}
auto OpenQueued() {
  return [&bib = QelBibManager::Singleton()](const std::string& name, const Base::Resource::ABCallback& cb) {
    bib.LoadBundleAsync(name, cb, Base::Resource::ResPriority::Async);
  };
}

void BM_PackOpenLoadSync(benchmark::State& state) {
  benchfx::OpenLoadSync(state, S().names, OpenNow());
  Report(state);
}

// A round requests all the bundles up front and then runs frames until each has called back, which
// is why it needs the host.
void BM_PackOpenLoadAsync13(benchmark::State& state) {
  benchfx::OpenLoadAsync(state, S().names, *S().host, OpenQueued());
  Report(state);
}

// No Report here: the ratio comes from the floor round timed next to each of ours.
void BM_PackOpenLoadSyncPaired(benchmark::State& state) {
  benchfx::OpenLoadSyncPaired(state, S().names, S().ranges, OpenNow());
}

void BM_PackOpenLoadAsync13Paired(benchmark::State& state) {
  benchfx::OpenLoadAsyncPaired(state, S().names, *S().host, S().ranges, OpenQueued());
}

}  // namespace

BENCHMARK(BM_PositionedReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackOpenLoadSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackOpenLoadAsync13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackOpenLoadSyncPaired)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackOpenLoadAsync13Paired)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The host is dropped while main is still running, not left to the destruction of statics.
  return benchfx::Main(
      argc, argv, [] { S(); }, [] { S().host.reset(); });
}
