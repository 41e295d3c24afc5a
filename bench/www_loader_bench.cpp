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
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSmall = 2000;
constexpr std::size_t kSmallSize = 2048;
constexpr int kBig = 20;
constexpr std::size_t kBigSize = 5u << 20;
constexpr int kParallel = 20;
constexpr int kFps = 60;

struct Content {
  std::string folder;
  std::unique_ptr<testhttp::TestServer> server;
  std::vector<std::string> small, big;  // URLs
  ~Content() {
    server.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Content& Files() {
  static const std::unique_ptr<Content> c = [] {
    auto made = std::make_unique<Content>();
    made->folder = (fs::temp_directory_path() / ("qel-www-bench-" + std::to_string(std::random_device{}()))).string();
    fs::create_directories(made->folder);
    std::mt19937 rng(7);
    auto write = [&](const std::string& name, std::size_t size) {
      std::string data(size, '\0');
      for (auto& ch : data) ch = static_cast<char>(rng());
      std::ofstream(made->folder + "/" + name, std::ios::binary) << data;
    };
    for (int i = 0; i < kSmall; ++i) write("s" + std::to_string(i) + ".bin", kSmallSize);
    for (int i = 0; i < kBig; ++i) write("b" + std::to_string(i) + ".bin", kBigSize);
    made->server = std::make_unique<testhttp::TestServer>(made->folder);
    for (int i = 0; i < kSmall; ++i) made->small.push_back(made->server->Url("s" + std::to_string(i) + ".bin"));
    for (int i = 0; i < kBig; ++i) made->big.push_back(made->server->Url("b" + std::to_string(i) + ".bin"));
    return made;
  }();
  return *c;
}

std::map<std::string, double> g_seconds;  // wall time of each run, by name

// Plain libcurl: one multi handle, kParallel transfers at a time, connections kept alive.
double FetchWithCurl(const std::vector<std::string>& urls) {
  struct Transfer {
    std::vector<char> body;
  };
  auto onBody = +[](char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->body.insert(t->body.end(), data, data + size * count);
    return size * count;
  };
  const auto begin = Clock::now();
  CURLM* multi = curl_multi_init();
  std::vector<Transfer> transfers(urls.size());
  std::size_t next = 0, done = 0, bytes = 0;
  auto add = [&] {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, urls[next].c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfers[next]);
    curl_multi_add_handle(multi, e);
    ++next;
  };
  while (next < urls.size() && next < kParallel) add();
  while (done < urls.size()) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg != CURLMSG_DONE) continue;
      CURL* e = m->easy_handle;
      curl_multi_remove_handle(multi, e);
      curl_easy_cleanup(e);
      ++done;
      if (next < urls.size()) add();
    }
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  curl_multi_cleanup(multi);
  for (const auto& t : transfers) bytes += t.body.size();
  benchmark::DoNotOptimize(bytes);
  return std::chrono::duration<double>(Clock::now() - begin).count();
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

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Report();
  return 0;
}

#else  // built without the loopback server

int main() {
  std::printf(
      "www_loader_bench needs the loopback server and libcurl: "
      "target_link_libraries(www_loader_bench PRIVATE qel_test_support CURL::libcurl)\n");
  return 0;
}

#endif
