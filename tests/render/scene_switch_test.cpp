// Scene-switch transitions: capture, the caller's change on the next frame, the fade, the end, and the
// blur and scale variants.
#include <cmath>
#include <stdexcept>

#include "render/SceneSwitchFeature.h"
#include "support/render_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using SSF = SceneSwitchFeature;

namespace {

// Registers the transition's shader and one camera. Holder() searches by name on each call, so it
// gives null as soon as the helper object is gone.
class SceneSwitchTest : public RenderHostTest {
 protected:
  void SetUp() override {
    RenderHostTest::SetUp();
    AddFeature<SceneSwitchFeature>("SceneSwitch");
    host().engine.AddShader("RVN/SceneSwitch");
    main = &MakeCamera("Main");
  }
  platform::GameObject* Holder() { return host().engine.Find(SSF::Holder::kObjectName); }
  platform::Camera* main = nullptr;
};

TEST_F(SceneSwitchTest, CaptureChangeFadeEnd) {
  std::vector<std::string> calls;
  std::vector<float> updates;
  frame();  // the old view
  SSF::Switch([&] { calls.push_back("change"); }, 0.05f, true, std::nullopt, "", nullptr,
              [&](float t) { updates.push_back(t); }, [&] { calls.push_back("end"); });
  ASSERT_TRUE(SSF::isSwitch);
  EXPECT_EQ(SSF::mat->GetFloat("_Reverse"), 1);
  EXPECT_NE(Holder(), nullptr);

  rendering().ClearRecords();
  // The change must wait for the capture; if it ran first, the old image would already show the
  // new scene.
  frame(0.02);  // capture: the holder waits while nothing was captured
  EXPECT_THAT(calls, IsEmpty());
  ASSERT_NE(SSF::oldScreenTex, nullptr);
  const std::string old = "clear(0.19215687,0.3019608,0.4745098,0) + sky";
  EXPECT_EQ(SSF::oldScreenTex->contents, old);
  EXPECT_EQ(SSF::mat->GetTexture("_OldScreenTex"), SSF::oldScreenTex);

  frame(0.02);  // the change runs once; fading starts
  EXPECT_THAT(calls, ElementsAre("change"));
  EXPECT_FALSE(SSF::nextFrameAct);
  // The fade value is written before the time advances. With a total of 0.05 and steps of 0.02,
  // the first faded frame writes 0 and then reports 0.02; the next writes 0.02 / 0.05 = 0.4 and
  // reports 0.04.
  EXPECT_FLOAT_EQ(SSF::mat->GetFloat("_FadeValue"), 0);
  EXPECT_THAT(rendering().screenContents(), ::testing::StartsWith("RVN/SceneSwitch#-1("));
  frame(0.02);
  EXPECT_FLOAT_EQ(SSF::mat->GetFloat("_FadeValue"), 0.4f);
  EXPECT_EQ(Holder(), nullptr);  // its work done, it went at its next late update
  // Copies taken before the end keep both objects reachable, so that their destruction can be
  // checked whatever the statics then hold.
  auto m = SSF::mat;
  auto tex = SSF::oldScreenTex;
  frame(0.02);  // curTime 0.06 >= 0.05: the end
  EXPECT_THAT(calls, ElementsAre("change", "end"));
  EXPECT_THAT(updates, ElementsAre(::testing::FloatEq(0.02f), ::testing::FloatEq(0.04f), ::testing::FloatEq(0.06f)));
  EXPECT_FALSE(SSF::isSwitch);
  EXPECT_TRUE(m->destroyed());
  EXPECT_TRUE(tex->destroyed());
  // One more frame shows that the end callback doesn't run a second time.
  frame();
  EXPECT_THAT(calls, ElementsAre("change", "end"));
}

TEST_F(SceneSwitchTest, TimeZeroAndTwoCameras) {
  int ends = 0;
  SSF::Switch([] {}, 0, false, std::nullopt, "", nullptr, nullptr, [&] { ++ends; });
  // A duration of zero is raised to 0.001, so dividing the time by it stays defined.
  EXPECT_FLOAT_EQ(SSF::totalTime, 0.001f);
  frames(3);
  EXPECT_EQ(ends, 1);

  MakeCamera("Second", 1);
  std::vector<float> updates;
  SSF::Switch([] {}, 1, false, std::nullopt, "", nullptr, [&](float t) { updates.push_back(t); });
  // The first frame only captures. In each of the other two, both cameras add the full 0.1, which
  // gives 0.1 and 0.2, then 0.3 and 0.4. With two cameras a switch therefore takes about half its
  // nominal time.
  frames(2, 0.1);
  frame(0.1);
  // Two cameras: the fade advances twice per frame.
  EXPECT_THAT(updates, ElementsAre(::testing::FloatEq(0.1f), ::testing::FloatEq(0.2f), ::testing::FloatEq(0.3f),
                                   ::testing::FloatEq(0.4f)));
}

TEST_F(SceneSwitchTest, OutsidePlayModeNothingStarts) {
  host().engine.options().playing = false;
  bool called = false;
  // The change callback is dropped, not run at once, so callers can't count on it outside play
  // mode.
  SSF::Switch([&] { called = true; }, 1, false);
  EXPECT_FALSE(SSF::isSwitch);
  EXPECT_FALSE(called);
  host().engine.options().playing = true;
  SSF::Switch([] {}, 10, false);
  frames(2);
  host().engine.options().playing = false;
  frame();  // ended at the next frame clean-up
  EXPECT_FALSE(SSF::isSwitch);
}

TEST_F(SceneSwitchTest, ASwitchReplacesTheRunningOneAndOneFromOnEnd) {
  std::vector<std::string> calls;
  SSF::Switch([&] { calls.push_back("change1"); }, 1, false, std::nullopt, "", nullptr, nullptr,
              [&] { calls.push_back("end1"); });
  frames(2);
  // Starting a second switch ends the first inside the call: "end1" is there before any further
  // frame, and "change2" still waits for its own capture.
  SSF::Switch([&] { calls.push_back("change2"); }, 0.01f, false, std::nullopt, "", nullptr, nullptr, [&] {
    calls.push_back("end2");
    // Starting a switch from an end callback means the old one is still being wound up. That
    // clean-up must not wipe the callbacks just stored, which "change3" and later "end3" prove.
    SSF::Switch([&] { calls.push_back("change3"); }, 1, false, std::nullopt, "", nullptr, nullptr,
                [&] { calls.push_back("end3"); });
  });
  EXPECT_THAT(calls, ElementsAre("change1", "end1"));
  frames(4);
  EXPECT_THAT(calls, ElementsAre("change1", "end1", "change2", "end2", "change3"));
  EXPECT_TRUE(SSF::isSwitch);  // the one started from inside onEnd keeps its callbacks
  // Clear ends a running switch early and still calls its end callback.
  SSF::Clear();
  EXPECT_THAT(calls.back(), "end3");
}

// An exception from a callback must not leave the render loop or leave the switch stuck. The
// change is logged once, so it isn't tried again after failing; the update may fail on several
// frames, hence the lower bound.
TEST_F(SceneSwitchTest, ThrowingCallbacksAreLogged) {
  bool ended = false;
  SSF::Switch([] { throw std::runtime_error("change broke"); }, 0.05f, false, std::nullopt, "", nullptr,
              [](float) { throw std::runtime_error("update broke"); }, [] { throw std::runtime_error("end broke"); });
  frames(5, 0.02);
  EXPECT_EQ(log().Count(platform::LogType::Exception, "change broke"), 1);
  EXPECT_GE(log().Count(platform::LogType::Exception, "update broke"), 1);
  EXPECT_EQ(log().Count(platform::LogType::Exception, "end broke"), 1);
  EXPECT_FALSE(SSF::isSwitch);
  // A throwing old end does not stop the new switch.
  SSF::Switch([] {}, 1, false, std::nullopt, "", nullptr, nullptr, [] { throw std::runtime_error("old end"); });
  // This call ends the switch above, whose end callback throws. The new one must start all the
  // same and keep its own callback.
  SSF::Switch([] {}, 1, false, std::nullopt, "", nullptr, nullptr, [&] { ended = true; });
  EXPECT_TRUE(SSF::isSwitch);
  SSF::Clear();
  EXPECT_TRUE(ended);
}

TEST_F(SceneSwitchTest, WithoutAShaderTheChangeRunsAtOnceAndTheVariantEnds) {
  host().engine.RemoveShader("RVN/SceneSwitch");
  std::vector<std::string> calls;
  SSF::Switch([&] { calls.push_back("change"); }, 1, false, std::nullopt, "", nullptr, nullptr,
              [&] { calls.push_back("end"); });
  // Both callbacks have run before Switch returns, in their usual order and with no frame
  // rendered.
  EXPECT_THAT(calls, ElementsAre("change", "end"));
  EXPECT_FALSE(SSF::isSwitch);
  SSF::ScaleSwitch([&] { calls.push_back("scaled"); }, 1, false, 0.5f, 0.5f);
  EXPECT_THAT(calls.back(), "scaled");
  EXPECT_TRUE(host().engine.KeptRootObjects().empty());  // its toggle went with the end
  // A caller's material is used and destroyed at the end.
  auto own = std::make_shared<platform::Material>(host().engine.AddShader("Own/Switch"));
  SSF::Switch([] {}, 0.01f, false, std::nullopt, "_Vertical", own);
  EXPECT_TRUE(own->IsKeywordEnabled("_Vertical"));
  frames(4);
  EXPECT_TRUE(own->destroyed());
}

TEST_F(SceneSwitchTest, BlurVariants) {
  for (bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal);
    if (horizontal)
      SSF::HorizontalBlurSwitch([] {}, 1, false, 3);
    else
      SSF::VerticalBlurSwitch([] {}, 1, false, 3);
    EXPECT_TRUE(SSF::mat->IsKeywordEnabled(horizontal ? "_Horizontal" : "_Vertical"));
    EXPECT_EQ(SSF::mat->shaderKeywords().size(), 1u);
    auto kept = host().engine.KeptRootObjects();
    FeatureToggle* toggle = nullptr;
    // The helper objects are kept across scenes, and others may be among them, so the toggle is
    // searched for by component.
    for (auto* o : kept)
      if (auto* t = o->GetComponent<FeatureToggle>()) toggle = t;
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->enableName, FeatureToggle::Name::普通模糊);
    auto value = [&] { return horizontal ? toggle->blurXStrength : toggle->blurYStrength; };
    // The update callback is called directly with chosen times. The strength holds at 3 halfway,
    // is 3 - 3 * 0.95 = 0.15 at 0.95, and reaches 0 at 1, while the other axis stays at 0
    // throughout.
    SSF::onUpdate(0.5f);
    EXPECT_EQ(value(), 3);
    SSF::onUpdate(0.95f);
    EXPECT_NEAR(value(), 3 - 3 * 0.95f, 1e-5);
    SSF::onUpdate(1.0f);
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(horizontal ? toggle->blurYStrength : toggle->blurXStrength, 0);
    // A Ref turns false once its object is destroyed, where the raw pointer would dangle.
    auto ref = platform::Ref<FeatureToggle>(toggle);
    SSF::Clear();
    EXPECT_FALSE(ref);  // destroyed by the end callback
  }
}

