// Parsing a 1 MiB configuration text into the JSON tree, beside RapidJSON's own document parse of the
// same text. After the runs the throughput of each and the tree's time relative to each are printed, and
// the ratio of a run that times both in every iteration (steadier on a shared machine).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "core/Json.h"
#include "paired.h"

namespace {

constexpr std::size_t kTextBytes = std::size_t{1} << 20;

// The same text on every run and every machine: mt19937's sequence is fixed by the standard, and only
// its raw outputs are used.
const std::string& ConfigText() {
  static const std::string text = [] {
    std::mt19937 rng(20240611u);
    auto pick = [&](std::uint32_t n) { return rng() % n; };
    auto hex = [&](int digits) {
      static const char* kDigits = "0123456789ABCDEF";
      std::string s;
      for (int i = 0; i < digits; ++i) s += kDigits[pick(16)];
      return s;
    };
    const char* kFolders[] = {"ui", "scene", "actor", "effect", "audio", "config"};
    const char* kLangs[] = {"chinese", "english", "japanese", "korean"};

    std::string s = "{\n  \"version\": 1032, \"channel\": \"and_official\", \"log\": false, \"mark\": true,\n";
    s += "  \"review\": {\"enabled\": false, \"ver\": 1031, \"server\": \"https://review.example.com/list\"},\n";
    s += "  \"urls\": [";
    for (int i = 0; i < 8; ++i) s += (i ? ", " : "") + std::string("\"https://cdn") + std::to_string(i) + ".example.com/res/{0}/{1}?v={2}\"";
    s += "],\n  \"texts\": {";
    for (int i = 0; i < 200; ++i) {
      s += (i ? ",\n    " : "\n    ") + std::string("\"tip_") + std::to_string(i) + "\": \"\xE8\xB5\x84\xE6\xBA\x90\xE6\x9B\xB4\xE6\x96\xB0 " +
           std::to_string(pick(100000)) + " \\\"" + hex(4) + "\\\"\\n\xE8\xAF\xB7\xE7\xA8\x8D\xE5\x80\x99\"";
    }
    s += "\n  },\n  \"bundles\": {";
    for (int i = 0; s.size() < kTextBytes - 256; ++i) {
      const std::string name = std::string(kFolders[pick(6)]) + "/res_" + std::to_string(i);
      s += (i ? ",\n    \"" : "\n    \"") + name + "\": {\"ver\": " + std::to_string(pick(5000)) + ", \"md5\": \"" + hex(32) +
           "\", \"size\": " + std::to_string(pick(4'000'000)) + ", \"priority\": " + std::to_string(pick(5)) +
           ", \"scale\": " + std::to_string(pick(1000)) + "." + std::to_string(pick(100)) +
           ", \"lang\": " + (pick(3) ? "null" : "\"" + std::string(kLangs[pick(4)]) + "\"") +
           ", \"deps\": [";
      const std::uint32_t deps = pick(5);
      for (std::uint32_t d = 0; d < deps; ++d) s += (d ? ", \"" : "\"") + std::string("shared/dep_") + std::to_string(pick(500)) + "\"";
      s += "]}";
    }
    s += "\n  }\n}\n";
    return s;
  }();
  return text;
}

void Bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ConfigText().size()));
}

void ParseTree(benchmark::State& state, const std::string& text) {
  auto r = Base::JsonNode::Parse(text);
  if (!r.ok()) state.SkipWithError(r.message.c_str());
  benchmark::DoNotOptimize(r);
}

// RapidJSON's document with its pooled allocator and the same reader flags as the tree.
void ParseSameFlags(benchmark::State& state, const std::string& text) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(text.data(), text.size());
  if (doc.HasParseError()) state.SkipWithError("parse error");
  benchmark::DoNotOptimize(doc);
}

void BM_JsonNodeParse(benchmark::State& state) {
  const std::string& text = ConfigText();
  for (auto _ : state) ParseTree(state, text);
  Bytes(state);
}
BENCHMARK(BM_JsonNodeParse)->Unit(benchmark::kMillisecond);

void BM_RapidJsonDocumentSameFlags(benchmark::State& state) {
  const std::string& text = ConfigText();
  for (auto _ : state) ParseSameFlags(state, text);
  Bytes(state);
}
BENCHMARK(BM_RapidJsonDocumentSameFlags)->Unit(benchmark::kMillisecond);

// RapidJSON's document with its default (recursive, numbers converted) parse.
void BM_RapidJsonDocumentDefault(benchmark::State& state) {
  const std::string& text = ConfigText();
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError()) state.SkipWithError("parse error");
    benchmark::DoNotOptimize(doc);
  }
  Bytes(state);
}
BENCHMARK(BM_RapidJsonDocumentDefault)->Unit(benchmark::kMillisecond);

// The reader alone, building nothing: the floor under any tree.
void BM_RapidJsonReaderOnly(benchmark::State& state) {
  const std::string& text = ConfigText();
  for (auto _ : state) {
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(text.data(), text.size());
    auto r = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream, handler);
    if (r.IsError()) state.SkipWithError("parse error");
    benchmark::DoNotOptimize(r);
  }
  Bytes(state);
}
BENCHMARK(BM_RapidJsonReaderOnly)->Unit(benchmark::kMillisecond);

// The tree's parse and RapidJSON's (same flags) in the same iterations.
void BM_JsonNodeParsePaired(benchmark::State& state) {
  const std::string& text = ConfigText();
  benchfx::RunPaired(state, [&] { ParseTree(state, text); }, [&] { ParseSameFlags(state, text); });
}
BENCHMARK(BM_JsonNodeParsePaired)->Unit(benchmark::kMillisecond);

void BM_JsonNodeWrite(benchmark::State& state) {
  const Base::JsonNode tree = Base::JsonNode::Parse(ConfigText()).node;
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = tree.ToString();
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_JsonNodeWrite)->Unit(benchmark::kMillisecond);

// Console output plus the speed of the tree's parse relative to each RapidJSON run (their time over
// ours: above 1 the tree is faster), and the paired run's own ratio. With --benchmark_repetitions the
// medians are compared, as the machine may be shared.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && !median_[name])) {
        cpu_[name] = run.GetAdjustedCPUTime();
        median_[name] = median;
        if (auto it = run.counters.find("ratio"); it != run.counters.end()) paired_[name] = it->second;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double mib = static_cast<double>(ConfigText().size()) / (1 << 20);
    std::printf("\ntext: %zu bytes\n", ConfigText().size());
    for (const auto& [name, ms] : cpu_)
      if (name.find("Write") == std::string::npos && !paired_.count(name))
        std::printf("%-32s %8.1f MiB/s\n", name.c_str(), mib / (ms / 1000.0));
    if (const auto it = paired_.find("BM_JsonNodeParsePaired"); it != paired_.end())
      std::printf("JsonNode parse speed / RapidJsonDocumentSameFlags, in the same iterations: %.2f\n", it->second);
    const auto own = cpu_.find("BM_JsonNodeParse");
    if (own == cpu_.end()) return;
    for (const char* ref : {"BM_RapidJsonDocumentSameFlags", "BM_RapidJsonDocumentDefault", "BM_RapidJsonReaderOnly"}) {
      const auto it = cpu_.find(ref);
      if (it != cpu_.end()) std::printf("JsonNode parse speed / %s: %.2f\n", ref + 3, it->second / own->second);
    }
  }

 private:
  std::map<std::string, double> cpu_;  // milliseconds per iteration
  std::map<std::string, bool> median_;
  std::map<std::string, double> paired_;  // the paired runs' ratios
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
