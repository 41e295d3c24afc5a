// Opening 1,000 bundles out of the built-in pack and loading one asset from each, synchronously and
// asynchronously (13 opens in flight), against plain positioned reads of the same byte ranges.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "core/QelCoroutineManager.h"
#include "host/headless_host.h"
#include "resource/QelABManager.h"
#include "resource/QelBibManager.h"
#include "resource/QelPathUtil.h"

namespace {

using Base::Resource::QelBibManager;

constexpr int kBundles = 1000;

struct Setup {
  std::unique_ptr<host::HeadlessHost> host;
  std::vector<std::string> names;
  std::vector<std::uint64_t> offsets;
  std::vector<std::size_t> lengths;
  std::string hostPath;
  double floorPerSecond = 0;
};

double PositionedReadsPerSecond(const Setup& s, int rounds);

Setup& S() {
  static Setup s = [] {
    Setup x;
    x.host = std::make_unique<host::HeadlessHost>();
    x.host->engine.CreateGameObject("Launcher").AddComponent<Base::QelCoroutineManager>();
    qelpack::PackWriter pack;
    const std::string payload(1024, 'p');
    for (int i = 0; i < kBundles; ++i) {
      auto name = "res_" + std::to_string(i);
      qelpack::BundleWriter w(name + ".9");
      w.Text(name, payload);
      pack.Add(name + ".9", w);
      x.names.push_back(std::move(name));
    }
    x.offsets = pack.AbsoluteOffsets();
    for (const auto& e : pack.entries()) x.lengths.push_back(e.bundle.size());
    const auto bytes = pack.Build();
    const auto path = Base::Resource::QelPathUtil::GetABBuildinPath("ferociousSoliloquyVitrify.bytes", false);
    x.hostPath = x.host->files->Resolve(path, false);
    std::filesystem::create_directories(std::filesystem::path(x.hostPath).parent_path());
    {
      std::FILE* f = std::fopen(x.hostPath.c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    Base::Resource::QelABManager::Singleton();
    x.floorPerSecond = PositionedReadsPerSecond(x, 5);
    return x;
  }();
  return s;
}

// Each bundle's bytes with pread on one open descriptor: no parsing, no objects.
std::size_t ReadRanges(const Setup& s, int fd, std::vector<char>& buf) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < s.offsets.size(); ++i) {
    buf.resize(s.lengths[i]);
    total += static_cast<std::size_t>(::pread(fd, buf.data(), buf.size(), static_cast<off_t>(s.offsets[i])));
  }
  return total;
}

double PositionedReadsPerSecond(const Setup& s, int rounds) {
  const int fd = ::open(s.hostPath.c_str(), O_RDONLY);
  std::vector<char> buf;
  std::vector<double> rates;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadRanges(s, fd, buf));
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rates.push_back(static_cast<double>(s.offsets.size()) / sec);
  }
  ::close(fd);
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kBundles);
  state.counters["bundles_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBundles, benchmark::Counter::kIsRate);
  state.counters["floor_bundles_per_s"] = S().floorPerSecond;
  // (bundles / floor rate) / elapsed = rate / floor rate
  state.counters["ratio_to_floor"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBundles / S().floorPerSecond,
                                                        benchmark::Counter::kIsRate);
}

void BM_PositionedReads(benchmark::State& state) {
  auto& s = S();
  const int fd = ::open(s.hostPath.c_str(), O_RDONLY);
  std::vector<char> buf;
  for (auto _ : state) benchmark::DoNotOptimize(ReadRanges(s, fd, buf));
  ::close(fd);
  Report(state);
}

void BM_PackOpenLoadSync(benchmark::State& state) {
  auto& s = S();
  auto& bib = QelBibManager::Singleton();
  for (auto _ : state) {
    for (const auto& name : s.names) {
      auto b = bib.LoadBundle(name);
      benchmark::DoNotOptimize(b->LoadAsset(name));
      b->Unload(true);
    }
  }
  Report(state);
}

void BM_PackOpenLoadAsync13(benchmark::State& state) {
  auto& s = S();
  auto& bib = QelBibManager::Singleton();
  int done = 0;
  const Base::Resource::ABCallback onLoaded([&done](const std::string& name, const Base::Resource::BundlePtr& b) {
    if (b) {
      benchmark::DoNotOptimize(b->LoadAsset(name));
      b->Unload(true);
    }
    ++done;
  });
  long frames = 0;
  for (auto _ : state) {
    done = 0;
    for (const auto& name : s.names) bib.LoadBundleAsync(name, onLoaded, Base::Resource::ResPriority::Async);
    for (int f = 0; f < 100000 && done < kBundles; ++f, ++frames) s.host->runFrame();
    if (done < kBundles) state.SkipWithError("loads did not finish");
  }
  Report(state);
  state.counters["frames_per_round"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_PositionedReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackOpenLoadSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackOpenLoadAsync13)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  S();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  S().host.reset();
  return 0;
}
