/*
 * Declares two renderer features, each owning the pass it queues and the material that pass draws
 * with. AddRenderPasses runs for a camera first; the queued pass then keeps its working state,
 * such as level count, texture ids and sizes, in its own fields from setup through drawing to
 * cleanup. Both passes hold a reference into their feature, so a feature must stay at its address
 * for as long as its pass exists.
 */
#pragma once
// Glow pyramids: the bloom, on whenever its feature is in the renderer, and the horizontal streak,
// gated by its slot.
#include <array>
#include <memory>

#include "render/FeatureSkeleton.h"
#include "render/FeatureToggle.h"

class BloomFeature : public RvnRendererFeature {
  QEL_TYPE(BloomFeature, "BloomFeature", RvnRendererFeature)
 public:
  struct BloomBlurSettings {
    float bloomThreshold = 1;
    float bloomIntensity = 1;
    // Clamped to 1..10 on use. Raising it adds levels until six are reached, after which only the
    // spread grows.
    float scattering = 7;
    bool enableAce = false;
    float aceExposure = 1.3f;
    // Copied when the pass is built, so a later change takes effect only after Create() runs
    // again.
    int renderPassEvent = RvnPassEvent::AfterRenderingTransparents;
  };

  class BloomPass : public RvnRenderPass {
   public:
    explicit BloomPass(const BloomBlurSettings& s);
    // One more than the highest level count, because levels count from 1 and slot 0 stands for the
    // prefiltered texture.
    static constexpr int maxBloomCount = 7;
    // Refers to the feature's own settings, so a changed threshold or intensity shows at the next
    // draw without a new pass.
    const BloomBlurSettings& settings;
    std::shared_ptr<platform::Material> material;
    std::int32_t bloomCount = 0;
    float bloomUpsampleSpread = 0;
    int sourceTexCopyRT, preSampleRT;
    std::array<int, maxBloomCount> downSampleRT{}, upSampleRT{};
    platform::RenderTargetIdentifier sourceRT;
    platform::RenderTextureDescriptor inRTDesc;
    // Level count and spread for a pyramid of 2^scale pixels.
    void PrepareScattering(float scale, std::int32_t& iterations, float& spread) const;
    // The sizes of this frame's levels, for inspection.
    std::array<platform::Vector2, maxBloomCount> downSizes{}, upSizes{};

    void OnCameraSetup(platform::CommandBuffer& cmd, RvnRenderingData& data) override;
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;
    void OnCameraCleanup(platform::CommandBuffer& cmd) override;

   private:
    int spreadId_, intensityId_;
  };

  BloomBlurSettings settings;
  // Matters only while a UI camera is registered.
  static inline bool UseUIBloom = true;

  void Create() override;
  void AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) override;
  void Dispose() override { material_.Destroy(); }
  BloomPass* pass() { return pass_.get(); }

 private:
  LazyMaterial material_{"CustomBloom"};
  std::unique_ptr<BloomPass> pass_;
};

class StreakFeature : public RvnRendererFeature {
  QEL_TYPE(StreakFeature, "StreakFeature", RvnRendererFeature)
 public:
  class InnerPass : public RvnRenderPass {
   public:
    explicit InnerPass(StreakFeature& owner);
    // Room for five levels plus slot 0.
    static constexpr int maxMipLevel = 6;
    std::shared_ptr<platform::Material> material;
    std::int32_t mipLevel = 0;
    int sourceTexCopyRT, preSampleRT;
    std::array<int, maxMipLevel> downSampleRT{}, upSampleRT{};
    platform::RenderTargetIdentifier sourceRT;
    platform::RenderTextureDescriptor inRTDesc;
    static int highTextureId();
    std::array<int, maxMipLevel> downWidths{}, upWidths{};
    int levelHeight = 0;

    void OnCameraSetup(platform::CommandBuffer& cmd, RvnRenderingData& data) override;
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;
    void OnCameraCleanup(platform::CommandBuffer& cmd) override;

   private:
    StreakFeature& owner_;
  };

  void AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) override;
  void Dispose() override { material_.Destroy(); }
  InnerPass& pass() { return pass_; }
  const std::shared_ptr<platform::Material>& material() const { return material_.current(); }

 private:
  LazyMaterial material_{"Game/PostPrecessing/Streak"};
  platform::Ref<FeatureToggle> toggle_;
  // The pass just stores the reference while the feature is still under construction and reads
  // through it later, in Execute.
  InnerPass pass_{*this};
};
