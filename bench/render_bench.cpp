// One render call of 4 cameras with 12 closed slot-gated features and 20 empty camera passes, recorded
// and with recording off (commands only counted).
#include <benchmark/benchmark.h>

#include "host/headless_host.h"
#include "render/FeatureToggle.h"
#include "render/RvnPipeline.h"

namespace {

// Times direct RenderFrame calls on a headless host, after one ordinary frame has run outside the
// loop. Each feature looks up its slot and returns without adding a pass, so the features cost
// their gate check and nothing more. Records are cleared after every call, which stops them piling
// up across iterations.
class ClosedFeature : public RvnRendererFeature {
 public:
  FeatureToggle::Name slot = FeatureToggle::Name::径向模糊;
  void AddRenderPasses(RvnRenderer&, RvnRenderingData&) override {
    if (!FeatureToggle::GetObj(slot)) return;
  }
};

void BM_RenderCall(benchmark::State& state) {
  const bool recorded = state.range(0) != 0;
  host::HeadlessHost host;
  auto asset = std::make_shared<RvnPipelineAsset>();
  auto data = std::make_shared<RvnRendererData>();
  for (int i = 0; i < 12; ++i) {
    auto f = std::make_shared<ClosedFeature>();
    // Twelve features share slots 0 to 10, so the last one (11 % 11) uses slot 0 again.
    f->slot = static_cast<FeatureToggle::Name>(i % 11);
    data->rendererFeatures.push_back(f);
  }
  asset->renderers.push_back(data);
  platform::rendering().defaultRenderPipeline(asset);
  for (int c = 0; c < 4; ++c) {
    auto& o = platform::engine().CreateGameObject("Camera" + std::to_string(c));
    o.AddComponent<platform::Camera>()->depth = static_cast<float>(c);
    auto* d = o.AddComponent<RvnAdditionalCameraData>();
    for (int p = 0; p < 5; ++p) d->standardPass.push_back(std::make_shared<CameraImagePass>());
  }
  host.rendering->recording(recorded);
  host.runFrame(1.0 / 60);
  // Taken after the warm-up frame, so its commands stay out of the average: 1,000 more commands
  // over 10 iterations report 100 per call.
  const auto before = host.rendering->commandCount();
  for (auto _ : state) {
    host.rendering->RenderFrame();
    host.rendering->ClearRecords();
  }
  state.counters["commands_per_call"] =
      static_cast<double>(host.rendering->commandCount() - before) / static_cast<double>(state.iterations());
  state.SetLabel(recorded ? "recorded" : "counting only");
}
BENCHMARK(BM_RenderCall)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
