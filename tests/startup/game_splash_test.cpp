// The splash: pictures by channel, the native hand-shake and its skips, the fade and hold of each picture
// with the timer behind them, one completion, nothing touched after the end, and the review-state message.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/QelDebuger.h"
#include "host/ui/HostUi.h"
#include "platform/preferences.h"
#include "startup/QelGameSplash.h"
#include "support/pack_fixture.h"

namespace {

using host::android::SplashReply;
using platform::LogType;

// Each test sets `reply`, `deliverWaitSplash`, `throwing` and `prefs` first and then calls Launch,
// which builds the host and calls Show at once. A field changed after Launch, apart from
// `throwing`, has no effect until the next Launch.
class SplashTest : public PackTest {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = PackTest::Options();
    // The timer test runs frames of 1 s. The limit on a frame's delta must lie above that, or game
    // time would fall behind the time the test adds up.
    o.engine.maximumDeltaTime = 2;
    o.android.splashReply = reply;
    // With the member missing, the Java call fails with NoSuchMethodError, which is how a
    // hand-shake that never reaches the native side is produced.
    if (!deliverWaitSplash) o.android.missingMembers = {"com.quil.qel.GameActivity.WaitSplash"};
    return o;
  }
  // A launch: a fresh host with the preferences kept in `prefs`, the channel and the pictures installed, Show called.
  void Launch(const std::string& channel, std::vector<std::string> skipPictures = {}) {
    host_.reset();  // the options of this launch; destroying a host uninstalls the platform
    PackTest::SetUp();
    // Restored before Show, because the stored splash flag decides whether Show asks the native
    // side.
    for (const auto& [k, v] : prefs) platform::preferences().SetInt(k, v);
    qelpack::BundleWriter res("_res_data.9");
    res.Text("channel", R"({"current": ")" + channel + R"(", ")" + channel + R"(": "7"})");
    for (const char* picture : {"splash/health", "splash/health_vesk_android", "splash/health_vesk_tf",
                                "splash/health_vesk", "splash/logo_cn", "splash/second"})
      if (std::find(skipPictures.begin(), skipPictures.end(), picture) == skipPictures.end())
        res.Texture(picture, 640, 360);
    // A skipped picture is simply absent from the bundle, so the splash still lists it and fails
    // only when it loads it.
    qelpack::PackWriter pack;
    pack.Add("_res_data.9", res);
    packfx::InstallPack(host(), pack);
    Base::QelDebuger::Enabled(true);
    Base::QelDebuger::SetWorking();
    // Reset before Show, so that the count belongs to this launch alone.
    completions = 0;
    QelGameSplash::Show([this] {
      // Counted before the throw, so a completion that fails still shows up as having run.
      ++completions;
      if (throwing) throw std::runtime_error("completion failed");
    });
    // The flag as it stands right after Show, before any frame, with -1 for not stored. It is also
    // what the next Launch would restore, so a test that wants a second start sets the entry
    // itself.
    prefs[QelGameSplash::SplashFlagKey] = platform::preferences().GetInt(QelGameSplash::SplashFlagKey, -1);
  }
  // Null once the receiver object is gone, which the tests use as the sign that the splash has
  // ended.
  QelGameSplash* splash() const {
    auto* go = platform::engine().Find(QelGameSplash::ReceiverName);
    return go ? go->GetComponent<QelGameSplash>() : nullptr;
  }
  int waitSplashCalls() const { return static_cast<int>(host_->android->CallTexts("WaitSplash").size()); }
  host::ui::HostUi& ui() const { return *host_->ui; }
  platform::UiComponent& root() const { return ui().root(); }
  // Frames of 1/60 s until the completion ran or `seconds` passed; the time it took.
  double RunUntilDone(double seconds) {
    // Time is the sum of whole frames, so the result can pass the true moment by up to one frame.
    // If the completion never runs, the result is `seconds` or slightly more, and the caller must
    // check `completions`.
    double t = 0;
    while (completions == 0 && t < seconds) {
      frame();
      t += 1.0 / 60;
    }
    return t;
  }

