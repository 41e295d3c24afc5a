// Throughput of the sensitive-word detector with 10,000 words: HasBlockWords on chat lines, Filter on a
// 1 MB text, and the build. When Hyperscan's header is found at build time, the same words are compiled
// into it as caseless literals (block mode) and scanned over the same UTF-8 texts, and a ratio is printed:
// from the separate runs, and from runs that time both in every iteration (steadier on a shared machine).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/IllegalWordDetection.h"
#include "core/word_detection_data.h"
#include "paired.h"
#include "host/headless_host.h"
#include "platform/platform.h"

#if __has_include(<hs/hs.h>)
#include <hs/hs.h>
// Defined as 1 or 0 in either case, so the later #if tests work. Finding the header is enough to
// switch the peer on, so the build must then also link the library.
#define QEL_BENCH_HYPERSCAN 1
#else
#define QEL_BENCH_HYPERSCAN 0
#endif

namespace {

using word_data::ChatLines;
using word_data::kSeed;
using word_data::kWords;
using word_data::MegabyteText;
using word_data::Words;

// The sum of the UTF-8 sizes in bytes, not characters, which is what the bytes-per-second figures
// need.
std::int64_t Bytes(const std::vector<std::string>& lines) {
  std::int64_t n = 0;
  for (const auto& l : lines) n += static_cast<std::int64_t>(l.size());
  return n;
}

// ---- the detector ----

void BM_Build(benchmark::State& state) {
  host::HeadlessHost host;
  const auto& words = Words();
  for (auto _ : state) {
    // The reset and the copy stay outside the measured time. Init is given its vector by move, so
    // every iteration needs a fresh copy while the shared list stays intact.
    state.PauseTiming();
    platform::ResetAll();
    std::vector<std::string> copy = words;
    state.ResumeTiming();
    IllegalWordDetection::Init(std::move(copy), false);
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

void BM_HasBlockWords(benchmark::State& state) {
  host::HeadlessHost host;
  IllegalWordDetection::Init(Words(), false);
  const auto& lines = ChatLines();
  std::int64_t hits = 0;
  for (auto _ : state) {
    // The hits are summed and handed to DoNotOptimize after the loop, so the compiler cannot drop
    // the calls.
    for (const auto& l : lines) hits += IllegalWordDetection::HasBlockWords(l);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.SetBytesProcessed(state.iterations() * Bytes(lines));
  // Divided by all lines scanned over all iterations: 500 hits in 10 passes over 1000 lines give
  // 0.05. The Hyperscan run reports the same counter, which shows how closely the two agree on the
  // lines.
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * lines.size());
}
BENCHMARK(BM_HasBlockWords)->Unit(benchmark::kMicrosecond);

void BM_Filter1MB(benchmark::State& state) {
  host::HeadlessHost host;
  IllegalWordDetection::Init(Words(), false);
  const auto& text = MegabyteText();
  // The source text is const and every iteration filters it afresh, so no pass works on text that
  // is already masked.
  for (auto _ : state) benchmark::DoNotOptimize(IllegalWordDetection::Filter(text, u'*'));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Filter1MB)->Unit(benchmark::kMillisecond);

// ---- the peer ----

#if QEL_BENCH_HYPERSCAN
class Peer {
 public:
  // Fills parallel arrays in which position i describes words[i]. The id passed for a word is that
  // same position, so the id of a match can index lengths_ in Filter. The expression pointers
  // borrow from words and are needed only until the compile call returns.
  explicit Peer(const std::vector<std::string>& words) {
    std::vector<const char*> expressions;
    std::vector<unsigned> flags(words.size(), HS_FLAG_CASELESS), ids;
    for (std::size_t i = 0; i < words.size(); ++i) {
      expressions.push_back(words[i].data());
      lengths_.push_back(words[i].size());
      ids.push_back(static_cast<unsigned>(i));
    }
    hs_compile_error_t* error = nullptr;
    // The literal call takes explicit byte lengths and gives no character a regex meaning, so
    // words containing signs such as '.' or '*' match as written.
    if (hs_compile_lit_multi(expressions.data(), flags.data(), ids.data(), lengths_.data(),
                             static_cast<unsigned>(words.size()), HS_MODE_BLOCK, nullptr, &db_, &error) != HS_SUCCESS) {
      std::fprintf(stderr, "hyperscan: %s\n", error ? error->message : "compile failed");
      hs_free_compile_error(error);
      // A null database makes ok() false. Callers test ok() before they scan, since the
      // constructor reports failure in no other way than this and the printed message.
      db_ = nullptr;
      return;
    }
    // Scratch space must not be used by two scans at once, so one Peer serves one thread at a
    // time.
    if (hs_alloc_scratch(db_, &scratch_) != HS_SUCCESS) scratch_ = nullptr;
  }
  // Also runs after a failed compile or allocation; both functions accept null.
  ~Peer() {
    hs_free_scratch(scratch_);
    hs_free_database(db_);
  }
  // The destructor frees the raw handles, so a copy would free them a second time.
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool ok() const { return db_ && scratch_; }

  // Stopping from the callback makes hs_scan return HS_SCAN_TERMINATED rather than HS_SUCCESS, so
  // the answer is read from the flag and not from the return value.
  bool Has(const std::string& text) {
    bool found = false;
    hs_scan(
        db_, text.data(), static_cast<unsigned>(text.size()), 0, scratch_,
        [](unsigned, unsigned long long, unsigned long long, unsigned, void* ctx) -> int {
          *static_cast<bool*>(ctx) = true;
          return 1;  // stop at the first match
        },
        &found);
    return found;
  }

  std::string Filter(const std::string& text) {
    struct Ctx {
      std::string* out;
      const std::vector<std::size_t>* lengths;
    };
    // The scan reads text while the callback edits this copy, so masking one match cannot hide
    // another that overlaps it. Replacements keep the length, so the reported offsets stay valid
    // in the copy.
    std::string out = text;
    Ctx ctx{&out, &lengths_};
    hs_scan(
        db_, text.data(), static_cast<unsigned>(text.size()), 0, scratch_,
        [](unsigned id, unsigned long long, unsigned long long to, unsigned, void* p) -> int {
          auto* c = static_cast<Ctx*>(p);
          // The start offset is not requested at compile time, so the start is worked out from the
          // end and the word's length. A 6-byte word with its end at 10 covers bytes 4 to 9. Each
          // byte becomes one star, so a Chinese character of three UTF-8 bytes turns into three.
          const std::size_t n = (*c->lengths)[id];
          c->out->replace(static_cast<std::size_t>(to) - n, n, n, '*');
          // Zero continues the scan, so every match is masked, unlike in Has.
          return 0;
        },
        &ctx);
    return out;
  }

 private:
  hs_database_t* db_ = nullptr;
  hs_scratch_t* scratch_ = nullptr;
  // Byte lengths by match id, used for the compile call and later by Filter.
  std::vector<std::size_t> lengths_;
};

void BM_Build_Hyperscan(benchmark::State& state) {
  for (auto _ : state) {
    // The peer is built and destroyed inside the iteration, so the time covers the compile, the
    // scratch allocation and the release of both.
    Peer peer(Words());
    if (!peer.ok()) state.SkipWithError("hyperscan compile failed");
  }
  state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_Build_Hyperscan)->Unit(benchmark::kMillisecond);

void BM_HasBlockWords_Hyperscan(benchmark::State& state) {
  Peer peer(Words());
  // Leaves before the loop, because a scan needs both the database and the scratch space.
  if (!peer.ok()) {
    state.SkipWithError("hyperscan compile failed");
    return;
  }
  const auto& lines = ChatLines();
  std::int64_t hits = 0;
  for (auto _ : state) {
    for (const auto& l : lines) hits += peer.Has(l);
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
  state.SetBytesProcessed(state.iterations() * Bytes(lines));
  state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * lines.size());
}
BENCHMARK(BM_HasBlockWords_Hyperscan)->Unit(benchmark::kMicrosecond);

void BM_Filter1MB_Hyperscan(benchmark::State& state) {
  Peer peer(Words());
  if (!peer.ok()) {
    state.SkipWithError("hyperscan compile failed");
    return;
  }
  const auto& text = MegabyteText();
  // Each call also copies the whole text before scanning, and that copy is part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(peer.Filter(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Filter1MB_Hyperscan)->Unit(benchmark::kMillisecond);

// The detector and the peer in the same iterations, on one set-up.
template <class Ours, class Theirs>
void Paired(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
  host::HeadlessHost host;
  IllegalWordDetection::Init(Words(), false);
  Peer peer(Words());
  if (!peer.ok()) {
    state.SkipWithError("hyperscan compile failed");
    return;
  }
  // The peer is bound here, so RunPaired receives two callables without arguments. All set-up is
  // done before this point and stays out of the timing.
  benchfx::RunPaired(state, ours, [&] { theirs(peer); });
}

void BM_HasBlockWordsPaired(benchmark::State& state) {
  const auto& lines = ChatLines();
  // Both sides add to this one sum. It only keeps the results in use, so no hit share is derived
  // from it.
  std::int64_t hits = 0;
  Paired(
      state, [&] { for (const auto& l : lines) hits += IllegalWordDetection::HasBlockWords(l); },
      [&](Peer& peer) { for (const auto& l : lines) hits += peer.Has(l); });
  benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_HasBlockWordsPaired)->Unit(benchmark::kMicrosecond);

void BM_Filter1MBPaired(benchmark::State& state) {
  const auto& text = MegabyteText();
  Paired(
      state, [&] { benchmark::DoNotOptimize(IllegalWordDetection::Filter(text, u'*')); },
      [&](Peer& peer) { benchmark::DoNotOptimize(peer.Filter(text)); });
}
BENCHMARK(BM_Filter1MBPaired)->Unit(benchmark::kMillisecond);
#endif

// ---- the summary ----

struct Figures {
  // Zero means that the run did not report the figure; PrintSummary relies on this when it leaves
  // out values.
  double itemsPerSecond = 0, bytesPerSecond = 0, msPerIteration = 0, ratio = 0;
};

// The console output as usual, and the figures kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // Plain runs, or the median when repetitions are asked for.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Errored runs and other aggregates, such as the mean, are skipped. With repetitions the
      // median is reported after the single runs and replaces their entry under the same name.
      if (run.error_occurred || !(run.run_type == Run::RT_Iteration || median)) continue;
      Figures f;
      if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) f.itemsPerSecond = it->second;
      if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) f.bytesPerSecond = it->second;
      if (auto it = run.counters.find("ratio"); it != run.counters.end()) f.ratio = it->second;
      // The adjusted time is in the run's own unit and the multiplier is that unit's count per
      // second. So 2500 microseconds / 1e6 * 1e3 gives 2.5 ms.
      f.msPerIteration = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
      // Keyed by the bare function name, without any argument or option suffix, which is how
      // PrintSummary looks runs up.
      figures[run.run_name.function_name] = f;
    }
  }
  std::map<std::string, Figures> figures;
};

