// Bloom and streak pyramids: level counts and sizes, the transcript, the UI-camera rule.
#include "render/GlowEffects.h"
#include "render/RvnConfigExtension.h"
#include "support/render_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using platform::Vector2;

namespace {

// Frames are rendered at chosen screen sizes, then the bloom and streak passes are checked for the
// pyramid they built and the commands they issued. Both shrink the picture level by level, enlarge
// it again and composite it to the screen; bloom halves both sides, streak only the width. Sizes
// are read from the pass after the frame, and command order from the render records. Streak also
// needs an open FeatureToggle slot.
class GlowTest : public RenderHostTest {
 protected:
  void Screen(int w, int h) { host().device->SetResolution(w, h, true); }
};

TEST_F(GlowTest, BloomPyramidSizes) {
  // For 1920x1080, half the width is 960 and s = 7 + log2(960) - 10 = 6.907, giving six levels and
  // a spread of 0.5 + 0.907. For 64x64, s = 1 + 5 - 10 = -4 is raised to one level. Up sizes
  // double the smallest down size, so 15x8 leads back to 960x512, not 960x540.
  struct Case {
    int w, h;
    float scattering;
    int count;
    float spread;
    std::vector<Vector2> down, up;
  } cases[] = {
      {1920, 1080, 7, 6, 1.4068f,
       {{960, 540}, {480, 270}, {240, 135}, {120, 67}, {60, 33}, {30, 16}, {15, 8}},
       {{960, 512}, {480, 256}, {240, 128}, {120, 64}, {60, 32}, {30, 16}}},
      {64, 64, 1, 1, 0.5f, {{32, 32}, {16, 16}}, {{32, 32}}},
      {1, 1, 7, 1, 0.5f, {{1, 1}, {1, 1}}, {{2, 2}}},
  };
  host().engine.AddShader("CustomBloom", 4);
  auto bloom = AddFeature<BloomFeature>("Bloom");
  MakeCamera("Main");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    Screen(c.w, c.h);
    bloom->settings.scattering = c.scattering;
    frame();
    auto* p = bloom->pass();
    EXPECT_EQ(p->bloomCount, c.count);
    EXPECT_NEAR(p->bloomUpsampleSpread, c.spread, 1e-3);
    // There is one more down size than there are levels, because entry 0 belongs to the
    // pre-sample.
    EXPECT_THAT(std::vector<Vector2>(p->downSizes.begin(), p->downSizes.begin() + c.count + 1), ElementsAreArray(c.down));
    EXPECT_THAT(std::vector<Vector2>(p->upSizes.begin(), p->upSizes.begin() + c.count), ElementsAreArray(c.up));
  }
  EXPECT_EQ(rendering().heldTemporaryCount(), 0u);
}

TEST_F(GlowTest, BloomTranscriptMixesTheLevelAboveIntoEachUpBlit) {
  host().engine.AddShader("CustomBloom", 4);
  auto bloom = AddFeature<BloomFeature>("Bloom");
  bloom->settings.scattering = 1;
  bloom->settings.enableAce = true;
  Screen(256, 256);  // w = 128: s = 1 + 7 - 10 = -2: one level
  MakeCamera("Main");
  frame();
  const std::string scene = "clear(0.19215687,0.3019608,0.4745098,0) + sky";
  std::vector<std::string> bloomWrites;
  // Commands that set a global float have neither target nor contents, which is why their text
  // reads "SetGlobalFloat = ...".
  for (const auto& r : rendering().records())
    if (r.buffer == "Bloom") bloomWrites.push_back(r.command + " " + r.target + "=" + r.contents + " " + r.args);
  // With one level the route is copy, pre-sample (#0), down (#1), up (#2), composite (#3). Each
  // global is set before the blit that needs it. Bound textures don't show in the nested contents,
  // which follow the blit source alone.
  EXPECT_THAT(bloomWrites,
              ElementsAre("Blit _BloomSourceCopyTex=" + scene + " screen",
                          "Blit PreSample=CustomBloom#0(" + scene + ") _BloomSourceCopyTex via CustomBloom#0",
                          "Blit DownSample1=CustomBloom#1(CustomBloom#0(" + scene + ")) PreSample via CustomBloom#1",
                          "SetGlobalFloat = _BloomSpread = 0.5",
                          "SetGlobalTexture =CustomBloom#0(" + scene + ") _HigherMipBloomTex = PreSample",
                          "Blit UpSample0=CustomBloom#2(CustomBloom#1(CustomBloom#0(" + scene + "))) DownSample1 via CustomBloom#2",
                          "SetGlobalFloat = _BloomIntensity = 1",
                          "SetGlobalTexture =" + scene + " _BloomSourceCopyTex = _BloomSourceCopyTex",
                          "Blit screen=CustomBloom#3(CustomBloom#2(CustomBloom#1(CustomBloom#0(" + scene +
                              ")))) UpSample0 via CustomBloom#3"));
  const auto& m = *bloom->pass()->material;
  EXPECT_TRUE(m.IsKeywordEnabled("_ACEMAP"));
  EXPECT_FLOAT_EQ(m.GetFloat("_AceExposure"), 1.3f);
  EXPECT_EQ(m.GetVector("_BloomThreshold"), (platform::Vector4{1, 10, 0, 0}));
}

