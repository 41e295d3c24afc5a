// A frame with 100 fire holders in split mode (4 renderers each) and 2 cameras against the same frame
// without them; a fading frame against the same frame with no transition.
#include <benchmark/benchmark.h>

#include "host/headless_host.h"
#include "render/ActorHelpers.h"
#include "render/SceneSwitchFeature.h"
#include "render_bench_scene.h"

namespace {

// Each benchmark builds its own host, has the shaders, pipeline and two cameras set up here, fills
// the scene as its argument asks, and then times single frames. The argument picks the variant: 1
// for the load under test, 0 for the baseline. The records are cleared inside the timed loop, so
// both variants pay for that equally.
void Scene(host::HeadlessHost& host, bool withSwitch) {
  host.engine.AddShader("Game/ActorFire");
  host.engine.AddShader("RVN/SceneSwitch");
  std::vector<std::shared_ptr<RvnRendererFeature>> features;
  if (withSwitch) features.push_back(std::make_shared<SceneSwitchFeature>());
  InstallPipeline(std::move(features));
  AddCameras(2);
}

void BM_FireHolders(benchmark::State& state) {
  const bool holders = state.range(0) != 0;
  host::HeadlessHost host;
  Scene(host, false);
  for (int i = 0; i < 100; ++i) {
    auto& actor = platform::engine().CreateGameObject("Actor" + std::to_string(i));
    std::vector<platform::Renderer*> rs;
    for (int k = 0; k < 4; ++k) {
      auto& part = platform::engine().CreateGameObject("Part");
      part.SetParent(&actor, false);
      rs.push_back(part.AddComponent<platform::MeshRenderer>());
    }
    // The baseline keeps the same 400 renderers, so the difference between the two runs is the
    // cost of the holders alone.
    if (!holders) continue;
    // The actor stays inactive until the holder has its mode and all four renderers, so activation
    // never meets a half-filled holder.
    actor.SetActive(false);
    auto* h = actor.AddComponent<ActorFireHolder>();
    h->splitRender = true;
    for (auto* r : rs) h->renderers.emplace_back(r);
    actor.SetActive(true);
  }
  for (auto _ : state) {
    host.runFrame(1.0 / 60);
    host.rendering->ClearRecords();
  }
  state.SetLabel(holders ? "100 holders" : "no holders");
}
BENCHMARK(BM_FireHolders)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_FadingFrame(benchmark::State& state) {
  const bool fading = state.range(0) != 0;
  host::HeadlessHost host;
  Scene(host, true);
  if (fading) {
    SceneSwitchFeature::Switch([] {}, 1e30f, false);
    // Three untimed frames pass first, which keeps the frames right after the switch out of the
    // measurement.
    host.runFrames(3);
  }
  for (auto _ : state) {
    host.runFrame(1.0 / 60);
    host.rendering->ClearRecords();
  }
  state.SetLabel(fading ? "fading" : "no transition");
}
BENCHMARK(BM_FadingFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
