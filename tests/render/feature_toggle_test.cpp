// The effect switchboard, camera-attached passes and the shared feature skeleton.
#include "platform/instantiate.h"
#include "render/CameraImageBase.h"
#include "render/FeatureToggle.h"
#include "render/RvnConfigExtension.h"
#include "render_test_passes.h"
#include "support/render_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Name = FeatureToggle::Name;

namespace {

// Whole frames are rendered, and FeatureToggle's static slots are examined from two sides: during
// a camera render, through the probe pass, and after the frame, when they may be closed again.
// Tests that call Open by hand need no frame. The remaining tests check passes attached to a
// camera and a feature that copies the screen and blits it back.
class FeatureToggleTest : public RenderHostTest {
 protected:
  FeatureToggle& MakeToggle(const std::string& name, Name slot) { return RenderHostTest::MakeToggle(slot, name); }
  // What the features saw of `slot` during the last frame's camera renders.
  std::vector<std::string> SeenDuringRender(Name slot) {
    std::vector<std::string> seen;
    // The lambda writes to a local by reference, so it must be detached before returning, or a
    // later frame would write to a dead vector.
    probe->pass.execute = [&seen, slot](platform::RenderContext&, RvnRenderingData&) {
      auto* t = FeatureToggle::GetObj(slot);
      seen.push_back(t ? t->gameObject()->name() : "null");
    };
    frame();
    probe->pass.execute = nullptr;
    return seen;
  }
  void SetUp() override {
    RenderHostTest::SetUp();
    probe = AddFeature<LambdaFeature>("Probe");
  }
  std::shared_ptr<LambdaFeature> probe;
};

TEST_F(FeatureToggleTest, FieldsInOrderWithTheirDefaults) {
  const auto& fields = FeatureToggle::StaticType().fields;
  ASSERT_EQ(fields.size(), 50u);
  EXPECT_EQ(fields.front().name, "drawFullscreenMat");
  EXPECT_EQ(fields[2].name, "enableName");
  EXPECT_EQ(fields[2].defaultText, "2000");
  EXPECT_EQ(fields.back().name, "waterForceSetLayer");
  EXPECT_EQ(fields.back().defaultText, "true");
  FeatureToggle t;
  EXPECT_EQ(t.radialBlurSamplerCount, 4);
  EXPECT_EQ(t.screenBlackWhiteSpeedLineTile, (platform::Vector2{1, 11}));
  EXPECT_EQ(t.waterReflectionResolutionScale, FeatureToggle::ResolutionMulltiplier::减半);
  EXPECT_EQ(t.waterQueueRange, FeatureToggle::RenderRange::all);
  EXPECT_TRUE(platform::SetFieldText(t, "enableName", "8"));
  EXPECT_EQ(t.enableName, Name::水面反射);
}

// The mixed case is the telling one: one SceneView camera keeps the slot open past the frame
// although a game camera rendered too.
TEST_F(FeatureToggleTest, EndOfContextClosesSlotsOnlyWhenEveryCameraIsAGameCamera) {
  struct Case {
    const char* what;
    std::vector<platform::CameraType> cameras;
    bool closed;
  } cases[] = {
      {"all game", {platform::CameraType::Game, platform::CameraType::Game}, true},
      {"empty", {}, true},
      {"mixed", {platform::CameraType::Game, platform::CameraType::SceneView}, false},
      {"reflection", {platform::CameraType::Reflection}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<platform::GameObject*> made;
    for (std::size_t i = 0; i < c.cameras.size(); ++i) {
      auto& cam = MakeCamera("Cam" + std::to_string(i));
      cam.cameraType = c.cameras[i];
      made.push_back(cam.gameObject());
    }
    auto& t = MakeToggle("Blur", Name::普通模糊);
    frame();
    EXPECT_EQ(FeatureToggle::IsOpen(Name::普通模糊), !c.closed);
    // The toggle goes along with the cameras so that it can't open the slot again in the frame
    // below. That frame also closes what the mixed and reflection cases left open.
    for (auto* o : made) platform::DestroyImmediate(*o);
    platform::DestroyImmediate(*t.gameObject());
    frame();  // no camera: an empty list closes everything
    EXPECT_FALSE(FeatureToggle::IsOpen(Name::普通模糊));
  }
}

TEST_F(FeatureToggleTest, TheLastToggleOfASlotSuppliesTheParameters) {
  MakeCamera("Main");
  MakeToggle("First", Name::径向模糊);
  MakeToggle("Second", Name::径向模糊);
  // One camera gives one entry: the later toggle replaces the earlier one instead of queueing
  // behind it.
  EXPECT_THAT(SeenDuringRender(Name::径向模糊), ElementsAre("Second"));
  EXPECT_FALSE(FeatureToggle::IsOpen(Name::径向模糊));
}

TEST_F(FeatureToggleTest, ADestroyedToggleGivesNull) {
  auto& t = MakeToggle("Gone", Name::屏幕噪点);
  // Opened by hand, with no frame to close it. IsOpen stays true after the toggle dies, so code
  // that reads parameters has to test the pointer from GetObj as well.
  FeatureToggle::Open(Name::屏幕噪点, &t);
  EXPECT_EQ(FeatureToggle::GetObj(Name::屏幕噪点), &t);
  platform::DestroyImmediate(*t.gameObject());
  EXPECT_TRUE(FeatureToggle::IsOpen(Name::屏幕噪点));
  EXPECT_EQ(FeatureToggle::GetObj(Name::屏幕噪点), nullptr);
}

TEST_F(FeatureToggleTest, SlotsOutsideTheRegistryOpenNothing) {
  struct Case {
    // The accepted range is 0 to 2000, both ends included. A refused Open is silent: IsOpen stays
    // false and GetObj gives null.
    std::int32_t slot;
    bool opens;
  } cases[] = {{-1, false}, {0, true}, {2000, true}, {2001, false}, {1 << 30, false}};
  auto& t = MakeToggle("Any", Name::Null);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    const auto n = static_cast<Name>(c.slot);
    FeatureToggle::Open(n, &t);
    EXPECT_EQ(FeatureToggle::IsOpen(n), c.opens);
    EXPECT_EQ(FeatureToggle::GetObj(n), c.opens ? &t : nullptr);
  }
}

TEST_F(FeatureToggleTest, CopyDepthSlotTurnsTheDepthTextureOnForItsFrame) {
  MakeCamera("Main");
  MakeToggle("Depth", Name::拷贝深度);
  bool keywordDuring = false, depthDuring = false;
  // The keyword and the flag are copied out while the frame runs, because the keyword is off again
  // by the time the test could look.
  probe->pass.execute = [&](platform::RenderContext&, RvnRenderingData& d) {
    keywordDuring = platform::rendering().IsKeywordEnabled("_HAVE_CAMERA_DEPTH");
    depthDuring = d.requiresDepthTexture;
  };
  frame();
  EXPECT_TRUE(keywordDuring);
  EXPECT_TRUE(depthDuring);
  EXPECT_FALSE(platform::rendering().IsKeywordEnabled("_HAVE_CAMERA_DEPTH"));
  EXPECT_FALSE(RvnConfigExtension::needCameraDepth);
  EXPECT_THAT(Commands("SetGlobalTexture"), ElementsAre("Main|CopyDepth|_CameraDepthTexture = screen"));
}

// The smallest concrete CameraImageBase. renderPass returns the same shared pointer on each call,
// so the test can find the pass by identity and would notice a second copy.
class TestImageEffect : public CameraImageBase {
  QEL_TYPE(TestImageEffect, "TestImageEffect", CameraImageBase)
 public:
  std::shared_ptr<CameraImagePass> pass = std::make_shared<CameraImagePass>();
  std::shared_ptr<CameraImagePass> renderPass() override { return pass; }
};

TEST_F(FeatureToggleTest, CameraImageBaseKeepsItsPassOnceAtTheEnd) {
  auto& cam = MakeCamera("Main");
  auto* data = Data(cam);
  auto other = std::make_shared<CameraImagePass>();
  auto* effect = cam.gameObject()->AddComponent<TestImageEffect>();
  effect->Event = 600;
  // This pass is added after the effect's component. Switching the effect off and on must remove
  // its pass and append it again, giving {other, pass}; without the removal it could be listed
  // twice.
  data->standardPass.push_back(other);
  effect->enabled(false);
  effect->enabled(true);
  EXPECT_THAT(data->standardPass, ElementsAre(other, effect->pass));
  EXPECT_EQ(effect->pass->renderPassEvent, 600);
  effect->enabled(false);
  EXPECT_THAT(data->standardPass, ElementsAre(other));

  // On a camera object without pipeline data it registers nothing and does not fail.
  auto& bare = MakeCamera("Bare", 0, false);
  auto* lone = bare.gameObject()->AddComponent<TestImageEffect>();
  lone->enabled(false);
  lone->enabled(true);
  frame();
}

class CopyBlitTest : public FeatureToggleTest {};

TEST_F(CopyBlitTest, MissingShaderAddsNothingUntilItAppears) {
  auto feature = AddFeature<CopyBlitTestFeature>("CopyBlit");
  MakeCamera("Main");
  auto& t = MakeToggle("Radial", Name::径向模糊);
  t.radialBlurSize = 0.25f;
  // The slot is open but the shader is unknown, so the material stays null. The attempt isn't
  // final: the frame after AddShader makes the material without rebuilding the feature.
  frame();
  EXPECT_THAT(Commands("Blit"), IsEmpty());
  EXPECT_EQ(feature->material.current(), nullptr);

  host().engine.AddShader("Test/CopyBlit", 2);
  rendering().ClearRecords();
  frame();
  auto mat = feature->material.current();
  ASSERT_NE(mat, nullptr);
  EXPECT_TRUE(mat->hideAndDontSave());
  EXPECT_EQ(mat->GetFloat("_Size"), 0.25f);
  const std::string scene = "clear(0.19215687,0.3019608,0.4745098,0) + sky";
  // The contents are nested text that shows the route: the scene goes to _CopyBlitTestCopy, then
  // back to the screen through the shader. The copy keeps the blit from reading the target it
  // writes.
  EXPECT_THAT(Writes(), ElementsAre("Main|CameraClear|RvnRenderer|ClearRenderTarget|screen=clear(0.19215687,0.3019608,0.4745098,0)",
                                    "Main|DrawSkybox|context|DrawSkybox|screen=" + scene,
                                    "Main|CopyBlitTest|CopyBlitTest|Blit|_CopyBlitTestCopy=" + scene,
                                    "Main|CopyBlitTest|CopyBlitTest|Blit|screen=Test/CopyBlit#-1(" + scene + ")"));
  EXPECT_THAT(Commands("GetTemporaryRT"), ElementsAre("Main|CopyBlitTest|1280x720 DefaultHDR depth 0 msaa 1"));
  EXPECT_EQ(rendering().heldTemporaryCount(), 0u);
  EXPECT_EQ(rendering().outstandingBufferCount(), 0u);

  // Closed slot: nothing.
  platform::DestroyImmediate(*t.gameObject());
  rendering().ClearRecords();
  frame();
  EXPECT_THAT(Commands("Blit"), IsEmpty());
}

}  // namespace
