/*
 * Implements render features that decide per camera whether to queue a pass, and the passes that
 * do the drawing. AddRenderPasses checks a toggle or flag and, where a pass needs them, hands over
 * the material and toggle before queueing it. Blur allocates and releases its targets within
 * Execute, while the grab and actor-depth passes allocate in Configure and release in
 * OnCameraCleanup, so their global textures stay readable by later passes. The highlight pass
 * draws straight onto the current target.
 */
#include "render/BattleEffects.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/device.h"
#include "render/RvnConfigExtension.h"

using platform::FilterMode;
using platform::Shader;

// ---- blur ---------------------------------------------------------------------------------------

BlurPass::BlurPass(BlurFeature& owner)
    : blurredId(Shader::PropertyToID("_BlurredRT")), temporaryId(Shader::PropertyToID("_TemporaryRT")), owner_(owner) {
  renderPassEvent = RvnPassEvent::AfterRenderingTransparents;
  profilingLabel = "BlurPass";
}

// Scales the strength by 0.4, truncates and adds one, so moderate strengths shrink the target
// more. Strength 3 gives 1.2, cut 1 and shift 2, turning a width of 1920 into 480.
int BlurPass::Shift(float strength) {
  // The cut saturates (NaN gives 0) and the shift count is taken modulo 32, as a shift instruction does.
  const float scaled = strength * 0.4f;
  std::int64_t cut = 0;
  if (!std::isnan(scaled))
    cut = scaled >= 2147483647.f ? std::numeric_limits<std::int32_t>::max()
          : scaled <= -2147483648.f ? std::numeric_limits<std::int32_t>::min()
                                    : static_cast<std::int64_t>(scaled);
  // The 64-bit cut lets the saturated maximum take the + 1 without overflow: 2147483647 + 1 is
  // 2^31, whose low five bits are 0, so a huge strength gives no shift at all.
  return static_cast<int>((cut + 1) & 31);
}

void BlurPass::OnCameraSetup(platform::CommandBuffer&, RvnRenderingData& data) {
  // Fetched per camera, since Execute reads from and writes back to this target.
  sourceRT = data.renderer->cameraColorTarget();
}

void BlurPass::Execute(platform::RenderContext& context, RvnRenderingData&) {
  auto* t = owner_.toggleObj.get();
  if (!material || !t) return;
  // The blur is skipped when both axes are below the threshold; one strong axis is enough to run
  // it.
  if (t->blurXStrength < 0.001f && t->blurYStrength < 0.001f) return;
  material->SetTexture("_Mask", t->blurMask);
  material->SetColor("_BlurFinalColor", {1, 1, 1, 1});
  auto& r = platform::rendering();
  auto cmd = r.GetCommandBuffer("");
  cmd->Clear();
  cmd->BeginSample(profilingLabel);
  const int sw = platform::device().screenWidth(), sh = platform::device().screenHeight();
  // Half the screen size, with a floor of 16 pixels so that small screens or large shifts cannot
  // reach zero.
  platform::RenderTextureDescriptor d{std::max(sw >> 1, 16), std::max(sh >> 1, 16),
                                      platform::RenderTextureFormat::Default, 0, 1};
  cmd->GetTemporaryRT(blurredId, d, FilterMode::Bilinear);
  // The same descriptor is reused for the second target, whose width and height shrink
  // independently with the strength of their axis.
  d.width = std::max(sw >> Shift(t->blurXStrength), 16);
  d.height = std::max(sh >> Shift(t->blurYStrength), 16);
  cmd->GetTemporaryRT(temporaryId, d, FilterMode::Bilinear);
  cmd->Blit(sourceRT, blurredId, material, 0);
  cmd->SetGlobalVector(Shader::PropertyToID("_BlurParameter"), {t->blurXStrength, t->blurYStrength, 0, 0});
  // Passes 1 and 2 go to the temporary target and back, so after both rounds the result is in
  // blurredId, which the last blit reads.
  for (int i = 0; i < 2; ++i) {
    cmd->Blit(blurredId, temporaryId, material, 1);
    cmd->Blit(temporaryId, blurredId, material, 2);
  }
  cmd->Blit(blurredId, sourceRT, material, 3);
  cmd->ReleaseTemporaryRT(blurredId);
  cmd->ReleaseTemporaryRT(temporaryId);
  cmd->EndSample(profilingLabel);
  context.ExecuteCommandBuffer(*cmd);
  r.ReleaseCommandBuffer(cmd);
}

void BlurFeature::AddRenderPasses(RvnRenderer& renderer, RvnRenderingData&) {
  auto* t = GateWithMaterial(FeatureToggle::Name::普通模糊, material_);
  if (!t) return;
  // The pass reads the toggle through its owner, so toggle and material are refreshed before it is
  // queued.
  toggleObj = platform::Ref<FeatureToggle>(t);
  pass_.material = material_.current();
  renderer.EnqueuePass(&pass_);
}

// ---- grab ---------------------------------------------------------------------------------------

GrabPassFeature::GrabPass::GrabPass(int timing, std::string name)
    : textureName(std::move(name)), textureId(Shader::PropertyToID(textureName)), cbName("GrabPass_" + textureName) {
  renderPassEvent = timing;
  profilingLabel = cbName;
}

void GrabPassFeature::GrabPass::Configure(platform::CommandBuffer& cmd, const platform::RenderTextureDescriptor& desc) {
  cmd.GetTemporaryRT(textureId, desc, FilterMode::Bilinear);
  // Binds the target globally under its own id, so shaders can sample it by textureName.
  cmd.SetGlobalTexture(textureId, textureId);
  ConfigureTarget(textureId);
  ConfigureClear(true, true, {0, 0, 0, 1});
}

