/*
 * Draws water reflections through a view matrix multiplied by a mirror across the water plane,
 * with the near plane laid onto that plane to clip what lies beneath. The pass works inside a
 * camera's frame: AddRenderPasses finds the toggle and enqueues it, Configure allocates the
 * target, Execute draws and OnCameraCleanup releases. The component instead answers the
 * begin-camera event and renders a hidden camera into a texture it owns. Both publish their result
 * under the same global texture name.
 */
#include "render/WaterReflection.h"

#include <algorithm>
#include <cmath>

#include "platform/instantiate.h"
#include "render/RvnConfigExtension.h"

using platform::Matrix4x4;
using platform::Vector3;
using platform::Vector4;

namespace {
// Zero counts as positive, so the result is never 0 and the point built from two signs is a real
// corner of the clip volume.
float Sign(float v) { return v >= 0 ? 1.f : -1.f; }
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 Up(const platform::Transform& t) { return t.rotation() * Vector3{0, 1, 0}; }
}  // namespace

// For the plane y = 2, n is (0, 1, 0) and d is -2, so row 1 becomes {0, -1, 0, 4}: a point at y =
// 5 lands at -5 + 4 = -1, as far below the plane as it was above. The formula holds for a unit
// normal only.
Matrix4x4 ReflectionMatrix(const Vector3& n, float d) {
  Matrix4x4 r;
  r.SetRow(0, {1 - 2 * n.x * n.x, -2 * n.x * n.y, -2 * n.x * n.z, -2 * d * n.x});
  r.SetRow(1, {-2 * n.x * n.y, 1 - 2 * n.y * n.y, -2 * n.y * n.z, -2 * d * n.y});
  r.SetRow(2, {-2 * n.x * n.z, -2 * n.y * n.z, 1 - 2 * n.z * n.z, -2 * d * n.z});
  r.SetRow(3, {0, 0, 0, 1});
  return r;
}

Matrix4x4 WaterObliqueProjection(const Matrix4x4& P, const Vector4& c) {
  const Vector3 q = P.inverse().MultiplyPoint({Sign(c.x), Sign(c.y), 1});
  const float a = c.x * q.x + c.y * q.y + c.z * q.z;
  Matrix4x4 P2 = P;
  // Row 2 plus row 3 of the result is c scaled by 2 / a, which under the clip test z >= -w makes c
  // the near plane. The other rows stay as they were, so screen positions and w do not change.
  P2.SetRow(2, c * (2 / a) - P.GetRow(3));
  return P2;
}

// ---- the feature --------------------------------------------------------------------------------

WaterReflectionFeature::RenderReflectionObjectPass::RenderReflectionObjectPass(WaterReflectionFeature& owner)
    : cameraReflectionTextureId(platform::Shader::PropertyToID(cameraReflectionTexture)), owner_(owner) {
  renderPassEvent = RvnPassEvent::BeforeRenderingOpaques;
  profilingLabel = profilerTag;
}

void WaterReflectionFeature::AddRenderPasses(RvnRenderer& renderer, RvnRenderingData&) {
  auto* t = FeatureToggle::GetObj(FeatureToggle::Name::水面反射);
  // Stored before the null test, so a missing toggle also clears the reference kept from an
  // earlier frame.
  toggle_ = platform::Ref<FeatureToggle>(t);
  if (!t) return;
  if (t->waterForceSetLayer) {
    // Without a layer of that name the object keeps its own.
    const int water = platform::engine().NameToLayer("Water");
    if (water >= 0) t->gameObject()->layer(water);
  }
  renderer.EnqueuePass(&pass_);
}

