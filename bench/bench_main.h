#pragma once
// The main of a benchmark program whose fixture is made once before the runs and dropped after them.
#include <benchmark/benchmark.h>

template <class Make, class Drop>
int RunBenchmarks(int argc, char** argv, Make&& make, Drop&& drop) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  make();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  drop();
  return 0;
}
