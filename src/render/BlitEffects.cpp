/*
 * Draws full-screen effects by two routes. A renderer feature asks each frame whether its slot is
 * open, then enqueues a pass it owns; a camera-attached effect keeps a pass in its camera's list
 * and animates one float on the material from Update. The darkening mask draws a mesh straight
 * over the picture, while the other passes copy the camera colour to a temporary target and blit
 * it back through a material.
 */
#include "render/BlitEffects.h"

#include <algorithm>
#include <cmath>

#include "core/TextureExtension.h"
#include "platform/instantiate.h"

namespace {
platform::Vector4 V(platform::Vector2 v) { return {v.x, v.y, 0, 0}; }
using N = FeatureToggle::Name;
}  // namespace

// ---- the four copy-and-blit features ------------------------------------------------------------

CopyBlitFeature::CopyBlitFeature(FeatureToggle::Name slot, std::string shader, std::string copyTarget,
                                 std::string buffer)
    : slot_(slot), material_(std::move(shader)), copyTarget_(std::move(copyTarget)), buffer_(std::move(buffer)) {
  pass_.renderPassEvent = RvnPassEvent::AfterRenderingPostProcessing;
  pass_.profilingLabel = "ScreenBlackWhite";
}

// Nothing is enqueued when the slot is closed or the material can't be made. OnGate runs before
// the enqueue so that the values, or the toggle, are in place when the pass executes.
void CopyBlitFeature::AddRenderPasses(RvnRenderer& renderer, RvnRenderingData&) {
  auto* t = GateWithMaterial(slot_, material_);
  if (!t) return;
  OnGate(*t);
  // The gate has just called Get(), so current() is up to date. It is handed over each frame
  // because Get() may have replaced a destroyed material.
  pass_.material = material_.current();
  // The renderer receives a pointer to a member, so the feature has to stay alive until the pass
  // has run.
  renderer.EnqueuePass(&pass_);
}

bool CopyBlitFeature::SetProperties(platform::Material&) { return toggle() != nullptr; }

void CopyBlitFeature::Pass::Execute(platform::RenderContext& context, RvnRenderingData& data) {
  if (!material || !owner_.SetProperties(*material)) return;
  CopyAndBlit(context, *data.renderer, data, material, owner_.buffer_, platform::Shader::PropertyToID(owner_.copyTarget_));
}

RadialBlurFeature::RadialBlurFeature()
    : CopyBlitFeature(N::径向模糊, "Game/PostPrecessing/RadialBlur", "_RadialBlurFeatureSrcCopy", "RadialBlurPass") {}

// Copies values instead of calling the base, so toggle() stays null for this feature and
// SetProperties reads only setting. curve and curveDownScale don't come from the toggle.
void RadialBlurFeature::OnGate(FeatureToggle& t) {
  setting.center = t.radialBlurCenter;
  setting.size = t.radialBlurSize;
  setting.samplerCount = t.radialBlurSamplerCount;
}

bool RadialBlurFeature::SetProperties(platform::Material& m) {
  m.SetFloat("_Size", setting.size);
  m.SetVector("_Center", V(setting.center));
  m.SetInt("_SamplerCount", setting.samplerCount);
  m.SetFloat("_CurveDownScale", setting.curveDownScale);
  m.SetFloat("_Curve", setting.curve);
  return true;
}

RgbSplitFeature::RgbSplitFeature()
    : CopyBlitFeature(N::Rgb分离, "Game/PostPrecessing/RgbSplit", "_RgbSplitFeatureSrcCopy", "RgbSplitPass") {}

bool RgbSplitFeature::SetProperties(platform::Material& m) {
  // Read again when the pass executes: without a toggle there are no values to send, and false
  // stops the blit.
  auto* t = toggle();
  if (!t) return false;
  m.SetTexture("_SplitMask", t->rgbSplitMask);
  m.SetTexture("_DislocationMask", t->rgbSplitDislocationMask);
  m.SetVector("_Center", V(t->rgbSplitCenter));
  m.SetVector("_DislocationWeight", V(t->rgbSplitDislocationWeight));
  m.SetFloat("_Scale", t->rgbSplitScale);
  return true;
}

ScreenNoiseFeature::ScreenNoiseFeature()
    : CopyBlitFeature(N::屏幕噪点, "Game/PostPrecessing/ScreenNoise", "_ScreenNoiseFeatureSrcCopy", "ScreenNoisePass") {}

bool ScreenNoiseFeature::SetProperties(platform::Material& m) {
  auto* t = toggle();
  if (!t) return false;
  m.SetTexture("_Mask", t->screenNoiseMask);
  m.SetTexture("_DirtyMask", t->screenNoiseDirtyMask);
  m.SetFloat("_Scale", t->screenNoiseScale);
  m.SetFloat("_OldFactor", t->screenNoiseOldFactor);
  m.SetFloat("_Shake", t->screenNoiseShake);
  m.SetColor("_OffsetColor", t->screenNoiseOffsetColor);
  m.SetVector("_MaskUVScale", V(t->screenNoiseMaskScale));
  m.SetVector("_DirtyUVScale", V(t->screenNoiseDirtyMaskScale));
  m.SetFloat("_Fade", t->screenNoiseFade);
  return true;
}

