// The on-demand downloader against plain libcurl with the same work, on the same files from the loopback
// server: 1,000 bundles of 64 KiB and 20 of 5 MB, one timed run each, as a ratio of wall time. The floor
// fetches five at a time with libcurl's multi interface, hashes each body and writes it by rename. Also
// the main thread's time per frame with five downloads in flight.
//
// It needs the loopback server and libcurl at link time:
//   target_link_libraries(ab_downloader_bench PRIVATE qel_test_support CURL::libcurl)
// Without them it builds to a note that says so.
#include <benchmark/benchmark.h>

#include <cstdio>

#if defined(CPPHTTPLIB_OPENSSL_SUPPORT) && __has_include(<curl/curl.h>)
#define QEL_ABDL_BENCH 1
#endif

#ifdef QEL_ABDL_BENCH
#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "host/headless_host.h"
#include "resource/QelABDownLoader.h"
#include "resource/QelPathUtil.h"
#include "download_bench.h"
#include "host/test_server.h"

namespace {

namespace fs = std::filesystem;
using Base::QelFileEntry;
using Base::Resource::QelABDownLoader;
using Base::Resource::QelPathUtil;
using Clock = std::chrono::steady_clock;

constexpr int kSmall = 1000;
constexpr std::size_t kSmallSize = 64u << 10;
constexpr int kBig = 20;
constexpr std::size_t kBigSize = 5'000'000;
constexpr int kParallel = QelABDownLoader::MaxCoroutineNum;
constexpr int kFps = 60;
constexpr int kVersion = 3;

struct Content : downloadbench::ServedFolder {
  Content() : ServedFolder("qel-abdl-bench-") {}
  std::vector<QelFileEntry> small, big;
};

Content& Files() {
  static const std::unique_ptr<Content> c = [] {
    auto made = std::make_unique<Content>();
    fs::create_directories(made->folder + "/" + std::to_string(kVersion));
    std::mt19937 rng(11);
    auto write = [&](const std::string& name, std::size_t size) {
      std::vector<std::uint8_t> data(size);
      for (auto& b : data) b = static_cast<std::uint8_t>(rng());
      std::ofstream(made->folder + "/" + std::to_string(kVersion) + "/" + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      QelFileEntry e;
      e.resName = name;
      e.version = kVersion;
      e.size = static_cast<std::int32_t>(size);
      e.md5 = QelPathUtil::GetMd5(data);
      return e;
    };
    for (int i = 0; i < kSmall; ++i) made->small.push_back(write("s" + std::to_string(i) + ".9", kSmallSize));
    for (int i = 0; i < kBig; ++i) made->big.push_back(write("b" + std::to_string(i) + ".9", kBigSize));
    made->Serve();
    return made;
  }();
  return *c;
}

std::string Template() { return Files().server->Url("{0}/"); }

std::string UrlOf(const QelFileEntry& e) {
  return Files().server->Url(std::to_string(e.version) + "/" + e.resName + "?" + std::to_string(e.version));
}

std::map<std::string, double> g_seconds;  // wall time of each run, by name

// The floor: libcurl multi, kParallel transfers at a time, each body hashed and written by rename.
double FetchWithCurl(const std::vector<QelFileEntry>& entries, std::size_t* failures) {
  const std::string out = Files().folder + "/curl-out/";
  fs::create_directories(out);
  *failures = 0;
  std::vector<std::string> urls;
  for (const auto& e : entries) urls.push_back(UrlOf(e));
  return downloadbench::CurlMultiFetch(urls, kParallel, [&](std::size_t i, std::vector<std::uint8_t>& body) {
    if (QelPathUtil::GetMd5(body) != entries[i].md5) {
      ++*failures;
      return;
    }
    const std::string path = out + entries[i].resName;
    std::ofstream(path + ".tmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    fs::rename(path + ".tmp", path);
  });
}

// The downloader on the real clock at kFps frames per second, as a game runs it.
double FetchWithDownLoader(const std::vector<QelFileEntry>& entries, std::size_t* failures) {
  host::HeadlessHost::Options o;
  o.realClock = true;
  host::HeadlessHost host(o);
  platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
  auto& dl = QelABDownLoader::Singleton();
  dl.SetDownLoadServers({Template()});
  dl.SetFileList(entries);
  dl.SetDownloadEnable(true);
  std::size_t done = 0;
  *failures = 0;
  auto finished = [&] {
    if (++done == entries.size()) host.engine.Quit();
  };
  const auto begin = Clock::now();
  for (const auto& e : entries)
    dl.Load(
        e.resName, [&](const std::string&, const std::optional<std::string>&) { finished(); },
        [&](const std::string&, const std::optional<std::string>&, const QelABDownLoader::Bundle&) {
          ++*failures;
          finished();
        },
        false);
  host.engine.runRealTime(kFps, 0, 3600);
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

void Run(benchmark::State& state, const char* name, const std::vector<QelFileEntry>& entries, bool downloader) {
  double seconds = 0;
  std::size_t failures = 0;
  for (auto _ : state) {
    seconds = downloader ? FetchWithDownLoader(entries, &failures) : FetchWithCurl(entries, &failures);
    state.SetIterationTime(seconds);
  }
  g_seconds[name] = seconds;
  state.counters["files"] = static_cast<double>(entries.size());
  if (failures) state.counters["failed"] = static_cast<double>(failures);
}

void BM_Small_Curl(benchmark::State& s) { Run(s, "small curl", Files().small, false); }
void BM_Small_DownLoader(benchmark::State& s) { Run(s, "small downloader", Files().small, true); }
void BM_Big_Curl(benchmark::State& s) { Run(s, "big curl", Files().big, false); }
void BM_Big_DownLoader(benchmark::State& s) { Run(s, "big downloader", Files().big, true); }
BENCHMARK(BM_Small_Curl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Small_DownLoader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_Curl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Big_DownLoader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One frame of the main thread while five downloads are in flight (held by the server).
void BM_MainThreadFrame_FiveInFlight(benchmark::State& state) {
  auto& files = Files();
  std::vector<QelFileEntry> held;
  for (int i = 0; i < kParallel; ++i) {
    QelFileEntry e = files.small[static_cast<std::size_t>(i)];
    e.resName = "held" + std::to_string(i) + ".9";
    files.server->SetFault(std::to_string(kVersion) + "/" + e.resName, {.stallSeconds = 3600});
    held.push_back(e);
  }
  {
    host::HeadlessHost host;
    // The frames below add up to hours of clock time: the stall time-out must not end the transfers.
    host.settings.Set(QelABDownLoader::kStallSecondsSetting, "1e9");
    platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
    auto& dl = QelABDownLoader::Singleton();
    dl.SetDownLoadServers({Template()});
    dl.SetFileList(held);
    dl.SetDownloadEnable(true);
    for (const auto& e : held) dl.Load(e.resName, nullptr, nullptr, false);
    for (int i = 0; i < 30; ++i) host.runFrame(1.0 / kFps);  // every request under way
    for (auto _ : state) host.runFrame(1.0 / kFps);
    state.counters["in_flight"] = static_cast<double>(dl.loadingMap.size());
  }
  files.server->ReleaseStalls();
  files.server->ClearFaults();
}
BENCHMARK(BM_MainThreadFrame_FiveInFlight)->Unit(benchmark::kMicrosecond);

void Report() {
  std::printf("\nWall time, downloader / libcurl multi with %d parallel transfers, hashing and writing:\n", kParallel);
  struct Row {
    const char* label;
    const char* downloader;
    const char* curl;
    int count;
  } rows[] = {{"1000 of 64 KiB", "small downloader", "small curl", kSmall},
              {"20 of 5 MB", "big downloader", "big curl", kBig}};
  for (const auto& r : rows) {
    if (!g_seconds.count(r.downloader) || !g_seconds.count(r.curl)) continue;
    const double d = g_seconds[r.downloader], c = g_seconds[r.curl];
    // Per file a worker waits at least a frame for the GET, one 0.1 s poll for the writer's result
    // (rounded up to whole frames) and one more frame; with five workers that is the floor these waits
    // set, whatever the transport and the disk do. The writer's 10 ms sleep after each job adds
    // count x 10 ms on its own thread, mostly hidden under the poll.
    const double rounds = std::ceil(static_cast<double>(r.count) / kParallel);
    const double perFile = 1.0 / kFps + std::ceil(0.1 * kFps) / kFps + 1.0 / kFps;
    const double floor = rounds * perFile;
    const double writer = r.count * 0.010;
    std::printf(
        "  %-15s downloader %8.3f s   curl %7.3f s   ratio %6.1f   waits %7.3f s (%4.1f%%)   writer sleep %6.2f s "
        "(%4.1f%%)\n",
        r.label, d, c, d / c, floor, 100 * floor / d, writer, 100 * writer / d);
  }
}

}  // namespace

int main(int argc, char** argv) { return downloadbench::Main(argc, argv, Report); }

#else  // built without the loopback server

int main() {
  std::printf(
      "ab_downloader_bench needs the loopback server and libcurl: "
      "target_link_libraries(ab_downloader_bench PRIVATE qel_test_support CURL::libcurl)\n");
  return 0;
}

#endif
