#pragma once
// The render pipeline of this layer: its asset, its renderers with their features and passes, the
// camera data component and the per-camera frame data, and the render call with its hooks (UI camera on
// top of the last scene camera, the clearing camera, the far-clip cap, the shadow, HDR and depth-texture
// gates, outline tags, shadow matrices from outside, camera-attached passes, a one-shot action after
// each render call).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/rendering.h"

class RvnRenderer;
class RvnAdditionalCameraData;
class CameraImagePass;

// Where a pass runs; passes of one injection point keep the order they were enqueued in.
struct RvnPassEvent {
  static constexpr int BeforeRendering = 0;
  static constexpr int BeforeRenderingShadows = 50;
  static constexpr int AfterRenderingShadows = 100;
  static constexpr int BeforeRenderingPrePasses = 150;
  static constexpr int AfterRenderingPrePasses = 200;
  static constexpr int BeforeRenderingOpaques = 250;
  static constexpr int AfterRenderingOpaques = 300;
  static constexpr int BeforeRenderingSkybox = 350;
  static constexpr int AfterRenderingSkybox = 400;
  static constexpr int BeforeRenderingTransparents = 450;
  static constexpr int AfterRenderingTransparents = 500;
  static constexpr int BeforeRenderingPostProcessing = 550;
  static constexpr int AfterRenderingPostProcessing = 600;
  static constexpr int AfterRendering = 1000;
};

// The pass tags the pipeline draws with.
struct RvnShaderTags {
  static constexpr const char* Unlit = "RvnUnlit";
  static constexpr const char* Forward = "RvnForward";
  static constexpr const char* ForwardOnly = "RvnForwardOnly";
};

enum class CameraRenderType { Base, Overlay };
enum class CameraOverrideOption { Off, On, UsePipelineSettings };

// What the pipeline knows of the camera it renders, built for each camera render.
struct RvnRenderingData {
  platform::Camera* camera = nullptr;
  RvnAdditionalCameraData* cameraData = nullptr;  // null when the camera has no data component
  RvnRenderer* renderer = nullptr;
  platform::Camera* baseCamera = nullptr;        // the stack's base for an overlay, else null
  CameraRenderType renderType = CameraRenderType::Base;
  bool isHdrEnabled = false;
  platform::RenderTextureDescriptor cameraTargetDescriptor;
  bool requiresDepthTexture = false;
  bool requiresOpaqueTexture = false;
  bool postProcessingEnabled = false;
  bool supportsMainLightShadows = false;
  std::optional<platform::CullingParameters> cullingParameters;
  platform::CullingResults cullResults;
  platform::Matrix4x4 viewMatrix, projectionMatrix;
  // The camera's own passes, copied from its data component.
  std::vector<std::shared_ptr<CameraImagePass>> standardPass;
};

class RvnRenderPass {
 public:
  RvnRenderPass() = default;
  RvnRenderPass(const RvnRenderPass&) = delete;
  RvnRenderPass& operator=(const RvnRenderPass&) = delete;
  virtual ~RvnRenderPass() = default;

  int renderPassEvent = RvnPassEvent::AfterRenderingOpaques;
  std::string profilingLabel;

  // Per camera: set-up before any pass executes, configure and execute in order, clean-up after all.
  virtual void OnCameraSetup(platform::CommandBuffer& /*cmd*/, RvnRenderingData& /*data*/) {}
  virtual void Configure(platform::CommandBuffer& /*cmd*/, const platform::RenderTextureDescriptor& /*desc*/) {}
  virtual void Execute(platform::RenderContext& context, RvnRenderingData& data) = 0;
  virtual void OnCameraCleanup(platform::CommandBuffer& /*cmd*/) {}
  // After each camera render in which this pass ran (after the end-camera event).
  virtual void OnFrameCleanup() {}

  // Target and clear for this pass (reset to the camera target before each Configure).
  void ConfigureTarget(const platform::RenderTargetIdentifier& t) { target_ = t; }
  void ConfigureClear(bool depth, bool colour, platform::Color c) {
    clearDepth_ = depth;
    clearColour_ = colour;
    clearColor_ = c;
  }

 private:
  friend class RvnRenderer;
  std::optional<platform::RenderTargetIdentifier> target_;
  bool clearDepth_ = false, clearColour_ = false;
  platform::Color clearColor_;
};

// A render pass that a camera carries in its data component's `standardPass` list.
class CameraImagePass : public RvnRenderPass {
 public:
  CameraImagePass() : RvnRenderPass() {}
  void Execute(platform::RenderContext& /*context*/, RvnRenderingData& /*data*/) override {}
  virtual void Setup(RvnRenderer& /*renderer*/) {}
};

class RvnRendererFeature : public platform::Object {
  QEL_TYPE(RvnRendererFeature, "RvnRendererFeature", platform::Object)
 public:
  bool isActive = true;
  virtual void Create() {}
  virtual void AddRenderPasses(RvnRenderer& /*renderer*/, RvnRenderingData& /*data*/) {}
  virtual void Dispose() {}
};

// One renderer of the asset: its named features and whether it can stack cameras.
class RvnRendererData : public platform::Object {
  QEL_TYPE(RvnRendererData, "RvnRendererData", platform::Object)
 public:
  std::vector<std::shared_ptr<RvnRendererFeature>> rendererFeatures;
  bool supportsCameraStacking = true;
};

