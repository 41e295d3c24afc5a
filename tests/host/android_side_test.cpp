/*
 * Checks how the simulated Android side answers calls made through the Java bridge, and how a JSON
 * device profile sets it up. A typical test adjusts the AndroidProfile, makes the Java calls the
 * game would make, then advances time before looking at the outcome. Splash messages and pauses
 * arrive with frames, while runnables and SDK results wait until the test pumps the UI or SDK
 * thread. Outcomes are read from the fixture's trace, the recorded call list, or a callback's own
 * list. The last tests apply profiles directly from text and through a file named in the host
 * options.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Json.h"
#include "host/android/android_side.h"
#include "platform/java.h"
#include "support/host_fixture.h"
#include "support/trace_fixture.h"

using host::android::AndroidProfile;
using host::android::AndroidSide;
using host::android::SdkResult;
using host::android::SplashReply;
using platform::CallJava;
using platform::CallJavaStatic;
using platform::JavaException;
using platform::JavaRef;
using platform::JavaType;
using platform::JavaValue;

namespace {

// Records the native messages it receives with the frame they arrive in.
class NativeReceiver : public platform::Component {
  QEL_TYPE(NativeReceiver, "Tests.NativeReceiver", platform::Component)
 public:
  static void Describe(platform::TypeInfo& t) {
    for (const char* m : {"DoSplash", "DoUnderMark", "DownloadMonitor"})
      t.messages[m] = [m](platform::Object&, const std::string& arg) {
        TraceHostTest::Trace(std::to_string(platform::engine().frameCount()) + " " + m + "(" + arg + ")");
      };
  }
};

// Traces pause and resume with the frame number, as in "4 pause", so a test can check both the
// order and the frame of each change.
class PauseProbe : public platform::Component {
  QEL_TYPE(PauseProbe, "Tests.PauseProbe", platform::Component)
 public:
  void OnApplicationPause(bool paused) override {
    TraceHostTest::Trace(std::to_string(platform::engine().frameCount()) + (paused ? " pause" : " resume"));
  }
};

class AndroidTest : public TraceHostTest {
 protected:
  AndroidSide& side() { return *host().android; }
  JavaRef Class(const char* name) { return platform::java().FindClass(name); }
  JavaRef Activity() { return side().currentActivity(); }
  // Native messages are addressed by object name, so this must be the name the Java call is given.
  void Receiver(const char* name) { platform::engine().CreateGameObject(name).AddComponent<NativeReceiver>(); }
};

TEST_F(AndroidTest, FailuresAreJavaExceptionsOfTheirKind) {
  side().Configure([](AndroidProfile& p) {
    p.missingClasses = {AndroidSide::kNotifyClass};
    // Members are keyed as class name, dot, member name, both here and in the throws table.
    p.missingMembers = {std::string(AndroidSide::kGlobalClass) + ".FullNotchScreen"};
    p.throws = {{std::string(AndroidSide::kGlobalClass) + ".GoComment", "java.lang.IllegalStateException: no store"}};
  });
  auto& java = platform::java();
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* javaClass;
  };
  // The calls are stored unrun, so each one can throw inside the loop's try block. Argument and
  // result types are both part of finding a method: asking GetURLFileSize for a 64-bit result
  // fails with NoSuchMethodError just as passing it an int does.
  const Case cases[] = {
      {"unknown class", [&] { java.FindClass("com.quil.gamesdk.Nothing"); }, "java.lang.ClassNotFoundException"},
      {"scripted missing class", [&] { java.FindClass(AndroidSide::kNotifyClass); },
       "java.lang.ClassNotFoundException"},
      {"unknown method", [&] { CallJavaStatic<void>(Class(AndroidSide::kGlobalClass), "Nothing", {Activity()}); },
       "java.lang.NoSuchMethodError"},
      {"scripted missing method",
       [&] { CallJavaStatic<void>(Class(AndroidSide::kGlobalClass), "FullNotchScreen", {Activity()}); },
       "java.lang.NoSuchMethodError"},
      {"argument of the wrong type",
       [&] { CallJavaStatic<std::int32_t>(Class(AndroidSide::kDownloaderClass), "GetURLFileSize", {5}); },
       "java.lang.NoSuchMethodError"},
      {"result of the wrong type",
       [&] { CallJavaStatic<std::int64_t>(Class(AndroidSide::kDownloaderClass), "GetURLFileSize", {"u"}); },
       "java.lang.NoSuchMethodError"},
      {"an object where the activity goes",
       [&] { CallJavaStatic<void>(Class(AndroidSide::kGlobalClass), "FullNotchScreen", {Class("java.lang.Object")}); },
       "java.lang.NoSuchMethodError"},
      {"a call on null", [&] { CallJava<void>(nullptr, "WaitSplash", {"x"}); }, "java.lang.NullPointerException"},
      {"a helper given a null activity",
       [&] { CallJavaStatic<bool>(Class(AndroidSide::kGlobalClass), "JumpToAppStore", {nullptr}); },
       "java.lang.NullPointerException"},
      {"a field of the wrong type",
       [&] { platform::GetJavaStaticField<std::int32_t>(Class(platform::kAndroidPlayerClass), "currentActivity"); },
       "java.lang.NoSuchFieldError"},
      {"scripted throw", [&] { CallJavaStatic<void>(Class(AndroidSide::kGlobalClass), "GoComment", {Activity()}); },
       "java.lang.IllegalStateException"},
      {"a proxy of a class", [&] { java.NewProxy("java.util.HashMap", {}); }, "java.lang.IllegalArgumentException"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached only if the call did not throw; the test goes on, so one run reports every bad
      // row.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const JavaException& e) {
      EXPECT_EQ(e.javaClass(), c.javaClass) << c.what << ": " << e.what();
    }
  }
}

TEST_F(AndroidTest, EveryCallIsRecordedInOrder) {
  const JavaRef global = Class(AndroidSide::kGlobalClass);
  EXPECT_TRUE(CallJavaStatic<bool>(global, "SetClipBoardText", {Activity(), "copied"}));
  CallJava<void>(Activity(), "reportData", {R"({"eid":"version_check", "phylum":"10", "clsid":""})"});
  // The call fails, yet it must appear in the list below: recording does not depend on the method
  // existing. The long argument is written with an L suffix, which tells 8L apart from an int.
  EXPECT_THROW(CallJavaStatic<void>(global, "Nothing", {7, 8L, true}), JavaException);
  std::vector<std::string> texts;
  for (const auto& r : side().calls()) texts.push_back(r.Text());
  // The first entry is the class lookup itself, recorded under the bare class name. Quotes inside
  // string arguments are not escaped, so the JSON appears exactly as passed.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "com.quil.gamesdk.Global",
                       R"(com.quil.gamesdk.Global.SetClipBoardText(<com.quil.qel.GameActivity#1>, "copied"))",
                       R"(com.quil.qel.GameActivity.reportData("{"eid":"version_check", "phylum":"10", "clsid":""}"))",
                       "com.quil.gamesdk.Global.Nothing(7, 8L, true)",
                   }));
  EXPECT_EQ(side().clipboard(), "copied");
}

// Two overloads share one name and differ in the type of their first parameter. An int code of 1
// reaches the first as "int 1 0 {}" and a string code of "10000" reaches the second as "text 10000
// 1 null".
TEST_F(AndroidTest, ProxiesRunTheOverloadMatchingTheFirstArgument) {
  std::vector<std::string> got;
  auto proxy = platform::java().NewProxy(
      AndroidSide::kTamberCallback,
      {{"onVQSDKResult", {JavaType::Int, JavaType::Int, JavaType::String},
        [&](const std::vector<JavaValue>& a) {
          // A null data string is written as "null", which keeps it apart from an empty one.
          got.push_back("int " + std::to_string(a[0].asInt()) + " " + std::to_string(a[1].asInt()) + " " +
                        a[2].asString().value_or("null"));
          return JavaValue();
        }},
       {"onVQSDKResult", {JavaType::String, JavaType::Int, JavaType::String}, [&](const std::vector<JavaValue>& a) {
          got.push_back("text " + *a[0].asString() + " " + std::to_string(a[1].asInt()) + " " +
                        a[2].asString().value_or("null"));
          return JavaValue();
        }}});
  side().InjectResult({JavaValue(1), 0, std::string("{}")}, proxy);
  side().InjectResult({JavaValue("10000"), 1, std::nullopt}, proxy);
  side().InjectResult({JavaValue(std::int64_t{5}), 0, std::string()}, proxy);  // no overload takes a long
  EXPECT_TRUE(got.empty());                                                  // until the SDK thread runs
  // Runs all three queued results. The one with a long code fails on the SDK thread, where no
  // caller can catch it, so it ends up in uncaught() while the other two are still delivered.
  side().sdkThread().Pump();
  EXPECT_EQ(got, (std::vector<std::string>{"int 1 0 {}", "text 10000 1 null"}));
  ASSERT_EQ(side().uncaught().size(), 1u);
  EXPECT_NE(side().uncaught()[0].find("java.lang.NoSuchMethodError"), std::string::npos);
}

TEST_F(AndroidTest, StringMapsKeepTheirPutsAndANullMapStaysNull) {
  const std::vector<std::pair<std::string, std::string>> pairs{{"trackPlatform", "log"}, {"logLevel", "d"}};
  const JavaRef map = platform::NewJavaStringMap(&pairs);
  // The text follows the order of the puts, which a real HashMap does not promise.
  EXPECT_EQ(host::android::JavaValueText(map), "{trackPlatform=log, logLevel=d}");
  EXPECT_EQ(side().CallTexts("put"),
            (std::vector<std::string>{R"(java.util.HashMap.put("trackPlatform", "log"))",
                                      R"(java.util.HashMap.put("logLevel", "d"))"}));
  // Asking for a JavaRef demands an object handle, and the stored value is a string. The untyped
  // Call on the next line takes the same "get" result as a plain JavaValue and succeeds.
  EXPECT_THROW(CallJava<JavaRef>(map, "get", {"logLevel"}), JavaException);  // a string is no handle
  EXPECT_EQ(platform::java().Call(map, "get", JavaType::Object, {"logLevel"}), JavaValue("d"));
  // The type is spelled out because it cannot be deduced from nullptr.
  EXPECT_EQ(platform::NewJavaStringMap<decltype(pairs)>(nullptr), nullptr);
}

TEST_F(AndroidTest, RunnablesWaitForTheUiThread) {
  bool ran = false, onUi = false;
  CallJava<void>(Activity(), "runOnUiThread", {platform::NewJavaRunnable([&] {
                   ran = true;
                   onUi = side().uiThread().IsCurrent();
                 })});
  // Frames alone must not run the runnable; only pumping the UI thread does, and Pump returns how
  // many tasks it ran.
  frames(3);
  EXPECT_FALSE(ran);
  EXPECT_EQ(side().uiThread().Pump(), 1u);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(onUi);
  // The thread counts as current only while it is being pumped, even though the test calls Pump
  // itself.
  EXPECT_FALSE(side().uiThread().IsCurrent());
  EXPECT_THROW(CallJava<void>(Activity(), "runOnUiThread", {nullptr}), JavaException);
}

TEST_F(AndroidTest, WaitSplashAnswersAsScripted) {
  struct Case {
    SplashReply reply;
    int afterFrames;
    std::optional<std::string> underMark;
    bool underMarkFirst;
    std::vector<std::string> want;  // "<frame> <message>", the call made before frame 1
  };
  // Delays count from a call made before frame 1, so afterFrames 3 answers in frame 3. Twice
  // repeats the answer one frame later. The under-mark travels in the same frame as the splash,
  // before or after it according to underMarkFirst, and with Never it is not sent either.
  const Case cases[] = {
      {SplashReply::Once, 1, std::nullopt, true, {"1 DoSplash(go)"}},
      {SplashReply::Once, 3, std::nullopt, true, {"3 DoSplash(go)"}},
      {SplashReply::Twice, 1, std::nullopt, true, {"1 DoSplash(go)", "2 DoSplash(go)"}},
      {SplashReply::Never, 1, std::string("slient"), true, {}},
      {SplashReply::Once, 2, std::string("slient"), true, {"2 DoUnderMark(slient)", "2 DoSplash(go)"}},
      {SplashReply::Once, 1, std::string("zero"), false, {"1 DoSplash(go)", "1 DoUnderMark(zero)"}},
      {SplashReply::Once, 1, std::string("other"), true, {"1 DoUnderMark(other)", "1 DoSplash(go)"}},
  };
  for (const auto& c : cases) {
    // Each row gets a new host so that frame numbers start again and the wanted values can be
    // absolute. The first TearDown pairs with the framework's SetUp, and the last SetUp with its
    // final TearDown.
    TearDown();
    SetUp();
    trace.clear();
    Receiver("[SplashReciever]");
    side().Configure([&](AndroidProfile& p) {
      p.splashReply = c.reply;
      p.splashAfterFrames = c.afterFrames;
      p.splashText = "go";
      p.underMark = c.underMark;
      p.underMarkFirst = c.underMarkFirst;
    });
    CallJava<void>(Activity(), "WaitSplash", {"[SplashReciever]"});
    // Nothing may be sent from within the call itself, even for a delay of one frame.
    EXPECT_TRUE(trace.empty());
    // Runs past the latest wanted frame, 3, so an extra or late message would show up too.
    frames(5);
    EXPECT_EQ(trace, c.want) << "reply " << static_cast<int>(c.reply) << " after " << c.afterFrames;
  }
}

TEST_F(AndroidTest, WaitSplashCountsFramesFromTheCall) {
  Receiver("[SplashReciever]");
  frames(4);
  CallJava<void>(Activity(), "WaitSplash", {"[SplashReciever]"});  // during no frame, after frame 4
  frame();
  // The default profile answers one frame after the call with empty text: four frames have passed,
  // so the message comes in frame 5.
  EXPECT_EQ(trace, (std::vector<std::string>{"5 DoSplash()"}));
}

TEST_F(AndroidTest, SdkChannelIsANameANullOrMissing) {
  EXPECT_EQ(CallJava<std::optional<std::string>>(Activity(), "GetSDKChannel"), "qel_android");
  // A reset channel makes the method return null, whereas a missing member below makes the call
  // itself throw; callers have to handle both.
  side().Configure([](AndroidProfile& p) { p.sdkChannel.reset(); });
  EXPECT_EQ(CallJava<std::optional<std::string>>(Activity(), "GetSDKChannel"), std::nullopt);
  side().Configure([](AndroidProfile& p) {
    p.missingMembers = {std::string(AndroidSide::kActivityClass) + ".GetSDKChannel"};
  });
  EXPECT_THROW(CallJava<std::optional<std::string>>(Activity(), "GetSDKChannel"), JavaException);
}

TEST_F(AndroidTest, PlayerClassHoldsTheCurrentActivity) {
  const JavaRef player = Class(platform::kAndroidPlayerClass);
  const JavaRef first = platform::GetJavaStaticField<JavaRef>(player, "currentActivity");
  EXPECT_EQ(first, Activity());
  const JavaRef second = side().ReplaceActivity();
  // A handle fetched earlier keeps naming the old activity, so the static field has to be read
  // again after a replacement.
  EXPECT_NE(second, first);
  EXPECT_EQ(platform::GetJavaStaticField<JavaRef>(player, "currentActivity"), second);
  side().Configure([](AndroidProfile& p) { p.hasActivity = false; });
  EXPECT_EQ(platform::GetJavaStaticField<JavaRef>(player, "currentActivity"), nullptr);
}

// The calls the expansion-file reader makes to find its file.
struct StorageFacts {
  std::string state, packageName, directory;
  std::int32_t versionCode = 0;
};
// Follows the chain from environment to activity to package manager to package info. The optionals
// are dereferenced unchecked, so the profile must supply a storage state, a package name and a
// path.
StorageFacts ReadStorageFacts() {
  StorageFacts f;
  const JavaRef env = platform::java().FindClass(AndroidSide::kEnvironmentClass);
  f.state = *CallJavaStatic<std::optional<std::string>>(env, "getExternalStorageState");
  const JavaRef activity =
      platform::GetJavaStaticField<JavaRef>(platform::java().FindClass(platform::kAndroidPlayerClass), "currentActivity");
  f.packageName = *CallJava<std::optional<std::string>>(activity, "getPackageName");
  const JavaRef manager = CallJava<JavaRef>(activity, "getPackageManager");
  // Asks with the name the activity just gave, so the lookup still succeeds after the profile
  // renames the package.
  const JavaRef info = CallJava<JavaRef>(manager, "getPackageInfo", {f.packageName, 0});
  f.versionCode = platform::GetJavaField<std::int32_t>(info, "versionCode");
  const JavaRef dir = CallJavaStatic<JavaRef>(env, "getExternalStorageDirectory");
  f.directory = *CallJava<std::optional<std::string>>(dir, "getPath");
  return f;
}

TEST_F(AndroidTest, StorageFactsAnswerTheExpansionFileCalls) {
  StorageFacts f = ReadStorageFacts();
  EXPECT_EQ(f.state, "mounted");
  EXPECT_EQ(f.packageName, "com.quil.qel");
  EXPECT_EQ(f.versionCode, 1);
  EXPECT_EQ(f.directory, host().dataDir() + "/sdcard");

  side().Configure([](AndroidProfile& p) {
    p.externalStorageState = "removed";
    p.versionCode = 42;
    p.packageName = "com.quil.other";
    p.externalStorageDirectory = "/storage/emulated/0";
  });
  // The same chain is walked again because the answers come from the profile as it is at each
  // call.
  f = ReadStorageFacts();
  EXPECT_EQ(f.state, "removed");
  EXPECT_EQ(f.packageName, "com.quil.other");
  EXPECT_EQ(f.versionCode, 42);
  EXPECT_EQ(f.directory, "/storage/emulated/0");

  const JavaRef manager = CallJava<JavaRef>(Activity(), "getPackageManager");
  try {
    // A name other than the profile's package is refused, and the dollar sign in the expected
    // class is Java's notation for a nested class.
    CallJava<JavaRef>(manager, "getPackageInfo", {"com.not.installed", 0});
    ADD_FAILURE();
  } catch (const JavaException& e) {
    EXPECT_EQ(e.javaClass(), "android.content.pm.PackageManager$NameNotFoundException");
  }
}

TEST_F(AndroidTest, InstallingPausesTheAppAndResumesItLater) {
  platform::engine().CreateGameObject("probe").AddComponent<PauseProbe>();
  const JavaRef global = Class(AndroidSide::kGlobalClass);
  CallJavaStatic<void>(global, "InstallApp", {Activity(), "/data/app.apk"});
  frames(3);
  // By default the app is not paused, so the probe sees nothing during the three frames.
  EXPECT_TRUE(trace.empty());  // recorded only, by default

  side().Configure([](AndroidProfile& p) {
    p.installPausesApp = true;
    p.installResumeAfterSeconds = 2;
  });
  CallJavaStatic<void>(global, "InstallApp", {Activity(), "/data/app.apk"});
  // The earlier frames(3) makes this frame 4, where the pause is seen. Frames 5 and 6 add one
  // second each, so the two-second wait ends in frame 6.
  frame(0.5);  // frame 4
  frame(1.0);
  EXPECT_EQ(trace, (std::vector<std::string>{"4 pause"}));
  frame(1.0);  // 2 s after the pause
  EXPECT_EQ(trace, (std::vector<std::string>{"4 pause", "6 resume"}));
  // Both calls are recorded, whether or not they paused the app.
  EXPECT_EQ(side().CallTexts("InstallApp").size(), 2u);
}

// Collects SDK results as "code/result/data", with string codes in quotes: an int code gives
// "1/0/x" and a string code "'login_extra'/1/null". The handlers capture this, so an instance must
// stay in place and outlive the last pump that can reach its proxy.
class Callbacks {
 public:
  JavaRef proxy = platform::java().NewProxy(
      AndroidSide::kTamberCallback,
      {{"onVQSDKResult", {JavaType::Int, JavaType::Int, JavaType::String},
        [this](const std::vector<JavaValue>& a) { return Add(std::to_string(a[0].asInt()), a); }},
       {"onVQSDKResult", {JavaType::String, JavaType::Int, JavaType::String},
        [this](const std::vector<JavaValue>& a) { return Add("'" + *a[0].asString() + "'", a); }}});
  // Declared after the proxy and so constructed later; that works because the handlers touch it
  // only when a result arrives.
  std::vector<std::string> got;

 private:
  JavaValue Add(std::string code, const std::vector<JavaValue>& a) {
    got.push_back(code + "/" + std::to_string(a[1].asInt()) + "/" + a[2].asString().value_or("null"));
    return {};
  }
};

TEST_F(AndroidTest, SdkRequestsGetTheirScriptedResultsOnTheSdkThread) {
  side().Configure([](AndroidProfile& p) {
    // A request may have several results, sent in list order. The empty list for "pay" means that
    // request gets no answer at all, unlike an unlisted one, which gets the default.
    p.sdkResults["login"] = {{JavaValue(1), 0, std::string(R"({"accountId":"7"})")},
                             {JavaValue("login_extra"), 1, std::nullopt}};
    p.sdkResults["pay"] = {};
  });
  const JavaRef tamber = Class(AndroidSide::kTamberClass);
  Callbacks a, b;
  CallJavaStatic<void>(tamber, "login", {a.proxy});
  CallJavaStatic<void>(tamber, "pay", {R"({"ProId":"53"})", b.proxy});
  EXPECT_EQ(side().sdkCallback(), b.proxy);  // the last callback given is the SDK's
  EXPECT_TRUE(a.got.empty());
  side().sdkThread().Pump();
  // Both login results go to the callback passed with login, although b has since become the SDK's
  // current callback.
  EXPECT_EQ(a.got, (std::vector<std::string>{R"(1/0/{"accountId":"7"})", "'login_extra'/1/null"}));
  EXPECT_TRUE(b.got.empty());

  // Defaults: one RET_OK with the request's own code.
  CallJavaStatic<void>(tamber, "exit", {b.proxy});
  side().sdkThread().Pump();
  // The int code 3 is the one "exit" answers with, followed by result 0 and empty data.
  EXPECT_EQ(b.got, (std::vector<std::string>{"3/0/"}));

  // Methods without a callback, and a callback of the wrong interface.
  const std::vector<std::pair<std::string, std::string>> pairs{{"k", "v"}};
  CallJavaStatic<void>(tamber, "track", {"310000::GAME_CLIENT_UPDATE", platform::NewJavaStringMap(&pairs)});
  EXPECT_EQ(side().CallTexts("track"),
            (std::vector<std::string>{R"(com.vqplugin.tamber.VQTamberHelper.track("310000::GAME_CLIENT_UPDATE", {k=v}))"}));
  // A runnable is a valid proxy but not of the callback interface, so the method does not accept
  // it.
  EXPECT_THROW(CallJavaStatic<void>(tamber, "login", {platform::NewJavaRunnable([] {})}), JavaException);
}

TEST_F(AndroidTest, UnaskedResultsGoToTheSdkCallbackAtTheirTime) {
  side().Configure([](AndroidProfile& p) {
    // The times are seconds on the frame clock, and each result goes to whatever callback the SDK
    // holds once it is due.
    p.sdkUnasked = {{0.5, {JavaValue(10000), 0, std::string("[]")}}, {1.0, {JavaValue(105), 0, std::string("l")}}};
  });
  Callbacks a;
  frame(0.4);
  side().sdkThread().Pump();  // nobody to tell yet
  CallJavaStatic<void>(Class(AndroidSide::kTamberClass), "init", {a.proxy});
  side().sdkThread().Pump();
  // This is init's own default answer; at 0.4 s the first unasked result, set for 0.5 s, is not
  // due yet.
  EXPECT_EQ(a.got, (std::vector<std::string>{"0/0/"}));
  frame(0.2);  // 0.6 s
  side().sdkThread().Pump();
  EXPECT_EQ(a.got, (std::vector<std::string>{"0/0/", "10000/0/[]"}));
  // Brings the clock to 1.1 s, past the second result's 1.0 s.
  frame(0.5);
  side().sdkThread().Pump();
  EXPECT_EQ(a.got.back(), "105/0/l");
}

TEST_F(AndroidTest, QueryAndToolExtendAnswerByKey) {
  side().Configure([](AndroidProfile& p) { p.sdkToolExtend = {{"country", std::string("CN")}}; });
  const JavaRef tamber = Class(AndroidSide::kTamberClass);
  EXPECT_EQ(CallJavaStatic<std::optional<std::string>>(tamber, "query", {"android_id"}), "a1b2c3d4e5f60718");
  // A key the profile lacks gives null, not an exception.
  EXPECT_EQ(CallJavaStatic<std::optional<std::string>>(tamber, "query", {"unknown"}), std::nullopt);
  Callbacks a;
  // Answers twice: the value comes back from the call itself, and a result with code 104 follows
  // on the SDK thread.
  EXPECT_EQ(CallJavaStatic<std::optional<std::string>>(tamber, "toolExtend", {"country", nullptr, a.proxy}), "CN");
  side().sdkThread().Pump();
  EXPECT_EQ(a.got, (std::vector<std::string>{"104/0/"}));
}

TEST_F(AndroidTest, FileSizesAreScriptedOrAskedOfTheServer) {
  side().Configure([](AndroidProfile& p) {
    p.fileSizes = {{"http://cdn.example/app.apk", 4194304}};
    p.headTimeoutSeconds = 2;
  });
  const JavaRef downloader = Class(AndroidSide::kDownloaderClass);
  // The scripted size is returned for a host name that is not expected to resolve, so the table
  // takes precedence over a real request.
  EXPECT_EQ(CallJavaStatic<std::int32_t>(downloader, "GetURLFileSize", {"http://cdn.example/app.apk"}), 4194304);
  // Nothing listens on port 1 of the loopback address; nor is ftp spoken.
  EXPECT_EQ(CallJavaStatic<std::int32_t>(downloader, "GetURLFileSize", {"http://127.0.0.1:1/app.apk"}), -1);
  EXPECT_EQ(CallJavaStatic<std::int32_t>(downloader, "GetURLFileSize", {"ftp://127.0.0.1/app.apk"}), -1);
}

TEST_F(AndroidTest, QuitEndsTheFrameLoopAndUrlsAreOnlyRecorded) {
  platform::device().OpenURL("https://store.example/app?id=1;rm -rf /");
  // The string is stored exactly as given, with its spaces and semicolon.
  EXPECT_EQ(host().device->openedUrls(), (std::vector<std::string>{"https://store.example/app?id=1;rm -rf /"}));
  EXPECT_FALSE(host().engine.quitRequested());
  platform::device().Quit();
  // Quit only raises a flag for the frame loop and counts the request; the process keeps running,
  // so the test can look at both.
  EXPECT_TRUE(host().engine.quitRequested());
  EXPECT_EQ(host().device->quitRequests(), 1);
}

// ---- device profile -------------------------------------------------------------------------------------

TEST(DeviceProfile, EveryKeyHasADefaultAndAFileOverridesThem) {
  host::HostDevice::Profile device;
  AndroidProfile android;
  // An empty object is a valid profile and changes nothing.
  host::android::ApplyDeviceProfile(Base::JsonNode::Object(), device, android);
  EXPECT_EQ(device.model, host::HostDevice::Profile{}.model);
  EXPECT_EQ(android.sdkChannel, AndroidProfile{}.sdkChannel);
  EXPECT_EQ(device.systemLanguage, platform::SystemLanguage::ChineseSimplified);

  auto parsed = Base::JsonNode::Parse(R"({
    "model": "Pixel Q", "reachability": "carrier", "systemLanguage": "japanese", "packageName": "com.quil.game",
    "randomSeed": 99,
    "sdkChannel": null, "versionCode": 7, "availableMemory": -5,
    "splash": {"reply": "twice", "afterFrames": 2, "underMark": "slient", "underMarkFirst": false},
    "missingClasses": ["com.quil.gamesdk.Notify"],
    "fileSizes": {"http://a/b.apk": 12},
    "downloads": {"http://a/b.apk": {"messages": ["complete:1+1"], "body": "x"}},
    "install": {"pausesApp": true, "resumeAfterSeconds": 1.5},
    "sdk": {"results": {"login": [{"requestCodeText": "7", "resultCode": 1, "data": null}]},
            "query": {"android_id": "id"},
            "unasked": [{"at": 2.5, "requestCode": 10000}]}
  })");
  // The parse result tests as true on success and otherwise carries a message for the failure
  // text.
  ASSERT_TRUE(parsed) << parsed.message;
  host::android::ApplyDeviceProfile(parsed.node, device, android);
  EXPECT_EQ(device.model, "Pixel Q");
  EXPECT_EQ(device.randomSeed, 99u);
  EXPECT_EQ(device.reachability, platform::Reachability::Carrier);
  EXPECT_EQ(device.systemLanguage, platform::SystemLanguage::Japanese);
  // The single packageName key sets both the device identifier and the Android package name, so
  // the two cannot drift apart.
  EXPECT_EQ(device.identifier, "com.quil.game");
  EXPECT_EQ(android.packageName, "com.quil.game");
  // An explicit null clears the channel, while leaving the key out would keep the default name.
  EXPECT_EQ(android.sdkChannel, std::nullopt);
  EXPECT_EQ(android.versionCode, 7);
  // Negative memory is accepted as given, not clamped or rejected.
  EXPECT_EQ(android.availableMemory, -5);
  EXPECT_EQ(android.splashReply, SplashReply::Twice);
  EXPECT_EQ(android.splashAfterFrames, 2);
  EXPECT_EQ(android.underMark, "slient");
  EXPECT_FALSE(android.underMarkFirst);
  EXPECT_TRUE(android.missingClasses.contains("com.quil.gamesdk.Notify"));
  EXPECT_EQ(android.fileSizes.at("http://a/b.apk"), 12);
  EXPECT_EQ(android.downloads.at("http://a/b.apk").body, "x");
  EXPECT_TRUE(android.installPausesApp);
  EXPECT_DOUBLE_EQ(android.installResumeAfterSeconds, 1.5);
  // Stops the test here if the list has another size, since the next lines index its first
  // element.
  ASSERT_EQ(android.sdkResults.at("login").size(), 1u);
  // requestCodeText makes a string code and requestCode an int one, as in the unasked entry
  // checked below; the type decides which callback overload runs.
  EXPECT_EQ(android.sdkResults.at("login")[0].requestCode, JavaValue("7"));
  EXPECT_EQ(android.sdkResults.at("login")[0].data, std::nullopt);
  // Results are merged per request: naming only "login" replaces its list and leaves the others as
  // they were.
  EXPECT_TRUE(android.sdkResults.contains("pay"));  // the other defaults stay
  ASSERT_EQ(android.sdkUnasked.size(), 1u);
  EXPECT_DOUBLE_EQ(android.sdkUnasked[0].at, 2.5);
  EXPECT_EQ(android.sdkUnasked[0].result.requestCode, JavaValue(10000));
}

// An unknown key, a wrong type and an out-of-range value all raise DeviceProfileException, whose
// message must hold the quoted key. Nested keys are given by their full path, so a bad reply is
// reported as "splash.reply", and [] marks an array element.
TEST(DeviceProfile, BadKeysAndValuesAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"modle": "x"})", "\"modle\""},
      {R"({"versionCode": "seven"})", "\"versionCode\""},
      {R"({"splash": {"reply": "thrice"}})", "\"splash.reply\""},
      {R"({"splash": {"afterFrames": 0}})", "\"splash.afterFrames\""},
      {R"({"fileSizes": [1]})", "\"fileSizes\""},
      {R"({"hasActivity": "maybe"})", "\"hasActivity\""},
      {R"({"systemLanguage": "Klingon"})", "\"systemLanguage\""},
      {R"({"sdk": {"results": {"login": [{"at": 1}]}}})", "\"sdk.results.login[].at\""},
  };
  for (const auto& [text, key] : cases) {
    // Fresh profiles for each row, so nothing applied before an exception can leak into the next.
    host::HostDevice::Profile device;
    AndroidProfile android;
    auto parsed = Base::JsonNode::Parse(text);
    ASSERT_TRUE(parsed) << text;
    try {
      host::android::ApplyDeviceProfile(parsed.node, device, android);
      ADD_FAILURE() << text;
    } catch (const host::android::DeviceProfileException& e) {
      EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
    }
  }
}

class ProfileFileTest : public HostTest {
 protected:
  host::HeadlessHost::Options Options() override {
    // The process id keeps test processes running at the same time from sharing a file.
    file_ = std::filesystem::temp_directory_path() / ("qel-profile-" + std::to_string(::getpid()) + ".json");
    // The temporary stream closes at the end of this statement, so the file is fully written
    // before the options naming it are returned.
    std::ofstream(file_) << R"({"sdkChannel": "vesksdk_android", "reachability": "none", "deviceId": "dev-1"})";
    host::HeadlessHost::Options o;
    o.deviceProfileFile = file_.string();
    return o;
  }
  void TearDown() override {
    // The host goes down first, and only then is the file it was given removed.
    HostTest::TearDown();
    std::filesystem::remove(file_);
  }
  std::filesystem::path file_;
};

TEST_F(ProfileFileTest, TheHostReadsTheNamedProfile) {
  EXPECT_EQ(CallJava<std::optional<std::string>>(host().android->currentActivity(), "GetSDKChannel"),
            "vesksdk_android");
  EXPECT_EQ(platform::device().internetReachability(), platform::Reachability::None);
  EXPECT_EQ(platform::device().deviceUniqueIdentifier(), "dev-1");
  host::HeadlessHost::Options o;
  o.deviceProfileFile = "/nonexistent/profile.json";
  // A named profile that cannot be read makes the constructor throw instead of quietly falling
  // back to the defaults.
  EXPECT_THROW(host::HeadlessHost{o}, host::android::DeviceProfileException);
}

}  // namespace
