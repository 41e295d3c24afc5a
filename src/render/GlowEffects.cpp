/*
 * Records two screen effects that filter the camera picture, shrink it through a chain of smaller
 * textures, then enlarge it step by step with the matching smaller level bound as a second input.
 * AddRenderPasses decides whether a camera gets the effect and hands over the material;
 * OnCameraSetup fixes the level count and reserves the textures, Execute records the blits, and
 * OnCameraCleanup gives the textures back. The level count stored by setup drives the other two,
 * so it must not change between them. Bloom halves both axes, the streak only the width.
 */
#include "render/GlowEffects.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/RvnConfigExtension.h"

using platform::FilterMode;
using platform::Shader;

namespace {
// Starts from the camera's descriptor so that format, depth and sample settings carry over and
// only the size differs.
platform::RenderTextureDescriptor Level(const platform::RenderTextureDescriptor& in, int w, int h) {
  auto d = in;
  d.width = w;
  d.height = h;
  return d;
}
}  // namespace

// ---- bloom --------------------------------------------------------------------------------------

BloomFeature::BloomPass::BloomPass(const BloomBlurSettings& s)
    : settings(s),
      sourceTexCopyRT(Shader::PropertyToID("_BloomSourceCopyTex")),
      preSampleRT(Shader::PropertyToID("PreSample")),
      spreadId_(Shader::PropertyToID("_BloomSpread")),
      intensityId_(Shader::PropertyToID("_BloomIntensity")) {
  renderPassEvent = s.renderPassEvent;
  profilingLabel = "Bloom";
  // Down slot 0 and up slot 6 get a name but no texture: setup starts the down levels at 1, and
  // with at most six levels the up levels stop at 5.
  for (int i = 0; i < maxBloomCount; ++i) {
    downSampleRT[static_cast<std::size_t>(i)] = Shader::PropertyToID("DownSample" + std::to_string(i));
    upSampleRT[static_cast<std::size_t>(i)] = Shader::PropertyToID("UpSample" + std::to_string(i));
  }
}

// Splits the texture size into a whole level count and a remainder, so the glow can widen smoothly
// between levels. With scattering 7 and a 960x540 half-size target, scale is log2(960) = 9.91 and
// s is 6.91, giving 6 levels and a spread of 1.41. With scattering 10, s is 9.91: the count stays
// at 6 and the spread grows to 4.41.
void BloomFeature::BloomPass::PrepareScattering(float scale, std::int32_t& iterations, float& spread) const {
  const float s = std::clamp(settings.scattering, 1.f, 10.f) + scale - 10;
  // The upper bound keeps index bloomCount inside arrays of 7; the lower bound guarantees that
  // upSampleRT[0] exists for the last blit in Execute.
  iterations = std::clamp(static_cast<std::int32_t>(std::floor(s)), 1, 6);
  spread = s > 1 ? s + 0.5f - static_cast<float>(iterations) : 0.5f;
}

void BloomFeature::BloomPass::OnCameraSetup(platform::CommandBuffer& cmd, RvnRenderingData& data) {
  sourceRT = data.renderer->cameraColorTarget();
  inRTDesc = CopyDescriptor(data);
  // The floor of 1 avoids empty textures and a log2 of zero for a one-pixel target.
  int w = std::max(inRTDesc.width / 2, 1), h = std::max(inRTDesc.height / 2, 1);
  PrepareScattering(std::log2(static_cast<float>(std::max(w, h))), bloomCount, bloomUpsampleSpread);
  cmd.GetTemporaryRT(sourceTexCopyRT, inRTDesc, FilterMode::Bilinear);
  cmd.GetTemporaryRT(preSampleRT, Level(inRTDesc, w, h), FilterMode::Bilinear);
  downSizes = {};
  upSizes = {};
  downSizes[0] = {static_cast<float>(w), static_cast<float>(h)};
  // From 960x540 the six levels are 480x270, 240x135, 120x67, 60x33, 30x16 and 15x8.
  for (int i = 1; i <= bloomCount; ++i) {
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
    cmd.GetTemporaryRT(downSampleRT[static_cast<std::size_t>(i)], Level(inRTDesc, w, h), FilterMode::Bilinear);
    downSizes[static_cast<std::size_t>(i)] = {static_cast<float>(w), static_cast<float>(h)};
  }
  // Doubling starts from the smallest level, so halving losses stay: 15x8 grows back to 960x512,
  // not 960x540.
  for (int i = bloomCount - 1; i >= 0; --i) {
    w *= 2;
    h *= 2;
    cmd.GetTemporaryRT(upSampleRT[static_cast<std::size_t>(i)], Level(inRTDesc, w, h), FilterMode::Bilinear);
    upSizes[static_cast<std::size_t>(i)] = {static_cast<float>(w), static_cast<float>(h)};
  }
}

