/*
 * Drives the download queue frame by frame against scripted HTTP answers and checks callbacks,
 * request order, timeouts, logged errors and the on-disk cache. A call joins a request already
 * loading for the same path or enters a queue, from which worker coroutines take paths and later
 * report to the registered callbacks. Nothing advances unless a test pumps frames. Answers are
 * scripted before the download call, because a worker can take its path within that call. Cache
 * writes finish in the background, so tests settle them before they look at the folder or the
 * version map.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Json.h"
#include "core/QelCoroutineManager.h"
#include "core/QelWWWLoader.h"
#include "support/download_result.h"
#include "support/host_fixture.h"
#include "support/scripted_host_fixture.h"
#include "support/scripted_http.h"

using Base::QelCoroutineManager;
using Base::QelWWWLoader;
using platform::LogType;
using testhttp::Bytes;
using testhttp::ScriptedHttp;
using Answer = testhttp::ScriptedHttp::Answer;

namespace fs = std::filesystem;

namespace {

using Result = DownloadResult;

class LoaderTest : public ScriptedHostTest {
 protected:

  QelWWWLoader& loader() { return QelWWWLoader::Singleton(); }
  QelWWWLoader::CompleteCallback Into(Result& r) { return r.Into(); }
  void Get(const std::string& path, Result& r, const std::string& version = "", bool fromCache = false,
           bool priority = false) {
    loader().Download(path, Into(r), nullptr, version, fromCache, priority);
  }
  // Pumps frames until `done` holds; false when `limit` frames pass first.
  bool Until(const std::function<bool()>& done, int limit = 600, double dt = 1.0 / 60) {
    // The condition is tested before each frame, so one that already holds costs no frame. The
    // defaults allow 600 frames of 1/60 s, about 10 seconds of simulated time.
    for (int i = 0; i < limit && !done(); ++i) frame(dt);
    return done();
  }
  // Lets a background cache write finish and reach the main thread.
  void SettleWrites() {
    host().threads.WaitForTasks();
    frame();
  }
  int errors(std::string_view part = {}) { return log().Count(LogType::Error, part); }
  std::string cacheDir() { return host().dataDir() + "/98/"; }
  void WriteFile(const std::string& path, const std::string& text) {
    // Makes missing parent folders, so a test can plant files before the loader has created its
    // cache folder. The temporary stream closes at the end of its statement, which puts the text
    // on disk before the helper returns.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that is missing or cannot be opened reads as an empty string.
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> CachedFiles() {
    std::vector<std::string> out;
    // With the error code a missing folder gives an empty list instead of an exception. Subfolders
    // are skipped below, and the names are sorted because directory order is unspecified.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cacheDir(), ec))
      if (e.is_regular_file()) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

};

TEST_F(LoaderTest, MergedCallbacksShareOneRequestFirstRegisteredFirst) {
  http.On("http://h/a.json?7", Answer::Body("body", 0.3));
  std::vector<std::string> order;
  std::vector<const void*> seen;
  std::vector<float> progress;
  auto cb = [&](std::string tag) {
    // The tag is copied because the parameter of cb is gone by the time the callback runs. The
    // vectors are captured by reference and outlive the request.
    return [&, tag](const std::string& path, bool ok, const QelWWWLoader::Bytes& data) {
      order.push_back(tag + ":" + path + ":" + (ok ? "ok" : "fail"));
      seen.push_back(data.get());
    };
  };
  loader().Download(
      "http://h/a.json", cb("first"),
      [&](const std::string&, float p, std::uint64_t count) {
        progress.push_back(p);
        EXPECT_EQ(count, 0u);
      },
      "7", false, false);
  loader().Download("http://h/a.json", cb("second"), nullptr, "7", false, false);
  EXPECT_EQ(errors(), 0);
  // Another version merges too, keeps the first one and says so.
  loader().Download("http://h/a.json", cb("third"), nullptr, "8", false, false);
  EXPECT_EQ(errors("已经有不同同版本号的www在加载了,7"), 1);

  ASSERT_TRUE(Until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<std::string>{"first:http://h/a.json:ok", "second:http://h/a.json:ok",
                                             "third:http://h/a.json:ok"}));
  // Equal pointers show that all three callbacks receive the same body buffer rather than copies.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[1], seen[2]);
  // The third caller asked for version 8 but gets the body of version 7, since the query is fixed
  // by the first registration.
  EXPECT_EQ(http.requested(), std::vector<std::string>{"http://h/a.json?7"});
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.f);
  EXPECT_TRUE(loader().loadingMap.empty());
  // Done means gone: the next call is a fresh request.
  Result again;
  // The finished path has left loadingMap, so this call cannot merge with the old request and the
  // count rises to two.
  Get("http://h/a.json", again, "7");
  ASSERT_TRUE(Until([&] { return again.calls == 1; }));
  EXPECT_EQ(http.count("http://h/a.json?7"), 2);
}

TEST_F(LoaderTest, VersionBecomesTheQueryOnlyWhenGiven) {
  struct Case {
    std::string version, url;
  } cases[] = {{"12", "http://h/v.txt?12"}, {"", "http://h/v.txt"}};
  // An empty version must not leave a bare question mark at the end of the URL.
  for (const auto& c : cases) {
    http.On(c.url, Answer::Body("v"));
    Result r;
    Get("http://h/v.txt", r, c.version);
    ASSERT_TRUE(Until([&] { return r.calls == 1; })) << c.version;
    EXPECT_TRUE(r.ok) << c.version;
    EXPECT_EQ(http.requested().back(), c.url);
  }
}

TEST_F(LoaderTest, WorkersStartByTheQueueRuleAndTakeTheFrontNext) {
  std::vector<Result> results(25);
  for (int i = 0; i < 25; ++i) {
    const std::string url = "http://h/f" + std::to_string(i);
    // Stalled answers keep each worker occupied, so the counts below depend on the start rule
    // alone.
    http.On(url, Answer::Stall());
    Get(url, results[i]);
  }
  // A worker starts while fewer than 20 live and fewer than are queued, and takes its path at once.
  EXPECT_EQ(loader().nowCorNum, 13);
  EXPECT_EQ(http.inFlight(), 13);
  EXPECT_EQ(loader().loadingList.size(), 12u);
  EXPECT_EQ(loader().loadingList.front(), "http://h/f13");

  Result urgent;
  http.On("http://h/urgent", Answer::Body("now"));
  Get("http://h/urgent", urgent, "", false, true);
  EXPECT_EQ(loader().nowCorNum, 13);  // 13 live, 13 queued: no new worker
  EXPECT_EQ(loader().loadingList.front(), "http://h/urgent");

  // Frees one worker, which takes the front of the queue. The urgent path therefore becomes the
  // fourteenth request, at index 13, ahead of f13, which had waited longer.
  http.Release("http://h/f0");
  ASSERT_TRUE(Until([&] { return urgent.calls == 1; }));
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(http.requested()[13], "http://h/urgent");
  // The urgent callback has run but its worker has not yet taken another path, so just the 12
  // stalled requests remain. Within ten frames the same worker picks up f13, and the live count
  // stays at 13.
  EXPECT_EQ(http.inFlight(), 12);
  ASSERT_TRUE(Until([&] { return http.inFlight() == 13; }, 10));
  EXPECT_EQ(http.requested().back(), "http://h/f13");
  EXPECT_EQ(loader().nowCorNum, 13);
}

TEST_F(LoaderTest, StallFailsAfterFiveSecondsAndALaterCallStartsAfresh) {
  http.On("http://h/slow", Answer::Stall());
  Result r;
  Get("http://h/slow", r);
  const float start = platform::engine().time();
  // 200 frames of 0.05 s allow 10 seconds, twice the timeout, so a missing timeout ends the test
  // instead of hanging it.
  ASSERT_TRUE(Until([&] { return r.calls == 1; }, 200, 0.05));
  const float took = platform::engine().time() - start;
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_GT(took, 5.f);
  // The timeout is noticed at a poll and not at the exact instant, so the bound leaves 0.4 s of
  // slack above the 5 seconds.
  EXPECT_LT(took, 5.4f);
  EXPECT_EQ(errors("自定义超时>,5,http://h/slow"), 1);
  // The timed-out request is aborted as well as reported; otherwise it would stay in flight after
  // its callback.
  EXPECT_EQ(http.aborted(), 1);
  EXPECT_TRUE(loader().loadingMap.empty());

  // Replaces the stalled answer for this URL, so the second request can succeed.
  http.On("http://h/slow", Answer::Body("at last"));
  Result again;
  Get("http://h/slow", again);
  ASSERT_TRUE(Until([&] { return again.calls == 1; }));
  EXPECT_EQ(again.text(), "at last");
  EXPECT_EQ(http.count("http://h/slow"), 2);
}

TEST_F(LoaderTest, BytesFlowingWithoutALengthCountAsProgress) {
  Answer a = Answer::Body(std::string(800, 'x'), 8.5);
  a.lengthKnown = false;
  // One step per second with progress held at 0 and 100 more bytes each time. The transfer lasts
  // 8.5 s, beyond the 5 s limit, but no silent gap exceeds about one second. A timeout that
  // watched only the progress value would fail here.
  for (int s = 1; s <= 8; ++s) a.steps.push_back({static_cast<double>(s), 0.f, 100u * s});
  http.On("http://h/stream", a);
  Result r;
  Get("http://h/stream", r);
  ASSERT_TRUE(Until([&] { return r.calls == 1; }, 400, 0.05));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.data->size(), 800u);
  EXPECT_EQ(errors("自定义超时"), 0);
}

TEST_F(LoaderTest, ARequestFoundDoneIsNeverTimedOut) {
  // Full progress at 0.2 s, then silence until done at 5.2 s. Polls fall at 0.12 s steps (frames of
  // 0.04 s): the last change is seen at 0.24 s, done is first seen at 5.28 s, more than 5 s later.
  Answer a = Answer::Body("late", 5.2);
  a.steps = {{0.2, 1.f, 4}};
  http.On("http://h/late", a);
  Result r;
  Get("http://h/late", r);
  ASSERT_TRUE(Until([&] { return r.calls == 1; }, 200, 0.04));
  // The gap from 0.24 s to 5.28 s is 5.04 s, so a poll that checked the time limit before the done
  // state would report a failure for a body that had arrived.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text(), "late");
  EXPECT_EQ(errors("自定义超时"), 0);
}

TEST_F(LoaderTest, TimeScaleZeroNeverTimesOut) {
  http.On("http://h/frozen", Answer::Stall());
  Result r;
  // Set before the download so that no scaled time passes while the request is pending. The
  // timeout follows scaled time, which stands still here.
  platform::engine().timeScale(0);
  Get("http://h/frozen", r);
  frames(400, 0.25);  // 100 s of real time
  EXPECT_EQ(r.calls, 0);
  EXPECT_EQ(http.inFlight(), 1);
  platform::engine().timeScale(1);
  // With the scale restored, 40 frames of 0.25 s give 10 seconds, enough for the 5-second limit to
  // pass.
  ASSERT_TRUE(Until([&] { return r.calls == 1; }, 40, 0.25));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(errors("自定义超时"), 1);
}

TEST_F(LoaderTest, NetworkErrorsReachEveryCallbackOnce) {
  struct Case {
    Answer answer;
    std::string logged;
  } cases[] = {{Answer::Fail("Cannot connect to destination host"), "Cannot connect to destination host\nhttp://h/e"},
               {Answer::Status(404), "HTTP/1.1 404 Not Found\nhttp://h/e"}};
  for (auto& c : cases) {
    // Both cases reuse one URL, so the log is emptied to count the errors of each case alone.
    log().Clear();
    http.On("http://h/e", c.answer);
    Result a, b;
    Get("http://h/e", a);
    Get("http://h/e", b);
    ASSERT_TRUE(Until([&] { return a.calls && b.calls; })) << c.logged;
    EXPECT_FALSE(a.ok);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(a.data, nullptr);
    // Two callbacks wait on the request, but the failure is logged once per request and not once
    // per callback.
    EXPECT_EQ(errors(c.logged), 1) << c.logged;
    // The extra frames would expose a callback that is delivered a second time.
    frames(5);
    EXPECT_EQ(a.calls + b.calls, 2);
  }
}

TEST_F(LoaderTest, ThrowingCallbacksAreLoggedAndTheRequestGoesOn) {
  http.On("http://h/t", Answer::Body("t", 0.3));
  Result after;
  int progressCalls = 0;
  // The throwing callback is registered first, so the second one is reached only if the exception
  // is caught around each callback separately.
  loader().Download(
      "http://h/t", [](const std::string&, bool, const QelWWWLoader::Bytes&) { throw std::runtime_error("cmp broke"); },
      [&](const std::string&, float, std::uint64_t) {
        ++progressCalls;
        throw std::runtime_error("progress broke");
      },
      "", false, false);
  Get("http://h/t", after);
  ASSERT_TRUE(Until([&] { return after.calls == 1; }));
  EXPECT_TRUE(after.ok);
  EXPECT_GT(progressCalls, 1);
  EXPECT_EQ(errors("cmp broke"), 1);
  // Progress is reported again after a throw, and each throw leaves its own log entry, so the two
  // counts must match.
  EXPECT_EQ(errors("progress broke"), progressCalls);
}

TEST_F(LoaderTest, DownLoadFormsHandOverBytesTextOrNull) {
  // A null callback sends nothing at all.
  loader().DownLoad("http://h/none", QelWWWLoader::BytesCallback{}, "1");
  loader().DownLoad("http://h/none", QelWWWLoader::TextCallback{}, "1");
  EXPECT_TRUE(http.requested().empty());
  EXPECT_TRUE(loader().loadingMap.empty());

  // A failed download gives no text, while an empty body gives an empty string, and callers can
  // tell them apart. In the invalid case the stray FF and the cut-off pair E4 B8 each become one
  // replacement character, EF BF BD. The literals are split before b because it is a hex digit and
  // would extend the escape.
  struct Case {
    std::string body;
    bool fail;
    std::optional<std::string> text;
  } cases[] = {
      {"plain", false, "plain"},
      {"", false, ""},
      {"\xEF\xBB\xBFmark", false, "\xEF\xBB\xBFmark"},  // the byte-order mark stays
      {"a\xFF"
       "b\xE4\xB8",
       false,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},  // invalid and cut-off sequences
      {"\xE4\xB8\xAD", false, "\xE4\xB8\xAD"},
      {"", true, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string url = "http://h/d" + std::to_string(n++);
    http.On(url, c.fail ? Answer::Fail("gone") : Answer::Body(c.body));
    int calls = 0;
    // Starts with a value no case expects, so a callback that leaves the text untouched cannot
    // pass as a null result.
    std::optional<std::string> text = "unset";
    QelWWWLoader::Bytes bytes;
    loader().DownLoad(url, QelWWWLoader::TextCallback([&](const std::optional<std::string>& t) {
                        ++calls;
                        text = t;
                      }),
                      "");
    loader().DownLoad(url, QelWWWLoader::BytesCallback([&](const QelWWWLoader::Bytes& b) {
                        ++calls;
                        bytes = b;
                      }),
                      "");
    ASSERT_TRUE(Until([&] { return calls == 2; })) << url;
    EXPECT_EQ(text, c.text) << url;
    // An empty body still arrives as a non-null buffer; null is reserved for failure.
    EXPECT_EQ(bytes == nullptr, c.fail) << url;
    if (bytes) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.body);
    }
  }
}

TEST_F(LoaderTest, WithoutASchedulerRequestsWaitInTheQueue) {
  launcher->SetActive(false);  // the scheduler starts nothing
  http.On("http://h/q", Answer::Body("q"));
  Result r;
  Get("http://h/q", r);
  // The missing scheduler is logged, but the path is kept in the queue rather than failed, so its
  // callback stays pending.
  EXPECT_EQ(errors("QelWWWLoader 没有可用的 QelCoroutineManager"), 1);
  frames(5);
  EXPECT_EQ(r.calls, 0);
  EXPECT_EQ(loader().loadingList.size(), 1u);
  launcher->SetActive(true);
  http.On("http://h/q2", Answer::Body("q2"));
  Result r2;
  // This new call gets the queue moving again, and the path left from the first call is served
  // along with it.
  Get("http://h/q2", r2);
  ASSERT_TRUE(Until([&] { return r.calls == 1 && r2.calls == 1; }));
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r2.ok);
}

// ---- the download cache ---------------------------------------------------------------------------

class CacheTest : public LoaderTest {
 protected:
  // The base set-up comes first because the loader needs a running host before the cache is
  // switched on.
  void SetUp() override {
    LoaderTest::SetUp();
    loader().UseCache(true);
  }
  // One cached fetch of http://h/x/<name>, written through.
  Result Fetch(const std::string& name, const std::string& version, const std::string& body = "b") {
    const std::string url = "http://h/x/" + name;
    // The scripted URL must match the one the loader builds, which carries the query only for a
    // non-empty version.
    http.On(version.empty() ? url : url + "?" + version, Answer::Body(body));
    Result r;
    Get(url, r, version, true);
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a Result.
    EXPECT_TRUE(Until([&] { return r.calls == 1; })) << name;
    SettleWrites();
    return r;
  }
  Base::JsonNode Index() { return Base::JsonNode::Parse(ReadFile(cacheDir() + "98.98")).node; }
};

TEST_F(CacheTest, ABodyIsListedOnlyOnceWrittenAndThenServedFromTheFolder) {
  http.On("http://h/x/c.json?3", Answer::Body("cached body"));
  Result r;
  Get("http://h/x/c.json", r, "3", true);
  ASSERT_TRUE(Until([&] { return r.calls == 1; }));
  // The write is still on its way: nothing is listed yet.
  EXPECT_EQ(loader().cacheVersionMap.size(), 0u);
  // The index is written after the body, so it never names a file whose write has not finished.
  EXPECT_FALSE(fs::exists(cacheDir() + "98.98"));
  SettleWrites();
  ASSERT_NE(loader().cacheVersionMap.get("c.json"), nullptr);
  EXPECT_EQ(*loader().cacheVersionMap.get("c.json"), "3");
  EXPECT_EQ(ReadFile(cacheDir() + "c.json"), "cached body");
  EXPECT_EQ(ReadFile(cacheDir() + "98.98"), R"([{"name":"c.json", "ver":"3"}])");

  Result again;
  Get("http://h/x/c.json", again, "3", true);
  ASSERT_TRUE(Until([&] { return again.calls == 1; }));
  EXPECT_EQ(again.text(), "cached body");
  EXPECT_EQ(http.count("http://h/x/c.json?3"), 1);
  // A cache hit goes through the same HTTP layer with a file URL, so it shows up among the
  // requests while the network count stays at one.
  EXPECT_EQ(http.requested().back(), "file://" + cacheDir() + "c.json");

  // Another version, or a caller that does not ask for the cache, goes to the network.
  http.On("http://h/x/c.json?4", Answer::Body("newer"));
  // The name alone is the cache key, so version 4 replaces the entry and the file of version 3
  // instead of being stored beside them.
  Result v4, plain;
  Get("http://h/x/c.json", v4, "4", true);
  ASSERT_TRUE(Until([&] { return v4.calls == 1; }));
  SettleWrites();
  EXPECT_EQ(*loader().cacheVersionMap.get("c.json"), "4");
  EXPECT_EQ(ReadFile(cacheDir() + "c.json"), "newer");
  // The version matches the cached one, yet the request still goes out because the caller passed
  // false for the cache.
  Get("http://h/x/c.json", plain, "4", false);
  ASSERT_TRUE(Until([&] { return plain.calls == 1; }));
  EXPECT_EQ(http.count("http://h/x/c.json?4"), 2);
}

TEST_F(CacheTest, BodiesUpToOneMebibyteAreCached) {
  struct Case {
    std::size_t size;
    // The limit is inclusive: 1024 * 1024 = 1048576 bytes are stored, and one byte more is not.
    bool cached;
  } cases[] = {{1048576, true}, {1048577, false}};
  for (const auto& c : cases) {
    const std::string name = "s" + std::to_string(c.size);
    Fetch(name, "1", std::string(c.size, 'z'));
    EXPECT_EQ(loader().cacheVersionMap.get(name) != nullptr, c.cached) << c.size;
    EXPECT_EQ(fs::exists(cacheDir() + name), c.cached) << c.size;
  }
}

TEST_F(CacheTest, TheEleventhEntryEmptiesTheCache) {
  for (int i = 0; i < 10; ++i) Fetch("n" + std::to_string(i) + ".bin", "1");
  EXPECT_EQ(loader().cacheVersionMap.size(), 10u);
  EXPECT_EQ(Index().Count(), 10u);
  EXPECT_EQ(CachedFiles().size(), 11u);  // ten bodies and the index
  // Going past ten entries clears everything, including the body just fetched and the index,
  // instead of evicting the oldest. The folder itself stays.
  Fetch("n10.bin", "1");
  EXPECT_EQ(loader().cacheVersionMap.size(), 0u);
  EXPECT_TRUE(CachedFiles().empty());
  EXPECT_TRUE(fs::is_directory(cacheDir()));
}

TEST_F(CacheTest, ClearCacheDeletesListedFilesAndTheIndexOnly) {
  Fetch("keep.txt", "2");
  // A file absent from the index, which clearing must leave alone because it deletes by listed
  // name and does not wipe the folder.
  WriteFile(cacheDir() + "stranger.txt", "not ours");
  loader().ClearCache();
  EXPECT_EQ(CachedFiles(), std::vector<std::string>{"stranger.txt"});
  EXPECT_TRUE(loader().cacheVersionMap.empty());
}

TEST_F(CacheTest, AnIndexThatCannotBeParsedCountsAsEmpty) {
  // The first text is not JSON at all; the second is valid JSON but an object where the index has
  // to be an array. Both must give an empty cache and one logged error.
  for (const std::string text : {"{not json", R"({"name":"a"})"}) {
    // The old host is destroyed before the new one is built; a plain assignment would construct
    // the second while the first still lived. The launcher and its coroutine manager are then
    // created again for the new engine.
    host_.reset();
    host_ = std::make_unique<host::HeadlessHost>(Options());
    launcher = &platform::engine().CreateGameObject("GameLauncher");
    launcher->AddComponent<QelCoroutineManager>();
    // The index has to be on disk before UseCache, which loads it.
    WriteFile(cacheDir() + "98.98", text);
    loader().UseCache(true);
    EXPECT_TRUE(loader().cacheVersionMap.empty()) << text;
    EXPECT_EQ(errors("QelWWWLoader cache 索引无法解析"), 1) << text;
    // A bad index does not block later writes: the next stored body replaces it with a valid one.
    Fetch("fresh.json", "1");
    EXPECT_EQ(ReadFile(cacheDir() + "98.98"), R"([{"name":"fresh.json", "ver":"1"}])") << text;
  }
}

TEST_F(CacheTest, AnUnreadableCachedCopyIsFetchedFromTheNetwork) {
  Fetch("u.json", "5", "first");
  const std::string fileUrl = "file://" + cacheDir() + "u.json";
  http.On(fileUrl, Answer::Fail("Couldn't read file"));
  // A different body tells the network answer apart from the cached text, which was first.
  http.On("http://h/x/u.json?5", Answer::Body("second"));
  Result r;
  Get("http://h/x/u.json", r, "5", true);
  ASSERT_TRUE(Until([&] { return r.calls == 1; }));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text(), "second");
  // The failed read is logged, and the request falls back to the server within the same download,
  // so the caller sees one successful callback.
  EXPECT_EQ(errors("cache 转从服务器拉,u.json,Couldn't read file"), 1);
  EXPECT_EQ(http.count(fileUrl), 1);
  SettleWrites();
  EXPECT_EQ(ReadFile(cacheDir() + "u.json"), "second");  // the network body rewrote the cache
}

TEST_F(CacheTest, NamesThatAreNoPlainFileNameBypassTheCache) {
  // The cache name is the part after the last slash. These cases give the dot names, the index
  // file's own name, backslash paths, an empty name, an embedded zero, the writer's folder and a
  // colon. The length 14 is passed because a plain literal would end at the zero and leave the
  // harmless name a.
  const std::string urls[] = {"http://h/x/..",           "http://h/x/.",  "http://h/x/98.98",
                              "http://h/x/a\\..\\..\\b", "http://h/x/",   std::string("http://h/x/a\0b", 14),
                              "http://h/x/.writing",     "http://h/x/c:d"};
  for (const auto& url : urls) {
    http.On(url, Answer::Body("not cached"));
    Result r;
    Get(url, r, "", true);
    ASSERT_TRUE(Until([&] { return r.calls == 1; })) << url;
    EXPECT_TRUE(r.ok) << url;
    // Waits even though no write is expected, so that an unwanted one would have landed before the
    // checks.
    SettleWrites();
    EXPECT_TRUE(loader().cacheVersionMap.empty()) << url;
    EXPECT_TRUE(CachedFiles().empty()) << url;
  }
}

TEST_F(CacheTest, IndexEntriesWithBadNamesAreIgnored) {
  host_.reset();
  host_ = std::make_unique<host::HeadlessHost>(Options());
  // Seen from the cache folder this file is ../evil, the target of the first index entry below.
  WriteFile(host().dataDir() + "/evil", "outside");
  WriteFile(cacheDir() + "ok.json", "ok");
  WriteFile(cacheDir() + "98.98", R"([{"name":"../evil","ver":"1"},{"name":"98.98","ver":"1"},{"name":"","ver":"1"},)"
                                  R"("text",{"name":"ok.json","ver":"1"}])");
  loader().UseCache(true);
  // Bad entries are dropped one by one: the path, the index's own name, the empty name and the
  // bare string go, while the good entry after them is kept.
  ASSERT_EQ(loader().cacheVersionMap.size(), 1u);
  EXPECT_NE(loader().cacheVersionMap.get("ok.json"), nullptr);
  // Clearing deletes by listed name, so had ../evil been accepted, this call would have removed a
  // file outside the cache folder.
  loader().ClearCache();
  EXPECT_TRUE(fs::exists(host().dataDir() + "/evil"));
  EXPECT_FALSE(fs::exists(cacheDir() + "ok.json"));
}

TEST_F(CacheTest, AFailedWriteIsLoggedAndNeverListed) {
  WriteFile(cacheDir() + ".writing", "a file where the writer's folder goes");
  // The fetch still expects its callback, because a failed cache write must not hold back the
  // download.
  Fetch("w.json", "1");
  EXPECT_EQ(errors("QelWWWLoader 写文件失败 "), 1);
  EXPECT_TRUE(loader().cacheVersionMap.empty());
  EXPECT_FALSE(fs::exists(cacheDir() + "w.json"));
  EXPECT_FALSE(fs::exists(cacheDir() + "98.98"));
}

TEST_F(CacheTest, TheFirstDownloadMakesTheFolderEvenWithTheCacheOff) {
  loader().UseCache(false);
  // Removes the folder in case the set-up already made it, so the check below proves who creates
  // it.
  fs::remove_all(cacheDir());
  http.On("http://h/any", Answer::Body("x"));
  Result r;
  Get("http://h/any", r, "", true);
  // Checked before any frame is pumped, so the folder must be made within the Download call
  // itself.
  EXPECT_TRUE(fs::is_directory(cacheDir()));
  ASSERT_TRUE(Until([&] { return r.calls == 1; }));
  SettleWrites();
  // The caller asked for the cache, but it is switched off as a whole, so nothing is stored.
  EXPECT_TRUE(CachedFiles().empty());
}

}  // namespace
