/*
 * Draws the cameras of a frame in depth order, each game base camera followed by the overlays
 * stacked on it. Render hands cameras to RenderStack or RenderOne; RenderOne gathers camera,
 * component, asset and global switches into one RvnRenderingData, and RvnRenderer::RenderCamera
 * turns that into a sorted pass list and runs it. The camera component registers the UI camera in
 * LateUpdate, and Render reads it. Object draws go straight to the context while other commands
 * wait in a buffer, so a buffer must be flushed before a draw that depends on it.
 */
#include "render/RvnPipeline.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "core/QelDebuger.h"
#include "platform/log.h"
#include "render/RvnConfigExtension.h"

using platform::Camera;
using platform::CameraType;
using platform::CommandBuffer;
using platform::RenderContext;

namespace {

// Null for a camera without a game object or without the component, so callers test the result.
RvnAdditionalCameraData* DataOf(const Camera& c) {
  auto* go = c.gameObject();
  return go ? go->GetComponent<RvnAdditionalCameraData>() : nullptr;
}

// A pooled buffer returned on every path.
class PooledBuffer {
 public:
  explicit PooledBuffer(std::string_view name) : b_(platform::rendering().GetCommandBuffer(name)) {}
  ~PooledBuffer() { platform::rendering().ReleaseCommandBuffer(b_); }
  // A copy would hand the same buffer back to the pool twice.
  PooledBuffer(const PooledBuffer&) = delete;
  PooledBuffer& operator=(const PooledBuffer&) = delete;
  CommandBuffer& operator*() const { return *b_; }
  CommandBuffer* operator->() const { return b_.get(); }
  // Runs the commands gathered so far and empties the buffer.
  void Flush(RenderContext& c) {
    if (!b_->commands().empty()) c.ExecuteCommandBuffer(*b_);
    // Without this, the next flush would run the same commands again.
    b_->Clear();
  }

 private:
  std::shared_ptr<CommandBuffer> b_;
};

// Draws shadow casters for the first visible directional light that has shadows on; later lights
// are ignored. With no such light it returns before taking a texture or touching shader globals.
class ShadowPass final : public RvnRenderPass {
 public:
  ShadowPass() {
    renderPassEvent = RvnPassEvent::BeforeRenderingShadows;
    profilingLabel = "MainLightShadow";
  }
  void Execute(RenderContext& context, RvnRenderingData& data) override {
    const platform::Light* light = nullptr;
    for (const auto& l : data.cullResults.visibleLights)
      if (auto* p = l.get(); p && p->lightType == platform::Light::Type::Directional &&
                             p->shadows != platform::Light::Shadows::None) {
        light = p;
        break;
      }
    if (!light) return;
    platform::Matrix4x4 view, projection;
    RvnShadowUtils::ExtractDirectionalLightMatrix(*light, data, view, projection);
    static const int shadowMap = platform::Shader::PropertyToID("_MainLightShadowmapTexture");
    PooledBuffer cmd("MainLightShadow");
    platform::RenderTextureDescriptor d{1024, 1024, platform::RenderTextureFormat::Default, 16, 1};
    cmd->GetTemporaryRT(shadowMap, d, platform::FilterMode::Bilinear);
    cmd->SetRenderTarget(shadowMap);
    cmd->ClearRenderTarget(true, true, {0, 0, 0, 0});
    cmd->SetViewProjectionMatrices(view, projection);
    // View applies first, then projection, taking a world position to the light's clip space.
    cmd->SetGlobalMatrix(platform::Shader::PropertyToID("_MainLightWorldToShadow"), projection * view);
    // The draw below bypasses the buffer, so target, clear and light matrices must be executed
    // first or the casters would land in the camera's picture.
    cmd.Flush(context);
    platform::DrawingSettings ds{{"ShadowCaster"}, platform::SortingCriteria::CommonOpaque};
    context.DrawRenderers(data.cullResults, ds, platform::FilteringSettings::Opaque());
    // Later passes rely on the camera's own target and matrices, so both are put back.
    cmd->SetRenderTarget(platform::RenderTargetIdentifier::CameraTarget());
    cmd->SetViewProjectionMatrices(data.viewMatrix, data.projectionMatrix);
    cmd->SetGlobalTexture(shadowMap, shadowMap);
    cmd->ReleaseTemporaryRT(shadowMap);
    cmd.Flush(context);
  }
};

// One class serves both object stages: the flag picks sorting and filter, the event picks the
// place in the frame.
class RvnDrawObjectsPass final : public RvnRenderPass {
 public:
  RvnDrawObjectsPass(bool opaque, int event)
      : opaque_(opaque) {
    renderPassEvent = event;
    profilingLabel = opaque ? "DrawOpaqueObjects" : "DrawTransparentObjects";
  }
  std::string outlineFrontTag = "OutLineFront";
  std::string outlineBackTag = "OutLineBack";
  std::vector<std::string> tags{RvnShaderTags::Unlit, RvnShaderTags::Forward, RvnShaderTags::ForwardOnly};