// The detector's tables for the benchmark's words.
std::size_t TableBytes() {
  // Builds the tables anew under its own host, so the size can be printed even when a filter left
  // out every detector benchmark.
  host::HeadlessHost host;
  platform::ResetAll();
  IllegalWordDetection::Init(Words(), false);
  return Base::IllegalWordTableBytes();
}

void PrintSummary(const std::map<std::string, Figures>& f) {
  // Gives null for a benchmark that did not run, and its line is then left out.
  auto get = [&](const char* name) -> const Figures* {
    auto it = f.find(name);
    return it == f.end() ? nullptr : &it->second;
  };
  std::printf("\nSensitive-word detector, %d words (seed %llu)\n", kWords, static_cast<unsigned long long>(kSeed));
  if (auto* b = get("BM_Build")) std::printf("  build:                      %10.2f ms\n", b->msPerIteration);
  std::printf("  tables:                     %10.2f MB\n", static_cast<double>(TableBytes()) / 1e6);
  if (auto* h = get("BM_HasBlockWords")) {
    std::printf("  HasBlockWords, chat lines:  %10.0f lines/s  %8.1f MB/s\n", h->itemsPerSecond,
                h->bytesPerSecond / 1e6);
  }
  if (auto* x = get("BM_Filter1MB"))
    std::printf("  Filter, 1 MB text:          %10.1f MB/s\n", x->bytesPerSecond / 1e6);
#if QEL_BENCH_HYPERSCAN
  const char* note = "(the peer does not skip decoration characters and reports every match rather than the shortest)";
  std::printf("Hyperscan, the same words as caseless literals in block mode, on the same UTF-8 texts\n");
  if (auto* b = get("BM_Build_Hyperscan")) std::printf("  compile:                    %10.2f ms\n", b->msPerIteration);
  auto ratio = [&](const char* ours, const char* peer, const char* what) {
    auto* a = get(ours);
    auto* b = get(peer);
    // Needs both runs and a positive peer rate, which also guards the division below.
    if (!a || !b || b->bytesPerSecond <= 0) return;
    std::printf("  %-27s", what);
    // The Filter runs set no item count, so their line shows only MB/s.
    if (b->itemsPerSecond > 0) std::printf(" %10.0f lines/s", b->itemsPerSecond);
    // Bytes per second are comparable because both sides read the same texts. With 200 MB/s
    // against 400 MB/s this is 0.5, and the line says the peer is 2x as fast.
    const double r = a->bytesPerSecond / b->bytesPerSecond;
    std::printf(" %8.1f MB/s   detector/peer %.3g (the peer %.3gx as fast)\n", b->bytesPerSecond / 1e6, r, 1 / r);
  };
  ratio("BM_HasBlockWords", "BM_HasBlockWords_Hyperscan", "HasBlockWords, chat lines:");
  ratio("BM_Filter1MB", "BM_Filter1MB_Hyperscan", "Filter, 1 MB text:");
  const std::pair<const char*, const char*> paired[] = {{"BM_HasBlockWordsPaired", "HasBlockWords"},
                                                        {"BM_Filter1MBPaired", "Filter"}};
  for (const auto& [name, what] : paired) {
    if (auto* p = get(name))
      std::printf("  %-13s in the same iterations as the peer:   detector/peer %.3g\n", what, p->ratio);
  }
  std::printf("  %s\n", note);
#else
  std::printf("Hyperscan: header <hs/hs.h> not found at build time; no ratio\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // A mistyped option ends the program with status 1 before anything is timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Works from the reporter's own copies of the figures, so it can follow Shutdown and appears
  // below the whole results table.
  PrintSummary(reporter.figures);
  return 0;
}
