// The render call and its hooks: clearing camera, UI camera, far-clip cap, shadow, HDR and depth gates,
// outline tags, shadow matrices from outside, pass order and clean-ups, the one-shot action.
#include <stdexcept>

#include "render/FeatureToggle.h"
#include "render/RvnConfigExtension.h"
#include "render_test_passes.h"
#include "support/render_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using CT = platform::CameraType;

namespace {

// Cameras are set up and frames rendered; the results are read from the camera order, the command
// records and values captured by a probe pass. Several rules depend on process-wide switches in
// RvnConfigExtension and RvnShadowUtils, which have to be set before the frame that should see
// them. The UI camera works the other way round: the frame itself publishes it there and drops it
// again once it is disabled.
class PipelineTest : public RenderHostTest {
 protected:
  // A mask of 0 draws no layer, so this camera only fills the screen with its colour. Order -10
  // puts it ahead of cameras of order 0.
  platform::Camera& MakeClearCamera(const std::string& name) {
    auto& c = MakeCamera(name, -10);
    c.cullingMask = 0;
    c.clearFlags = platform::CameraClearFlags::SolidColor;
    c.backgroundColor = {0, 0, 0, 1};
    return c;
  }
  platform::Camera& MakeUiCamera() {
    auto& c = MakeCamera("UI", 10);
    c.cullingMask = 1 << 5;
    Data(c)->m_IsUICamera = true;
    return c;
  }
  // Clearing first limits the answer to this one frame, and a later Commands() call sees the same
  // frame.
  std::vector<std::string> RenderedFrame() {
    rendering().ClearRecords();
    frame();
    return CamerasRendered();
  }
};

TEST_F(PipelineTest, ClearingCameraRendersOnlyWhileNoSceneCameraRuns) {
  MakeClearCamera("Clear");
  auto& scene = MakeCamera("Scene");
  scene.enabled(false);
  EXPECT_THAT(RenderedFrame(), ElementsAre("Clear"));
  EXPECT_EQ(rendering().screenContents(), "clear(0,0,0,1)");
  scene.enabled(true);
  EXPECT_THAT(RenderedFrame(), ElementsAre("Scene"));
  // Switching back shows that the clearing camera is skipped frame by frame and not turned off for
  // good.
  scene.enabled(false);
  EXPECT_THAT(RenderedFrame(), ElementsAre("Clear"));
}

TEST_F(PipelineTest, SecondClearingCameraIsAlwaysOn) {
  MakeClearCamera("Clear1");
  MakeClearCamera("Clear2");
  MakeCamera("Scene");
  // Only the first clearing camera gives way to a scene camera, so Clear1 is absent and Clear2
  // still renders.
  EXPECT_THAT(RenderedFrame(), ElementsAre("Clear2", "Scene"));
}

TEST_F(PipelineTest, UiCameraAloneIsABaseWithASceneCameraAnOverlay) {
  auto& ui = MakeUiCamera();
  frame();
  EXPECT_EQ(RvnConfigExtension::uiCamera.get(), &ui);
  EXPECT_THAT(RenderedFrame(), ElementsAre("UI"));
  EXPECT_THAT(Commands("ClearRenderTarget"), ElementsAre("UI|CameraClear|depth,colour"));

  auto& scene = MakeCamera("Scene");
  scene.cullingMask = 1;
  // Above a scene camera the UI camera becomes an overlay and clears depth only; clearing colour
  // too would wipe out the scene just drawn.
  EXPECT_THAT(RenderedFrame(), ElementsAre("Scene", "UI"));
  EXPECT_THAT(Commands("ClearRenderTarget"), ElementsAre("Scene|CameraClear|depth,colour", "UI|CameraClear|depth"));
  // Restored between render calls.
  EXPECT_EQ(Data(ui)->renderType, CameraRenderType::Base);
  EXPECT_EQ(ui.clearFlags, platform::CameraClearFlags::SolidColor);

  // An all-layers mask reads negative and does not count.
  scene.cullingMask = -1;
  // Both cameras still render, but the UI camera stays a base and clears colour as well.
  EXPECT_THAT(RenderedFrame(), ElementsAre("Scene", "UI"));
  EXPECT_THAT(Commands("ClearRenderTarget"), ElementsAre("Scene|CameraClear|depth,colour", "UI|CameraClear|depth,colour"));

  // A renderer that cannot stack: no UI overlay; the UI camera is skipped as an overlay.
  scene.cullingMask = 1;
  asset->renderers[0]->supportsCameraStacking = false;
  EXPECT_THAT(RenderedFrame(), ElementsAre("Scene"));

  ui.enabled(false);
  frame();
  EXPECT_EQ(RvnConfigExtension::uiCamera.get(), nullptr);
}

TEST_F(PipelineTest, FarClipIsCappedForSceneCameras) {
  // Scene cameras are held to 0..800, so 1000 becomes 800 and -5 becomes 0. The result is written
  // into the camera itself and is still there after the frame. UI, exempt and reflection cameras
  // keep their value.
  struct Case {
    const char* what;
    float far;
    bool ui, ignore;
    CT type;
    float expected;
  } cases[] = {
      {"above", 1000, false, false, CT::Game, 800},
      {"below", -5, false, false, CT::Game, 0},
      {"inside", 300, false, false, CT::Game, 300},
      {"UI camera", 1000, true, false, CT::Game, 1000},
      {"exempt", 1000, false, true, CT::Game, 1000},
      {"reflection", 1000, false, false, CT::Reflection, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& cam = MakeCamera(c.what);
    cam.farClipPlane = c.far;
    cam.cameraType = c.type;
    Data(cam)->m_IsUICamera = c.ui;
    Data(cam)->_ignoreFarLimit = c.ignore;
    frame();
    EXPECT_EQ(cam.farClipPlane, c.expected);
    // Without this the camera would render along with the next case's.
    platform::DestroyImmediate(*cam.gameObject());
  }
}

TEST_F(PipelineTest, FrameLastActionRunsOnceAfterTheCleanup) {
  auto& cam = MakeCamera("Main");
  auto& o = host().engine.CreateGameObject("Toggle");
  o.AddComponent<FeatureToggle>()->enableName = FeatureToggle::Name::普通模糊;
  std::vector<bool> runs;
  // Notes whether the slot is open when the action runs. The entry of false below shows that the
  // action comes after the slots are closed.
  RvnConfigExtension::frameLastAction = [&] { runs.push_back(FeatureToggle::IsOpen(FeatureToggle::Name::普通模糊)); };
  cam.Render();  // a single-camera render leaves it pending
  EXPECT_THAT(runs, IsEmpty());
  frames(3);
  EXPECT_THAT(runs, ElementsAre(false));
  EXPECT_FALSE(RvnConfigExtension::frameLastAction);

  // A throwing action must not break the frame: the error is logged and the action is dropped, so
  // the second frame doesn't raise the count.
  RvnConfigExtension::frameLastAction = [] { throw std::runtime_error("last action broke"); };
  frame();
  EXPECT_EQ(log().Count(platform::LogType::Error, "last action broke"), 1);
  frame();
  EXPECT_EQ(log().Count(platform::LogType::Error, "last action broke"), 1);
}

TEST_F(PipelineTest, OutlineTagsWrapThePassTags) {
  MakeCamera("Main");
  MakeRenderer("Cube");
  frame();
  // The outline tags go around the normal ones, front first and back last. Nothing follows the
  // colon in the transparent draw because the cube is opaque.
  EXPECT_THAT(Commands("DrawRenderers"),
              ElementsAre("Main|DrawOpaqueObjects|tags OutLineFront,RvnUnlit,RvnForward,RvnForwardOnly,OutLineBack: Cube",
                          "Main|DrawTransparentObjects|tags OutLineFront,RvnUnlit,RvnForward,RvnForwardOnly,OutLineBack: "));
  RvnConfigExtension::enableOutLine = false;
  rendering().ClearRecords();
  frame();
  EXPECT_THAT(Commands("DrawRenderers"), ElementsAre("Main|DrawOpaqueObjects|tags RvnUnlit,RvnForward,RvnForwardOnly: Cube",
                                                     "Main|DrawTransparentObjects|tags RvnUnlit,RvnForward,RvnForwardOnly: "));
}

TEST_F(PipelineTest, HdrFollowsTheCameraAndTheQuality) {
  auto& cam = MakeCamera("Main");
  auto probe = AddFeature<LambdaFeature>("Probe");
  bool hdr = false;
  platform::RenderTextureFormat format{};
  probe->pass.execute = [&](platform::RenderContext&, RvnRenderingData& d) {
    hdr = d.isHdrEnabled;
    format = d.cameraTargetDescriptor.colorFormat;
  };
  using Q = RvnConfigExtension::Quality;
  // HDR needs both the camera's consent and a quality above Low. Both change between frames
  // without a new pipeline, so they are read afresh each time.
  struct Case {
    Q quality;
    bool allow, expected;
  } cases[] = {{Q::Low, true, false}, {Q::Middle, true, true}, {Q::High, true, true}, {Q::High, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.quality) * 10 + c.allow);
    RvnConfigExtension::quality = c.quality;
    cam.allowHDR = c.allow;
    frame();
    EXPECT_EQ(hdr, c.expected);
    EXPECT_EQ(format, c.expected ? platform::RenderTextureFormat::DefaultHDR : platform::RenderTextureFormat::Default);
  }
}

TEST_F(PipelineTest, ShadowUsesOutsideMatricesOnlyWhileFlagged) {
  auto& cam = MakeCamera("Main");
  auto& lo = host().engine.CreateGameObject("Sun");
  lo.AddComponent<platform::Light>();
  // Renders a fresh frame and returns its first matrix record; a frame without one is reported as
  // "no shadow".
  auto viewOf = [&] {
    rendering().ClearRecords();
    frame();
    auto c = Commands("SetViewProjectionMatrices");
    return c.empty() ? std::string("no shadow") : c.front();
  };
  const std::string own = viewOf();
  EXPECT_THAT(own, HasSubstr("Main|MainLightShadow|view ["));
  auto view = platform::Matrix4x4::Translate({1, 2, 3});
  // The projection goes in first, so the pair is complete once the view is handed over and the
  // flag is up. In the record, the translation {1, 2, 3} ends the first three rows.
  RvnShadowUtils::externProjMatrix = platform::Matrix4x4::Scale({2, 2, 2});
  RvnShadowUtils::externViewMatrix(view);
  EXPECT_TRUE(RvnShadowUtils::useExternParam);
  EXPECT_EQ(viewOf(), "Main|MainLightShadow|view [1,0,0,1;0,1,0,2;0,0,1,3;0,0,0,1] projection [2,0,0,0;0,2,0,0;0,0,2,0;0,0,0,1]");
  RvnShadowUtils::Reset();
  EXPECT_EQ(viewOf(), own);

  // The camera's shadow flag: its own setting and the process-wide switch.
  RvnConfigExtension::enableMainLightShadow = false;
  EXPECT_EQ(viewOf(), "no shadow");
  // Back on before the camera's own flag is tried, so the second "no shadow" comes from
  // renderShadows alone.
  RvnConfigExtension::enableMainLightShadow = true;
  Data(cam)->renderShadows = false;
  EXPECT_EQ(viewOf(), "no shadow");
}

TEST_F(PipelineTest, PassesRunByInjectionPointAndCleanUpPerCamera) {
  MakeCamera("A");
  MakeCamera("B", 1);
  std::vector<std::string> trace;
  auto late = AddFeature<LambdaFeature>("Late");
  auto early = AddFeature<LambdaFeature>("Early");
  // Late is added first but has the higher event, so the trace shows that passes run by
  // renderPassEvent and not by order of adding.
  late->pass.renderPassEvent = 600;
  early->pass.renderPassEvent = 250;
  early->pass.profilingLabel = "EarlyPass";
  late->pass.profilingLabel = "LatePass";
  late->pass.execute = [&](platform::RenderContext&, RvnRenderingData& d) { trace.push_back("late " + d.camera->gameObject()->name()); };
  early->pass.execute = [&](platform::RenderContext& c, RvnRenderingData& d) {
    trace.push_back("early " + d.camera->gameObject()->name());
    platform::CommandBuffer b("Early");
    // Gives EarlyPass a record to be found by. The late pass issues no command, which is why
    // LatePass is missing from the final list.
    b.BeginSample("Early");
    c.ExecuteCommandBuffer(b);
  };
  late->pass.frameCleanup = [&] { trace.push_back("late cleanup"); };
  platform::rendering().AddEndCameraRendering(
      [&](platform::RenderContext&, platform::Camera& c) { trace.push_back("end " + c.gameObject()->name()); });
  frame();
  // Clean-up comes after the end-of-camera callback and before the next camera starts, so A's
  // passes are finished with before B begins.
  EXPECT_THAT(trace, ElementsAre("early A", "late A", "end A", "late cleanup", "early B", "late B", "end B", "late cleanup"));
  std::vector<std::string> passes;
  for (const auto& r : rendering().records())
    if (r.camera == "A" && !r.pass.empty() && (passes.empty() || passes.back() != r.pass)) passes.push_back(r.pass);
  EXPECT_THAT(passes, ElementsAre("CameraClear", "EarlyPass", "DrawOpaqueObjects", "DrawSkybox", "DrawTransparentObjects"));
}

TEST_F(PipelineTest, FeaturesAreMadeWithThePipelineAndDisposedWithIt) {
  std::vector<std::string> trace;
  auto f = AddFeature<LambdaFeature>("F");
  // Has to be set before the first frame, since Create is traced when that frame makes the
  // pipeline.
  f->trace = &trace;
  frame();
  frame();
  EXPECT_THAT(trace, ElementsAre("F.Create"));
  auto other = std::make_shared<RvnPipelineAsset>();
  rendering().defaultRenderPipeline(other);
  // The replaced pipeline's features are checked after one more frame: a single Dispose, matching
  // the single Create from two frames.
  frame();
  EXPECT_THAT(trace, ElementsAre("F.Create", "F.Dispose"));
}

}  // namespace
