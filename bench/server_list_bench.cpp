// The arrival of a server list of 10,000 servers in 200 groups on the main thread (the completion: text,
// parse into new values, swap, callback and event), beside the JSON tree's parse of the same text alone.
// After the runs the arrival's time relative to the bare parse is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/Json.h"
#include "core/QelDebuger.h"
#include "host/headless_host.h"
#include "startup/ServerDownloaders.h"

namespace {

// Built on the first call and kept in a function-local static, so both benchmarks and the size
// line in main use one string, and no timed loop pays for building it.
const std::string& ListText() {
  static const std::string text = [] {
    // The fixed seed makes repeated runs of one build parse the same text.
    std::mt19937 rng(20261226u);
    const char* kLangs[] = {"chinese", "english", "", "thai"};
    std::string s = R"({"closeDesc":"服务器维护中，请稍候","servers":[)";
    // Declared outside the group loop, so ids run on from group to group: the first group holds 1
    // to 50, the second 51 to 100, the last ends at 10000.
    int id = 1;
    for (int g = 0; g < 200; ++g) {
      // The comma goes before each element except the first, because JSON allows no trailing
      // comma. One of the four languages is empty.
      s += (g ? "," : "") + std::string(R"({"groupId":)") + std::to_string(g + 1) + R"(,"groupName":"区服 )" +
           std::to_string(g + 1) + R"(","language":")" + kLangs[rng() % 4] + R"(","servers":[)";
      for (int i = 0; i < 50; ++i, ++id) {
        s += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(id) + R"(,"name":"服务器)" + std::to_string(id) +
             R"(","ip":"10.)" + std::to_string(rng() % 256) + "." + std::to_string(rng() % 256) + "." +
             std::to_string(rng() % 256) + R"(","port":)" + std::to_string(9000 + rng() % 1000) + R"(,"state":)" +
             std::to_string(rng() % 5) + R"(,"random":)" + std::to_string(rng() % 100) + R"(,"isShow":)" +
             std::to_string(rng() % 2) + "}";
      }
      s += "]}";
    }
    s += R"(],"gates":[)";
    // The 20 gates differ only in id and host name, and each lists groups 1 to 5.
    for (int i = 0; i < 20; ++i)
      s += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"ip":"gate)" + std::to_string(i) +
           R"(.example","port":8000,"random":1,"groups":[1,2,3,4,5]})";
    return s + "]}";
  }();
  return text;
}


void BM_JsonTreeParse(benchmark::State& state) {
  const std::string& text = ListText();
  // What Parse returns is destroyed within the same iteration, so freeing the tree is part of the
  // measured time.
  for (auto _ : state) benchmark::DoNotOptimize(Base::JsonNode::Parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ServerListArrival(benchmark::State& state) {
  host::HeadlessHost host;  // the logger off, as on a player's device
  const std::string& text = ListText();
  // The text is copied to bytes once, before the loop, and each arrival shares that buffer, so the
  // copy is not timed.
  auto body = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
  auto& list = Base::StartUp::QelServerList::Singleton();
  for (auto _ : state) list.onLoadCmp("http://list", true, body);
  // A list that was not read could finish quickly and give a flattering time, so a null or wrongly
  // sized result marks the run as an error.
  if (!list.ServerGroups() || list.ServerGroups()->size() != 200) state.SkipWithError("the list was not read");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

// main divides the two adjusted times without converting them, so both benchmarks must keep the
// same unit.
BENCHMARK(BM_JsonTreeParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerListArrival)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Reporter : benchmark::ConsoleReporter {
    double parse = 0, arrival = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const auto& r : runs) {
        if (r.run_name.function_name == "BM_JsonTreeParse") parse = r.GetAdjustedRealTime();
        if (r.run_name.function_name == "BM_ServerListArrival") arrival = r.GetAdjustedRealTime();
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("%zu bytes, 10000 servers in 200 groups\n", ListText().size());
  // A time stays 0 when a filter leaves its benchmark out, and then no ratio is printed. With 20
  // ms for the parse and 25 ms for the arrival it prints 1.25.
  if (reporter.parse > 0 && reporter.arrival > 0)
    std::printf("arrival / JSON tree parse: %.2f\n", reporter.arrival / reporter.parse);
  benchmark::Shutdown();
  return 0;
}
