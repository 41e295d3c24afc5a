// Full-screen effects: the four copy-and-blit features, the full-screen material draw, the darkening
// mask and the timed black-and-white fade.
#include <cfloat>

#include "render/BlitEffects.h"
#include "support/render_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Name = FeatureToggle::Name;
using platform::Vector4;

namespace {

// The tests install features or camera components, open them with a toggle where one is needed,
// run frames and read back both the material values and the recorded commands. Screen contents are
// text in which each blit wraps its source, so the order of effects reads from the inside out. Two
// components, the highlight mask and the timed fade, keep their own progress between frames, so
// their tests depend on exact frame times.
class BlitEffectsTest : public RenderHostTest {
 protected:
  // The name is what the checks compare, so a texture bound to the wrong property is noticed.
  static std::shared_ptr<platform::Texture> Tex(const char* name) {
    auto t = std::make_shared<platform::Texture2D>();
    t->name(name);
    return t;
  }
};

// Distinct values for every field the four features read.
void Distinct(FeatureToggle& t) {
  // No two scalar settings of one feature are alike, so a value sent to the wrong property fails.
  // The checks use the same literals and compare exactly.
  t.radialBlurCenter = {0.25f, 0.75f};
  t.radialBlurSize = 0.03f;
  t.radialBlurSamplerCount = 7;
  t.rgbSplitDislocationWeight = {0.1f, 0.2f};
  t.rgbSplitCenter = {0.3f, 0.4f};
  t.rgbSplitScale = 0.06f;
  t.screenNoiseFade = 0.5f;
  t.screenNoiseMaskScale = {2, 3};
  t.screenNoiseDirtyMaskScale = {4, 5};
  t.screenNoiseScale = 0.7f;
  t.screenNoiseOldFactor = 0.8f;
  t.screenNoiseShake = 0.9f;
  t.screenNoiseOffsetColor = {0.1f, 0.2f, 0.3f, 0.4f};
  t.screenBlackWhiteScale = 0.11f;
  t.screenBlackWhiteActorBlack = true;
  t.screenBlackWhiteFlip = 0.12f;
  t.screenBlackWhitePower = 0.13f;
  t.screenBlackWhiteSpeedLineLight = 0.14f;
  t.screenBlackWhiteSpeedLineTile = {6, 7};
  t.screenBlackWhiteSpeedLineCenter = {0.15f, 0.16f};
  t.screenBlackWhiteSpeedLineThreshold = {0.17f, 0.18f};
  t.screenBlackWhiteSpeedLineSpeed = {0.19f, 0.2f};
  t.screenBlackWhiteSpeedLineSpaceCenter = {0.21f, 0.22f};
  // The two colours use different channels, so swapping black and white shows.
  t.screenBlackWhiteBlackColor = {0.3f, 0, 0, 1};
  t.screenBlackWhiteWhiteColor = {0, 0.3f, 0, 1};
}

// Takes the four features through the same life: shader missing, shader present, toggle closed,
// pipeline dropped. Each row says what differs: the toggle slot, the shader, the name of the copy,
// the command buffer and the material check.
TEST_F(BlitEffectsTest, CopyAndBlitFeatures) {
  struct Case {
    std::function<std::shared_ptr<CopyBlitFeature>()> make;
    Name slot;
    const char* shader;
    // The first and last rows name the same copy texture. That works because a feature releases
    // its copy before the next one runs, as a later test with both of them shows.
    const char* copy;
    const char* buffer;
    std::function<void(const platform::Material&)> check;
  } cases[] = {
      {[] { return std::make_shared<RadialBlurFeature>(); }, Name::径向模糊,
       "Game/PostPrecessing/RadialBlur", "_RadialBlurFeatureSrcCopy", "RadialBlurPass",
       [](const platform::Material& m) {
         EXPECT_EQ(m.GetFloat("_Size"), 0.03f);
         // A two-part value is stored as a four-part vector with zeros in the last two places.
         EXPECT_EQ(m.GetVector("_Center"), (Vector4{0.25f, 0.75f, 0, 0}));
         EXPECT_EQ(m.GetInt("_SamplerCount"), 7);
         // The curve comes from the feature's own setting and not from the toggle, so it keeps its
         // default of 0 here. Its scale is checked for presence alone.
         EXPECT_EQ(m.GetFloat("_Curve"), 0);
         EXPECT_TRUE(m.HasProperty("_CurveDownScale"));
       }},
      {[] { return std::make_shared<RgbSplitFeature>(); }, Name::Rgb分离,
       "Game/PostPrecessing/RgbSplit", "_RgbSplitFeatureSrcCopy", "RgbSplitPass",
       [](const platform::Material& m) {
         EXPECT_EQ(m.GetTexture("_SplitMask")->name(), "split");
         EXPECT_EQ(m.GetTexture("_DislocationMask")->name(), "dislocation");
         EXPECT_EQ(m.GetVector("_Center"), (Vector4{0.3f, 0.4f, 0, 0}));
         EXPECT_EQ(m.GetVector("_DislocationWeight"), (Vector4{0.1f, 0.2f, 0, 0}));
         EXPECT_EQ(m.GetFloat("_Scale"), 0.06f);
       }},
      {[] { return std::make_shared<ScreenNoiseFeature>(); }, Name::屏幕噪点,
       "Game/PostPrecessing/ScreenNoise", "_ScreenNoiseFeatureSrcCopy", "ScreenNoisePass",
       [](const platform::Material& m) {
         EXPECT_EQ(m.GetTexture("_Mask")->name(), "noise");
         EXPECT_EQ(m.GetTexture("_DirtyMask")->name(), "dirty");
         EXPECT_EQ(m.GetFloat("_Scale"), 0.7f);
         EXPECT_EQ(m.GetFloat("_OldFactor"), 0.8f);
         EXPECT_EQ(m.GetFloat("_Shake"), 0.9f);
         EXPECT_EQ(m.GetColor("_OffsetColor"), (platform::Color{0.1f, 0.2f, 0.3f, 0.4f}));
         EXPECT_EQ(m.GetVector("_MaskUVScale"), (Vector4{2, 3, 0, 0}));
         EXPECT_EQ(m.GetVector("_DirtyUVScale"), (Vector4{4, 5, 0, 0}));
         EXPECT_EQ(m.GetFloat("_Fade"), 0.5f);
       }},
      {[] { return std::make_shared<ScreenBlackWhiteFeature>(); }, Name::屏幕黑白,
       "Game/PostPrecessing/ScreenBlackWhite2", "_RadialBlurFeatureSrcCopy", "ScreenBlackWhite",
       [](const platform::Material& m) {
         EXPECT_EQ(m.GetFloat("_Lerp"), 0.11f);
         // The toggle's bool reaches the shader as the number 1.
         EXPECT_EQ(m.GetFloat("_ActorBlack"), 1);
         EXPECT_EQ(m.GetFloat("_Flip"), 0.12f);
         EXPECT_EQ(m.GetFloat("_Power"), 0.13f);
         EXPECT_EQ(m.GetFloat("_SpeedLineLight"), 0.14f);
         EXPECT_EQ(m.GetTexture("_LineNoiseTex")->name(), "lines");
         EXPECT_EQ(m.GetVector("_SpeedMaskTile"), (Vector4{6, 7, 0, 0}));
         EXPECT_EQ(m.GetVector("_Center"), (Vector4{0.15f, 0.16f, 0, 0}));
         EXPECT_EQ(m.GetVector("_SpeedMaskThreshold"), (Vector4{0.17f, 0.18f, 0, 0}));
         EXPECT_EQ(m.GetVector("_SpeedMaskSpeed"), (Vector4{0.19f, 0.2f, 0, 0}));
         EXPECT_EQ(m.GetVector("_SpaceCenter"), (Vector4{0.21f, 0.22f, 0, 0}));
         EXPECT_EQ(m.GetColor("_BlackColor"), (platform::Color{0.3f, 0, 0, 1}));
         EXPECT_EQ(m.GetColor("_WhiteColor"), (platform::Color{0, 0.3f, 0, 1}));
         // A keyword and not a property: it picks a shader variant, and follows
         // screenBlackWhiteRGBSplit, which is set in the loop below.
         EXPECT_TRUE(m.IsKeywordEnabled("_RGB_SPLIT_"));
       }},
  };
  MakeCamera("Main");
  for (auto& c : cases) {
    SCOPED_TRACE(c.shader);
    asset->renderers[0]->rendererFeatures.clear();
    auto feature = c.make();
    asset->renderers[0]->rendererFeatures.push_back(feature);
    rendering().defaultRenderPipeline(nullptr);  // a fresh pipeline with only this feature
    // A frame has to run between setting null and setting the asset again. Without it the switch
    // would go unnoticed and the old pipeline, with the previous feature's passes, would stay.
    frame();
    rendering().defaultRenderPipeline(asset);
    auto& t = MakeToggle(c.slot);
    Distinct(t);
    t.screenBlackWhiteRGBSplit = true;
    t.rgbSplitMask = Tex("split");
    t.rgbSplitDislocationMask = Tex("dislocation");
    t.screenNoiseMask = Tex("noise");
    t.screenNoiseDirtyMask = Tex("dirty");
    t.screenBlackWhiteLineNoiseTex = Tex("lines");

    // The shader missing: nothing, then the material once it appears.
    rendering().ClearRecords();
    frame();
    EXPECT_THAT(Commands("Blit"), IsEmpty());
    // A missing shader is not remembered as a failure: the feature looks again on a later frame,
    // and the material is there after the next one.
    EXPECT_EQ(feature->material(), nullptr);
    host().engine.AddShader(c.shader, 3);
    rendering().ClearRecords();
    frame();
    ASSERT_NE(feature->material(), nullptr);
    c.check(*feature->material());
    const std::string scene = "clear(0.19215687,0.3019608,0.4745098,0) + sky";
    const std::string pre = std::string("Main|ScreenBlackWhite|") + c.buffer + "|Blit|";
    // The first two writes belong to the camera's clear and sky and are not checked. The third
    // copies the scene, and the fourth draws that copy back to the screen through the material.
    // Reading from a copy is needed because a target cannot be read while it is drawn to. The -1
    // means that no single shader pass was chosen.
    EXPECT_THAT(Writes(), ElementsAre(::testing::_, ::testing::_, pre + c.copy + "=" + scene,
                                      pre + "screen=" + c.shader + "#-1(" + scene + ")"));
    EXPECT_EQ(rendering().heldTemporaryCount(), 0u);

    // Closed: nothing.
    platform::DestroyImmediate(*t.gameObject());
    rendering().ClearRecords();
    frame();
    EXPECT_THAT(Commands("Blit"), IsEmpty());
    host().engine.RemoveShader(c.shader);
    // The material goes with the pipeline.
    auto mat = feature->material();
    rendering().defaultRenderPipeline(nullptr);
    frame();
    EXPECT_TRUE(mat->destroyed());
    // Puts the asset back so that the next round starts like the first.
    rendering().defaultRenderPipeline(asset);
  }
}

TEST_F(BlitEffectsTest, RadialBlurDefaultsAndItsCurveSetting) {
  auto f = AddFeature<RadialBlurFeature>("Radial");
  // Set on the feature before the first frame, because these two values have no counterpart in the
  // toggle.
  f->setting.curve = 0.4f;
  f->setting.curveDownScale = 0.2f;
  host().engine.AddShader("Game/PostPrecessing/RadialBlur");
  MakeCamera("Main");
  // The toggle is left as made, so the size, centre and sampler count checked below are its
  // defaults.
  MakeToggle(Name::径向模糊);
  frame();
  const auto& m = *f->material();
  EXPECT_EQ(m.GetFloat("_Size"), 0.01f);
  EXPECT_EQ(m.GetVector("_Center"), (Vector4{0.5f, 0.5f, 0, 0}));
  EXPECT_EQ(m.GetInt("_SamplerCount"), 4);
  EXPECT_EQ(m.GetFloat("_Curve"), 0.4f);
  EXPECT_EQ(m.GetFloat("_CurveDownScale"), 0.2f);
}

TEST_F(BlitEffectsTest, RgbSplitKeywordFollowsTheToggle) {
  auto f = AddFeature<ScreenBlackWhiteFeature>("BlackWhite");
  host().engine.AddShader("Game/PostPrecessing/ScreenBlackWhite2");
  MakeCamera("Main");
  auto& t = MakeToggle(Name::屏幕黑白);
  t.screenBlackWhiteRGBSplit = true;
  frame();
  EXPECT_TRUE(f->material()->IsKeywordEnabled("_RGB_SPLIT_"));
  // The material lives on between frames, so the keyword has to be switched off explicitly. A
  // feature that just enabled it would fail here.
  t.screenBlackWhiteRGBSplit = false;
  frame();
  EXPECT_FALSE(f->material()->IsKeywordEnabled("_RGB_SPLIT_"));
}

TEST_F(BlitEffectsTest, RadialBlurAndBlackWhiteEachTakeTheirOwnCopy) {
  AddFeature<RadialBlurFeature>("Radial");
  AddFeature<ScreenBlackWhiteFeature>("BlackWhite");
  host().engine.AddShader("Game/PostPrecessing/RadialBlur");
  host().engine.AddShader("Game/PostPrecessing/ScreenBlackWhite2");
  MakeCamera("Main");
  MakeToggle(Name::径向模糊);
  MakeToggle(Name::屏幕黑白);
  frame();
  // Two requests and two releases: the effects do not share one copy even though both use the same
  // texture name.
  EXPECT_THAT(Commands("GetTemporaryRT"), ElementsAre("Main|ScreenBlackWhite|1280x720 DefaultHDR depth 0 msaa 1",
                                                      "Main|ScreenBlackWhite|1280x720 DefaultHDR depth 0 msaa 1"));
  EXPECT_THAT(Commands("ReleaseTemporaryRT"), ::testing::SizeIs(2));
  // Read from the inside out: the scene goes through the radial blur first and its result through
  // black and white. The second copy therefore has to be taken after the first effect has written
  // to the screen.
  EXPECT_EQ(rendering().screenContents(),
            "Game/PostPrecessing/ScreenBlackWhite2#-1(Game/PostPrecessing/RadialBlur#-1("
            "clear(0.19215687,0.3019608,0.4745098,0) + sky))");
}

TEST_F(BlitEffectsTest, FullscreenDrawCameraSpeedAndCopy) {
  AddFeature<DrawFullscreenFeature>("Fullscreen");
  auto& a = MakeCamera("A");
  auto& t = MakeToggle(Name::全屏效果);
  // The test creates this material and lends it to the toggle, so unlike the other features this
  // one does not own what it draws with.
  auto mat = std::make_shared<platform::Material>(host().engine.AddShader("Game/Scene/Fullscreen"));
  t.drawFullscreenMat = mat;
  t.drawFullscreenMatMainTexName = "_MainTex";
  // Placed before the first frame, and 3 and 4 make the distance a round 5: 5 / 0.25 = 20.
  a.transform().position({3, 0, 4});
  frame(0.25);
  EXPECT_FLOAT_EQ(mat->GetFloat("_CamSpeed"), 20);  // 5 units from the origin in 0.25 s
  frame(0.25);
  EXPECT_FLOAT_EQ(mat->GetFloat("_CamSpeed"), 0);  // still
  // The copy stays bound to the material after it has been released, so the binding can be checked
  // once the frame is over.
  ASSERT_NE(mat->GetTexture("_MainTex"), nullptr);
  EXPECT_EQ(rendering().heldTemporaryCount(), 0u);
  EXPECT_EQ(rendering().screenContents(),
            "Game/Scene/Fullscreen#-1(clear(0.19215687,0.3019608,0.4745098,0) + sky)");

  // A second camera: the stored position is the last camera's.
  auto& b = MakeCamera("B", 1);
  b.transform().position({3, 0, 10});
  frame(0.25);
  // From A at z 4 to B at z 10 is 6 units, and 6 / 0.25 = 24. With two cameras the value therefore
  // measures the gap between them rather than movement.
  EXPECT_FLOAT_EQ(mat->GetFloat("_CamSpeed"), 24);  // B measured from A's position
  // A time scale of 0 makes the frame's delta time 0. The speed has to come out as 0 and not as a
  // division by zero.
  host().engine.timeScale(0);
  frame(0.25);
  EXPECT_EQ(mat->GetFloat("_CamSpeed"), 0);  // no time passed
  host().engine.timeScale(1);

  // An empty name: the copy is still taken and released, and bound nowhere.
  t.drawFullscreenMatMainTexName = "";
  // Clears the texture bound by earlier frames, so that a new binding would be noticed.
  mat->SetTexture("_MainTex", nullptr);
  frame();
  EXPECT_EQ(mat->GetTexture("_MainTex"), nullptr);
  EXPECT_EQ(rendering().heldTemporaryCount(), 0u);

  // Without a material nothing is added, and the toggle's material is never destroyed.
  t.drawFullscreenMat = nullptr;
  rendering().ClearRecords();
  frame();
  EXPECT_THAT(Commands("Blit"), IsEmpty());
  // Dropping the pipeline is what destroys the materials that features own, so this is the moment
  // the lent one could be lost.
  rendering().defaultRenderPipeline(nullptr);
  frame();
  EXPECT_FALSE(mat->destroyed());
}

TEST_F(BlitEffectsTest, HighlightMaskRisesToItsTarget) {
  host().engine.AddShader("RVN/BattleHighlightMask");
  auto& cam = MakeCamera("Main");
  auto* mask = cam.gameObject()->AddComponent<BattleHighlightMask>();
  // Switched off first, so the frames below also show that ToggleOn enables the component.
  mask->enabled(false);
  mask->ToggleOn(0.5f, 0.35f);
  EXPECT_FLOAT_EQ(mask->speed, 1 / 0.35f);
  EXPECT_FLOAT_EQ(mask->targetAlpha, 0.7f);
  std::vector<float> alphas;
  // Each step adds 0.1 / 0.35, about 0.286: 0.286, 0.571, 0.857. The last is past the target of
  // 0.7, and the value is not pulled back to it, so the fourth reading equals the third exactly.
  for (int i = 0; i < 4; ++i) {
    frame(0.1);
    alphas.push_back(mask->material()->GetFloat("_Alpha"));
  }
  // 1 / 0.35 per second; the last step passes the target once, then it holds.
  EXPECT_NEAR(alphas[0], 0.1f / 0.35f, 1e-5);
  EXPECT_NEAR(alphas[1], 0.2f / 0.35f, 1e-5);
  EXPECT_NEAR(alphas[2], 0.3f / 0.35f, 1e-5);
  EXPECT_EQ(alphas[3], alphas[2]);
  EXPECT_THAT(Commands("DrawMesh"), ::testing::Contains("Main|BattleHighlightMask|FullscreenTriangle identity"));
  mask->enabled(false);
  // Disabling sets the alpha back to 0, so the next use rises from nothing, and takes the pass off
  // the camera.
  EXPECT_EQ(mask->alpha(), 0);
  EXPECT_THAT(Data(cam)->standardPass, IsEmpty());

  // Without its shader: no material, the pass draws nothing.
  host().engine.RemoveShader("RVN/BattleHighlightMask");
  auto& other = MakeCamera("Other", 1);
  auto* bare = other.gameObject()->AddComponent<BattleHighlightMask>();
  EXPECT_EQ(bare->material(), nullptr);
  rendering().ClearRecords();
  // The first mask is disabled by now, so a DrawMesh here could only come from the one without a
  // material.
  frame();
  EXPECT_THAT(Commands("DrawMesh"), IsEmpty());
}

TEST_F(BlitEffectsTest, ScreenBlackWhiteTimeline) {
  host().engine.AddShader("Game/PostPrecessing/ScreenBlackWhite");
  auto& cam = MakeCamera("Main");
  // Added to an active object, so it is enabled at once and the enable step has already set its
  // own fade values.
  auto* bw = cam.gameObject()->AddComponent<ScreenBlackWhite>();
  ASSERT_NE(bw->mat, nullptr);
  // Enabled now: the enable step's two-second fade without end; Toggle on an enabled one keeps its values.
  EXPECT_EQ(bw->fadeTime, 2);
  EXPECT_EQ(bw->duration(), FLT_MAX);
  // The component is enabled already, so the 0.5 s fade and the duration of 1 s hold. On a
  // disabled one the enable step would replace them, as tested further down.
  bw->Toggle(true, 0.5f, 1);
  struct Step {
    float lerp;
    bool on, enabled;
  } steps[] = {
      {0.5f, true, true},   // fading in
      {1, true, true},      // full
      {1, true, true},      // holding
      {1, true, true},
      {1, false, true},     // duration reached: the fade-out starts next frame
      {0.5f, false, true},  // fading out
      {0, false, false},    // at 0: disabled
  };
  for (const auto& s : steps) {
    frame(0.25);
    EXPECT_FLOAT_EQ(bw->mat->GetFloat("_LerpValue"), s.lerp);
    EXPECT_EQ(bw->isOn(), s.on);
    EXPECT_EQ(bw->enabled(), s.enabled);
  }
  // Reaching 0 disables the component, which takes its pass off the camera, so a finished effect
  // costs no blit.
  EXPECT_THAT(Data(cam)->standardPass, IsEmpty());

  // Toggle on a disabled component: the enable step's fade of 2 s and no end win.
  bw->Toggle(true, 0.5f, 3);
  EXPECT_TRUE(bw->enabled());
  EXPECT_EQ(bw->fadeTime, 2);
  EXPECT_EQ(bw->duration(), FLT_MAX);
  // One second of the two-second fade gives 0.5. Had the 0.5 s passed to Toggle been used, it
  // would be 1 by now.
  frames(4, 0.25);
  EXPECT_FLOAT_EQ(bw->mat->GetFloat("_LerpValue"), 0.5f);
  EXPECT_EQ(rendering().heldTemporaryCount(), 0u);
  EXPECT_THAT(Commands("GetTemporaryRT"), ::testing::Contains("Main|ScreenBlackWhite|1280x720 DefaultHDR depth 0 msaa 1"));

  // Off mid-fade: fades out over the current value, then disables.
  bw->Toggle(false, 2, 0);
  frame(0.25);
  EXPECT_FLOAT_EQ(bw->mat->GetFloat("_LerpValue"), 0.375f);
  // Two more frames bring the value to 0.125, which is above 0, so the component stays enabled.
  // The frame after reaches 0 and disables it.
  frames(2, 0.25);
  EXPECT_TRUE(bw->enabled());
  frame(0.25);
  EXPECT_FALSE(bw->enabled());

  // A fade time of 0: fully on while on.
  bw->enabled(true);
  bw->Toggle(true, 0, 10);
  frame(0.1);
  EXPECT_EQ(bw->mat->GetFloat("_LerpValue"), 1);
  // With no fade time the value jumps straight between 1 and 0 and is not divided by the time.
  bw->Toggle(false, 0, 0);
  frame(0.1);
  EXPECT_EQ(bw->mat->GetFloat("_LerpValue"), 0);
}

}  // namespace