void BloomFeature::BloomPass::Execute(platform::RenderContext& context, RvnRenderingData&) {
  if (!material) return;
  if (settings.enableAce)
    material->EnableKeyword("_ACEMAP");
  else
    material->DisableKeyword("_ACEMAP");
  material->SetFloat("_AceExposure", settings.aceExposure);
  material->SetVector("_BloomThreshold", {settings.bloomThreshold, 10, 0, 0});
  auto& r = platform::rendering();
  auto cmd = r.GetCommandBuffer("Bloom");
  cmd->Clear();
  // The final blit draws into sourceRT and also needs the original picture, and a target should
  // not be sampled while it is drawn to, so a copy is taken first.
  cmd->Blit(sourceRT, sourceTexCopyRT);
  cmd->Blit(sourceTexCopyRT, preSampleRT, material, 0);
  // Slot 0 of this local copy becomes the prefiltered texture, which lets both loops treat it as
  // level 0.
  auto down = downSampleRT;
  down[0] = preSampleRT;
  for (int i = 1; i <= bloomCount; ++i)
    cmd->Blit(down[static_cast<std::size_t>(i - 1)], down[static_cast<std::size_t>(i)], material, 1);
  cmd->SetGlobalFloat(spreadId_, bloomUpsampleSpread);
  // With two levels the way up is: down 2 with down 1 bound, into up 1; then up 1 with down 0
  // bound, into up 0.
  int last = down[static_cast<std::size_t>(bloomCount)];
  for (int i = bloomCount - 1; i >= 0; --i) {
    cmd->SetGlobalTexture("_HigherMipBloomTex", down[static_cast<std::size_t>(i)]);
    cmd->Blit(last, upSampleRT[static_cast<std::size_t>(i)], material, 2);
    last = upSampleRT[static_cast<std::size_t>(i)];
  }
  cmd->SetGlobalFloat(intensityId_, settings.bloomIntensity);
  // One id serves as both the temporary texture and the shader property, so this binds the copy
  // under its own name.
  cmd->SetGlobalTexture(sourceTexCopyRT, sourceTexCopyRT);
  cmd->Blit(upSampleRT[0], sourceRT, material, 3);
  context.ExecuteCommandBuffer(*cmd);
  cmd->Clear();
  r.ReleaseCommandBuffer(cmd);
}

// The index ranges mirror setup: down 1 to bloomCount, up 0 to bloomCount - 1. If only one side
// changes, a texture is left unreleased or one is released that was not taken.
void BloomFeature::BloomPass::OnCameraCleanup(platform::CommandBuffer& cmd) {
  for (int i = 1; i <= bloomCount; ++i) cmd.ReleaseTemporaryRT(downSampleRT[static_cast<std::size_t>(i)]);
  for (int i = 0; i < bloomCount; ++i) cmd.ReleaseTemporaryRT(upSampleRT[static_cast<std::size_t>(i)]);
  cmd.ReleaseTemporaryRT(preSampleRT);
  cmd.ReleaseTemporaryRT(sourceTexCopyRT);
}

void BloomFeature::Create() { pass_ = std::make_unique<BloomPass>(settings); }

void BloomFeature::AddRenderPasses(RvnRenderer& renderer, RvnRenderingData& data) {
  if (!pass_) Create();
  if (!material_.Get()) return;
  pass_->material = material_.current();
  const platform::Camera* ui = RvnConfigExtension::uiCamera.get();
  // While a UI camera exists, UseUIBloom picks a side: true gives bloom to that camera alone,
  // false to the others. Scene-view cameras, and every camera when there is no UI camera, pass
  // regardless.
  if (ui && data.camera->cameraType != platform::CameraType::SceneView && (data.camera == ui) != UseUIBloom) return;
  renderer.EnqueuePass(pass_.get());
}

// ---- streak -------------------------------------------------------------------------------------

int StreakFeature::InnerPass::highTextureId() {
  static const int id = Shader::PropertyToID("_HighTexture");
  return id;
}

StreakFeature::InnerPass::InnerPass(StreakFeature& owner)
    : sourceTexCopyRT(Shader::PropertyToID("_SourceTexture")),
      preSampleRT(Shader::PropertyToID("StreakFeaturePreSampleTex")),
      owner_(owner) {
  renderPassEvent = RvnPassEvent::AfterRenderingTransparents;
  profilingLabel = "ScreenBlackWhite";
  for (int i = 0; i < maxMipLevel; ++i) {
    downSampleRT[static_cast<std::size_t>(i)] = Shader::PropertyToID("downSample" + std::to_string(i));
    upSampleRT[static_cast<std::size_t>(i)] = Shader::PropertyToID("upSample" + std::to_string(i));
  }
}

