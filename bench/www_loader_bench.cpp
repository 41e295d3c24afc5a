// The queued loader against plain libcurl, on the same files from the loopback server: 2,000 small files
// and 20 files of 5 MB, one timed run each, as a ratio of wall time; and the main thread's time per frame
// with 20 requests in flight.
//
// It needs the loopback server and libcurl at link time:
//   target_link_libraries(www_loader_bench PRIVATE qel_test_support CURL::libcurl)
// Without them it builds to a note that says so.
#include <benchmark/benchmark.h>

#include <cstdio>

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT) && __has_include(<curl/curl.h>)
#define QEL_WWW_BENCH 1
#endif

#ifdef QEL_WWW_BENCH
#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "core/QelWWWLoader.h"
#include "host/headless_host.h"
#include "download_bench.h"
#include "host/test_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSmall = 2000;
constexpr std::size_t kSmallSize = 2048;
constexpr int kBig = 20;
constexpr std::size_t kBigSize = 5u << 20;
constexpr int kParallel = 20;
constexpr int kFps = 60;

struct Content : downloadbench::ServedFolder {
  Content() : ServedFolder("qel-www-bench-") {}
  std::vector<std::string> small, big;  // URLs
};

Content& Files() {
  static const std::unique_ptr<Content> c = [] {
    auto made = std::make_unique<Content>();
    std::mt19937 rng(7);
    auto write = [&](const std::string& name, std::size_t size) {
      std::string data(size, '\0');
      for (auto& ch : data) ch = static_cast<char>(rng());
      std::ofstream(made->folder + "/" + name, std::ios::binary) << data;
    };
    for (int i = 0; i < kSmall; ++i) write("s" + std::to_string(i) + ".bin", kSmallSize);
    for (int i = 0; i < kBig; ++i) write("b" + std::to_string(i) + ".bin", kBigSize);
    made->Serve();
    for (int i = 0; i < kSmall; ++i) made->small.push_back(made->server->Url("s" + std::to_string(i) + ".bin"));
    for (int i = 0; i < kBig; ++i) made->big.push_back(made->server->Url("b" + std::to_string(i) + ".bin"));
    return made;
  }();
  return *c;
}

std::map<std::string, double> g_seconds;  // wall time of each run, by name

// Plain libcurl, kParallel transfers at a time.
double FetchWithCurl(const std::vector<std::string>& urls) {
  std::size_t bytes = 0;
  const double seconds =
      downloadbench::CurlMultiFetch(urls, kParallel, [&](std::size_t, std::vector<std::uint8_t>& body) { bytes += body.size(); });
  benchmark::DoNotOptimize(bytes);
  return seconds;
}

// The loader on the real clock at kFps frames per second, as a game runs it.
double FetchWithLoader(const std::vector<std::string>& urls, std::size_t* failures) {
  host::HeadlessHost::Options o;
  o.realClock = true;
  host::HeadlessHost host(o);
  platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
  std::size_t done = 0, bytes = 0;
  *failures = 0;
  const auto begin = Clock::now();
  for (const auto& url : urls)
    Base::QelWWWLoader::Singleton().Download(
        url,
        [&](const std::string&, bool ok, const Base::QelWWWLoader::Bytes& data) {
          if (ok)
            bytes += data->size();
          else
            ++*failures;
          if (++done == urls.size()) host.engine.Quit();
        },
        nullptr, "", false, false);
  host.engine.runRealTime(kFps, 0, 3600);
  benchmark::DoNotOptimize(bytes);
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

void Run(benchmark::State& state, const char* name, const std::vector<std::string>& urls, bool loader) {
  double seconds = 0;
  std::size_t failures = 0;
  for (auto _ : state) {
    seconds = loader ? FetchWithLoader(urls, &failures) : FetchWithCurl(urls);
    state.SetIterationTime(seconds);
  }
  g_seconds[name] = seconds;
  state.counters["files"] = static_cast<double>(urls.size());
  if (failures) state.counters["failed"] = static_cast<double>(failures);
}

void BM_SmallFiles_Curl(benchmark::State& s) { Run(s, "small curl", Files().small, false); }
void BM_SmallFiles_Loader(benchmark::State& s) { Run(s, "small loader", Files().small, true); }
void BM_BigFiles_Curl(benchmark::State& s) { Run(s, "big curl", Files().big, false); }
void BM_BigFiles_Loader(benchmark::State& s) { Run(s, "big loader", Files().big, true); }
BENCHMARK(BM_SmallFiles_Curl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallFiles_Loader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigFiles_Curl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BigFiles_Loader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One frame of the main thread while 20 requests are in flight (held by the server; each one that times
// out is asked again, so 20 stay in flight).
void BM_MainThreadFrame_20InFlight(benchmark::State& state) {
  auto& files = Files();
  files.server->SetFault("held", {.stallSeconds = 3600});
  {
    host::HeadlessHost host;
    platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
    auto& loader = Base::QelWWWLoader::Singleton();
    std::function<void(const std::string&, bool, const Base::QelWWWLoader::Bytes&)> again;
    again = [&](const std::string& path, bool, const Base::QelWWWLoader::Bytes&) {
      loader.Download(path, again, nullptr, "", false, false);
    };
    for (int i = 0; i < kParallel; ++i)
      loader.Download(files.server->Url("held?" + std::to_string(i)), again, nullptr, "", false, false);
    for (int i = 0; i < 30; ++i) host.runFrame(1.0 / kFps);  // every request under way
    for (auto _ : state) host.runFrame(1.0 / kFps);
    state.counters["in_flight"] = static_cast<double>(loader.loadingMap.size());
  }
  files.server->ReleaseStalls();
  files.server->ClearFaults();
}
BENCHMARK(BM_MainThreadFrame_20InFlight)->Unit(benchmark::kMicrosecond);

void Report() {
  std::printf("\nWall time, loader / libcurl multi with %d parallel transfers:\n", kParallel);
  struct Row {
    const char* label;
    const char* loader;
    const char* curl;
    int count;
  } rows[] = {{"2000 small files", "small loader", "small curl", kSmall},
              {"20 files of 5 MB", "big loader", "big curl", kBig}};
  for (const auto& r : rows) {
    if (!g_seconds.count(r.loader) || !g_seconds.count(r.curl)) continue;
    const double l = g_seconds[r.loader], c = g_seconds[r.curl];
    // Each request waits at least one 0.1 s poll, then its worker a frame: with 20 workers that is the
    // floor the poll sets, whatever the transport does.
    const double rounds = std::ceil(static_cast<double>(r.count) / kParallel);
    const double floor = rounds * (0.1 + 1.0 / kFps);
    std::printf(
        "  %-18s loader %8.3f s   curl %7.3f s   ratio %6.1f   poll floor %7.3f s (%4.1f%% of the loader's time)\n",
        r.label, l, c, l / c, floor, 100 * floor / l);
  }
}

}  // namespace

int main(int argc, char** argv) { return downloadbench::Main(argc, argv, Report); }

#else  // built without the loopback server

int main() {
  std::printf(
      "www_loader_bench needs the loopback server and libcurl: "
      "target_link_libraries(www_loader_bench PRIVATE qel_test_support CURL::libcurl)\n");
  return 0;
}

#endif
