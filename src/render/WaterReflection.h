#pragma once
// Planar water reflections: the slot-gated feature that draws the mirrored scene inside the camera's own
// frame, and the component that renders a hidden reflection camera before each qualifying camera.
#include <memory>
#include <string>

#include "render/FeatureSkeleton.h"
#include "render/FeatureToggle.h"

// The mirror across the plane n . p + d = 0 (n of unit length).
platform::Matrix4x4 ReflectionMatrix(const platform::Vector3& n, float d);
// The projection P with its near plane replaced by the view-space plane c, as the water pass computes it.
platform::Matrix4x4 WaterObliqueProjection(const platform::Matrix4x4& P, const platform::Vector4& c);

class WaterReflectionFeature : public RvnRendererFeature {
  QEL_TYPE(WaterReflectionFeature, "WaterReflectionFeature", RvnRendererFeature)
 public:
  class RenderReflectionObjectPass : public RvnRenderPass {
   public:
    explicit RenderReflectionObjectPass(WaterReflectionFeature& owner);
    std::string profilerTag = "RenderReflectionObjectPass";
    std::vector<std::string> tags{RvnShaderTags::Unlit, RvnShaderTags::Forward};
    std::string cameraReflectionTexture = "_WaterReflectionTex";
    int cameraReflectionTextureId;
    platform::RenderStateBlock state;
    // The size of the last target, for inspection.
    int width = 0, height = 0;

    void Configure(platform::CommandBuffer& cmd, const platform::RenderTextureDescriptor& desc) override;
    void Execute(platform::RenderContext& context, RvnRenderingData& data) override;
    void OnCameraCleanup(platform::CommandBuffer& cmd) override;

   private:
    WaterReflectionFeature& owner_;
  };

  void AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) override;
  RenderReflectionObjectPass& pass() { return pass_; }
  FeatureToggle* toggle() const { return toggle_.get(); }

 private:
  platform::Ref<FeatureToggle> toggle_;
  RenderReflectionObjectPass pass_{*this};
};

class PlanarReflections : public platform::Component {
  QEL_TYPE(PlanarReflections, "PlanarReflections", platform::Component)
 public:
  enum class ResolutionMulltiplier : std::int32_t { Full = 0, Half = 1, Third = 2, Quarter = 3 };

  platform::Color SkyColor{1, 1, 1, 1};
  std::int32_t rendererIndex = 5;
  platform::Ref<platform::Camera> refCamera;
  bool UseHDR = false;
  ResolutionMulltiplier m_ResolutionMultiplier = ResolutionMulltiplier::Half;
  float m_ClipPlaneOffset = 0.001f;
  std::int32_t m_ReflectLayers = -1;
  float m_planeOffset = 0;
  std::shared_ptr<platform::RenderTexture> reflectionTexture;

  void ExecutePlanarReflections(platform::RenderContext& context, platform::Camera& camera);
  platform::Camera* reflectionCamera() const { return reflectionCamera_.get(); }
  static float Scale(ResolutionMulltiplier m);

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  // The values were edited in the scene editor: the texture is made again.
  void OnValidate();
  static void Describe(platform::TypeInfo& t);

 private:
  void UpdateReflectionCamera(platform::Camera& real);
  void MakeReflectionCamera(platform::Camera& real);
  void Cleanup();
  platform::CameraRenderingEvent Handler();

  platform::Ref<platform::Camera> reflectionCamera_;
  int planarReflectionTextureID = platform::Shader::PropertyToID("_WaterReflectionTex");
};
