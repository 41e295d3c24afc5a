// One dispatch to ten listeners, for each chain kind, and the cost of adding and removing a listener.
#include <benchmark/benchmark.h>

#include <any>

#include "core/QelEventDispatcher.h"

namespace {

using Base::Event;
using Base::QelEventDispatcher;

void BM_DispatchEvent10(benchmark::State& state) {
  const bool withEvent = state.range(0) != 0;
  QelEventDispatcher d;
  long long sum = 0;
  for (int i = 0; i < 10; ++i) {
    if (withEvent)
      d.addListener(1, QelEventDispatcher::EventCallback([&sum](const Event& e) { sum += std::any_cast<int>(e.Data); }));
    else
      d.addListener(1, QelEventDispatcher::Callback([&sum] { ++sum; }));
  }
  for (auto _ : state) {
    if (withEvent)
      d.dispatchEvent(1, 1);
    else
      d.dispatchEvent(1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel(withEvent ? "10 listeners taking the event, int payload" : "10 listeners without arguments");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchEvent10)->Arg(0)->Arg(1);

// Chains are copied on change, so this grows with the chain's length.
void BM_AddRemoveListener(benchmark::State& state) {
  QelEventDispatcher d;
  for (int i = 0; i < 10; ++i) d.addListener(1, QelEventDispatcher::Callback([] {}));
  const QelEventDispatcher::Callback cb([] {});
  for (auto _ : state) {
    d.addListener(1, cb);
    d.removeListener(1, cb);
  }
}
BENCHMARK(BM_AddRemoveListener);

}  // namespace

BENCHMARK_MAIN();