  void Execute(RenderContext& context, RvnRenderingData& data) override {
    // No culling parameters means no culling was done, so there is no visible set to draw.
    if (!data.cullingParameters) return;
    platform::DrawingSettings ds;
    ds.sorting = opaque_ ? platform::SortingCriteria::CommonOpaque : platform::SortingCriteria::CommonTransparent;
    // With outlines on the tag list is OutLineFront, the three regular tags, then OutLineBack;
    // with outlines off only the three remain.
    if (RvnConfigExtension::enableOutLine) ds.tags.push_back(outlineFrontTag);
    ds.tags.insert(ds.tags.end(), tags.begin(), tags.end());
    if (RvnConfigExtension::enableOutLine) ds.tags.push_back(outlineBackTag);
    context.DrawRenderers(data.cullResults, ds,
                          opaque_ ? platform::FilteringSettings::Opaque() : platform::FilteringSettings::Transparent());
  }

 private:
  bool opaque_;
};

class SkyPass final : public RvnRenderPass {
 public:
  SkyPass() {
    renderPassEvent = RvnPassEvent::BeforeRenderingSkybox;
    profilingLabel = "DrawSkybox";
  }
  void Execute(RenderContext& context, RvnRenderingData& data) override {
    // An overlay draws over a finished picture, which a sky would cover.
    if (data.renderType == CameraRenderType::Base && data.camera->clearFlags == platform::CameraClearFlags::Skybox)
      context.DrawSkybox(*data.camera);
  }
};

class CopyDepthPass final : public RvnRenderPass {
 public:
  CopyDepthPass() {
    renderPassEvent = RvnPassEvent::AfterRenderingOpaques;
    profilingLabel = "CopyDepth";
  }
  void Execute(RenderContext& context, RvnRenderingData&) override {
    PooledBuffer cmd("CopyDepth");
    // Binds the live camera target under the depth texture's name; no separate texture is
    // reserved.
    cmd->SetGlobalTexture("_CameraDepthTexture", platform::RenderTargetIdentifier::CameraTarget());
    cmd.Flush(context);
  }
};

class CopyColorPass final : public RvnRenderPass {
 public:
  CopyColorPass() {
    renderPassEvent = RvnPassEvent::AfterRenderingSkybox;
    profilingLabel = "CopyColor";
  }
  // Reserved in setup and released in cleanup, not inside Execute, so the texture is still there
  // for the transparent objects drawn after this pass.
  void OnCameraSetup(CommandBuffer& cmd, RvnRenderingData& data) override {
    auto d = data.cameraTargetDescriptor;
    // A colour copy needs no depth, and a single sample lets shaders read it as an ordinary
    // texture.
    d.depthBufferBits = 0;
    d.msaaSamples = 1;
    cmd.GetTemporaryRT(id_, d, platform::FilterMode::Bilinear);
  }
  void Execute(RenderContext& context, RvnRenderingData&) override {
    PooledBuffer cmd("CopyColor");
    cmd->Blit(platform::RenderTargetIdentifier::CameraTarget(), id_);
    cmd->SetGlobalTexture(id_, id_);
    cmd.Flush(context);
  }
  void OnCameraCleanup(CommandBuffer& cmd) override { cmd.ReleaseTemporaryRT(id_); }