void GrabPassFeature::GrabPass::Execute(platform::RenderContext& context, RvnRenderingData& data) {
  auto& r = platform::rendering();
  auto cmd = r.GetCommandBuffer(cbName);
  cmd->Clear();
  cmd->Blit(data.renderer->cameraColorTarget(), textureId);
  context.ExecuteCommandBuffer(*cmd);
  r.ReleaseCommandBuffer(cmd);
}

void GrabPassFeature::GrabPass::OnCameraCleanup(platform::CommandBuffer& cmd) { cmd.ReleaseTemporaryRT(textureId); }

// The pass copies timing and the name here, so later changes to either need another Create.
void GrabPassFeature::Create() { pass_ = std::make_unique<GrabPass>(timing, textureName_); }

void GrabPassFeature::AddRenderPasses(RvnRenderer& renderer, RvnRenderingData&) {
  // Covers the case where the feature is used before Create has been called.
  if (!pass_) Create();
  if (FeatureToggle::IsOpen(FeatureToggle::Name::截屏)) renderer.EnqueuePass(pass_.get());
}

// ---- actor depth --------------------------------------------------------------------------------

ActorDepth::Pass::Pass() : textureId(Shader::PropertyToID(textureName)) {
  renderPassEvent = RvnPassEvent::BeforeRenderingOpaques;
  profilingLabel = "ActorDepth";
}

void ActorDepth::Pass::Configure(platform::CommandBuffer& cmd, const platform::RenderTextureDescriptor& desc) {
  auto d = desc;
  // Caps multisampling at 2: a camera with 4 samples gets 2 here, one with 1 keeps 1.
  d.msaaSamples = std::min(desc.msaaSamples, 2);
  d.colorFormat = platform::RenderTextureFormat::RGBA8;
  d.depthBufferBits = 24;
  cmd.GetTemporaryRT(textureId, d, FilterMode::Point);
  cmd.SetGlobalTexture(textureId, textureId);
  ConfigureTarget(textureId);
  ConfigureClear(true, true, {1, 1, 0, 1});
}

void ActorDepth::Pass::Execute(platform::RenderContext& context, RvnRenderingData& data) {
  // Reuses the camera's culling results and draws just the shader passes tagged ActorDepth.
  context.DrawRenderers(data.cullResults, {tags, platform::SortingCriteria::CommonOpaque}, filtering);
}

void ActorDepth::Pass::OnCameraCleanup(platform::CommandBuffer& cmd) { cmd.ReleaseTemporaryRT(textureId); }

void ActorDepth::AddRenderPasses(RvnRenderer& renderer, RvnRenderingData&) {
  // An open actor fire overrides the forced close, so a fire holder with forceOpen keeps this
  // texture being rendered.
  if (FeatureToggle::forceCloseActorDepth && !RvnConfigExtension::openActorFire) return;
  renderer.EnqueuePass(&pass_);
}

// ---- actor highlight ----------------------------------------------------------------------------

BattleActorHighLightFeature::Pass::Pass(BattleActorHighLightFeature& owner)
    : tags{"OutLineFront", RvnShaderTags::Unlit, RvnShaderTags::Forward, RvnShaderTags::ForwardOnly, "OutLineBack"},
      owner_(owner) {
  renderPassEvent = RvnPassEvent::AfterRenderingTransparents;
  profilingLabel = "BattleActorHighLightPass";
}

void BattleActorHighLightFeature::Pass::Execute(platform::RenderContext& context, RvnRenderingData& data) {
  auto* t = owner_.toggle_.get();
  if (!t || !material) return;
  // Checked before any drawing, so a failure leaves the picture untouched instead of covered
  // without the actors on top.
  cullingParameters = data.camera->TryGetCullingParameters();
  if (!cullingParameters) return;
  material->SetFloat("_Alpha", t->battleActorBlackAlpha);
  auto& r = platform::rendering();
  auto cmd = r.GetCommandBuffer("BattleActorHighLightPass");
  cmd->Clear();
  // Identity matrices make the mesh's vertices count as clip-space positions, so it fills the
  // screen wherever the camera is. The camera's own matrices must be back before the actors are
  // drawn.
  cmd->SetViewProjectionMatrices(platform::Matrix4x4::identity(), platform::Matrix4x4::identity());
  cmd->DrawMesh(r.fullscreenMesh(), platform::Matrix4x4::identity(), material, 0, -1);
  cmd->SetViewProjectionMatrices(data.camera->worldToCameraMatrix(), data.camera->projectionMatrix());
  // Queued ahead of DrawRenderers so that the actors land on top of the full-screen layer.
  context.ExecuteCommandBuffer(*cmd);
  r.ReleaseCommandBuffer(cmd);
  // No layer of that name gives -1, which selects layer 31.
  const int layer = platform::engine().NameToLayer("ActorTop") & 31;
  // The mask is narrowed on a copy, then culling runs again, because the camera's own results are
  // not limited to this layer. Layer 8 would give mask 256.
  auto p = *cullingParameters;
  p.cullingMask = static_cast<std::int32_t>(1u << layer);
  const auto culled = context.Cull(p);
  context.DrawRenderers(culled, {tags, platform::SortingCriteria::CommonOpaque}, filtering, &state);
  context.Submit();
}

void BattleActorHighLightFeature::AddRenderPasses(RvnRenderer& renderer, RvnRenderingData&) {
  auto* t = GateWithMaterial(FeatureToggle::Name::战斗角色高亮, material_);
  if (!t) return;
  toggle_ = platform::Ref<FeatureToggle>(t);
  pass_.material = material_.current();
  renderer.EnqueuePass(&pass_);
}
