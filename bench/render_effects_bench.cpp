// One frame at 1920 x 1080 with two cameras and every effect on, against the same frame with every slot
// closed.
#include <benchmark/benchmark.h>

#include "host/headless_host.h"
#include "render/BattleEffects.h"
#include "render/BlitEffects.h"
#include "render/GlowEffects.h"
#include "render/WaterReflection.h"

namespace {

// Builds a fresh host and the same scene for both arguments, then times whole frames. The effects
// differ through two things: toggle objects, which exist in the open case alone, and the static
// switch for actor depth. Shaders are registered before the features and the shared material are
// made, since shaders are looked up by name. Records are cleared inside the loop, and the fault
// count is published at the end so that a frame with failing effects can be noticed.
void BM_EffectsFrame(benchmark::State& state) {
  const bool open = state.range(0) != 0;
  host::HeadlessHost host;
  host.device->SetResolution(1920, 1080, true);
  for (const char* s : {"Game/PostPrecessing/RadialBlur", "Game/PostPrecessing/RgbSplit", "Game/PostPrecessing/ScreenNoise",
                        "Game/PostPrecessing/ScreenBlackWhite2", "Game/PostPrecessing/Streak", "CustomBloom", "RVN/Blur2",
                        "RVN/BattleHighlightMask", "Game/Scene/Fullscreen"})
    host.engine.AddShader(s, 4);
  auto asset = std::make_shared<RvnPipelineAsset>();
  auto data = std::make_shared<RvnRendererData>();
  data->rendererFeatures = {std::make_shared<RadialBlurFeature>(),      std::make_shared<RgbSplitFeature>(),
                            std::make_shared<ScreenNoiseFeature>(),     std::make_shared<ScreenBlackWhiteFeature>(),
                            std::make_shared<DrawFullscreenFeature>(),  std::make_shared<StreakFeature>(),
                            std::make_shared<BlurFeature>(),            std::make_shared<GrabPassFeature>(),
                            std::make_shared<ActorDepth>(),             std::make_shared<BattleActorHighLightFeature>(),
                            std::make_shared<WaterReflectionFeature>()};
  asset->renderers.push_back(data);
  platform::rendering().defaultRenderPipeline(asset);
  for (int c = 0; c < 2; ++c) {
    auto& o = platform::engine().CreateGameObject("Camera" + std::to_string(c));
    o.AddComponent<platform::Camera>()->depth = static_cast<float>(c);
    o.AddComponent<RvnAdditionalCameraData>();
  }
  for (int i = 0; i < 20; ++i) {
    auto& o = platform::engine().CreateGameObject("Actor" + std::to_string(i));
    // Odd actors go to layer 8 and even ones to layer 0, ten on each.
    o.layer(i % 2 ? 8 : 0);
    // Both tags are set, so an actor can match the forward pass as well as the actor depth pass.
    o.AddComponent<platform::MeshRenderer>()->tags = {RvnShaderTags::Forward, "ActorDepth"};
  }
  // This is a static flag that outlives the host, so it is assigned in both cases; otherwise a run
  // would inherit the value left by the one before it.
  FeatureToggle::forceCloseActorDepth = !open;
  if (open) {
    auto mat = std::make_shared<platform::Material>(platform::engine().FindShader("Game/Scene/Fullscreen"));
    // Slot 9 is left out of the list, so no toggle is created for it. The scene with every slot
    // closed gets no toggles at all, which is what leaves its features gated.
    for (int slot : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10}) {
      auto& o = platform::engine().CreateGameObject("Toggle" + std::to_string(slot));
      auto* t = o.AddComponent<FeatureToggle>();
      t->enableName = static_cast<FeatureToggle::Name>(slot);
      // One material serves all ten toggles, whichever slot they open.
      t->drawFullscreenMat = mat;
    }
  }
  for (auto _ : state) {
    host.runFrame(1.0 / 60);
    // Clearing here keeps the recorded commands from growing with the iteration count, which would
    // make later frames slower than earlier ones.
    host.rendering->ClearRecords();
  }
  state.counters["faults"] = static_cast<double>(host.rendering->faults().size());
  state.SetLabel(open ? "every effect on" : "every slot closed");
}
BENCHMARK(BM_EffectsFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