 private:
  int id_ = platform::Shader::PropertyToID("_CameraOpaqueTexture");
};

class PostProcessPass final : public RvnRenderPass {
 public:
  PostProcessPass() {
    renderPassEvent = RvnPassEvent::BeforeRenderingPostProcessing;
    profilingLabel = "PostProcessing";
  }
  // Sends the picture to a temporary texture and back, with no material on either blit. Nothing
  // outside this method needs the texture, so it is taken and released in one buffer.
  void Execute(RenderContext& context, RvnRenderingData& data) override {
    PooledBuffer cmd("PostProcessing");
    auto d = data.cameraTargetDescriptor;
    d.depthBufferBits = 0;
    d.msaaSamples = 1;
    cmd->GetTemporaryRT(id_, d, platform::FilterMode::Bilinear);
    cmd->Blit(platform::RenderTargetIdentifier::CameraTarget(), id_);
    cmd->Blit(id_, platform::RenderTargetIdentifier::CameraTarget());
    cmd->ReleaseTemporaryRT(id_);
    cmd.Flush(context);
  }

 private:
  int id_ = platform::Shader::PropertyToID("_PostProcessSource");
};

// Atomic, so renderers built on different threads still get distinct ids.
std::atomic<std::uint64_t> nextRendererId{1};

}  // namespace

// ---- asset --------------------------------------------------------------------------------------

bool RvnPipelineAsset::SupportsCameraDepthTexture() const {
  // The global switch can only add the depth texture. A camera's own option is applied later, in
  // RenderOne, and overrides this answer.
  return supportsCameraDepthTexture || RvnConfigExtension::needCameraDepth;
}

std::unique_ptr<platform::RenderPipeline> RvnPipelineAsset::CreatePipeline() {
  // shared_from_this requires that a shared_ptr already owns the asset; the pipeline then shares
  // that ownership.
  return std::make_unique<RvnPipeline>(std::static_pointer_cast<RvnPipelineAsset>(shared_from_this()));
}

// ---- renderer -----------------------------------------------------------------------------------

class RvnRenderer::OwnPasses {
 public:
  // These live as long as the renderer, because the queue and the list returned by RenderCamera
  // hold raw pointers to them.
  ShadowPass shadow;
  RvnDrawObjectsPass opaque{true, RvnPassEvent::BeforeRenderingOpaques};
  CopyDepthPass copyDepth;
  SkyPass sky;
  CopyColorPass copyColor;
  RvnDrawObjectsPass transparent{false, RvnPassEvent::BeforeRenderingTransparents};
  PostProcessPass post;
};

// Null data is allowed and gives a renderer with only the built-in passes. Features are created
// here and disposed in the destructor.
RvnRenderer::RvnRenderer(RvnPipelineAsset& asset, std::shared_ptr<RvnRendererData> data)
    : asset_(asset), data_(std::move(data)), id_(nextRendererId++), own_(std::make_unique<OwnPasses>()) {
  if (data_)
    for (auto& f : data_->rendererFeatures)
      if (f) f->Create();
}

RvnRenderer::~RvnRenderer() {
  if (data_)
    for (auto& f : data_->rendererFeatures)
      if (f) f->Dispose();
}

void RvnRenderer::EnqueuePass(RvnRenderPass* pass) {
  if (pass) queue_.push_back(pass);
}