ScreenBlackWhiteFeature::ScreenBlackWhiteFeature()
    : CopyBlitFeature(N::屏幕黑白, "Game/PostPrecessing/ScreenBlackWhite2", "_RadialBlurFeatureSrcCopy",
                      "ScreenBlackWhite") {}

bool ScreenBlackWhiteFeature::SetProperties(platform::Material& m) {
  auto* t = toggle();
  if (!t) return false;
  m.SetFloat("_Lerp", t->screenBlackWhiteScale);
  m.SetFloat("_ActorBlack", t->screenBlackWhiteActorBlack ? 1.f : 0.f);
  m.SetFloat("_Flip", t->screenBlackWhiteFlip);
  m.SetFloat("_Power", t->screenBlackWhitePower);
  m.SetFloat("_SpeedLineLight", t->screenBlackWhiteSpeedLineLight);
  m.SetTexture("_LineNoiseTex", t->screenBlackWhiteLineNoiseTex);
  m.SetVector("_SpeedMaskTile", V(t->screenBlackWhiteSpeedLineTile));
  m.SetVector("_Center", V(t->screenBlackWhiteSpeedLineCenter));
  m.SetVector("_SpeedMaskThreshold", V(t->screenBlackWhiteSpeedLineThreshold));
  m.SetVector("_SpeedMaskSpeed", V(t->screenBlackWhiteSpeedLineSpeed));
  m.SetVector("_SpaceCenter", V(t->screenBlackWhiteSpeedLineSpaceCenter));
  m.SetColor("_BlackColor", t->screenBlackWhiteBlackColor);
  m.SetColor("_WhiteColor", t->screenBlackWhiteWhiteColor);
  // The keyword stays on the material between frames, so the off case has to disable it; otherwise
  // one frame with the split would leave it on for later ones.
  if (t->screenBlackWhiteRGBSplit)
    m.EnableKeyword("_RGB_SPLIT_");
  else
    m.DisableKeyword("_RGB_SPLIT_");
  return true;
}

// ---- full-screen material draw ------------------------------------------------------------------

DrawFullscreenFeature::Pass::Pass() {
  renderPassEvent = RvnPassEvent::AfterRenderingTransparents;
  profilingLabel = "DrawFullscreenFeature";
}

// The material comes from the toggle, not from a LazyMaterial, so an absent or destroyed one
// closes the gate. Material and texture name are taken afresh each frame, which lets another
// toggle take over the slot.
void DrawFullscreenFeature::AddRenderPasses(RvnRenderer& renderer, RvnRenderingData&) {
  auto* t = FeatureToggle::GetObj(N::全屏效果);
  if (!t || !t->drawFullscreenMat || t->drawFullscreenMat->destroyed()) return;
  pass_.mat = t->drawFullscreenMat;
  pass_.mainTexName = t->drawFullscreenMatMainTexName;
  renderer.EnqueuePass(&pass_);
}

// The speed is the distance moved since the previous Execute over the frame time: a move of (3, 4,
// 0) in 0.5 s gives 5 / 0.5 = 10.
void DrawFullscreenFeature::Pass::Execute(platform::RenderContext& context, RvnRenderingData& data) {
  if (!mat) return;
  const platform::Vector3 p = data.camera->transform().position();
  const platform::Vector3 d = p - lastPosition_;
  const float dt = platform::engine().deltaTime();
  // No time passed: the speed is 0 rather than a division by zero.
  mat->SetFloat("_CamSpeed", dt > 0 ? std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / dt : 0.f);
  lastPosition_ = p;
  auto desc = data.cameraTargetDescriptor;
  // Only colour is copied, so no depth buffer is requested. The sample count stays the camera
  // target's, unlike in CopyDescriptor.
  desc.depthBufferBits = 0;
  // The copy is taken whatever the name, so the blits always read a held target.
  srcCopyRt = platform::RenderTexture::GetTemporary(desc);
  if (!mainTexName.empty()) mat->SetTexture(mainTexName, srcCopyRt);
  auto& r = platform::rendering();
  auto cmd = r.GetCommandBuffer("DrawFullscreenPass");
  // Goes through a copy because the material reads the picture while writing to the camera colour;
  // -1 draws all of the material's passes.
  cmd->Blit(data.renderer->cameraColorTarget(), srcCopyRt);
  cmd->Blit(srcCopyRt, data.renderer->cameraColorTarget(), mat, -1);
  context.ExecuteCommandBuffer(*cmd);
  r.ReleaseCommandBuffer(cmd);
  platform::RenderTexture::ReleaseTemporary(srcCopyRt);
}

// ---- darkening mask -----------------------------------------------------------------------------