void WaterReflectionFeature::RenderReflectionObjectPass::Configure(platform::CommandBuffer& cmd,
                                                                   const platform::RenderTextureDescriptor& desc) {
  // Zero means that no target is held. The early return leaves it so, and OnCameraCleanup then
  // releases nothing.
  width = height = 0;
  auto* t = owner_.toggle();
  if (!t) return;
  auto d = desc;
  d.colorFormat = t->waterReflectionUseHDR ? desc.colorFormat : platform::RenderTextureFormat::Default;
  d.depthBufferBits = 24;
  // Caps multisampling: a camera with 8 samples gets 2 here, one with 1 keeps 1.
  d.msaaSamples = std::min(desc.msaaSamples, 2);
  // Scene data may hold any value: the divisor is at least 1.
  int divisor = std::max(static_cast<int>(t->waterReflectionResolutionScale), 1);
  // The quality level can only raise the divisor. At Low, a scene value of 1 becomes 3, turning
  // 1920x1080 into 640x360, while a scene value of 4 stays 4 and gives 480x270.
  if (RvnConfigExtension::quality == RvnConfigExtension::Quality::Middle) divisor = std::max(divisor, 2);
  if (RvnConfigExtension::quality == RvnConfigExtension::Quality::Low) divisor = std::max(divisor, 3);
  d.width = std::max(desc.width / divisor, 1);
  d.height = std::max(desc.height / divisor, 1);
  width = d.width;
  height = d.height;
  cmd.GetTemporaryRT(cameraReflectionTextureId, d, platform::FilterMode::Bilinear);
  cmd.SetGlobalTexture(cameraReflectionTextureId, cameraReflectionTextureId);
  ConfigureTarget(cameraReflectionTextureId);
  ConfigureClear(true, true, t->waterReflectionSkyColor);
}

void WaterReflectionFeature::RenderReflectionObjectPass::Execute(platform::RenderContext& context, RvnRenderingData& data) {
  auto* t = owner_.toggle();
  if (!t) return;
  platform::FilteringSettings filtering = t->waterQueueRange == FeatureToggle::RenderRange::opaque
                                              ? platform::FilteringSettings::Opaque()
                                              : platform::FilteringSettings::All();
  filtering.layerMask = t->waterReflectionLayerMask;
  const platform::DrawingSettings drawing{tags, platform::SortingCriteria::CommonOpaque};
  const Matrix4x4 V = data.viewMatrix, P = data.projectionMatrix;
  const auto& wt = t->transform();
  const Vector3 n = Up(wt), p = wt.position();
  // Solving n . p + d = 0 gives d = -n . p, and the offset then shifts the plane along its normal:
  // with the water at y = 2 and an offset of 0.1, d is -2.1 and the plane lies at y = 2.1.
  const float d = -Dot(n, p) - t->waterReflectionClipPlaneOffset;
  // The mirror stands on the right, so it acts on world positions before the camera's view does.
  const Matrix4x4 V2 = V * ReflectionMatrix(n, d);
  // A plane transforms by the inverse transpose of the matrix that moves points. This gives the
  // water plane in the mirrored view space, where the projection needs it.
  const Vector4 c = V2.inverse().transpose() * Vector4{n.x, n.y, n.z, d};
  const Matrix4x4 P2 = WaterObliqueProjection(P, c);

  auto& r = platform::rendering();
  auto cmd = r.GetCommandBuffer(profilerTag);
  cmd->Clear();
  cmd->SetViewProjectionMatrices(V2, P2);
  // Mirroring reverses triangle winding, so without this the front faces would be culled and the
  // back faces drawn.
  cmd->SetInvertCulling(true);
  // The matrices and culling have to reach the context before the draws below. The Clear that
  // follows keeps these commands from running again when the same buffer is submitted at the end.
  context.ExecuteCommandBuffer(*cmd);
  cmd->Clear();
  if (t->waterReflectEngineSky) context.DrawSkybox(*data.camera);
  context.DrawRenderers(data.cullResults, drawing, filtering, &state);
  // Later passes of this camera rely on its own matrices and on normal culling, so both are put
  // back after the draws.
  cmd->SetInvertCulling(false);
  cmd->SetViewProjectionMatrices(V, P);
  context.ExecuteCommandBuffer(*cmd);
  cmd->Clear();
  r.ReleaseCommandBuffer(cmd);
}

void WaterReflectionFeature::RenderReflectionObjectPass::OnCameraCleanup(platform::CommandBuffer& cmd) {
  // Configure sets a width of at least 1 whenever it allocates, so a nonzero width marks a texture
  // to release.
  if (width) cmd.ReleaseTemporaryRT(cameraReflectionTextureId);
  width = height = 0;
}

// ---- the component ------------------------------------------------------------------------------