// Builds the pass list for one camera and runs it in three rounds: setup for all, drawing for all,
// cleanup for all. A texture reserved in setup therefore stays available to later passes until the
// last one has drawn. The list is returned so that the caller can finish the passes after the
// end-of-camera event.
std::vector<RvnRenderPass*> RvnRenderer::RenderCamera(RenderContext& context, RvnRenderingData& data) {
  queue_.clear();
  // Camera-attached passes first, then the features', then the pipeline's own: at one injection point
  // an injected pass runs before the pipeline's.
  for (const auto& p : data.standardPass)
    if (p) {
      // Setup runs before the sort, so an event number changed there still counts.
      p->Setup(*this);
      EnqueuePass(p.get());
    }
  if (data_)
    for (auto& f : data_->rendererFeatures)
      if (f && f->isActive) f->AddRenderPasses(*this, data);
  if (data.supportsMainLightShadows) EnqueuePass(&own_->shadow);
  EnqueuePass(&own_->opaque);
  if (data.requiresDepthTexture) EnqueuePass(&own_->copyDepth);
  EnqueuePass(&own_->sky);
  if (data.requiresOpaqueTexture) EnqueuePass(&own_->copyColor);
  EnqueuePass(&own_->transparent);
  if (data.postProcessingEnabled) EnqueuePass(&own_->post);
  // Stability keeps queue order among equal events: two features at AfterRenderingTransparents run
  // in the order of the feature list.
  std::stable_sort(queue_.begin(), queue_.end(),
                   [](const RvnRenderPass* a, const RvnRenderPass* b) { return a->renderPassEvent < b->renderPassEvent; });
  // Running from a copy keeps a late EnqueuePass call from disturbing the loops below.
  const std::vector<RvnRenderPass*> passes = queue_;

  PooledBuffer cmd("RvnRenderer");
  context.BeginPass("CameraClear");
  const platform::Camera& cam = *data.camera;
  // Only a base camera may clear colour. An overlay clears depth at most, or it would erase the
  // picture beneath it.
  if (data.renderType == CameraRenderType::Base) {
    switch (cam.clearFlags) {
      case platform::CameraClearFlags::Skybox:
      case platform::CameraClearFlags::SolidColor: cmd->ClearRenderTarget(true, true, cam.backgroundColor); break;
      case platform::CameraClearFlags::Depth: cmd->ClearRenderTarget(true, false, {}); break;
      case platform::CameraClearFlags::Nothing: break;
    }
  } else if (data.cameraData && data.cameraData->clearDepth) {
    cmd->ClearRenderTarget(true, false, {});
  }
  cmd.Flush(context);
  for (auto* p : passes) {
    context.BeginPass(p->profilingLabel);
    p->OnCameraSetup(*cmd, data);
    cmd.Flush(context);
  }
  for (auto* p : passes) {
    context.BeginPass(p->profilingLabel);
    // Reset before Configure, so a target or clear chosen for an earlier camera does not carry
    // over.
    p->target_.reset();
    p->clearDepth_ = p->clearColour_ = false;
    p->Configure(*cmd, data.cameraTargetDescriptor);
    // If Configure names no target, the pass draws into whatever is bound at that moment.
    if (p->target_) cmd->SetRenderTarget(*p->target_);
    if (p->clearDepth_ || p->clearColour_) cmd->ClearRenderTarget(p->clearDepth_, p->clearColour_, p->clearColor_);
    // Execute works through the context or its own buffers, so target and clear have to get there
    // first.
    cmd.Flush(context);
    p->Execute(context, data);
  }
  for (auto* p : passes) {
    context.BeginPass(p->profilingLabel);
    p->OnCameraCleanup(*cmd);
    cmd.Flush(context);
  }
  context.BeginPass("");
  context.Submit();
  queue_.clear();
  return passes;
}

// ---- pipeline -----------------------------------------------------------------------------------

RvnPipeline::RvnPipeline(std::shared_ptr<RvnPipelineAsset> asset) : asset_(std::move(asset)) {
  for (auto& d : asset_->renderers) renderers_.push_back(std::make_unique<RvnRenderer>(*asset_, d));
  // RendererFor ends at index 0 without a further check, so at least one renderer must exist.
  if (renderers_.empty()) renderers_.push_back(std::make_unique<RvnRenderer>(*asset_, nullptr));
}

// Renderers hold the asset by plain reference, so they are destroyed here, while asset_ still
// keeps it alive.
RvnPipeline::~RvnPipeline() { renderers_.clear(); }

// An index out of range, such as the -1 passed for a camera without data, becomes the asset's
// default, and a default out of range becomes 0. With two renderers and default 1, index 5 gives
// renderer 1.
RvnRenderer* RvnPipeline::RendererFor(int index) {
  if (index < 0 || index >= static_cast<int>(renderers_.size())) index = asset_->defaultRendererIndex;
  if (index < 0 || index >= static_cast<int>(renderers_.size())) index = 0;
  return renderers_[static_cast<std::size_t>(index)].get();
}