void BattleHighlightMask::Describe(platform::TypeInfo& t) {
  platform::SerializeField(t, "targetAlpha", &BattleHighlightMask::targetAlpha, "float");
  platform::SerializeField(t, "speed", &BattleHighlightMask::speed, "float");
}

// The base call finds the camera data that OnEnable needs. Without the shader material_ stays
// null, which Update and the pass both test for.
void BattleHighlightMask::Awake() {
  CameraImageBase::Awake();
  if (auto shader = RvnRes::GetShader("RVN/BattleHighlightMask")) material_ = MakeHiddenMaterial(shader);
  pass_->material = material_;
}

void BattleHighlightMask::ToggleOn(float /*fadeInTime*/, float target) {
  enabled(true);
  alpha_ = 0;
  speed = 1 / std::max(target, 0.0001f);
}

// Zeroed so that the next enabling fades in from nothing.
void BattleHighlightMask::OnDisable() {
  CameraImageBase::OnDisable();
  alpha_ = 0;
}

// At speed 1 and 0.1 s per frame, alpha_ goes 0, 0.1, 0.2 and so on while it is below targetAlpha.
// The pass holds the same material object, so the value reaches it directly.
void BattleHighlightMask::Update() {
  if (alpha_ < targetAlpha) alpha_ += platform::engine().deltaTime() * speed;
  if (material_) material_->SetFloat("_Alpha", alpha_);
}

void BattleHighlightMask::Pass::Execute(platform::RenderContext& context, RvnRenderingData& data) {
  if (!material) return;
  auto& r = platform::rendering();
  auto cmd = r.GetCommandBuffer("");
  // Identity matrices leave the mesh's vertices untransformed, so it fills the viewport wherever
  // the camera looks.
  cmd->SetViewProjectionMatrices(platform::Matrix4x4::identity(), platform::Matrix4x4::identity());
  cmd->SetViewport(data.camera->pixelRect());
  cmd->DrawMesh(r.fullscreenMesh(), platform::Matrix4x4::identity(), material, 0, -1);
  // Puts the camera's own matrices back, or later passes would draw with the identity ones.
  cmd->SetViewProjectionMatrices(data.camera->worldToCameraMatrix(), data.camera->projectionMatrix());
  context.ExecuteCommandBuffer(*cmd);
  r.ReleaseCommandBuffer(cmd);
}

// ---- timed black and white ----------------------------------------------------------------------

void ScreenBlackWhite::Describe(platform::TypeInfo& t) {
  platform::SerializeField(t, "fadeTime", &ScreenBlackWhite::fadeTime, "float");
}

void ScreenBlackWhite::Awake() {
  CameraImageBase::Awake();
  if (!mat)
    if (auto shader = RvnRes::GetShader(ShaderPath())) mat = MakeHiddenMaterial(shader);
  pass_->material = mat;
}

void ScreenBlackWhite::OnEnable() {
  CameraImageBase::OnEnable();
  fadeTime = 2;
  isOn_ = true;
  fadeCurrentValue_ = 0;
  activeTime_ = 0;
  duration_ = FLT_MAX;
}

void ScreenBlackWhite::Toggle(bool on, float f, float d) {
  fadeTime = f;
  duration_ = d;
  isOn_ = on;
  // Turning off leaves fadeCurrentValue_ as it is, so a fade-in broken off half way goes back down
  // from the level it had reached.
  if (on) {
    fadeCurrentValue_ = 0;
    activeTime_ = 0;
    enabled(true);
  }
}

// fadeCurrentValue_ is a time in seconds that runs up while on and down while off; the shader gets
// it as a share of fadeTime. With fadeTime 2, half a second on gives 0.5 / 2 = 0.25.
void ScreenBlackWhite::Update() {
  const float dt = platform::engine().deltaTime();
  fadeCurrentValue_ += isOn_ ? dt : -dt;
  // The effect disables itself only once the fade-out has reached zero; the rest of this call
  // still runs and sends 0.
  if (!isOn_ && fadeCurrentValue_ <= 0) enabled(false);
  // When the time is up the effect turns to fading out, which begins with the next frame's
  // subtraction.
  if (isOn_ && activeTime_ >= duration_ && duration_ != FLT_MAX) {
    duration_ = FLT_MAX;
    isOn_ = false;
  }
  // The inner max keeps the upper bound at 0 when fadeTime is negative.
  fadeCurrentValue_ = std::max(0.f, std::min(fadeCurrentValue_, std::max(fadeTime, 0.f)));
  // A fade time of 0 or less would divide by zero: the effect is then fully on while on, else off.
  if (mat) mat->SetFloat("_LerpValue", fadeTime > 0 ? fadeCurrentValue_ / fadeTime : (isOn_ ? 1.f : 0.f));
  activeTime_ += dt;
}

void ScreenBlackWhite::Pass::Execute(platform::RenderContext& context, RvnRenderingData& data) {
  if (!material) return;
  CopyAndBlit(context, *data.renderer, data, material, "ScreenBlackWhitePass",
              platform::Shader::PropertyToID("_ScreenBlackWhiteSourceCopyTex"));
}
