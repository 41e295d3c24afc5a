// A whole launch in this process to the module's entry, on the manual clock, from the loopback server:
// the first (a forced update of 200 files, 20 MB, one of them the module) and the second on the same data
// (nothing to fetch), beside the floor: plain libcurl fetching the same files, MD5ing, writing and
// renaming each, then loading the module. CPU time of the whole process (the server's threads count in
// both), printed as a ratio. Frames advance 1/60 s of game time with a 1 ms pause between them, so the
// time-outs keep their sense and waiting costs no CPU.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "download_bench.h"
#include "host/headless_host.h"
#include "platform/modules.h"
#include "resource/QelPathUtil.h"
#include "startup/GameLauncher.h"
#include "support/launch_fixture.h"
#include "support/module_fixture.h"

namespace {

constexpr int kFiles = 200;  // the module among them
constexpr std::size_t kTotal = 20u << 20;
constexpr int kFrameLimit = 200000;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Content : downloadbench::ServedFolder {
  Content() : ServedFolder("qel-launch-bench-") {}
  std::vector<forcefx::File> files;
  std::vector<std::uint8_t> module;
};

Content& Served() {
  static const std::unique_ptr<Content> c = [] {
    auto made = std::make_unique<Content>();
    made->module = modulefx::ModuleBytes("a");
    made->files.push_back(launchfx::ForcedModule(made->module));
    std::mt19937 rng(25);
    const std::size_t each = (kTotal - made->files[0].bytes.size()) / (kFiles - 1);
    for (int i = 1; i < kFiles; ++i) {
      std::vector<std::uint8_t> bytes(each);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      made->files.push_back({"f" + std::to_string(i) + ".9", std::move(bytes), launchfx::kForcedVersion});
    }
    made->Serve();
    made->server->Put(launchfx::kConfigPath, launchfx::RemoteConfigText());
    made->server->Put(launchfx::kForceListPath, forcefx::ListText(made->files));
    for (const auto& f : made->files) made->server->Put(f.Url(launchfx::kFilesPath), f.bytes);
    return made;
  }();
  return *c;
}

struct Result {
  double cpu = 0;
  int frames = 0;
  int requests = 0;  // seen by the server
  bool ok = false;
};

// One launch on `dataDir` (made when missing) until the entry has run.
Result Launch(const std::string& dataDir) {
  host::HeadlessHost::Options o;
  o.dataDir = dataDir;
  host::HeadlessHost host(o);
  launchfx::Package package;
  package.remoteBase = Served().server->Url("");
  package.packedModule = Served().module;
  launchfx::Install(host, package);
  Result r;
  const int asked = Served().server->Total();
  const double begin = CpuSeconds();
  auto& launcher = launchfx::Create();
  while (launcher.launch() == GameLauncher::Launch::Waiting && r.frames < kFrameLimit) {
    host.runFrame(1.0 / 60);
    ++r.frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  r.cpu = CpuSeconds() - begin;
  r.requests = Served().server->Total() - asked;
  r.ok = launcher.launch() == GameLauncher::Launch::Initialized;
  return r;
}

std::string FreshDir() {
  return (std::filesystem::temp_directory_path() / ("qel-launch-data-" + std::to_string(std::random_device{}()))).string();
}

// Plain libcurl, 20 transfers at a time; each body MD5ed and written by temporary name and rename; then
// the module, unzipped, loaded.
Result Floor(const std::string& dataDir) {
  host::HeadlessHost host;  // only for the module runtime and the archive password
  std::filesystem::create_directories(dataDir);
  const auto& files = Served().files;
  std::vector<std::string> urls;
  for (const auto& f : files) urls.push_back(Served().server->Url(f.Url(launchfx::kFilesPath)));
  Result r;
  const int asked = Served().server->Total();
  const double begin = CpuSeconds();
  std::size_t good = 0;
  std::vector<std::uint8_t> zippedModule;
  downloadbench::CurlMultiFetch(urls, 20, [&](std::size_t i, std::vector<std::uint8_t>& body) {
    if (Base::Resource::QelPathUtil::GetMd5(body) != files[i].Md5()) return;
    const std::string path = dataDir + "/" + files[i].res;
    {
      std::ofstream out(path + ".tmp", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    }
    std::filesystem::rename(path + ".tmp", path);
    if (i == 0) zippedModule = body;
    ++good;
  });
  const auto unzipped = Base::Resource::QelPathUtil::Unzip(zippedModule);
  auto module = unzipped ? platform::modules().Load(*unzipped) : nullptr;
  r.cpu = CpuSeconds() - begin;
  r.requests = Served().server->Total() - asked;
  r.ok = good == files.size() && module && module->FindMethod("GameManager", "Initialize");
  return r;
}

std::map<std::string, Result> g_results;

void Record(benchmark::State& state, const std::string& name, const Result& r) {
  if (!r.ok) state.SkipWithError("the run did not reach the module");
  g_results[name] = r;
  state.counters["frames"] = r.frames;
  state.counters["requests"] = r.requests;
}

// The cheapest run of each counts: the first run of a process also pays for warming it up.
Result Cheapest(const Result& a, const Result& b) { return !a.ok || (b.ok && b.cpu < a.cpu) ? b : a; }

// Each run in a fresh data folder.
void RunFresh(benchmark::State& state, const std::string& name, Result (*run)(const std::string& dataDir)) {
  Result best;
  for (auto _ : state) {
    const std::string dir = FreshDir();
    const Result r = run(dir);
    std::filesystem::remove_all(dir);
    state.SetIterationTime(r.cpu);
    best = Cheapest(best, r);
  }
  Record(state, name, best);
}

void BM_Floor(benchmark::State& state) { RunFresh(state, "floor", Floor); }
void BM_FirstLaunch(benchmark::State& state) { RunFresh(state, "first", Launch); }

void BM_SecondLaunch(benchmark::State& state) {
  const std::string dir = FreshDir();
  Launch(dir);  // the first, untimed
  Result best;
  for (auto _ : state) {
    const Result r = Launch(dir);
    state.SetIterationTime(r.cpu);
    best = Cheapest(best, r);
  }
  std::filesystem::remove_all(dir);
  Record(state, "second", best);
}

constexpr int kRuns = 5;
BENCHMARK(BM_Floor)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLaunch)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondLaunch)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

void Report() {
  const auto floor = g_results.find("floor");
  if (floor == g_results.end() || floor->second.cpu <= 0) return;
  for (const char* launch : {"first", "second"}) {
    const auto it = g_results.find(launch);
    if (it == g_results.end()) continue;
    std::printf("%s launch: %.3f s CPU, %d frames, %d requests; floor %.3f s CPU, %d requests; ratio %.2f\n", launch,
                it->second.cpu, it->second.frames, it->second.requests, floor->second.cpu, floor->second.requests,
                it->second.cpu / floor->second.cpu);
  }
}

}  // namespace

int main(int argc, char** argv) { return downloadbench::Main(argc, argv, Report); }