void RvnPipeline::Render(RenderContext& context, const std::vector<Camera*>& input) {
  auto& r = platform::rendering();
  r.RaiseBeginContextRendering(context, input);
  std::vector<Camera*> cameras = input;
  // Lower depth draws first and ties keep input order. Null entries sort as depth 0 and are
  // skipped later; listeners still get the unsorted input.
  std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) {
    return (a ? a->depth : 0) < (b ? b->depth : 0);
  });

  // The UI camera goes on top of another base camera when there is one, else it renders alone.
  platform::Ref<RvnAdditionalCameraData> uiData;
  if (Camera* ui = RvnConfigExtension::uiCamera.get()) {
    // Only a live game camera that draws to the screen, with a base component and a positive
    // culling mask, counts. A camera that merely clears, with mask 0, does not.
    bool other = false;
    for (Camera* c : cameras) {
      if (platform::IsMissing(c) || c == ui) continue;
      if (c->cameraType != CameraType::Game || c->targetTexture) continue;
      auto* d = DataOf(*c);
      if (d && c->cullingMask > 0 && d->renderType == CameraRenderType::Base) other = true;
    }
    // As an overlay the UI camera keeps the colours below it and clears only depth, so scene
    // objects cannot hide it. Alone, it has to fill the background itself.
    if (auto* d = DataOf(*ui)) {
      uiData = platform::Ref<RvnAdditionalCameraData>(d);
      d->renderType = other ? CameraRenderType::Overlay : CameraRenderType::Base;
      ui->clearFlags = other ? platform::CameraClearFlags::Nothing : platform::CameraClearFlags::SolidColor;
      d->clearDepth = true;
    }
  }

  for (Camera* c : cameras) {
    // Tested on each turn, since a listener called for an earlier camera can destroy a later one.
    if (platform::IsMissing(c)) continue;
    if (c->cameraType == CameraType::Game) {
      auto* d = DataOf(*c);
      if (d && d->renderType == CameraRenderType::Overlay) continue;  // drawn with its base
      RenderStack(context, *c);
    } else {
      RenderOne(context, *c, nullptr);
    }
  }

  // Ends the role given above, leaving the UI camera as a stand-alone base after the cameras are
  // drawn. The handle is asked again because the component may have been destroyed meanwhile.
  if (auto* d = uiData.get()) {
    d->renderType = CameraRenderType::Base;
    if (auto* cam = d->camera()) cam->clearFlags = platform::CameraClearFlags::SolidColor;
    d->clearDepth = true;
  }
  r.RaiseEndContextRendering(context, input);

  // Taking the action out first lets it set a new one for the next render call without that being
  // wiped.
  auto action = std::exchange(RvnConfigExtension::frameLastAction, nullptr);
  if (action) {
    // A throwing action is logged and goes no further, so it cannot break the caller's render
    // loop.
    try {
      action();
    } catch (const std::exception& e) {
      Base::QelDebuger::Err(e.what(), platform::log().StackText());
    } catch (...) {
      Base::QelDebuger::Err("frameLastAction", platform::log().StackText());
    }
  }
}

// Draws one camera alone: no stack, no UI role change, no context events and no frameLastAction.
// Even an overlay camera is treated as a base here, because RenderOne takes the type from its base
// argument.
void RvnPipeline::RenderSingleCamera(RenderContext& context, Camera& camera) {
  if (platform::IsMissing(&camera)) return;
  RenderOne(context, camera, nullptr);
}

// Draws the base, then its overlays in list order, with the registered UI camera appended at the
// end so that it lands on top. Without a component, or with a renderer that does not support
// stacking, only the base is drawn.
void RvnPipeline::RenderStack(RenderContext& context, Camera& base) {
  auto* data = DataOf(base);
  RvnRenderer* renderer = RendererFor(data ? data->rendererIndex : -1);
  cameraStackCache.clear();
  if (renderer->supportsCameraStacking() && data) {
    for (const auto& s : data->cameraStack) cameraStackCache.push_back(s);
    Camera* ui = RvnConfigExtension::uiCamera.get();
    // The last-base test keeps each of several base cameras from drawing the UI camera again.
    if (data->IsLastBaseCamera() && ui && ui != &base) cameraStackCache.emplace_back(ui);
  }
  // The cache is static, and a listener could start another render that refills it, so the loop
  // walks a local copy.
  const auto stack = cameraStackCache;
  RenderOne(context, base, nullptr);
  for (const auto& ref : stack) {
    Camera* o = ref.get();
    // Tested after the base has rendered, since an entry may be destroyed or disabled by then.
    if (!o || !o->isActiveAndEnabled() || o == &base) continue;
    auto* od = DataOf(*o);
    if (!od || od->renderType != CameraRenderType::Overlay) continue;
    RenderOne(context, *o, &base);
  }
}