// Levels shrink in width but share one height, so the filtering spreads sideways only. A 1920x1080
// camera gets widths 960, 480, 240, 120 and 60, all 540 high, then 120 up to 1920 on the way back.
void StreakFeature::InnerPass::OnCameraSetup(platform::CommandBuffer& cmd, RvnRenderingData& data) {
  sourceRT = data.renderer->cameraColorTarget();
  inRTDesc = CopyDescriptor(data);
  const int W = inRTDesc.width;
  // A target 1 pixel high would ask for levels 0 pixels high.
  const int H2 = std::max(inRTDesc.height / 2, 1);
  levelHeight = H2;
  cmd.GetTemporaryRT(sourceTexCopyRT, inRTDesc, FilterMode::Bilinear);
  cmd.GetTemporaryRT(preSampleRT, Level(inRTDesc, W, H2), FilterMode::Bilinear);
  downWidths = {};
  upWidths = {};
  mipLevel = 0;
  int w = W, hand = W;
  for (int i = 1; i <= 5; ++i) {
    const int next = w / 2;
    hand = next;
    // A level under 8 pixels wide is not halved again. A camera narrower than that gets no levels
    // and mipLevel stays 0.
    if (w < 8) break;
    ++mipLevel;
    cmd.GetTemporaryRT(downSampleRT[static_cast<std::size_t>(i)], Level(inRTDesc, next, H2), FilterMode::Bilinear);
    downWidths[static_cast<std::size_t>(i)] = next;
    w = next;
  }
  w = hand;
  for (int i = mipLevel - 1; i >= 0; --i) {
    w *= 2;
    cmd.GetTemporaryRT(upSampleRT[static_cast<std::size_t>(i)], Level(inRTDesc, w, H2), FilterMode::Bilinear);
    upWidths[static_cast<std::size_t>(i)] = w;
  }
}

void StreakFeature::InnerPass::Execute(platform::RenderContext& context, RvnRenderingData& data) {
  // Asked again through the handle, since the toggle may have gone after the pass was queued.
  auto* t = owner_.toggle_.get();
  if (!material || !t) return;
  material->SetFloat("_Threshold", t->streakThreshold);
  material->SetFloat("_Stretch", t->streakStretch);
  material->SetFloat("_Intensity", t->streakIntensity);
  material->SetColor("_Color", t->streakColor);
  sourceRT = data.renderer->cameraColorTarget();
  auto& r = platform::rendering();
  auto cmd = r.GetCommandBuffer("StreakFeature");
  cmd->Clear();
  cmd->Blit(sourceRT, sourceTexCopyRT);
  cmd->SetGlobalTexture(sourceTexCopyRT, sourceTexCopyRT);
  cmd->Blit(sourceTexCopyRT, preSampleRT, material, 0);
  auto down = downSampleRT;
  down[0] = preSampleRT;
  for (int i = 1; i <= mipLevel; ++i)
    cmd->Blit(down[static_cast<std::size_t>(i - 1)], down[static_cast<std::size_t>(i)], material, 1);
  int last = down[static_cast<std::size_t>(mipLevel)];
  for (int i = mipLevel - 1; i >= 0; --i) {
    cmd->SetGlobalTexture(highTextureId(), down[static_cast<std::size_t>(i)]);
    cmd->Blit(last, upSampleRT[static_cast<std::size_t>(i)], material, 2);
    last = upSampleRT[static_cast<std::size_t>(i)];
  }
  // With no levels there is no up texture to read, so the prefiltered one goes straight to the
  // final pass.
  cmd->Blit(mipLevel > 0 ? upSampleRT[0] : preSampleRT, sourceRT, material, 3);
  context.ExecuteCommandBuffer(*cmd);
  cmd->Clear();
  r.ReleaseCommandBuffer(cmd);
}

void StreakFeature::InnerPass::OnCameraCleanup(platform::CommandBuffer& cmd) {
  for (int i = 1; i <= mipLevel; ++i) cmd.ReleaseTemporaryRT(downSampleRT[static_cast<std::size_t>(i)]);
  for (int i = 0; i < mipLevel; ++i) cmd.ReleaseTemporaryRT(upSampleRT[static_cast<std::size_t>(i)]);
  cmd.ReleaseTemporaryRT(preSampleRT);
  cmd.ReleaseTemporaryRT(sourceTexCopyRT);
}

// A null from the gate keeps the pass out of the queue. The toggle is stored, not its values, so
// Execute reads them as they are at draw time.
void StreakFeature::AddRenderPasses(RvnRenderer& renderer, RvnRenderingData&) {
  auto* t = GateWithMaterial(FeatureToggle::Name::横向高亮, material_);
  if (!t) return;
  toggle_ = platform::Ref<FeatureToggle>(t);
  pass_.material = material_.current();
  renderer.EnqueuePass(&pass_);
}

namespace {
// The comma expression runs the registration during static initialisation, and the constant itself
// is just 0.
const int registered = (platform::RegisterReset([] { BloomFeature::UseUIBloom = true; }), 0);
}  // namespace
