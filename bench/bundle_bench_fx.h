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
#include <utility>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "host/headless_host.h"
#include "paired.h"
#include "resource/QelABRequest.h"

namespace benchfx {

struct Ranges {
  std::string hostPath;
  std::vector<std::uint64_t> offsets;
  std::vector<std::size_t> lengths;
};

// The floor on one open descriptor: each bundle's byte range read with one pread per round.
class FloorReader {
 public:
  explicit FloorReader(const Ranges& r) : r_(r), fd_(::open(r.hostPath.c_str(), O_RDONLY)) {}
  ~FloorReader() { ::close(fd_); }
  FloorReader(const FloorReader&) = delete;
  FloorReader& operator=(const FloorReader&) = delete;

  void Round() {
    std::size_t total = 0;
    for (std::size_t i = 0; i < r_.offsets.size(); ++i) {
      buf_.resize(r_.lengths[i]);
      total += static_cast<std::size_t>(::pread(fd_, buf_.data(), buf_.size(), static_cast<off_t>(r_.offsets[i])));
    }
    benchmark::DoNotOptimize(total);
  }

 private:
  const Ranges& r_;
  int fd_;
  std::vector<char> buf_;
};

// Bundles per second, the median of `rounds`.
inline double PositionedReadsPerSecond(const Ranges& r, int rounds) {
  FloorReader floor(r);
  std::vector<double> rates;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    floor.Round();
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rates.push_back(static_cast<double>(r.offsets.size()) / sec);
  }
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

inline void PositionedReads(benchmark::State& state, const Ranges& r) {
  FloorReader floor(r);
  for (auto _ : state) floor.Round();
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
void SyncRound(const std::vector<std::string>& names, Open& open) {
  for (const auto& name : names) {
    auto b = open(name);
    benchmark::DoNotOptimize(b->LoadAsset(name));
    b->Unload(true);
  }
}

template <class Open>
void OpenLoadSync(benchmark::State& state, const std::vector<std::string>& names, Open open) {
  for (auto _ : state) SyncRound(names, open);
}

// The same with the floor's round timed beside each one: `ratio` is our rate over the floor's.
template <class Open>
void OpenLoadSyncPaired(benchmark::State& state, const std::vector<std::string>& names, const Ranges& r, Open open) {
  FloorReader floor(r);
  RunPaired(
      state, [&] { SyncRound(names, open); }, [&] { floor.Round(); });
}

// Asks for every bundle with `request(name, callback)`, then runs frames until each has called back.
template <class Request>
class AsyncRounds {
 public:
  AsyncRounds(const std::vector<std::string>& names, host::HeadlessHost& host, Request request)
      : names_(names), host_(host), request_(std::move(request)) {}

  void Round() {
    done_ = 0;
    for (const auto& name : names_) request_(name, onLoaded_);
    for (int f = 0; f < 100000 && done_ < names_.size(); ++f, ++frames_) host_.runFrame();
    if (done_ < names_.size()) unfinished_ = true;
  }

  void Finish(benchmark::State& state) const {
    if (unfinished_) state.SkipWithError("loads did not finish");
    state.counters["frames_per_round"] = static_cast<double>(frames_) / static_cast<double>(state.iterations());
  }

 private:
  const std::vector<std::string>& names_;
  host::HeadlessHost& host_;
  Request request_;
  std::size_t done_ = 0;
  long frames_ = 0;
  bool unfinished_ = false;
  const Base::Resource::ABCallback onLoaded_{[this](const std::string& name, const Base::Resource::BundlePtr& b) {
    if (b) {
      benchmark::DoNotOptimize(b->LoadAsset(name));
      b->Unload(true);
    }
    ++done_;
  }};
};

template <class Request>
void OpenLoadAsync(benchmark::State& state, const std::vector<std::string>& names, host::HeadlessHost& host,
                   Request request) {
  AsyncRounds<Request> loads(names, host, std::move(request));
  for (auto _ : state) loads.Round();
  loads.Finish(state);
}

// The same with the floor's round timed beside each one: `ratio` is our rate over the floor's.
template <class Request>
void OpenLoadAsyncPaired(benchmark::State& state, const std::vector<std::string>& names, host::HeadlessHost& host,
                         const Ranges& r, Request request) {
  AsyncRounds<Request> loads(names, host, std::move(request));
  FloorReader floor(r);
  RunPaired(
      state, [&] { loads.Round(); }, [&] { floor.Round(); });
  loads.Finish(state);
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