// Renders one camera; a null base makes it a base camera, otherwise it is an overlay on the one
// given. The begin and end events are raised as a pair even if drawing is skipped.
void RvnPipeline::RenderOne(RenderContext& context, Camera& camera, Camera* base) {
  auto& r = platform::rendering();
  // Keeps the object in memory if a listener destroys the camera; the test after the begin event
  // then skips the drawing.
  auto keep = std::static_pointer_cast<Camera>(camera.shared_from_this());
  r.RaiseBeginCameraRendering(context, camera);
  std::vector<RvnRenderPass*> ran;
  if (!camera.destroyed() && camera.gameObject()) {
    context.SetupCameraProperties(camera, base);
    RvnRenderingData data;
    data.camera = &camera;
    data.cameraData = DataOf(camera);
    data.baseCamera = base;
    data.renderType = base ? CameraRenderType::Overlay : CameraRenderType::Base;
    data.renderer = RendererFor(data.cameraData ? data.cameraData->rendererIndex : -1);
    // Camera, asset and a quality above Low must all agree. At Low the target falls back to the
    // default format.
    data.isHdrEnabled =
        camera.allowHDR && asset_->supportsHDR && RvnConfigExtension::quality > RvnConfigExtension::Quality::Low;
    data.cameraTargetDescriptor.width = camera.pixelWidth();
    data.cameraTargetDescriptor.height = camera.pixelHeight();
    data.cameraTargetDescriptor.colorFormat =
        data.isHdrEnabled ? platform::RenderTextureFormat::DefaultHDR : platform::RenderTextureFormat::Default;
    data.cameraTargetDescriptor.depthBufferBits = 24;
    // An asset count of 0 or less is lifted to 1, which means no multisampling.
    data.cameraTargetDescriptor.msaaSamples = camera.allowMSAA ? std::max(1, asset_->msaaSampleCount) : 1;
    const auto depthOption = data.cameraData ? data.cameraData->requiresDepthOption : CameraOverrideOption::UsePipelineSettings;
    // With UsePipelineSettings, or no component, the asset decides. Otherwise only On requests the
    // texture, so a camera can refuse one that the asset offers.
    data.requiresDepthTexture = depthOption == CameraOverrideOption::UsePipelineSettings
                                    ? asset_->SupportsCameraDepthTexture()
                                    : depthOption == CameraOverrideOption::On;
    const auto colorOption = data.cameraData ? data.cameraData->requiresColorOption : CameraOverrideOption::UsePipelineSettings;
    data.requiresOpaqueTexture = colorOption == CameraOverrideOption::UsePipelineSettings
                                     ? asset_->supportsCameraOpaqueTexture
                                     : colorOption == CameraOverrideOption::On;
    data.postProcessingEnabled = data.cameraData && data.cameraData->renderPostProcessing;
    data.supportsMainLightShadows =
        data.cameraData ? data.cameraData->renderShadowsEnabled() : RvnConfigExtension::enableMainLightShadow;
    data.viewMatrix = camera.worldToCameraMatrix();
    data.projectionMatrix = camera.projectionMatrix();
    if (data.cameraData) data.standardPass = data.cameraData->standardPass;
    data.cullingParameters = camera.TryGetCullingParameters();
    // Without parameters the results stay at their defaults and the passes still run: the clear
    // happens, while the object passes return early.
    if (data.cullingParameters) data.cullResults = context.Cull(*data.cullingParameters);
    ran = data.renderer->RenderCamera(context, data);
  }
  r.RaiseEndCameraRendering(context, camera);
  // Comes after the end event, so whatever a pass holds until frame cleanup is still there for the
  // listeners.
  for (auto* p : ran) p->OnFrameCleanup();
}

// ---- camera data component ----------------------------------------------------------------------

Camera* RvnAdditionalCameraData::camera() const {
  auto* go = gameObject();
  return go ? go->GetComponent<Camera>() : nullptr;
}

bool RvnAdditionalCameraData::isClearCamera() const {
  auto* c = camera();
  return c && c->cullingMask == 0 && c->cameraType == CameraType::Game && renderType == CameraRenderType::Base;
}

// A camera with a target texture is ruled out because the UI belongs on the screen, not in that
// texture.
bool RvnAdditionalCameraData::IsLastBaseCamera() const {
  auto* c = camera();
  return c && !m_IsUICamera && _isLastBaseCamera && renderType == CameraRenderType::Base &&
         c->cameraType == CameraType::Game && !c->targetTexture;
}

