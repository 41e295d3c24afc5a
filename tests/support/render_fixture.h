#pragma once
// A host test with this layer's pipeline installed (one renderer, no features) and the rendering record
// read back. A test that leaves a rendering fault behind (a leaked or doubly released target, a read of
// an unheld target, a command buffer kept) fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/FeatureToggle.h"
#include "render/RvnPipeline.h"
#include "support/host_fixture.h"

class RenderHostTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    asset = std::make_shared<RvnPipelineAsset>();
    asset->name("TestPipeline");
    asset->renderers.push_back(std::make_shared<RvnRendererData>());
    rendering().defaultRenderPipeline(asset);
  }
  void TearDown() override {
    EXPECT_THAT(rendering().faults(), ::testing::IsEmpty());
    HostTest::TearDown();
  }

  host::HostRendering& rendering() { return *host().rendering; }

  // A scene camera, with the pipeline's data component unless told otherwise.
  platform::Camera& MakeCamera(const std::string& name, float depth = 0, bool withData = true) {
    auto& o = host().engine.CreateGameObject(name);
    auto* c = o.AddComponent<platform::Camera>();
    c->depth = depth;
    if (withData) o.AddComponent<RvnAdditionalCameraData>();
    return *c;
  }
  static RvnAdditionalCameraData* Data(platform::Camera& c) {
    return c.gameObject()->GetComponent<RvnAdditionalCameraData>();
  }
  // A renderer on its own object and layer, drawn with the pipeline's forward tag.
  platform::Renderer& MakeRenderer(const std::string& name, int layer = 0) {
    auto& o = host().engine.CreateGameObject(name);
    o.layer(layer);
    auto* r = o.AddComponent<platform::MeshRenderer>();
    r->tags = {RvnShaderTags::Forward};
    return *r;
  }
  // An enabled switchboard toggle for the slot on its own object.
  FeatureToggle& MakeToggle(FeatureToggle::Name slot, const std::string& name = "Toggle") {
    auto& o = host().engine.CreateGameObject(name);
    auto* t = o.AddComponent<FeatureToggle>();
    t->enableName = slot;
    return *t;
  }
  template <class F>
  std::shared_ptr<F> AddFeature(std::string name, int renderer = 0) {
    auto f = std::make_shared<F>();
    f->name(std::move(name));
    asset->renderers.at(static_cast<std::size_t>(renderer))->rendererFeatures.push_back(f);
    return f;
  }

  // The records of commands that wrote a target, as "camera|pass|buffer|command|target=contents".
  std::vector<std::string> Writes(int frameNumber = -1) const {
    std::vector<std::string> out;
    for (const auto& r : host_->rendering->records())
      if (!r.target.empty() && !r.contents.empty() && (frameNumber < 0 || r.frame == frameNumber))
        out.push_back(r.camera + "|" + r.pass + "|" + r.buffer + "|" + r.command + "|" + r.target + "=" + r.contents);
    return out;
  }
  // The records of one command, as "camera|pass|args".
  std::vector<std::string> Commands(const std::string& command) const {
    std::vector<std::string> out;
    for (const auto& r : host_->rendering->records())
      if (r.command == command) out.push_back(r.camera + "|" + r.pass + "|" + r.args);
    return out;
  }
  // The cameras rendered, in order.
  std::vector<std::string> CamerasRendered() const {
    std::vector<std::string> out;
    for (const auto& r : host_->rendering->records())
      if (r.command == "BeginCameraRendering") out.push_back(r.camera);
    return out;
  }

  std::shared_ptr<RvnPipelineAsset> asset;
};
