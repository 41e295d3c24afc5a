/*
 * Lets a test drive a render pass through plain functions, and puts the shared copy-and-blit
 * helper to work in a small gated effect. Each feature owns its pass and gives the renderer its
 * address, so the feature must outlive the frame that runs it. The gated effect settles its toggle
 * and material while passes are added, which is why its Execute uses both unchecked.
 */
#pragma once
// Small features and passes for pipeline tests: a pass that runs a test's function, and the feature
// that enqueues it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/RvnPipeline.h"

class LambdaPass : public RvnRenderPass {
 public:
  std::function<void(platform::RenderContext&, RvnRenderingData&)> execute;
  std::function<void()> frameCleanup;
  void Execute(platform::RenderContext& c, RvnRenderingData& d) override {
    // An empty std::function throws when called, so a test may leave either function unset.
    if (execute) execute(c, d);
  }
  void OnFrameCleanup() override {
    if (frameCleanup) frameCleanup();
  }
};

class LambdaFeature : public RvnRendererFeature {
 public:
  LambdaPass pass;
  // Owned by the test; it must outlive the feature, because Dispose writes to it too. Null turns
  // tracing off.
  std::vector<std::string>* trace = nullptr;
  void Create() override {
    if (trace) trace->push_back(name() + ".Create");
  }
  void AddRenderPasses(RvnRenderer& r, RvnRenderingData&) override { r.EnqueuePass(&pass); }
  void Dispose() override {
    if (trace) trace->push_back(name() + ".Dispose");
  }
};

#include "render/FeatureSkeleton.h"
#include "render/FeatureToggle.h"

// A slot-gated full-screen feature on the shared skeleton: lazily made material, copy and blit.
class CopyBlitTestFeature : public RvnRendererFeature {
 public:
  class Pass : public RvnRenderPass {
   public:
    Pass() {
      renderPassEvent = RvnPassEvent::AfterRenderingTransparents;
      profilingLabel = "CopyBlitTest";
    }
    std::shared_ptr<platform::Material> material;
    FeatureToggle* toggle = nullptr;
    void Execute(platform::RenderContext& c, RvnRenderingData& d) override {
      material->SetFloat("_Size", toggle->radialBlurSize);
      CopyAndBlit(c, *d.renderer, d, material, "CopyBlitTest", platform::Shader::PropertyToID("_CopyBlitTestCopy"));
    }
  };
  FeatureToggle::Name slot = FeatureToggle::Name::径向模糊;
  LazyMaterial material{"Test/CopyBlit"};
  Pass pass;
  void AddRenderPasses(RvnRenderer& r, RvnRenderingData&) override {
    // Looked up on every call, so the effect stops once the slot has no toggle.
    auto* toggle = FeatureToggle::GetObj(slot);
    if (!toggle) return;
    if (!material.Get()) return;
    pass.material = material.current();
    pass.toggle = toggle;
    r.EnqueuePass(&pass);
  }
  void Dispose() override { material.Destroy(); }
};