  SplashReply reply = SplashReply::Once;
  bool deliverWaitSplash = true;
  bool throwing = false;
  std::map<std::string, int> prefs;
  int completions = 0;
};

TEST_F(SplashTest, ChannelsChoosePicturesAndTheHandShake) {
  struct Case {
    const char* channel;
    std::vector<std::string> pictures;
    bool waits;  // asks "WaitSplash" and shows nothing until DoSplash
  };
  const Case cases[] = {
      {"nosdk", {}, false},
      {"vqsdk_ios", {"splash/health"}, false},
      {"vesksdk_android", {"splash/health_vesk_android"}, true},
      {"vesksdk_iostwo", {"splash/health_vesk_tf"}, true},
      {"vesksdk_ios", {"splash/health_vesk"}, true},
      {"vesk_other", {"splash/logo_cn"}, true},
      {"editor", {"splash/health"}, true},
      {"plain", {}, true},
  };
  // No answer comes, so a channel that waits stays in that state for the whole case.
  reply = SplashReply::Never;
  for (const auto& c : cases) {
    // Launch leaves a flag entry behind, and a value carried over from the previous channel could
    // change whether this one waits.
    prefs.clear();
    Launch(c.channel);
    EXPECT_EQ(QelGameSplash::texArr, c.pictures) << c.channel;
    EXPECT_EQ(waitSplashCalls(), c.waits ? 1 : 0) << c.channel;
    ASSERT_TRUE(splash()) << c.channel;
    EXPECT_EQ(splash()->splashFlag, !c.waits) << c.channel;
    // About 10 s, four times the 2.5 s timer of a single picture, so a timer running during the
    // wait would have ended the splash.
    frames(600);
    EXPECT_EQ(completions, c.waits ? 0 : 1) << c.channel << ": no time-out while waiting";
  }
}

TEST_F(SplashTest, TheFirstLaunchWaitsForTheNativeSideTheSecondDoesNot) {
  Launch("vesksdk_android");
  EXPECT_EQ(waitSplashCalls(), 1);
  EXPECT_EQ(host().android->CallTexts("WaitSplash")[0], R"(com.quil.qel.GameActivity.WaitSplash("[SplashReciever]"))");
  EXPECT_FALSE(splash()->splashFlag);
  frame();  // the native side answers one frame later
  EXPECT_TRUE(splash()->splashFlag);
  EXPECT_EQ(log().Count(LogType::Warning, "开始闪屏了"), 1);
  RunUntilDone(5);
  EXPECT_EQ(completions, 1);
  // Show itself had not stored the flag; it is written later in the run, and is 1 by the time the
  // completion has run.
  EXPECT_EQ(prefs[QelGameSplash::SplashFlagKey], -1);
  EXPECT_EQ(platform::preferences().GetInt(QelGameSplash::SplashFlagKey, -1), 1);

  prefs[QelGameSplash::SplashFlagKey] = 1;
  Launch("vesksdk_android");
  EXPECT_EQ(waitSplashCalls(), 0);
  EXPECT_TRUE(splash()->splashFlag);
}

TEST_F(SplashTest, AHandShakeTheBridgeCouldNotDeliverStartsAtOnce) {
  deliverWaitSplash = false;
  Launch("vesksdk_android");
  EXPECT_EQ(log().Count(LogType::Error, "java.lang.NoSuchMethodError"), 1);
  ASSERT_TRUE(splash());
  // True before any frame has passed: the failed call itself starts the splash, with no reply to
  // wait for.
  EXPECT_TRUE(splash()->splashFlag);
  RunUntilDone(5);
  EXPECT_EQ(completions, 1);
}

