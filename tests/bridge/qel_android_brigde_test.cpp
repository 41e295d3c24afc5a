/*
 * Checks how the Android bridge keeps its activity handle, passes calls on and reports failures,
 * against a simulated Android side. Each test takes the bridge singleton, acts through it, and
 * then compares two records: the calls that the Android side received and the errors in the log.
 * Configure changes the simulated device in the middle of a test, while NoActivityTest sets its
 * options up front. The common rule under test is that a failed call logs one error and returns
 * the default of its result type instead of throwing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/QelAndroidBrigde.h"
#include "host/android/android_side.h"
#include "support/host_fixture.h"

using Base::QelAndroidBrigde;
using host::android::AndroidProfile;
using host::android::AndroidSide;
using platform::JavaRef;
using platform::LogType;

namespace {

class BrigdeTest : public HostTest {
 protected:
  AndroidSide& side() { return *host().android; }
  int errors() { return log().Count(LogType::Error); }
};

TEST_F(BrigdeTest, KeepsTheActivityReadAtCreation) {
  // Reading the handle directly from the side must not add to the recorded calls, as the count of
  // 1 below belongs to the bridge's own read.
  const JavaRef first = side().currentActivity();
  auto& bridge = QelAndroidBrigde::Singleton();
  EXPECT_EQ(bridge.GetCurrentActivity(true), first);
  EXPECT_EQ(side().CallsOf("currentActivity").size(), 1u);
  QelAndroidBrigde::Singleton();
  EXPECT_EQ(side().CallsOf("currentActivity").size(), 1u);  // read once

  // A new host activity is seen by a fresh read, which leaves the kept handle alone, and by a refresh.
  const JavaRef second = side().ReplaceActivity();
  EXPECT_EQ(bridge.GetCurrentActivity(false), second);
  EXPECT_EQ(bridge.GetCurrentActivity(true), first);
  bridge.RefreshCurrentActivity();
  EXPECT_EQ(bridge.GetCurrentActivity(true), second);
}

TEST_F(BrigdeTest, AFailedRefreshKeepsTheOldHandle) {
  auto& bridge = QelAndroidBrigde::Singleton();
  const JavaRef kept = bridge.GetCurrentActivity(true);
  ASSERT_NE(kept, nullptr);
  // Set only after the bridge has its handle, so that the refresh fails while there is something
  // to keep.
  side().Configure([](AndroidProfile& p) { p.missingClasses = {platform::kAndroidPlayerClass}; });
  bridge.RefreshCurrentActivity();
  EXPECT_EQ(bridge.GetCurrentActivity(true), kept);
  EXPECT_EQ(bridge.GetCurrentActivity(false), nullptr);
  // One error comes from the refresh and one from the fresh read; the kept read between them
  // touches no Java class and logs nothing.
  EXPECT_EQ(errors(), 2);
  EXPECT_EQ(log().Count(LogType::Error, "java.lang.ClassNotFoundException: com.quil.engine.QelPlayer"), 2);
}

TEST_F(BrigdeTest, CallsReachTheActivityWithTheirArguments) {
  auto& bridge = QelAndroidBrigde::Singleton();
  EXPECT_TRUE(bridge.CallMethod("WaitSplash", {"[SplashReciever]"}));
  EXPECT_TRUE(bridge.CallMethod("reportData", {R"({"eid":"hotupdate", "phylum":"12", "clsid":""})"}));
  EXPECT_TRUE(bridge.CallMethod("doRecordUeserInfo", {R"({"type":"100", "evtName":"Launch"})"}));
  EXPECT_EQ(bridge.CallMethod<std::optional<std::string>>("GetSDKChannel"), "qel_android");
  // The record shows an argument between quotes with its inner quotes unescaped, so the JSON texts
  // below appear exactly as they were passed.
  EXPECT_EQ(side().CallTexts("WaitSplash"),
            (std::vector<std::string>{R"(com.quil.qel.GameActivity.WaitSplash("[SplashReciever]"))"}));
  EXPECT_EQ(side().CallTexts("reportData"),
            (std::vector<std::string>{
                R"(com.quil.qel.GameActivity.reportData("{"eid":"hotupdate", "phylum":"12", "clsid":""}"))"}));
  EXPECT_EQ(side().CallTexts("doRecordUeserInfo"),
            (std::vector<std::string>{
                R"(com.quil.qel.GameActivity.doRecordUeserInfo("{"type":"100", "evtName":"Launch"}"))"}));
  EXPECT_EQ(errors(), 0);
}

TEST_F(BrigdeTest, FailuresAreLoggedOnceAndGiveTheDefault) {
  auto& bridge = QelAndroidBrigde::Singleton();
  // One failing call: its label for the test output, a check that the default came back, and the
  // text its error must contain.
  struct Case {
    const char* what;
    std::function<bool()> call;  // true when the result is the default
    const char* logged;
  };
  // Covers each result kind as well as each way a lookup can miss: an unknown name, another result
  // type, wrong arguments, and a static call to an instance method. All end in the same Java
  // error.
  const Case cases[] = {
      {"string of a missing method", [&] { return !bridge.CallMethod<std::optional<std::string>>("Nothing"); },
       "java.lang.NoSuchMethodError"},
      {"int of a missing method", [&] { return bridge.CallMethod<std::int32_t>("Nothing") == 0; },
       "java.lang.NoSuchMethodError"},
      {"bool of a method of another result",
       [&] { return bridge.CallMethod<bool>("GetSDKChannel") == false; }, "java.lang.NoSuchMethodError"},
      {"handle with wrong arguments", [&] { return bridge.CallMethod<JavaRef>("getPackageManager", {1}) == nullptr; },
       "java.lang.NoSuchMethodError"},
      {"void of a missing method",
       [&] { return !bridge.CallMethod("Nothing", {"x"}); },
       "java.lang.NoSuchMethodError"},
      {"static of an instance method",
       [&] { return !bridge.CallStaticMethod<std::optional<std::string>>("GetSDKChannel"); },
       "java.lang.NoSuchMethodError"},
      {"void static", [&] {
         // Nothing is returned to compare, so this case rests on the log checks alone.
         bridge.CallStaticMethod("Nothing");
         return true;
       },
       "java.lang.NoSuchMethodError"},
  };
  for (const auto& c : cases) {
    // Clearing makes the counts below belong to this case only.
    log().Clear();
    EXPECT_TRUE(c.call()) << c.what;
    EXPECT_EQ(errors(), 1) << c.what;
    // Together with the total of 1 above, this proves that the single error is the expected one.
    EXPECT_EQ(log().Count(LogType::Error, c.logged), 1) << c.what;
  }
}

TEST_F(BrigdeTest, AJavaNullStringIsNullAndAThrowIsLogged) {
  side().Configure([](AndroidProfile& p) {
    // An empty profile value makes the Java method return null, which the bridge passes on as
    // nullopt.
    p.sdkChannel.reset();
    // The throw is keyed by class and method name, so GetSDKChannel still answers normally.
    p.throws = {{std::string(AndroidSide::kActivityClass) + ".reportData", "java.lang.RuntimeException: full"}};
  });
  auto& bridge = QelAndroidBrigde::Singleton();
  EXPECT_EQ(bridge.CallMethod<std::optional<std::string>>("GetSDKChannel"), std::nullopt);
  EXPECT_EQ(errors(), 0);  // a null is an answer, not a failure
  EXPECT_FALSE(bridge.CallMethod("reportData", {"{}"}));
  EXPECT_EQ(log().Count(LogType::Error, "java.lang.RuntimeException: full"), 1);
}

// Here the activity is missing from the start, so even the read made when the bridge is created
// yields null.
class NoActivityTest : public BrigdeTest {
 protected:
  host::HeadlessHost::Options Options() override {
    host::HeadlessHost::Options o;
    o.android.hasActivity = false;
    return o;
  }
};

TEST_F(NoActivityTest, EveryCallLogsAndGivesTheDefault) {
  auto& bridge = QelAndroidBrigde::Singleton();
  EXPECT_EQ(bridge.GetCurrentActivity(true), nullptr);
  EXPECT_EQ(errors(), 0);  // reading a null activity is no failure
  EXPECT_FALSE(bridge.CallMethod("WaitSplash", {"[SplashReciever]"}));
  EXPECT_EQ(bridge.CallMethod<std::optional<std::string>>("GetSDKChannel"), std::nullopt);
  bridge.CallStaticMethod("Anything");
  // One for each of the three calls above, the static one included.
  EXPECT_EQ(log().Count(LogType::Error, "java.lang.NullPointerException"), 3);
  EXPECT_TRUE(side().CallsOf("WaitSplash").size() == 1);  // the call reached the bridge, on null
}

}  // namespace
