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
    if (execute) execute(c, d);
  }
  void OnFrameCleanup() override {
    if (frameCleanup) frameCleanup();
  }
};

class LambdaFeature : public RvnRendererFeature {
 public:
  LambdaPass pass;
  std::vector<std::string>* trace = nullptr;
  void Create() override {
    if (trace) trace->push_back(name() + ".Create");
  }
  void AddRenderPasses(RvnRenderer& r, RvnRenderingData&) override { r.EnqueuePass(&pass); }
  void Dispose() override {
    if (trace) trace->push_back(name() + ".Dispose");
  }
};
