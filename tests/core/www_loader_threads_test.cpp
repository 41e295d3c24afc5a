// The loader on the real transport against the loopback server. Frames run on the manual clock; between
// them a test waits for the transfers' explicit end, so game-time time-outs need no real seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "core/QelCoroutineManager.h"
#include "core/QelWWWLoader.h"
#include "support/download_result.h"
#include "support/host_fixture.h"
#include "support/loopback_fixture.h"
#include "host/test_server.h"

using Base::QelCoroutineManager;
using Base::QelWWWLoader;
using platform::LogType;
using testhttp::TestServer;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Result = DownloadResult;

// Drives the loader one frame at a time. Get queues a download and returns before there is a
// result, and the callback made by Into() fills the Result during a later frame. A test therefore
// starts its downloads, runs frames until calls is non-zero, and only then looks at the rest of
// the Result.
class LoopbackLoaderTest : public LoopbackHostTest {
 protected:
  void SetUp() override {
    LoopbackHostTest::SetUp();
    platform::engine().CreateGameObject("GameLauncher").AddComponent<QelCoroutineManager>();
  }
  QelWWWLoader& loader() { return QelWWWLoader::Singleton(); }
  void Get(const std::string& url, Result& r, bool fromCache = false, const std::string& version = "") {
    loader().Download(url, r.Into(), nullptr, version, fromCache, false);
  }
  // Frames until `done`, letting the transfers under way end before each one.
  bool Pump(const std::function<bool()>& done, int limit = 60) {
    // Sixty frames of 1/30 s are 2 s of game time, so a download begun just before one Pump cannot
    // reach the 5 s time-out within it. A condition that already holds runs no frame.
    for (int i = 0; i < limit && !done(); ++i) {
      // This wait is in real time. It is an EXPECT because an ASSERT would return without a value,
      // which a function returning bool cannot do.
      EXPECT_TRUE(host().http->WaitForIdle(10s));
      host().threads.WaitForTasks();
      frame(1.0 / 30);
    }
    // Asked once more, because the last frame allowed may be the one that fulfilled it.
    return done();
  }
  int errors(std::string_view part) { return log().Count(LogType::Error, part); }
};

TEST_F(LoopbackLoaderTest, BodiesAndFailuresThroughTheRealTransport) {
  server->Put("ok.txt", "served");
  server->SetFault("e500", {.status = 500});
  server->Put("cut.bin", std::string(100000, 'c'));
  // Only 512 of the 100000 bytes arrive. The checks below want a failure with null data, not a
  // short body.
  server->SetFault("cut.bin", {.truncateAt = 512});
  Result ok, missing, e500, cut;
  Get(server->Url("ok.txt"), ok);
  Get(server->Url("nothing"), missing);
  Get(server->Url("e500"), e500);
  Get(server->Url("cut.bin"), cut);
  ASSERT_TRUE(Pump([&] { return ok.calls && missing.calls && e500.calls && cut.calls; }));
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text(), "served");
  for (const Result* r : {&missing, &e500, &cut}) {
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->data, nullptr);
  }
  EXPECT_EQ(errors("HTTP/1.1 404 Not Found\n" + server->Url("nothing")), 1);
  EXPECT_EQ(errors("HTTP/1.1 500 Internal Server Error\n" + server->Url("e500")), 1);
  EXPECT_EQ(errors("transfer closed with"), 1);
}

TEST_F(LoopbackLoaderTest, AStalledServerTimesOutOnGameTimeAndALaterCallIsFresh) {
  server->Put("slow", "finally");
  server->SetFault("slow", {.stallSeconds = 120});
  Result r;
  Get(server->Url("slow"), r);
  // The game clock must not move before the request has arrived, or the time-out could come first
  // and the count of 2 at the end would not be certain.
  ASSERT_TRUE(server->WaitForCount("slow", 1));  // the server holds it now
  const float start = platform::engine().time();
  // Waiting for idle would block here, as the stalled transfer does not end by itself. Forty steps
  // of 0.25 s give 10 s of game time, twice the limit.
  for (int i = 0; i < 40 && !r.calls; ++i) frame(0.25);
  ASSERT_EQ(r.calls, 1);
  EXPECT_FALSE(r.ok);
  EXPECT_GT(platform::engine().time() - start, 5.f);
  EXPECT_EQ(errors("自定义超时>,5," + server->Url("slow")), 1);
  ASSERT_TRUE(host().http->WaitForIdle(10s));  // the request was released and aborted

  server->ClearFault("slow");
  Result again;
  Get(server->Url("slow"), again);
  ASSERT_TRUE(Pump([&] { return again.calls == 1; }));
  EXPECT_EQ(again.text(), "finally");
  EXPECT_EQ(server->Count("slow"), 2);
  server->ReleaseStalls();
}

