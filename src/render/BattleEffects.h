/*
 * Each active feature owns its pass as a member or through a unique_ptr and queues it by raw
 * address, so the feature has to stay alive while the renderer may still run the pass. Passes that
 * need per-frame settings keep a reference to their owner and read its toggle, while their
 * material is copied in before queueing. Toggles are held as Ref and checked for null again in
 * Execute, since they may be gone by then.
 */
#pragma once
// Battle-scene features: the two-axis blur, the grab of the camera colour, the actors' depth-like
// texture, the actor highlight, and a copy-depth feature that does nothing.
#include <memory>
#include <string>

#include "render/FeatureSkeleton.h"
#include "render/FeatureToggle.h"

class BlurFeature;

class BlurPass : public RvnRenderPass {
 public:
  explicit BlurPass(BlurFeature& owner);
  std::shared_ptr<platform::Material> material;
  int blurredId, temporaryId;
  // Valid for the current camera after OnCameraSetup; Execute depends on that call having come
  // first.
  platform::RenderTargetIdentifier sourceRT;
  // The shift applied to the screen size for the second target, from a strength.
  static int Shift(float strength);

  void OnCameraSetup(platform::CommandBuffer& cmd, RvnRenderingData& data) override;
  void Execute(platform::RenderContext& context, RvnRenderingData& data) override;

 private:
  // Used to reach toggleObj. A copied feature would hold a pass that still refers to the original,
  // so features are not to be copied.
  BlurFeature& owner_;
};

class BlurFeature : public RvnRendererFeature {
  QEL_TYPE(BlurFeature, "BlurFeature", RvnRendererFeature)
 public:
  platform::Ref<FeatureToggle> toggleObj;
  void AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) override;
  BlurPass& pass() { return pass_; }
  const std::shared_ptr<platform::Material>& material() const { return material_.current(); }

 private:
  LazyMaterial material_{"RVN/Blur2"};
  // Receives *this while the feature is still being constructed, which works because the
  // constructor just stores the reference.
  BlurPass pass_{*this};
};

class GrabPassFeature : public RvnRendererFeature {
  QEL_TYPE(GrabPassFeature, "GrabPassFeature", RvnRendererFeature)
 public:
  static constexpr const char* DefaultGrabbedTextureName = "_GrabbedTexture";

  class GrabPass : public RvnRenderPass {
   public:
    GrabPass(int timing, std::string textureName);
    // Must stay declared before textureId and cbName: members initialise in declaration order, and
    // both are computed from this string.
    std::string textureName;
    int textureId;
    std::string cbName;
    void Configure(platform::CommandBuffer& cmd, const platform::RenderTextureDescriptor& desc) override;
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;
    void OnCameraCleanup(platform::CommandBuffer& cmd) override;
  };

  // Read when the pass is created, not on each frame.
  int timing = RvnPassEvent::AfterRenderingTransparents;
  void Create() override;
  void AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) override;
  GrabPass* pass() { return pass_.get(); }

 private:
  std::string textureName_ = DefaultGrabbedTextureName;
  // Built on demand, because its constructor needs the timing and name; pass() returns null until
  // then.
  std::unique_ptr<GrabPass> pass_;
};

class ActorDepth : public RvnRendererFeature {
  QEL_TYPE(ActorDepth, "ActorDepth", RvnRendererFeature)
 public:
  class Pass : public RvnRenderPass {
   public:
    Pass();
    // Declared ahead of textureId, whose initialiser reads it; swapping them would read an
    // unconstructed string.
    std::string textureName = "_ActorDepthTexture";
    int textureId;
    std::vector<std::string> tags{"ActorDepth"};
    platform::FilteringSettings filtering = platform::FilteringSettings::All();
    void Configure(platform::CommandBuffer& cmd, const platform::RenderTextureDescriptor& desc) override;
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;
    void OnCameraCleanup(platform::CommandBuffer& cmd) override;
  };
  void AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) override;
  Pass& pass() { return pass_; }

 private:
  Pass pass_;
};

class BattleActorHighLightFeature : public RvnRendererFeature {
  QEL_TYPE(BattleActorHighLightFeature, "BattleActorHighLightFeature", RvnRendererFeature)
 public:
  class Pass : public RvnRenderPass {
   public:
    explicit Pass(BattleActorHighLightFeature& owner);
    std::shared_ptr<platform::Material> material;
    // Shader pass tags the actors are drawn with, filled by the constructor.
    std::vector<std::string> tags;
    platform::FilteringSettings filtering = platform::FilteringSettings::All();
    platform::RenderStateBlock state;
    // Refilled on each Execute that has a toggle and material; empty when the camera could not
    // supply parameters, which ends the pass early.
    std::optional<platform::CullingParameters> cullingParameters;
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;

   private:
    BattleActorHighLightFeature& owner_;
  };
  void AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) override;
  // Releases the material held by the feature; the pass keeps its own shared_ptr until the next
  // AddRenderPasses replaces it.
  void Dispose() override { material_.Destroy(); }
  const std::shared_ptr<platform::Material>& material() const { return material_.current(); }

 private:
  LazyMaterial material_{"RVN/BattleHighlightMask"};
  // Refreshed each time the pass is queued; the pass takes its _Alpha value from it.
  platform::Ref<FeatureToggle> toggle_;
  Pass pass_{*this};
};

// Listed by pipeline assets; it adds nothing.
class ExternCopyDepthFeature : public RvnRendererFeature {
  QEL_TYPE(ExternCopyDepthFeature, "ExternCopyDepthFeature", RvnRendererFeature)
};