TEST_F(SplashTest, EachPictureFadesInHoldsAndTheSequenceEndsOnce) {
  Launch("vesksdk_iostwo");
  frame();  // DoSplash arrives; then twice more, one frame apart, would change nothing
  ASSERT_TRUE(splash());
  // A repeated message is ignored, so the start warning stays at one and no second chain begins.
  splash()->DoSplash("again");
  EXPECT_EQ(log().Count(LogType::Warning, "开始闪屏了"), 1);
  EXPECT_EQ(ui().contentScaleFactor(), 1.f);
  ASSERT_EQ(root().numChildren(), 1);
  auto* container = dynamic_cast<platform::UiComponent*>(root().GetChildAt(0));
  ASSERT_TRUE(container);
  EXPECT_EQ(container->sortingOrder(), 10);
  // Only the black curtain is there so far; the picture is added above it as child 1 on the next
  // frame.
  ASSERT_EQ(container->numChildren(), 1);
  auto* curtain = dynamic_cast<platform::UiRect*>(container->GetChildAt(0));
  ASSERT_TRUE(curtain);
  EXPECT_EQ(curtain->fillColor(), (platform::Color{0, 0, 0, 1}));
  EXPECT_EQ(curtain->width(), root().width());

  frame();  // one frame later: the first picture, centred at 1700 x 956, fading in
  ASSERT_EQ(container->numChildren(), 2);
  auto* image = dynamic_cast<platform::UiImage*>(container->GetChildAt(1));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 1700);
  EXPECT_EQ(image->height(), 956);
  // The picture is larger than the 1280 x 720 root, so the offsets are negative: -210 across and
  // -118 down. It overhangs equally on both sides.
  EXPECT_EQ(image->x(), (1280 - 1700) * 0.5f);
  EXPECT_EQ(image->y(), (720 - 956) * 0.5f);
  EXPECT_LT(image->alpha(), 0.1f);
  // Half a second, enough for the fade to be complete; the 1.5 s measured next is what remains of
  // the picture's time.
  frames(30);
  EXPECT_EQ(image->alpha(), 1.f);
  EXPECT_EQ(completions, 0);
  const double held = RunUntilDone(3);
  EXPECT_EQ(completions, 1);
  EXPECT_NEAR(held, 1.5, 0.05);  // the chain ends before the 2.5 s timer
  EXPECT_EQ(root().numChildren(), 0);
  // Another 5 s carries the run well past the 2.5 s timer, which would raise the count to 2 if it
  // could still complete the splash.
  frames(300);
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(splash());
  EXPECT_EQ(log().Count(LogType::Error), 0);
  EXPECT_EQ(log().Count(LogType::Exception), 0);
}

TEST_F(SplashTest, PicturesTakeTheirOwnSizeOutsideVesk) {
  Launch("vqsdk_ios");
  frame();
  auto* container = dynamic_cast<platform::UiComponent*>(root().GetChildAt(0));
  ASSERT_TRUE(container && container->numChildren() == 2);
  auto* image = container->GetChildAt(1);
  EXPECT_EQ(image->width(), 640);
  EXPECT_EQ(image->height(), 360);
  // Centred in 1280 x 720: (1280 - 640) / 2 = 320 and (720 - 360) / 2 = 180.
  EXPECT_EQ(image->x(), 320);
  EXPECT_EQ(image->y(), 180);
}

TEST_F(SplashTest, AnEmptyListEndsOneFrameAfterTheStart) {
  Launch("nosdk");
  // The completion is not called from inside Show, even with nothing to display, so a caller can
  // finish its own setup first.
  EXPECT_EQ(completions, 0);
  frame();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(root().numChildren(), 0);
}

TEST_F(SplashTest, AMissingPictureStopsTheChainAndTheTimerEndsIt) {
  Launch("vqsdk_ios", {"splash/health"});
  // The failed load logs one error and the chain goes no further, so the full 2.5 s passes instead
  // of the roughly 2 s a shown picture takes.
  EXPECT_NEAR(RunUntilDone(5), 2.5, 0.05);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(log().Count(LogType::Error, "splash/health"), 1);
  EXPECT_EQ(log().Count(LogType::Exception), 0);
  EXPECT_EQ(root().numChildren(), 0);
}

