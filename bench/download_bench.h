#pragma once
// What the download benchmarks share: a folder served by the loopback server, the libcurl multi loop that
// sets their floor, and their main.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/test_server.h"

namespace downloadbench {

// A fresh temporary folder served by the loopback server; both go with it.
struct ServedFolder {
  explicit ServedFolder(const std::string& prefix)
      : folder((std::filesystem::temp_directory_path() / (prefix + std::to_string(std::random_device{}()))).string()) {
    std::filesystem::create_directories(folder);
  }
  ~ServedFolder() {
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  void Serve() { server = std::make_unique<testhttp::TestServer>(folder); }

  std::string folder;
  std::unique_ptr<testhttp::TestServer> server;
};

// Plain libcurl: one multi handle, `parallel` transfers at a time, connections kept alive. `done` gets
// each body by its URL's index as its transfer ends. Returns the wall time in seconds.
inline double CurlMultiFetch(const std::vector<std::string>& urls, std::size_t parallel,
                             const std::function<void(std::size_t, std::vector<std::uint8_t>&)>& done) {
  struct Transfer {
    std::vector<std::uint8_t> body;
    std::size_t index = 0;
  };
  auto onBody = +[](char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->body.insert(t->body.end(), data, data + size * count);
    return size * count;
  };
  const auto begin = std::chrono::steady_clock::now();
  CURLM* multi = curl_multi_init();
  std::vector<Transfer> transfers(urls.size());
  std::size_t next = 0, ended = 0;
  auto add = [&] {
    CURL* e = curl_easy_init();
    transfers[next].index = next;
    curl_easy_setopt(e, CURLOPT_URL, urls[next].c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfers[next]);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &transfers[next]);
    curl_multi_add_handle(multi, e);
    ++next;
  };
  while (next < urls.size() && next < parallel) add();
  while (ended < urls.size()) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
      if (m->msg != CURLMSG_DONE) continue;
      CURL* e = m->easy_handle;
      Transfer* t = nullptr;
      curl_easy_getinfo(e, CURLINFO_PRIVATE, &t);
      curl_multi_remove_handle(multi, e);
      curl_easy_cleanup(e);
      if (done) done(t->index, t->body);
      std::vector<std::uint8_t>().swap(t->body);
      ++ended;
      if (next < urls.size()) add();
    }
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  curl_multi_cleanup(multi);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Runs the benchmarks asked for, then `report`.
inline int Main(int argc, char** argv, void (*report)()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report();
  return 0;
}

}  // namespace downloadbench
