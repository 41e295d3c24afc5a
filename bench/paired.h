#pragma once
// Ours and a peer in every iteration, one after the other, so that a slow spell of a shared machine slows
// both: the counter `ratio` is the peer's time over ours (above 1, ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>

namespace benchfx {

template <class Ours, class Theirs>
void RunPaired(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
  using Clock = std::chrono::steady_clock;
  Clock::duration own{}, peer{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    theirs();
    own += t1 - t0;
    peer += Clock::now() - t1;
  }
  state.counters["ratio"] = std::chrono::duration<double>(peer).count() / std::chrono::duration<double>(own).count();
}

}  // namespace benchfx