TEST_F(LoopbackLoaderTest, TwentyFilesAndFiveStallsInParallel) {
  server->SetFault("stall", {.stallSeconds = 120});
  std::vector<Result> stalls(5), files(20);
  // The query makes five different URLs of one path, so the single fault set on "stall" holds them
  // all.
  for (int i = 0; i < 5; ++i) Get(server->Url("stall?" + std::to_string(i)), stalls[i]);
  for (int i = 0; i < 20; ++i) {
    // Each body has its own length, 10000 to 10019, so a body delivered to the wrong request fails
    // the size check.
    server->Put("f" + std::to_string(i), std::string(10000 + i, 'f'));
    Get(server->Url("f" + std::to_string(i)), files[i]);
  }
  auto allFiles = [&] {
    for (const auto& f : files)
      if (!f.calls) return false;
    return true;
  };
  // Up to 20 workers: the stalls hold five, the rest take the files.
  for (int i = 0; i < 200 && !allFiles(); ++i) {
    // More than the five stalls under way: a file is in flight and will end.
    if (host().http->activeTransfers() > 5) {
      // Asks for one end more than has been counted so far, since WaitForIdle would wait for the
      // stalls too.
      EXPECT_TRUE(host().http->WaitForEnded(host().http->endedTransfers() + 1, 10s));
    }
    // At most 200 steps of 0.02 s, or 4 s of game time, pass here. That stays under the 5 s
    // time-out, so the stalls are still without a callback at the check below.
    frame(0.02);
  }
  ASSERT_TRUE(allFiles());
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(files[i].ok) << i;
    EXPECT_EQ(files[i].data->size(), 10000u + i) << i;
  }
  for (const auto& s : stalls) EXPECT_EQ(s.calls, 0);
  server->ReleaseStalls();
}

TEST_F(LoopbackLoaderTest, LocalFilesPackagePathsAndTheCache) {
  const std::string local = host().dataDir() + "/local.txt";
  std::ofstream(local, std::ios::binary) << "local";
  fs::create_directories(host().dataDir() + "/package");
  // The "jar:" address below names assets/conf.json inside an apk; the loader is expected to find
  // it here, under the data folder's package directory.
  std::ofstream(host().dataDir() + "/package/conf.json", std::ios::binary) << "{}";
  Result file, packaged;
  Get("file://" + local, file);
  Get("jar:file:///data/app/base.apk!/assets/conf.json", packaged);
  ASSERT_TRUE(Pump([&] { return file.calls && packaged.calls; }));
  EXPECT_EQ(file.text(), "local");
  EXPECT_EQ(packaged.text(), "{}");

  // A cached body is read back through a "file://" request; the server is asked once.
  loader().UseCache(true);
  server->Put("c.json", "cache me");
  Result first, second;
  Get(server->Url("c.json"), first, true, "9");
  ASSERT_TRUE(Pump([&] { return first.calls == 1; }));
  // The callback may come before the cache entry is recorded. Without this wait the second Get
  // could miss the cache and ask the server again. The key is the file name, not the whole URL.
  ASSERT_TRUE(Pump([&] { return loader().cacheVersionMap.get("c.json") != nullptr; }));
  Get(server->Url("c.json"), second, true, "9");
  ASSERT_TRUE(Pump([&] { return second.calls == 1; }));
  EXPECT_EQ(second.text(), "cache me");
  EXPECT_EQ(server->Count("c.json"), 1);
}

}  // namespace