void PlanarReflections::Describe(platform::TypeInfo& t) {
  using P = PlanarReflections;
  platform::SerializeField(t, "SkyColor", &P::SkyColor, "Color");
  platform::SerializeField(t, "rendererIndex", &P::rendererIndex, "int");
  platform::SerializeField(t, "UseHDR", &P::UseHDR, "bool");
  platform::SerializeField(t, "m_ClipPlaneOffset", &P::m_ClipPlaneOffset, "float");
  platform::SerializeField(t, "m_ReflectLayers", &P::m_ReflectLayers, "LayerMask");
  platform::SerializeField(t, "m_planeOffset", &P::m_planeOffset, "float");
}

float PlanarReflections::Scale(ResolutionMulltiplier m) {
  switch (m) {
    case ResolutionMulltiplier::Full: return 1;
    case ResolutionMulltiplier::Half: return 0.5f;
    // Slightly under a third: a width of 1920 gives 633 pixels, not 640.
    case ResolutionMulltiplier::Third: return 0.33f;
    case ResolutionMulltiplier::Quarter: return 0.25f;
  }
  // Reached by a value outside the enum, which is treated as Half.
  return 0.5f;
}

platform::CameraRenderingEvent PlanarReflections::Handler() {
  return platform::CameraRenderingEvent::Bind(this, &PlanarReflections::ExecutePlanarReflections);
}

void PlanarReflections::OnEnable() {
  auto& r = platform::rendering();
  // Removing first leaves one subscription even if the handler was already registered; two would
  // render the reflection twice per camera.
  r.RemoveBeginCameraRendering(Handler());
  r.AddBeginCameraRendering(Handler());
}

void PlanarReflections::OnDisable() { Cleanup(); }
void PlanarReflections::OnDestroy() { Cleanup(); }

// Runs on disable and again on destroy. The camera reference and texture are emptied here, so the
// second run finds nothing left to destroy.
void PlanarReflections::Cleanup() {
  if (platform::Installed().rendering) platform::rendering().RemoveBeginCameraRendering(Handler());
  if (auto* cam = reflectionCamera_.get()) {
    cam->targetTexture = nullptr;
    if (platform::engine().isEditor())
      platform::DestroyImmediate(*cam->gameObject());
    else
      platform::Destroy(*cam->gameObject());
  }
  reflectionCamera_ = nullptr;
  if (reflectionTexture) platform::DestroyImmediate(*reflectionTexture);
  reflectionTexture.reset();
}

void PlanarReflections::OnValidate() {
  if (reflectionTexture) platform::DestroyImmediate(*reflectionTexture);
  reflectionTexture.reset();
}