TEST_F(SplashTest, ACompletionThatThrowsRunsOnceAndTheSplashStillEnds) {
  throwing = true;
  Launch("nosdk");
  frames(5);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(log().Count(LogType::Exception, "completion failed"), 1);
  EXPECT_FALSE(splash());
  // The timer's moment passes here as well, and it must not call the failed completion again.
  frames(300);
  EXPECT_EQ(completions, 1);
}

TEST_F(SplashTest, TheTimerEndingMidChainLeavesNothingRunning) {
  struct Case {
    const char* what;
    double dt;  // frame length; long frames let the timer overtake the chain
  };
  for (const Case c : {Case{"during a fade", 1.0 / 60}, Case{"during a hold", 1.0}}) {
    Launch("vqsdk_ios");
    // The timer was set for one picture; later pictures make the chain outlast it.
    QelGameSplash::texArr = {"splash/health", "splash/second", "splash/health"};
    double t = 0;
    while (completions == 0 && t < 10) {
      frame(c.dt);
      t += c.dt;
    }
    EXPECT_EQ(completions, 1) << c.what;
    // The timer can fire only on a frame boundary. Frames of 1/60 s reach 2.5 s closely, while 1 s
    // frames give 1, 2, 3, and 3 is the first at or past 2.5.
    EXPECT_NEAR(t, c.dt < 0.5 ? 2.5 : 3, 0.05) << c.what;
    EXPECT_EQ(ui().runningTweens(), 0u) << c.what;
    // Ending from the timer has to cancel both the running tween and the scheduled routines, or
    // the chain would go on to add the next picture to a splash that has ended.
    EXPECT_TRUE(Base::QelCoroutineManager::mCoroutines().empty()) << c.what << ": nothing left scheduled";
    EXPECT_EQ(root().numChildren(), 0) << c.what;
    frames(300, c.dt);
    EXPECT_EQ(completions, 1) << c.what;
    EXPECT_EQ(root().numChildren(), 0) << c.what;
    EXPECT_EQ(log().Count(LogType::Exception), 0) << c.what;
    EXPECT_EQ(log().Count(LogType::Error), 0) << c.what;
  }
}

TEST_F(SplashTest, TheReviewStateMessage) {
  // The splash keeps waiting, so the receiver object stays alive for all the messages below.
  reply = SplashReply::Never;
  Launch("vesksdk_android");
  struct Case {
    const char* msg;
    int stored;  // -1: nothing stored
    const char* logged;
  };
  // The text is matched exactly: "slient" stores 1 and "zero" stores 0, while "silent" is an
  // unknown word that stores and logs nothing. The empty message logs but stores nothing.
  const Case cases[] = {
      {"", -1, "->DoUnderMark-> 审核状态为空！"},
      {"slient", 1, "->DoUnderMark->SDK审核状态已开启，msg=slient"},
      {"zero", 0, "->DoUnderMark->SDK审核状态已关闭，msg=zero"},
      {"silent", -1, nullptr},
  };
  for (const auto& c : cases) {
    // Without this, the 0 stored by "zero" would still be read in the "silent" case, which expects
    // -1.
    platform::preferences().DeleteKey(QelGameSplash::UnderMarkKey);
    log().Clear();
    platform::engine().SendMessage(QelGameSplash::ReceiverName, "DoUnderMark", c.msg);
    EXPECT_EQ(platform::preferences().GetInt(QelGameSplash::UnderMarkKey, -1), c.stored) << c.msg;
    // Counts every plain log line, so an extra line fails the case as well as a missing one.
    EXPECT_EQ(log().Count(LogType::Log), c.logged ? 1 : 0) << c.msg;
    if (c.logged) {
      EXPECT_EQ(log().Count(LogType::Log, c.logged), 1) << c.msg;
    }
  }
}

}  // namespace
