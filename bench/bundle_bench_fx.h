#pragma once
// What the bundle benchmarks share: the floor (each bundle's byte range read with pread on one open
// descriptor, with no parsing and no objects), the counters that set a benchmark beside it, and the two
// loops that open every bundle and load one asset from each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "host/headless_host.h"
#include "resource/QelABRequest.h"

namespace benchfx {

struct Ranges {
  std::string hostPath;
  std::vector<std::uint64_t> offsets;
  std::vector<std::size_t> lengths;
};

inline std::size_t ReadRanges(const Ranges& r, int fd, std::vector<char>& buf) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < r.offsets.size(); ++i) {
    buf.resize(r.lengths[i]);
    total += static_cast<std::size_t>(::pread(fd, buf.data(), buf.size(), static_cast<off_t>(r.offsets[i])));
  }
  return total;
}

// Bundles per second, the median of `rounds`.
inline double PositionedReadsPerSecond(const Ranges& r, int rounds) {
  const int fd = ::open(r.hostPath.c_str(), O_RDONLY);
  std::vector<char> buf;
  std::vector<double> rates;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReadRanges(r, fd, buf));
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rates.push_back(static_cast<double>(r.offsets.size()) / sec);
  }
  ::close(fd);
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

inline void PositionedReads(benchmark::State& state, const Ranges& r) {
  const int fd = ::open(r.hostPath.c_str(), O_RDONLY);
  std::vector<char> buf;
  for (auto _ : state) benchmark::DoNotOptimize(ReadRanges(r, fd, buf));
  ::close(fd);
}

// `perRound` items ("bundles") per iteration, as a rate and as a ratio to the floor's rate.
inline void Report(benchmark::State& state, int perRound, double floorPerSecond, const std::string& unit = "bundles") {
  const double items = static_cast<double>(state.iterations()) * perRound;
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  state.counters[unit + "_per_s"] = benchmark::Counter(items, benchmark::Counter::kIsRate);
  state.counters["floor_" + unit + "_per_s"] = floorPerSecond;
  // (items / floor rate) / elapsed = rate / floor rate
  state.counters["ratio_to_floor"] = benchmark::Counter(items / floorPerSecond, benchmark::Counter::kIsRate);
}

// Opens each bundle with `open(name)`, loads its asset of that name and unloads it.
template <class Open>
void OpenLoadSync(benchmark::State& state, const std::vector<std::string>& names, Open open) {
  for (auto _ : state) {
    for (const auto& name : names) {
      auto b = open(name);
      benchmark::DoNotOptimize(b->LoadAsset(name));
      b->Unload(true);
    }
  }
}

// Asks for every bundle with `request(name, callback)`, then runs frames until each has called back.
template <class Request>
void OpenLoadAsync(benchmark::State& state, const std::vector<std::string>& names, host::HeadlessHost& host,
                   Request request) {
  std::size_t done = 0;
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
    for (const auto& name : names) request(name, onLoaded);
    for (int f = 0; f < 100000 && done < names.size(); ++f, ++frames) host.runFrame();
    if (done < names.size()) state.SkipWithError("loads did not finish");
  }
  state.counters["frames_per_round"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

// A headless host on the manual clock with the routine scheduler on "Launcher", as the launcher sets it up.
inline std::unique_ptr<host::HeadlessHost> HostWithScheduler() {
  auto h = std::make_unique<host::HeadlessHost>();
  h->engine.CreateGameObject("Launcher").AddComponent<Base::QelCoroutineManager>();
  return h;
}

// The benchmarks' main: the set-up before the first benchmark, the tear-down (the host) after the last.
inline int Main(int argc, char** argv, const std::function<void()>& setUp, const std::function<void()>& tearDown) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  setUp();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tearDown();
  return 0;
}

}  // namespace benchfx