class RvnPipelineAsset : public platform::RenderPipelineAsset {
  QEL_TYPE(RvnPipelineAsset, "RvnPipelineAsset", platform::RenderPipelineAsset)
 public:
  std::vector<std::shared_ptr<RvnRendererData>> renderers;
  int defaultRendererIndex = 0;
  bool supportsCameraDepthTexture = false;
  bool supportsCameraOpaqueTexture = false;
  bool supportsHDR = true;
  int msaaSampleCount = 1;
  bool useSRPBatcher = true;
  bool supportsDynamicBatching = false;

  // The asset's own setting, or a depth texture asked for by the switchboard this frame.
  bool SupportsCameraDepthTexture() const;
  std::unique_ptr<platform::RenderPipeline> CreatePipeline() override;
};

// The renderer made from one renderer entry of the asset: it holds the passes of the camera being
// rendered, runs them and owns the pipeline's own passes.
class RvnRenderer {
 public:
  RvnRenderer(RvnPipelineAsset& asset, std::shared_ptr<RvnRendererData> data);
  ~RvnRenderer();
  RvnRenderer(const RvnRenderer&) = delete;
  RvnRenderer& operator=(const RvnRenderer&) = delete;

  // An identity never given to another renderer.
  std::uint64_t id() const { return id_; }
  platform::RenderTargetIdentifier cameraColorTarget() const { return platform::RenderTargetIdentifier::CameraTarget(); }
  bool supportsCameraStacking() const { return data_ && data_->supportsCameraStacking; }
  void EnqueuePass(RvnRenderPass* pass);
  // The features of this renderer; null when its entry has no list.
  const std::vector<std::shared_ptr<RvnRendererFeature>>* rendererFeatures() const {
    return data_ ? &data_->rendererFeatures : nullptr;
  }
  const std::vector<RvnRenderPass*>& activeQueue() const { return queue_; }

  // One camera: its passes are gathered, sorted by injection point, run; returns the passes that ran.
  std::vector<RvnRenderPass*> RenderCamera(platform::RenderContext& context, RvnRenderingData& data);

 private:
  class OwnPasses;
  RvnPipelineAsset& asset_;
  std::shared_ptr<RvnRendererData> data_;
  std::uint64_t id_;
  std::vector<RvnRenderPass*> queue_;
  std::unique_ptr<OwnPasses> own_;
};

class RvnPipeline final : public platform::RenderPipeline {
 public:
  explicit RvnPipeline(std::shared_ptr<RvnPipelineAsset> asset);
  ~RvnPipeline() override;
  void Render(platform::RenderContext& context, const std::vector<platform::Camera*>& cameras) override;
  void RenderSingleCamera(platform::RenderContext& context, platform::Camera& camera) override;

  RvnRenderer* RendererFor(int index);
  const std::vector<std::unique_ptr<RvnRenderer>>& renderers() const { return renderers_; }

  // The overlays of the base camera being rendered.
  static inline std::vector<platform::Ref<platform::Camera>> cameraStackCache;

 private:
  void RenderStack(platform::RenderContext& context, platform::Camera& base);
  void RenderOne(platform::RenderContext& context, platform::Camera& camera, platform::Camera* base);

  std::shared_ptr<RvnPipelineAsset> asset_;
  std::vector<std::unique_ptr<RvnRenderer>> renderers_;
};

// The camera's pipeline data component.
class RvnAdditionalCameraData : public platform::Component {
  QEL_TYPE(RvnAdditionalCameraData, "RvnAdditionalCameraData", platform::Component)
 public:
  CameraRenderType renderType = CameraRenderType::Base;
  bool clearDepth = true;
  std::vector<platform::Ref<platform::Camera>> cameraStack;
  int rendererIndex = -1;  // -1: the asset's default renderer
  bool renderShadows = true;
  bool renderPostProcessing = false;
  CameraOverrideOption requiresDepthOption = CameraOverrideOption::UsePipelineSettings;
  CameraOverrideOption requiresColorOption = CameraOverrideOption::UsePipelineSettings;

  bool m_IsUICamera = false;
  bool _isLastBaseCamera = true;
  bool _ignoreFarLimit = false;
  std::vector<std::shared_ptr<CameraImagePass>> standardPass;
  static inline float limitCameraFarDistance = 800;

  platform::Camera* camera() const;
  bool isClearCamera() const;
  bool IsLastBaseCamera() const;
  // The camera's own shadow setting and the process-wide main-light shadow switch.
  bool renderShadowsEnabled() const;
  void SetRenderer(int index) { rendererIndex = index; }

  void Update() override;
  void LateUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;

  static void ResetStatics();

 private:
  static inline bool renderClearCam = true;
};

// The main light's shadow matrices, optionally given from outside.
class RvnShadowUtils {
 public:
  static inline bool useExternParam = false;
  static const platform::Matrix4x4& externViewMatrix() { return externView_; }
  // Setting the view matrix also switches the outside matrices on.
  static void externViewMatrix(const platform::Matrix4x4& m) {
    externView_ = m;
    useExternParam = true;
  }
  static inline platform::Matrix4x4 externProjMatrix;
  static void Reset() { useExternParam = false; }

  // The light's view and projection as computed for the camera, then the outside ones when switched on.
  static void ExtractDirectionalLightMatrix(const platform::Light& light, const RvnRenderingData& data,
                                            platform::Matrix4x4& view, platform::Matrix4x4& projection);

 private:
  static inline platform::Matrix4x4 externView_;
};