TEST_F(GlowTest, BloomAndTheUiCamera) {
  host().engine.AddShader("CustomBloom", 4);
  AddFeature<BloomFeature>("Bloom");
  auto& scene = MakeCamera("Scene");
  scene.cullingMask = 1;
  auto& ui = MakeCamera("UI", 5);
  Data(ui)->m_IsUICamera = true;
  struct Case {
    bool useUi;
    std::vector<std::string> cameras;
  } cases[] = {{true, {"UI"}}, {false, {"Scene"}}};
  frame();  // the UI camera is published in this frame's late update
  for (const auto& c : cases) {
    SCOPED_TRACE(c.useUi);
    BloomFeature::UseUIBloom = c.useUi;
    rendering().ClearRecords();
    frame();
    std::vector<std::string> got;
    // A camera's bloom begins by copying its source, so blits into _BloomSourceCopyTex name the
    // cameras that ran it.
    for (const auto& r : rendering().records())
      if (r.buffer == "Bloom" && r.command == "Blit" && r.target == "_BloomSourceCopyTex") got.push_back(r.camera);
    EXPECT_EQ(got, c.cameras);
  }
  // Without a UI camera every camera gets it.
  ui.enabled(false);
  // This frame lets the disabled UI camera drop out of the published state; only the next one is
  // judged.
  frame();
  rendering().ClearRecords();
  frame();
  EXPECT_THAT(Commands("Blit"), ::testing::Contains(::testing::StartsWith("Scene|Bloom|")));
}

TEST_F(GlowTest, StreakWidths) {
  // From 100 the widths go 50, 25, 12, 6; the next, 3, is too narrow, so there are four levels,
  // and the way up doubles from that 3: 6, 12, 24, 48. From 1920 the chain stops at five levels
  // although 30 would still be wide enough. Height stays at half the screen, and at least 1.
  struct Case {
    int w, h, mip, height;
    std::vector<int> down, up;
  } cases[] = {
      {1920, 1080, 5, 540, {960, 480, 240, 120, 60}, {1920, 960, 480, 240, 120}},
      {100, 1080, 4, 540, {50, 25, 12, 6}, {48, 24, 12, 6}},
      {1920, 1, 5, 1, {960, 480, 240, 120, 60}, {1920, 960, 480, 240, 120}},
      {6, 1080, 0, 540, {}, {}},
  };
  host().engine.AddShader("Game/PostPrecessing/Streak", 4);
  auto streak = AddFeature<StreakFeature>("Streak");
  MakeCamera("Main");
  auto& o = host().engine.CreateGameObject("Toggle");
  o.AddComponent<FeatureToggle>()->enableName = FeatureToggle::Name::横向高亮;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w * 10000 + c.h);
    Screen(c.w, c.h);
    rendering().ClearRecords();
    frame();
    auto& p = streak->pass();
    EXPECT_EQ(p.mipLevel, c.mip);
    EXPECT_EQ(p.levelHeight, c.height);
    // Level widths start at index 1 on the way down but at index 0 on the way up.
    EXPECT_EQ(std::vector<int>(p.downWidths.begin() + 1, p.downWidths.begin() + 1 + c.mip), c.down);
    EXPECT_EQ(std::vector<int>(p.upWidths.begin(), p.upWidths.begin() + c.mip), c.up);
  }
  // The 6-pixel target: the pre-sample goes straight to the composite.
  EXPECT_THAT(Commands("Blit").back(), ::testing::EndsWith("StreakFeaturePreSampleTex via Game/PostPrecessing/Streak#3"));
  EXPECT_EQ(streak->material()->GetFloat("_Threshold"), 0.9f);
  EXPECT_EQ(rendering().heldTemporaryCount(), 0u);
}

TEST_F(GlowTest, StreakNeedsItsSlotAndShader) {
  auto streak = AddFeature<StreakFeature>("Streak");
  MakeCamera("Main");
  frame();
  host().engine.AddShader("Game/PostPrecessing/Streak", 4);
  frame();
  EXPECT_EQ(streak->material(), nullptr);  // closed slot: not even the material
  auto& o = host().engine.CreateGameObject("Toggle");
  o.AddComponent<FeatureToggle>()->enableName = FeatureToggle::Name::横向高亮;
  rendering().ClearRecords();
  frame();
  EXPECT_NE(streak->material(), nullptr);
  // The records list this pass as ScreenBlackWhite, so a filter has to use that label and not the
  // feature's name.
  EXPECT_THAT(Commands("SetGlobalTexture"), ::testing::Contains("Main|ScreenBlackWhite|_HighTexture = StreakFeaturePreSampleTex"));
}

}  // namespace