bool RvnAdditionalCameraData::renderShadowsEnabled() const {
  return renderShadows && RvnConfigExtension::enableMainLightShadow;
}

// An enabled, ordinary base game camera lowers the shared flag here, and the clear camera reads it
// in LateUpdate. This depends on the Update calls coming before the LateUpdate calls.
void RvnAdditionalCameraData::Update() {
  if (isClearCamera() || m_IsUICamera) return;
  auto* c = camera();
  if (c && c->enabled() && c->cameraType == CameraType::Game && renderType == CameraRenderType::Base)
    renderClearCam = false;
}

void RvnAdditionalCameraData::LateUpdate() {
  auto* c = camera();
  if (!c) return;
  if (isClearCamera()) {
    // The clear camera is on only if no ordinary camera lowered the flag. Raising it again
    // afterwards makes the next frame start from "needed".
    c->enabled(renderClearCam);
    renderClearCam = true;
    return;
  }
  // An enabled UI camera registers itself each time. Any other camera removes the entry only if it
  // is its own, so it cannot evict the real one.
  if (m_IsUICamera && c->enabled())
    RvnConfigExtension::uiCamera = platform::Ref<Camera>(c);
  else if (RvnConfigExtension::uiCamera.get() == c)
    RvnConfigExtension::uiCamera = nullptr;
  if (_ignoreFarLimit || m_IsUICamera || c->cameraType != CameraType::Game) return;
  // With the limit at 800, a far plane of 2000 becomes 800 and one of 500 stays.
  c->farClipPlane = std::clamp(c->farClipPlane, 0.f, limitCameraFarDistance);
}

// LateUpdate stops once the component is disabled, so the entry is withdrawn here; otherwise
// Render would go on treating this camera as the UI camera.
void RvnAdditionalCameraData::OnDisable() {
  if (auto* c = camera(); c && RvnConfigExtension::uiCamera.get() == c) RvnConfigExtension::uiCamera = nullptr;
}

void RvnAdditionalCameraData::OnDestroy() { OnDisable(); }

void RvnAdditionalCameraData::ResetStatics() {
  limitCameraFarDistance = 800;
  renderClearCam = true;
  RvnPipeline::cameraStackCache.clear();
  RvnShadowUtils::useExternParam = false;
  RvnShadowUtils::externViewMatrix(platform::Matrix4x4::identity());
  // Repeated after the setter, so the flag ends up false whatever the setter does to it.
  RvnShadowUtils::useExternParam = false;
  RvnShadowUtils::externProjMatrix = platform::Matrix4x4::identity();
}

// ---- shadow matrices ----------------------------------------------------------------------------

void RvnShadowUtils::ExtractDirectionalLightMatrix(const platform::Light& light, const RvnRenderingData& data,
                                                   platform::Matrix4x4& view, platform::Matrix4x4& projection) {
  // Fit a box around the camera's view out to its far clip (capped for the shadow).
  const platform::Transform& lt = light.transform();
  const platform::Camera& cam = *data.camera;
  // A far clip of 800 gives a reach of 100 and a box about 200 units on each side around the
  // camera; a far clip of 60 gives about 120.
  const float reach = std::min(cam.farClipPlane, 100.f);
  const platform::Vector3 centre = cam.transform().position();
  // Steps back against the light's direction by one reach, which puts the camera halfway into the
  // 2 * reach depth and still takes in casters between it and the light.
  const platform::Vector3 back = lt.rotation() * platform::Vector3{0, 0, -reach};
  // The z flip turns the light's forward axis, +z, into the -z along which view space looks.
  view = platform::Matrix4x4::Scale({1, 1, -1}) *
         platform::Matrix4x4::TRS(centre + back, lt.rotation(), {1, 1, 1}).inverse();
  projection = platform::Matrix4x4::Ortho(-reach, reach, -reach, reach, 0.1f, 2 * reach);
  // Both matrices are replaced together, since a view from one source would not fit a projection
  // from the other.
  if (useExternParam) {
    view = externView_;
    projection = externProjMatrix;
  }
}

namespace {
// This one registration also resets the camera stack cache and the external shadow matrices.
const int registered = (platform::RegisterReset(&RvnAdditionalCameraData::ResetStatics), 0);
}  // namespace
