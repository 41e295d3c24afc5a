// Blur, grab pass, actor depth and actor highlight.
#include <cmath>

#include "render/BattleEffects.h"
#include "render/RvnConfigExtension.h"
#include "support/render_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Name = FeatureToggle::Name;

namespace {

using BattleEffectsTest = RenderHostTest;

// The first target is half the screen; the second is the screen size shifted right by an amount
// taken from the strength, separately for x and y. A strength of 5 gives a shift of 3: 1920 >> 3 =
// 240 and 1080 >> 3 = 135. Sizes stop at 16. Nothing is drawn when both strengths are near zero,
// but a single 0 still draws, and NaN gives the same size as 1.
TEST_F(BattleEffectsTest, BlurTargetSizes) {
  host().device->SetResolution(1920, 1080, true);
  host().engine.AddShader("RVN/Blur2", 4);
  AddFeature<BlurFeature>("Blur");
  MakeCamera("Main");
  auto& t = MakeToggle(Name::普通模糊);
  struct Case {
    float x, y;
    std::vector<std::string> targets;  // empty: nothing drawn
  } cases[] = {
      {1, 1, {"960x540", "960x540"}},
      {5, 5, {"960x540", "240x135"}},
      {100, 100, {"960x540", "16x16"}},
      {-3, 1, {"960x540", "1920x540"}},  // a whole part of -1 gives a shift of 0
      {-10, 1, {"960x540", "16x540"}},
      {NAN, 1, {"960x540", "960x540"}},
      {0.0009f, 0.0009f, {}},
      {0, 1, {"960x540", "960x540"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    t.blurXStrength = c.x;
    t.blurYStrength = c.y;
    // Cleared for each case so that the list holds this case's targets alone.
    rendering().ClearRecords();
    frame();
    std::vector<std::string> got;
    // A record reads like "Main|BlurPass|960x540 ...", so the size lies between the last bar and
    // the first space. This relies on camera and pass names without spaces.
    for (const auto& g : Commands("GetTemporaryRT")) got.push_back(g.substr(g.rfind('|') + 1, g.find(' ') - g.rfind('|') - 1));
    EXPECT_EQ(got, c.targets);
  }
  // Shift amounts wrap into 0 to 31, so a negative one becomes large: 1920 >> 29 is 0, which the
  // lower limit raises to 16. A shift of 9 gives 1920 >> 9 = 3 and ends at 16 too.
  EXPECT_EQ(BlurPass::Shift(-10), 29);
  EXPECT_EQ(BlurPass::Shift(100), 9);
}

TEST_F(BattleEffectsTest, BlurTranscript) {
  host().device->SetResolution(1920, 1080, true);
  host().engine.AddShader("RVN/Blur2", 4);
  auto blur = AddFeature<BlurFeature>("Blur");
  MakeCamera("Main");
  auto& t = MakeToggle(Name::普通模糊);
  // x and y differ so that a swap would show in _BlurParameter as 1,2 instead of 2,1.
  t.blurXStrength = 2;
  frame();
  // The expected text is built from the inside out, where each wrapper is one blit naming its
  // shader pass. Pass 0 takes the scene, passes 1 and 2 run as a pair twice, and pass 3 writes the
  // result to the screen.
  const std::string s = "clear(0.19215687,0.3019608,0.4745098,0) + sky";
  const std::string b0 = "RVN/Blur2#0(" + s + ")";
  const std::string once = "RVN/Blur2#2(RVN/Blur2#1(" + b0 + "))";
  const std::string twice = "RVN/Blur2#2(RVN/Blur2#1(" + once + "))";
  EXPECT_EQ(rendering().screenContents(), "RVN/Blur2#3(" + twice + ")");
  EXPECT_EQ(blur->material()->GetColor("_BlurFinalColor"), (platform::Color{1, 1, 1, 1}));
  EXPECT_THAT(Commands("SetGlobalVector"), ElementsAre("Main|BlurPass|_BlurParameter = 2,1,0,0"));
  EXPECT_THAT(Commands("BeginSample"), ElementsAre("Main|BlurPass|BlurPass"));
}

TEST_F(BattleEffectsTest, GrabHoldsTheColourAfterTransparents) {
  AddFeature<GrabPassFeature>("Grab");
  MakeCamera("Main");
  // Queue 3000 puts the one renderer in the transparent draw, so the scene(...) part of the
  // grabbed text shows that the copy comes after it.
  MakeRenderer("Glass").queue = 3000;
  frame();
  // The feature alone does nothing; the toggle made next is what switches the pass on.
  EXPECT_THAT(Commands("Blit"), IsEmpty());
  MakeToggle(Name::截屏);
  rendering().ClearRecords();
  frame();
  const auto writes = Writes();
  EXPECT_THAT(writes, Contains("Main|GrabPass__GrabbedTexture|RvnRenderer|ClearRenderTarget|_GrabbedTexture=clear(0,0,0,1)"));
  EXPECT_THAT(writes, Contains("Main|GrabPass__GrabbedTexture|GrabPass__GrabbedTexture|Blit|_GrabbedTexture="
                               "clear(0.19215687,0.3019608,0.4745098,0) + sky + "
                               "scene(OutLineFront,RvnUnlit,RvnForward,RvnForwardOnly,OutLineBack)"));
  EXPECT_THAT(Commands("SetGlobalTexture"), Contains("Main|GrabPass__GrabbedTexture|_GrabbedTexture = _GrabbedTexture"));
}

TEST_F(BattleEffectsTest, ActorDepthGateAndTarget) {
  AddFeature<ActorDepth>("ActorDepth");
  auto& cam = MakeCamera("Main");
  cam.allowMSAA = true;
  asset->msaaSampleCount = 4;
  auto& actor = MakeRenderer("Actor");
  actor.tags = {"ActorDepth"};
  // The close flag stops the pass only while there is no actor fire. With fire on, the pass runs
  // whatever the flag says, because the last two rows both expect it.
  struct Case {
    bool forceClose, fire, runs;
  } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}, {false, true, true}};
  for (const auto& c : cases) {
    // Numbers the cases in binary: close with fire is 1 * 2 + 1 = 3.
    SCOPED_TRACE(c.forceClose * 2 + c.fire);
    FeatureToggle::forceCloseActorDepth = c.forceClose;
    RvnConfigExtension::openActorFire = c.fire;
    rendering().ClearRecords();
    frame();
    if (!c.runs) {
      EXPECT_THAT(Commands("GetTemporaryRT"), IsEmpty());
      continue;
    }
    // The camera and the asset ask for 4 samples, yet the depth target has 2, so its sample count
    // does not follow the asset's.
    EXPECT_THAT(Commands("GetTemporaryRT"), ElementsAre("Main|ActorDepth|1280x720 RGBA8 depth 24 msaa 2 point"));
    EXPECT_THAT(Writes(), Contains("Main|ActorDepth|context|DrawRenderers|_ActorDepthTexture=clear(1,1,0,1) + scene(ActorDepth)"));
  }
}

TEST_F(BattleEffectsTest, HighlightRedrawsOnlyTheTopLayer) {
  host().engine.AddShader("RVN/BattleHighlightMask");
  auto highlight = AddFeature<BattleActorHighLightFeature>("Highlight");
  auto& cam = MakeCamera("Main");
  MakeRenderer("Ground", 0);
  // Layer 8 gives the mask 1 << 8 = 256, the value expected in the second cull.
  auto& top = MakeRenderer("Hero", 8);  // "ActorTop"
  top.tags = {"OutLineFront", RvnShaderTags::Forward};
  auto& t = MakeToggle(Name::战斗角色高亮);
  t.battleActorBlackAlpha = 0.4f;
  frame();
  EXPECT_EQ(highlight->material()->GetFloat("_Alpha"), 0.4f);
  EXPECT_THAT(Commands("Cull"), ElementsAre("Main||mask -1: Ground,Hero", "Main|BattleActorHighLightPass|mask 256: Hero"));
  const auto draws = Commands("DrawRenderers");
  // The last draw of the frame belongs to this pass and holds Hero without Ground. Hero carries
  // two of the listed tags and still appears once.
  EXPECT_EQ(draws.back(),
            "Main|BattleActorHighLightPass|tags OutLineFront,RvnUnlit,RvnForward,RvnForwardOnly,OutLineBack: Hero");
  EXPECT_THAT(Commands("DrawMesh"), ElementsAre("Main|BattleActorHighLightPass|FullscreenTriangle identity"));

  // No culling parameters: nothing.
  cam.cullable = false;
  rendering().ClearRecords();
  frame();
  // Without culling parameters the dark full-screen triangle is left out too, so the frame is not
  // darkened with no actor redrawn on top.
  EXPECT_THAT(Commands("DrawMesh"), IsEmpty());
  cam.cullable = true;

  // No layer named "ActorTop": layer 31.
  host().engine.SetLayerName(8, "");
  rendering().ClearRecords();
  frame();
  // An unknown layer name gives -1, and a shift by -1 wraps to 31. 1 << 31 is the negative number
  // here, and the list is empty because no object is on that layer.
  EXPECT_THAT(Commands("Cull"), Contains("Main|BattleActorHighLightPass|mask -2147483648: "));
}

TEST_F(BattleEffectsTest, ExternCopyDepthAddsNothing) {
  AddFeature<ExternCopyDepthFeature>("ExternCopyDepth");
  MakeCamera("Main");
  frame();
  // The feature is installed and a frame has run, and no temporary texture is left held.
  EXPECT_EQ(rendering().heldTemporaryCount(), 0u);
}

}  // namespace