TEST_F(SceneSwitchTest, ScaleVariant) {
  SSF::ScaleSwitch([] {}, 1, false, 3, 0.5f);
  EXPECT_TRUE(SSF::mat->IsKeywordEnabled("_Enlarge"));
  // A scale of 3 comes out as 1, and -2 further down comes out as 0, so the value is held within 0
  // to 1.
  EXPECT_EQ(SSF::mat->GetFloat("_UVScale"), 1);
  EXPECT_EQ(SSF::mat->GetFloat("_HadeCutTime"), 0.5f);
  FeatureToggle* toggle = host().engine.KeptRootObjects().front()->GetComponent<FeatureToggle>();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->enableName, FeatureToggle::Name::径向模糊);
  EXPECT_EQ(toggle->radialBlurSamplerCount, 6);
  SSF::onUpdate(0.1f);
  EXPECT_FLOAT_EQ(toggle->radialBlurSize, 0.04f);
  // At the cut time of 0.5 the radial blur has to be gone.
  SSF::onUpdate(0.5f);
  EXPECT_EQ(toggle->radialBlurSize, 0);
  SSF::Clear();
  SSF::ScaleSwitch([] {}, 1, false, -2, 0.5f);
  EXPECT_EQ(SSF::mat->GetFloat("_UVScale"), 0);
  SSF::Clear();
}

// The load happens inside the change callback, in the middle of a transition. Ordinary objects
// such as "OldStuff" go with the old scene, but the blur toggle is a kept root object and must
// survive, as must the switch itself.
TEST_F(SceneSwitchTest, ASceneLoadInsideTheChangeKeepsTheTransition) {
  host().engine.RegisterScene("Next", {});
  MakeRenderer("OldStuff");
  platform::Ref<FeatureToggle> toggle;
  SSF::HorizontalBlurSwitch([] { platform::engine().LoadSceneAsync("Next"); }, 1, false, 2);
  for (auto* o : host().engine.KeptRootObjects())
    if (auto* t = o->GetComponent<FeatureToggle>()) toggle = platform::Ref<FeatureToggle>(t);
  frames(3);
  EXPECT_EQ(host().engine.Find("OldStuff"), nullptr);
  EXPECT_TRUE(toggle);
  EXPECT_TRUE(SSF::isSwitch);
}

}  // namespace
