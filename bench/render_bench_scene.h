#pragma once
// What the render benchmarks share: this layer's pipeline with one renderer, and scene cameras.
#include <memory>
#include <string>
#include <vector>

#include "platform/rendering.h"
#include "render/RvnPipeline.h"

// Installs a pipeline whose one renderer has these features.
inline void InstallPipeline(std::vector<std::shared_ptr<RvnRendererFeature>> features) {
  auto asset = std::make_shared<RvnPipelineAsset>();
  auto data = std::make_shared<RvnRendererData>();
  data->rendererFeatures = std::move(features);
  asset->renderers.push_back(data);
  platform::rendering().defaultRenderPipeline(asset);
}

// `count` enabled cameras at increasing depth, each with the pipeline's data component.
inline std::vector<RvnAdditionalCameraData*> AddCameras(int count) {
  std::vector<RvnAdditionalCameraData*> out;
  for (int c = 0; c < count; ++c) {
    auto& o = platform::engine().CreateGameObject("Camera" + std::to_string(c));
    o.AddComponent<platform::Camera>()->depth = static_cast<float>(c);
    out.push_back(o.AddComponent<RvnAdditionalCameraData>());
  }
  return out;
}
