/*
 * Drives the game SDK singleton against a scripted Android host and checks what crosses the
 * bridge. A test sets the host's answers through Configure, calls a helper, then compares the
 * recorded Java call text, the returned value and the log. The singleton keeps state between
 * calls, such as the cached country code and the HTTP client, so the order of calls inside a test
 * matters. The PostUrl tests swap in a scripted transport or a loopback server and need frames to
 * run before a waiting routine sees the outcome.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bridge/QelGameSDK.h"
#include "bridge/Tamber2IOS.h"
#include "core/QelDebuger.h"
#include "host/android/android_side.h"
#include "support/host_fixture.h"
#include "support/scripted_http.h"
#include "host/test_server.h"

using Base::SDK::PostUrlTask;
using Base::SDK::QelGameSDK;
using host::android::AndroidProfile;
using host::android::AndroidSide;
using platform::JavaException;
using platform::LogType;

namespace {

class GameSdkTest : public HostTest {
 protected:
  AndroidSide& side() { return *host().android; }
  QelGameSDK& sdk() { return QelGameSDK::Singleton(); }
  std::vector<std::string> Texts(const char* member) { return side().CallTexts(member); }
};

// Runs one table over a single host. No Java member name occurs twice in the table, so the
// recorded texts for a member must be exactly one entry, and adding a second case for the same
// member would break that comparison.
TEST_F(GameSdkTest, EachHelperCallReachesTheHostWithItsArguments) {
  side().Configure([](AndroidProfile& p) {
    p.downloads = {{"http://cdn.example/app.apk", {}}};
    p.fileSizes = {{"http://cdn.example/app.apk", 4194304}};
    p.metaValues = {{"channel", "vq"}};
    p.jumpToAppStore = false;
  });
  // The text the recorder prints for the activity object. It stands first in the calls that take
  // an activity, while GetURLFileSize takes none.
  const std::string A = "<com.quil.qel.GameActivity#1>";
  struct Case {
    std::function<std::string()> call;  // the result as text ("" for none)
    const char* member;
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {[&] {
         sdk().DownloadAndSaveApp("http://cdn.example/app.apk", "/back/app.apk", "AndroidAppUpdaterMonitor",
                                  "DownloadMonitor");
         return std::string();
       },
       "Download",
       "com.quil.gamesdk.Downloader.Download(" + A +
           R"(, "http://cdn.example/app.apk", "/back/app.apk", "AndroidAppUpdaterMonitor", "DownloadMonitor"))",
       ""},
      {[&] { return std::to_string(sdk().GetURLFileSize("http://cdn.example/app.apk")); }, "GetURLFileSize",
       R"(com.quil.gamesdk.Downloader.GetURLFileSize("http://cdn.example/app.apk"))", "4194304"},
      {[&] {
         sdk().InstallApp("/back/app.apk");
         return std::string();
       },
       "InstallApp", "com.quil.gamesdk.Global.InstallApp(" + A + R"(, "/back/app.apk"))", ""},
      {[&] {
         sdk().FullNotchScreen();
         return std::string();
       },
       "FullNotchScreen", "com.quil.gamesdk.Global.FullNotchScreen(" + A + ")", ""},
      {[&] { return std::to_string(sdk().JoinQQGroup("k3y")); }, "JoinQQGroup",
       "com.quil.gamesdk.Global.JoinQQGroup(" + A + R"(, "k3y"))", "1"},
      {[&] {
         sdk().GoCommentApp("app-123");
         return std::string();
       },
       "GoComment", "com.quil.gamesdk.Global.GoComment(" + A + ")", ""},
      {[&] { return std::to_string(sdk().SetClipBoard("copy me")); }, "SetClipBoardText",
       "com.quil.gamesdk.Global.SetClipBoardText(" + A + R"(, "copy me"))", "1"},
      {[&] { return sdk().GetMetaValue("channel", "string").value_or("null"); }, "GetMetaValue",
       "com.quil.gamesdk.Global.GetMetaValue(" + A + R"(, "channel", "string"))", "vq"},
      {[&] { return sdk().GetStringValue("missing", "int").value_or("null"); }, "GetStringValue",
       "com.quil.gamesdk.Global.GetStringValue(" + A + R"(, "missing", "int"))", "null"},
      {[&] { return std::to_string(sdk().JumpToAppStore()); }, "JumpToAppStore",
       "com.quil.gamesdk.Global.JumpToAppStore(" + A + ")", "0"},
      {[&] {
         sdk().InitLocalNotify(R"({"title":"t"})");
         return std::string();
       },
       "Init", "com.quil.gamesdk.Notify.Init(" + A + R"(, "{"title":"t"}"))", ""},
      {[&] { return std::to_string(sdk().IsDiskLowMemory()); }, "GetAvailbaleMemory",
       "com.quil.gamesdk.Global.GetAvailbaleMemory(" + A + ")", "0"},
      {[&] { return sdk().GetCountryCode(false).value_or("null"); }, "getCountry",
       "com.quil.gamesdk.Global.getCountry(" + A + ")", "CN"},
  };
  for (const auto& c : cases) {
    // The call must run before its texts are read, and the member name is streamed so that a
    // failing row can be found. A missing optional was turned into the text "null" by value_or,
    // which keeps it apart from "" for helpers without a result.
    EXPECT_EQ(c.call(), c.result) << c.member;
    EXPECT_EQ(Texts(c.member), (std::vector<std::string>{c.text})) << c.member;
  }
  EXPECT_EQ(side().clipboard(), "copy me");
  // The downloader class is looked up once; the others at every call.
  int downloaderLookups = 0, globalLookups = 0;
  for (const auto& r : side().calls()) {
    if (r.kind != host::android::JavaCallRecord::Kind::FindClass) continue;
    // Each comparison adds 0 or 1, so the two counters sort the class lookups without branches.
    downloaderLookups += r.className == AndroidSide::kDownloaderClass;
    globalLookups += r.className == AndroidSide::kGlobalClass;
  }
  EXPECT_EQ(downloaderLookups, 1);
  // Of the 13 cases, Download and GetURLFileSize go to the downloader class and Init to the notify
  // class, which leaves 10 cases with one lookup each.
  EXPECT_EQ(globalLookups, 10);
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

TEST_F(GameSdkTest, JavaFailuresReachTheCallerButNotFromInitLocalNotify) {
  side().Configure([](AndroidProfile& p) {
    p.missingClasses = {AndroidSide::kGlobalClass, AndroidSide::kNotifyClass};
    // Here the class itself is found and just one member is absent, so the failure comes from the
    // method lookup and not from the class lookup.
    p.missingMembers = {std::string(AndroidSide::kDownloaderClass) + ".GetURLFileSize"};
  });
  EXPECT_THROW(sdk().InstallApp("/p"), JavaException);
  EXPECT_THROW(sdk().IsDiskLowMemory(), JavaException);
  EXPECT_THROW(sdk().GetCountryCode(true), JavaException);
  EXPECT_THROW(sdk().GetURLFileSize("u"), JavaException);
  // Its class is missing too, yet the exception stays inside the helper, which logs it instead of
  // passing it on.
  EXPECT_NO_THROW(sdk().InitLocalNotify("c"));
  // The message and the stack, as one error line.
  const auto entries = log().entries();
  // The four calls that threw to the caller must have logged nothing, since the one error entry
  // belongs to InitLocalNotify.
  ASSERT_EQ(log().Count(LogType::Error), 1);
  for (const auto& e : entries)
    if (e.type == LogType::Error) {
      // rfind with start position 0 can match only at the very beginning, so a result of 0 means
      // the text starts with this prefix.
      EXPECT_EQ(e.text.rfind("java.lang.ClassNotFoundException: com.quil.gamesdk.Notify,", 0), 0u) << e.text;
      // Being longer than the prefix shows that something follows the comma, namely the stack.
      EXPECT_GT(e.text.size(), std::string("java.lang.ClassNotFoundException: com.quil.gamesdk.Notify,").size());
    }
}

class NoActivitySdkTest : public GameSdkTest {
 protected:
  // Hands the host options in which no activity exists, so the helpers have a null to pass on.
  host::HeadlessHost::Options Options() override {
    host::HeadlessHost::Options o;
    o.android.hasActivity = false;
    return o;
  }
};

TEST_F(NoActivitySdkTest, ANullActivityIsPassedAsNull) {
  EXPECT_THROW(sdk().JoinQQGroup("k"), JavaException);  // the helper itself fails on it
  // The call is recorded although it threw, with null in the place where the activity text would
  // stand.
  EXPECT_EQ(Texts("JoinQQGroup"), (std::vector<std::string>{R"(com.quil.gamesdk.Global.JoinQQGroup(null, "k"))"}));
  EXPECT_NO_THROW(sdk().InitLocalNotify("c"));
  EXPECT_EQ(log().Count(LogType::Error, "java.lang.NullPointerException"), 1);
}

TEST_F(GameSdkTest, LowMemoryIsBelowThreeMebibytesComparedSigned) {
  // The limit is 3 * 1,048,576 = 3,145,728, which itself no longer counts as low. Read as
  // unsigned, -1 would be huge and not low, so it proves the signed comparison. The last value is
  // 2 to the power 33, whose lower 32 bits are zero, so cutting it to 32 bits would wrongly give
  // low.
  const std::pair<std::int64_t, bool> cases[] = {
      {3'145'727, true}, {3'145'728, false}, {-1, true}, {INT64_MIN, true}, {0, true}, {std::int64_t{8} << 30, false}};
  for (const auto& [answer, low] : cases) {
    side().Configure([a = answer](AndroidProfile& p) { p.availableMemory = a; });
    EXPECT_EQ(sdk().IsDiskLowMemory(), low) << answer;
  }
}

TEST_F(GameSdkTest, NetworkTypeFollowsReachability) {
  const std::tuple<platform::Reachability, int, bool> cases[] = {
      {platform::Reachability::LocalNetwork, 1, true},
      {platform::Reachability::Carrier, 2, false},
      {platform::Reachability::None, 0, false},
  };
  for (const auto& [reach, type, wifi] : cases) {
    // The profile changes between calls on one host, so a cached network type would fail from the
    // second row on.
    host().device->profile().reachability = reach;
    EXPECT_EQ(sdk().GetNetworkType(), type);
    EXPECT_EQ(sdk().IsWifi(), wifi);
  }
}

TEST_F(GameSdkTest, CountryCodeIsCachedUnlessEmpty) {
  // Counts the Java calls made so far. A cache hit shows as an unchanged count, which the returned
  // value alone could not prove.
  auto asks = [&] { return side().CallsOf("getCountry").size(); };
  auto setCountry = [&](std::optional<std::string> c) {
    side().Configure([c](AndroidProfile& p) { p.country = c; });
  };
  EXPECT_EQ(sdk().GetCountryCode(true), "CN");  // nothing cached yet
  EXPECT_EQ(asks(), 1u);
  setCountry("US");
  EXPECT_EQ(sdk().GetCountryCode(true), "CN");  // from the cache
  EXPECT_EQ(asks(), 1u);
  setCountry("");
  EXPECT_EQ(sdk().GetCountryCode(false), "");  // always asks, and caches even an empty answer
  EXPECT_EQ(asks(), 2u);
  EXPECT_EQ(sdk().state().cacheCountryCode, "");
  setCountry("JP");
  EXPECT_EQ(sdk().GetCountryCode(true), "JP");  // an empty cache asks again
  EXPECT_EQ(asks(), 3u);
  setCountry(std::nullopt);
  // A null answer is cached as well and replaces "JP", so the next call that allows the cache has
  // to ask again.
  EXPECT_EQ(sdk().GetCountryCode(false), std::nullopt);
  EXPECT_EQ(sdk().state().cacheCountryCode, std::nullopt);
  setCountry("KR");
  EXPECT_EQ(sdk().GetCountryCode(true), "KR");
  // The five asks are the first call, the forced one with "", then "JP", the forced null and "KR".
  // Only the second call was served from the cache.
  EXPECT_EQ(asks(), 5u);
}

TEST_F(GameSdkTest, OpenUrlAndQuitGoToThePlatform) {
  QelGameSDK::OpenURL("https://example.com/app?x=1&y=2");
  EXPECT_EQ(host().device->openedUrls(), (std::vector<std::string>{"https://example.com/app?x=1&y=2"}));
  sdk().QuitGame();
  // Quitting only raises a request on the engine, so the test carries on and can read the flag.
  EXPECT_TRUE(host().engine.quitRequested());
}

TEST_F(GameSdkTest, IosStubsOnlyWarn) {
  platform::preferences().SetInt("Debuger_doDebug", 1);
  // The console is on so that the stub's warning can be read back from its lines.
  Base::QelDebuger::Enabled(true);
  EXPECT_EQ(Base::SDK::Tamber2IOS::gotoOther("x"), "");
  EXPECT_EQ(Base::QelDebuger::ConsoleLines(), (std::vector<std::string>{"SdkIOSCaller需在ios真机上调用才有效"}));
  EXPECT_EQ(Base::SDK::Tamber2IOS::goGetMeta("x"), "");
  Base::SDK::Tamber2IOS::setVornGo("go");
  Base::SDK::Tamber2IOS::goIdentity();
  // The stubs must not fall through to the Android side, whatever they return.
  EXPECT_TRUE(side().calls().empty());
}

// ---- PostUrl ----------------------------------------------------------------------------------------------

// Waits for a PostUrl task in a routine, as callers do, and keeps what it gave.
class PostWaiter : public platform::Component {
  QEL_TYPE(PostWaiter, "Tests.PostWaiter", platform::Component)
 public:
  std::optional<std::string> body, error;
  int resumedOnFrame = -1;
  bool onMain = false;
  // The routine takes the shared pointer by value, so its frame keeps the task alive while it is
  // suspended. Once resumed it sets either body or error, never both. Only HttpRequestException is
  // caught here, so another exception type would leave the routine.
  static platform::Routine Wait(PostWaiter* self, std::shared_ptr<PostUrlTask> task) {
    co_yield task;
    self->resumedOnFrame = platform::engine().frameCount();
    self->onMain = platform::threads().IsMainThread();
    try {
      self->body = task->Result();
    } catch (const Base::SDK::HttpRequestException& e) {
      self->error = e.what();
    }
  }
};

class ScriptedPostTest : public GameSdkTest {
 protected:
  host::HeadlessHost::Options Options() override {
    host::HeadlessHost::Options o;
    // The host gets a bare pointer, so the fixture's own member stays the owner of the script and
    // of the recorded posts.
    o.http = &http;
    return o;
  }
  // Starts the waiting routine on a new game object and returns its component. The fields stay
  // empty until frames have run and the task has ended.
  PostWaiter& Await(std::shared_ptr<PostUrlTask> task) {
    auto* w = platform::engine().CreateGameObject("waiter").AddComponent<PostWaiter>();
    w->StartCoroutine(PostWaiter::Wait(w, std::move(task)));
    return *w;
  }
  testhttp::ScriptedHttp http;
};

TEST_F(ScriptedPostTest, CompletesWithTheBodyWhateverTheStatus) {
  auto answer = testhttp::ScriptedHttp::Answer::Body("server error page");
  // A status of 500 is no failure for PostUrl: the task completes with the body, and the status is
  // not reported.
  answer.status = 500;
  http.On("http://api.example/report", answer);
  auto& w = Await(sdk().PostUrl("http://api.example/report", "{\"k\":\"值\"}", "application/json"));
  EXPECT_FALSE(w.body);
  frames(3);
  EXPECT_EQ(w.body, "server error page");
  EXPECT_TRUE(w.onMain);
  ASSERT_EQ(http.posts().size(), 1u);
  EXPECT_EQ(http.posts()[0].content, "{\"k\":\"值\"}");
  EXPECT_EQ(http.posts()[0].contentType, "application/json");
  EXPECT_DOUBLE_EQ(http.posts()[0].timeoutSeconds, 30);
}

TEST_F(ScriptedPostTest, OneClientWhoseTimeOutIsSetOnce) {
  http.On("http://api.example/a", testhttp::ScriptedHttp::Answer::Body("a"));
  sdk().PostUrl("http://api.example/a", "1", "text/plain");
  const auto client = sdk().state().httpClient;
  ASSERT_NE(client, nullptr);
  EXPECT_DOUBLE_EQ(client->Timeout(), 30);
  // Alters the shared client behind the SDK's back. If PostUrl set its time-out on every call, the
  // second post would go out with 30 instead of 5.
  client->Timeout(5);
  sdk().PostUrl("http://api.example/a", "2", "text/plain");
  EXPECT_EQ(sdk().state().httpClient, client);
  ASSERT_EQ(http.posts().size(), 2u);
  EXPECT_DOUBLE_EQ(http.posts()[1].timeoutSeconds, 5);
}

TEST_F(ScriptedPostTest, FailuresFailTheTaskOnly) {
  http.On("http://api.example/down", testhttp::ScriptedHttp::Answer::Fail("Couldn't connect to server"));
  http.On("http://api.example/slow", testhttp::ScriptedHttp::Answer::Stall());
  auto& down = Await(sdk().PostUrl("http://api.example/down", "x", "text/plain"));
  auto& slow = Await(sdk().PostUrl("http://api.example/slow", "x", "text/plain"));
  // A content type with a parameter is refused before sending. The task comes back already
  // faulted, and the post count stays at the two requests made above.
  const auto bad = sdk().PostUrl("http://api.example/down", "x", "application/json; charset=utf-8");
  EXPECT_TRUE(bad->IsFaulted());  // not sent at all
  EXPECT_THROW(bad->Result(), Base::SDK::HttpRequestException);
  EXPECT_EQ(http.posts().size(), 2u);
  frames(3);
  EXPECT_EQ(down.error, "Couldn't connect to server");
  EXPECT_FALSE(slow.error);
  // Forty frames of one second each make 40 s, which passes the 30 s limit of the stalled request.
  // The three frames before were too short for that, so slow had no error yet.
  frames(40, 1.0);  // past the 30 s time-out
  EXPECT_TRUE(slow.error);
  EXPECT_FALSE(slow.body);
  // A failed post is reported through its task alone, so neither log type may have an entry.
  EXPECT_EQ(log().Count(LogType::Error), 0);
  EXPECT_EQ(log().Count(LogType::Exception), 0);
}

TEST_F(GameSdkTest, PostsToALoopbackServer) {
  testhttp::TestServer server(host().dataDir() + "/www");
  testhttp::TestServer::Fault fault;
  fault.status = 500;
  server.SetFault("report", fault);
  const auto task = sdk().PostUrl(server.Url("report"), "a=1", "application/x-www-form-urlencoded");
  ASSERT_TRUE(host().http->WaitForIdle(std::chrono::seconds(30)));
  // The transfer is over by now, but the task still needs frames to become done. The loop is
  // bounded so that a stuck task fails the assertion below instead of hanging the run.
  for (int i = 0; i < 10 && !task->isDone(); ++i) frame();
  ASSERT_TRUE(task->isDone());
  EXPECT_EQ(task->Result(), "application/x-www-form-urlencoded\na=1");  // the server echoes type and body
}

}  // namespace