void PlanarReflections::ExecutePlanarReflections(platform::RenderContext&, platform::Camera& camera) {
  // Rendering the hidden camera can raise this same event, and without the identity test the
  // method would call itself endlessly. A negative rendererIndex switches the reflection off.
  if (!isActiveAndEnabled() || &camera == reflectionCamera_.get() || rendererIndex < 0) return;
  platform::Camera* ref = refCamera.get();
  if (!ref) return;
  platform::Camera* real = &camera;
  // A game camera qualifies only if it is not an overlay and its stack contains refCamera, and
  // then refCamera is the view that gets mirrored. Cameras of other types are mirrored directly.
  if (camera.cameraType == platform::CameraType::Game) {
    auto* data = camera.gameObject() ? camera.gameObject()->GetComponent<RvnAdditionalCameraData>() : nullptr;
    if (!data || data->renderType == CameraRenderType::Overlay) return;
    if (std::none_of(data->cameraStack.begin(), data->cameraStack.end(),
                     [&](const platform::Ref<platform::Camera>& c) { return c.get() == ref; }))
      return;
    real = ref;
  }
  auto& r = platform::rendering();
  // These settings are global, so they are saved here and restored after the render; otherwise the
  // camera about to draw would inherit the reduced detail and missing fog.
  const bool fog = r.fog();
  const int lod = r.maximumLODLevel();
  const float bias = r.lodBias();
  r.invertCulling(true);
  r.fog(false);
  r.maximumLODLevel(1);
  r.lodBias(bias * 0.5f);

  UpdateReflectionCamera(*real);
  // The size is fixed when the texture is made, for example 960x540 for a 1920x1080 camera at
  // Half. Later frames reuse it until OnValidate or Cleanup drops it.
  if ((!reflectionTexture || reflectionTexture->destroyed()) && real->cameraType == platform::CameraType::Game) {
    platform::RenderTextureDescriptor d;
    const float s = Scale(m_ResolutionMultiplier);
    d.width = std::max(static_cast<int>(static_cast<float>(real->pixelWidth()) * s), 1);
    d.height = std::max(static_cast<int>(static_cast<float>(real->pixelHeight()) * s), 1);
    d.colorFormat = !UseHDR ? platform::RenderTextureFormat::Default
                    : r.SupportsRenderTextureFormat(platform::RenderTextureFormat::RGBAHalf)
                        ? platform::RenderTextureFormat::RGBAHalf
                        : platform::RenderTextureFormat::DefaultHDR;
    d.depthBufferBits = 24;
    d.msaaSamples = 1;
    reflectionTexture = std::make_shared<platform::RenderTexture>(d);
    reflectionTexture->name("reflectTex");
    r.SetGlobalValue(planarReflectionTextureID, std::shared_ptr<platform::Texture>(reflectionTexture));
  }
  if (auto* cam = reflectionCamera_.get()) {
    cam->targetTexture = reflectionTexture && !reflectionTexture->destroyed() ? reflectionTexture : nullptr;
    cam->Render();
    cam->targetTexture = nullptr;
  }
  r.invertCulling(false);
  r.fog(fog);
  r.maximumLODLevel(lod);
  r.lodBias(bias);
}

void PlanarReflections::MakeReflectionCamera(platform::Camera& real) {
  auto& e = platform::engine();
  auto& o = e.CreateGameObject("Planar Refl Camera id" + std::to_string(GetInstanceID()) + " for " +
                               std::to_string(real.GetInstanceID()));
  o.hideAndDontSave(true);
  o.SetActive(false);  // made whole before it wakes
  auto* cam = o.AddComponent<platform::Camera>();
  auto* data = o.AddComponent<RvnAdditionalCameraData>();
  data->renderShadows = false;
  data->renderPostProcessing = false;
  data->SetRenderer(rendererIndex);
  data->requiresDepthOption = CameraOverrideOption::Off;
  data->requiresColorOption = CameraOverrideOption::Off;
  o.SetParent(gameObject(), true);
  o.transform().position(transform().position());
  o.transform().rotation(transform().rotation());
  cam->allowMSAA = false;
  cam->depth = -100;
  // Kept disabled so that it renders only through the explicit Render call in
  // ExecutePlanarReflections.
  cam->enabled(false);
  cam->allowHDR = UseHDR;
  o.SetActive(true);
  reflectionCamera_ = platform::Ref<platform::Camera>(cam);
}

void PlanarReflections::UpdateReflectionCamera(platform::Camera& real) {
  if (!reflectionCamera_) MakeReflectionCamera(real);
  platform::Camera& cam = *reflectionCamera_;
  const Vector3 n = Up(transform());
  const Vector3 p = transform().position() + Vector3{0, m_planeOffset, 0};
  // The copy has to come first, because the lines below override what it brings over, such as
  // background, viewport and culling mask.
  cam.CopyFrom(real);
  cam.backgroundColor = SkyColor;
  cam.useOcclusionCulling = false;
  cam.allowMSAA = false;
  cam.allowDynamicResolution = false;
  cam.rect = {0, 0, 1, 1};
  const float d = -Dot(n, p) - m_ClipPlaneOffset;
  const Matrix4x4 w = real.worldToCameraMatrix() * ReflectionMatrix(n, d);
  cam.worldToCameraMatrix(w);
  const Vector4 c = w.inverse().transpose() * Vector4{n.x, n.y, n.z, d};
  // The oblique matrix is derived from the camera's current projection, so that is reset first;
  // otherwise an already tilted matrix could be tilted again.
  cam.ResetProjectionMatrix();
  cam.projectionMatrix(cam.CalculateObliqueMatrix(c));
  cam.cullingMask = m_ReflectLayers;
  cam.cameraType = platform::CameraType::Game;
}
