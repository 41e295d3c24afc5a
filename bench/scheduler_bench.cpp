// One frame of the scheduler with many live routines, and the cost of a log call.
#include <benchmark/benchmark.h>

#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "host/headless_host.h"

namespace {

platform::Routine Forever(long long* steps) {
  for (;;) {
    ++*steps;
    co_yield platform::NextFrame{};
  }
}

void BM_SchedulerFrame(benchmark::State& state) {
  const int routines = static_cast<int>(state.range(0));
  host::HeadlessHost host;
  auto& launcher = platform::engine().CreateGameObject("GameLauncher");
  auto* cm = launcher.AddComponent<Base::QelCoroutineManager>();
  long long steps = 0;
  for (int i = 0; i < routines; ++i) cm->startCoroutine(Forever(&steps));
  steps = 0;
  for (auto _ : state) host.runFrame(1.0 / 60);
  // Seconds of frame time per routine step (printed with an SI prefix: "95n" is 95 ns).
  state.counters["per_routine_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_SchedulerFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_Log(benchmark::State& state) {
  const bool debugOn = state.range(0) != 0;
  host::HeadlessHost host;
  if (debugOn) platform::preferences().SetInt("Debuger_doDebug", 1);
  Base::QelDebuger::Enabled(true);
  int i = 0;
  for (auto _ : state) Base::QelDebuger::Log("frame", ++i, 3.5, "text");
  state.SetLabel(debugOn ? "debug logging on" : "debug logging off");
}
BENCHMARK(BM_Log)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
