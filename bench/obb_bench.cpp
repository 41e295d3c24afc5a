// Opening 1,000 bundles out of the expansion file and loading one asset from each, synchronously and
// asynchronously (13 opens in flight), against plain positioned reads of the same byte ranges; reading a
// 10,000-entry header against OpenSSL's MD5 of the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BundleWriter.h"
#include "ObbWriter.h"
#include "bundle_bench_fx.h"
#include "core/QelCoroutineManager.h"
#include "host/headless_host.h"
#include "resource/ObbHeader.h"
#include "resource/QelObbManager.h"

namespace {

using Base::Resource::ObbHeader;
using Base::Resource::QelObbManager;

// The benchmarks share one Setup, built by the first call to S() and reached through it
// afterwards. That call creates the host, packs the bundles, writes them to the path where the
// expansion file belongs, and measures two floors: positioned reads and header MD5. The benchmarks
// then time their own loops and pass the matching floor to benchfx::Report. The large header image
// stays in memory and is used by the two header benchmarks alone.
constexpr int kBundles = 1000;
constexpr int kHeaderEntries = 10000;

// The names are kept without the ".9" suffix, as the load calls take them. The ranges carry the
// file path with the offsets and lengths, so the floor can read bundles without parsing a header.
struct Setup {
  std::unique_ptr<host::HeadlessHost> host;
  std::vector<std::string> names;
  benchfx::Ranges ranges;
  double floorPerSecond = 0;
  std::vector<std::uint8_t> bigFile;  // a 10,000-entry header and one-byte bundles
  std::size_t bigHeader = 0;
  double md5PerSecond = 0;
};

// Opening with "wb" creates or truncates the file but does not create directories, so the parent
// folders are made first.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Hashes the first n bytes, which lets a caller measure the header without the bundles behind it.
// The returned digest length, 16 for MD5, gives DoNotOptimize a result to hold on to.
std::size_t Md5(const std::vector<std::uint8_t>& bytes, std::size_t n) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), n, digest, &length, EVP_md5(), nullptr);
  return length;
}

// Takes the Setup as an argument because it runs inside the initializer of S(); calling S() from
// here would re-enter a static that is still being built. If the 200 rounds take 0.5 s, the result
// is 400 headers per second.
double Md5PerSecond(const Setup& s) {
  const int rounds = 200;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(Md5(s.bigFile, s.bigHeader));
  return rounds / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Setup& S() {
  static Setup s = [] {
    Setup x;
    x.host = std::make_unique<host::HeadlessHost>();
    x.host->engine.CreateGameObject("Launcher").AddComponent<Base::QelCoroutineManager>();
    qelpack::ObbWriter obb;
    const std::string payload(1024, 'p');
    for (int i = 0; i < kBundles; ++i) {
      auto name = "res_" + std::to_string(i);
      qelpack::BundleWriter w(name + ".9");
      w.Text(name, payload);
      obb.Add(name + ".9", 1, w.Build());
      // The move comes last because the bundle writer and the archive entry above still read the
      // name.
      x.names.push_back(std::move(name));
    }
    x.ranges.offsets = obb.AbsoluteOffsets();
    for (const auto& e : obb.entries()) x.ranges.lengths.push_back(e.bundle.size());
    const auto p = x.host->android->profile();
    // With version code 7 and package a.b, the file name becomes main.7.a.b.obb, in the folder
    // Android/obb/a.b under external storage.
    x.ranges.hostPath = p.externalStorageDirectory + "/Android/obb/" + p.packageName + "/main." +
                        std::to_string(p.versionCode) + "." + p.packageName + ".obb";
    WriteFile(x.ranges.hostPath, obb.Build());
    // The answer is dropped. The call makes the manager's first lookup after the file exists and
    // before any timed loop.
    QelObbManager::Singleton().GetVersion("res_0");
    x.floorPerSecond = benchfx::PositionedReadsPerSecond(x.ranges, 5);

    qelpack::ObbWriter big;
    // One-byte bodies keep the image almost all header, while the index gives every entry its own
    // name and version.
    for (int i = 0; i < kHeaderEntries; ++i) big.Add("folder/resource_" + std::to_string(i) + ".9", i, {0});
    x.bigFile = big.Build();
    x.bigHeader = static_cast<std::size_t>(big.HeaderLength());
    x.md5PerSecond = Md5PerSecond(x);
    return x;
  }();
  return s;
}

void Report(benchmark::State& state) { benchfx::Report(state, kBundles, S().floorPerSecond); }

void BM_PositionedReads(benchmark::State& state) {
  benchfx::PositionedReads(state, S().ranges);
  Report(state);
}

void BM_ObbOpenLoadSync(benchmark::State& state) {
  auto& obb = QelObbManager::Singleton();
  benchfx::OpenLoadSync(state, S().names, [&](const std::string& name) { return obb.LoadBundle(name, 0); });
  Report(state);
}

// Completion arrives through cb instead of a return value, so the helper also receives the host.
void BM_ObbOpenLoadAsync13(benchmark::State& state) {
  auto& obb = QelObbManager::Singleton();
  benchfx::OpenLoadAsync(state, S().names, *S().host, [&](const std::string& name, const Base::Resource::ABCallback& cb) {
    obb.LoadBundleAsync(name, 0, cb, Base::Resource::ResPriority::Async);
  });
  Report(state);
}

void BM_HeaderMd5(benchmark::State& state) {
  auto& s = S();
  for (auto _ : state) benchmark::DoNotOptimize(Md5(s.bigFile, s.bigHeader));
  benchfx::Report(state, 1, s.md5PerSecond, "headers");
  state.counters["header_bytes"] = static_cast<double>(s.bigHeader);
}

// Read gets the whole image, but its floor hashed just the header prefix. The entry count is
// checked in every iteration, so a rejected header cannot pass as a fast read.
void BM_HeaderRead10k(benchmark::State& state) {
  auto& s = S();
  for (auto _ : state) {
    auto r = ObbHeader::Read(s.bigFile);
    if (r.entries.size() != kHeaderEntries) state.SkipWithError("header not read");
    benchmark::DoNotOptimize(r);
  }
  benchfx::Report(state, 1, s.md5PerSecond, "headers");
}

}  // namespace

BENCHMARK(BM_PositionedReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObbOpenLoadSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObbOpenLoadAsync13)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderMd5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeaderRead10k)->Unit(benchmark::kMicrosecond);

// The Setup is static and would otherwise hold the host until static destruction at exit; the
// second callback releases it explicitly.
int main(int argc, char** argv) {
  return benchfx::Main(argc, argv, [] { S(); }, [] { S().host.reset(); });
}
