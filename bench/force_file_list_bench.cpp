// The forced update against the queued loader fetching the same files alone (this layer's floor), from
// the loopback server on the real clock at 60 frames per second: 2,000 small files and 20 files of 5 MB,
// one timed run each, as a ratio of wall time; and the main thread's time per file for its MD5 and its
// write under a temporary name.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "core/QelWWWLoader.h"
#include "download_bench.h"
#include "host/headless_host.h"
#include "resource/QelPathUtil.h"
#include "resource/ReplaceFile.h"
#include "support/force_update_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each set is fetched once by the forced update and once by the bare loader, each time on a fresh
// host but from the same loopback server. Run stores the wall time under the set's name and the
// kind of run, and Report pairs those entries after the last benchmark to print the ratios. A
// separate benchmark times the hashing and writing of one file without any network.
constexpr int kSmall = 2000;
constexpr std::size_t kSmallSize = 2048;
constexpr int kBig = 20;
// 5,242,880 bytes, so the big set is about 105 MB in 20 files against about 4 MB in 2,000 small
// ones. The small set therefore shows the cost per file, the big one the cost per byte.
constexpr std::size_t kBigSize = 5u << 20;
constexpr int kFps = 60;

// Keeps the low byte of each generator output. With a fixed seed the content is the same on every
// run.
std::vector<std::uint8_t> Random(std::mt19937& rng, std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// One served set: its list under "<set>/list/" and its files under "<set>/f/7/".
struct Set {
  std::string name;
  std::vector<forcefx::File> files;
};

struct Content : downloadbench::ServedFolder {
  Content() : ServedFolder("qel-force-bench-") {}
  Set small{"small", {}}, big{"big", {}};
};

// Built on first use, while the arguments of Run are evaluated, so generating and publishing the
// files is never timed. Both sets draw from one generator in turn, so changing the small set also
// changes the big set's bytes.
Content& Served() {
  static const std::unique_ptr<Content> c = [] {
    auto made = std::make_unique<Content>();
    std::mt19937 rng(11);
    for (int i = 0; i < kSmall; ++i) made->small.files.push_back({"s" + std::to_string(i) + ".9", Random(rng, kSmallSize)});
    for (int i = 0; i < kBig; ++i) made->big.files.push_back({"b" + std::to_string(i) + ".9", Random(rng, kBigSize)});
    made->Serve();
    for (const Set* set : {&made->small, &made->big}) {
      // The 7 in this path must match the version that UpdateOnce passes to Prepare.
      made->server->Put(set->name + "/list/101/tag/7.json", forcefx::ListText(set->files));
      // LoaderOnce builds its addresses with the same pattern, so the published paths and the
      // requested ones agree.
      for (const auto& f : set->files) made->server->Put(f.Url(set->name + "/f/{0}/"), f.bytes);
    }
    return made;
  }();
  return *c;
}

std::map<std::string, double> g_seconds;

// The clock starts after the host and the list are ready. The result counts as good only if the
// completion callback ran.
double UpdateOnce(const Set& set, bool* ok) {
  host::HeadlessHost::Options o;
  o.realClock = true;
  host::HeadlessHost host(o);
  platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
  auto& server = *Served().server;
  auto& list = forcefx::Prepare(7, server.Url(set.name + "/list/"), {server.Url(set.name + "/f/{0}/")});
  *ok = false;
  const auto begin = Clock::now();
  list.CheckUpdate(5, [&] {
    *ok = true;
    // Ends the frame loop below, so the measured time stops at completion and not at the loop's
    // limit.
    host.engine.Quit();
  });
  host.engine.runRealTime(kFps, 0, 3600);
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

// Counts failures as well as successes, so a failed file still lets the run end: with 2,000 files
// and one failure, done reaches 2,000 and the loop quits, but ok is false. The set must not be
// empty, since only a callback can quit the loop.
double LoaderOnce(const Set& set, bool* ok) {
  host::HeadlessHost::Options o;
  o.realClock = true;
  host::HeadlessHost host(o);
  platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
  auto& server = *Served().server;
  std::size_t done = 0, failed = 0;
  const auto begin = Clock::now();
  // Everything is queued before the first frame runs, and the queueing is part of the measured
  // time.
  for (const auto& f : set.files)
    Base::QelWWWLoader::Singleton().Download(
        server.Url(f.Url(set.name + "/f/{0}/")),
        [&](const std::string&, bool success, const Base::QelWWWLoader::Bytes&) {
          if (!success) ++failed;
          if (++done == set.files.size()) host.engine.Quit();
        },
        nullptr, f.Md5(), false, false);
  host.engine.runRealTime(kFps, 0, 3600);
  *ok = failed == 0 && done == set.files.size();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

void Run(benchmark::State& state, const Set& set, bool update) {
  double seconds = 0;
  bool ok = false;
  for (auto _ : state) {
    seconds = update ? UpdateOnce(set, &ok) : LoaderOnce(set, &ok);
    // Reports only the span measured inside the run, leaving out the creation of the host; this
    // takes effect through UseManualTime on the registrations.
    state.SetIterationTime(seconds);
  }
  if (!ok) state.SkipWithError("the run did not complete");
  // Report looks up exactly these keys, such as "small update", so the two spellings must change
  // together.
  g_seconds[set.name + (update ? " update" : " loader")] = seconds;
  state.counters["files"] = static_cast<double>(set.files.size());
}

void BM_SmallFiles_Loader(benchmark::State& s) { Run(s, Served().small, false); }
void BM_SmallFiles_Update(benchmark::State& s) { Run(s, Served().small, true); }
void BM_BigFiles_Loader(benchmark::State& s) { Run(s, Served().big, false); }
void BM_BigFiles_Update(benchmark::State& s) { Run(s, Served().big, true); }
// The count is fixed at one because the library would otherwise choose how often to repeat a whole
// download.
BENCHMARK(BM_SmallFiles_Loader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFiles_Update)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigFiles_Loader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigFiles_Update)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main thread's work per received file: its MD5 and its write by temporary name and rename.
void BM_Md5AndWrite(benchmark::State& state) {
  host::HeadlessHost host;
  std::mt19937 rng(5);
  const auto bytes = Random(rng, static_cast<std::size_t>(state.range(0)));
  const std::string path = host.dataDir() + "/force/x.9";
  // Every pass after the first replaces the file left by the one before.
  for (auto _ : state) {
    benchmark::DoNotOptimize(Base::Resource::QelPathUtil::GetMd5(bytes));
    Base::Resource::ReplaceFileBytes(path, bytes);
  }
  // Each byte counts once, though it is both hashed and written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// The sizes are those of the two sets, so the time here multiplied by a set's file count estimates
// its share of an update.
BENCHMARK(BM_Md5AndWrite)->Arg(kSmallSize)->Arg(kBigSize)->Unit(benchmark::kMicrosecond);

// A set is printed only if both of its runs took place, so a filtered run prints less. An update
// of 3.0 s against a loader time of 2.5 s gives a ratio of 1.20.
void Report() {
  for (const char* set : {"small", "big"}) {
    const auto u = g_seconds.find(std::string(set) + " update"), l = g_seconds.find(std::string(set) + " loader");
    if (u != g_seconds.end() && l != g_seconds.end() && l->second > 0)
      std::printf("%s files: update %.3f s, loader alone %.3f s, ratio %.2f\n", set, u->second, l->second,
                  u->second / l->second);
  }
}

}  // namespace

int main(int argc, char** argv) { return downloadbench::Main(argc, argv, Report); }
