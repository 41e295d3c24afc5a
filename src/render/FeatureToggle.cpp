/*
 * Runs one cycle per frame over two parallel static arrays. Enabled toggles open their slot in
 * LateUpdate, features look them up by name during rendering, and the end-of-rendering event
 * closes the slots again, so an effect lasts only while some toggle keeps opening it. Init sizes
 * the arrays and hooks the event at first use; ResetStatics empties them, which makes the next use
 * set up afresh. Describe registers the parameters with the type system under text names.
 */
#include "render/FeatureToggle.h"

#include "platform/instantiate.h"
#include "render/RvnConfigExtension.h"

namespace {
// One more than the highest enumerator, Null = 2000, so Null is a real index too.
constexpr std::size_t kSlots = 2001;
constexpr const char* kDepthKeyword = "_HAVE_CAMERA_DEPTH";

// Asset references are set by the scene loader, not from text: they list their name only.
template <class M>
void ReferenceField(platform::TypeInfo& t, std::string name, M FeatureToggle::*member, std::string type) {
  platform::FieldAccess a;
  a.get = [member](const platform::Object& o) {
    const auto& p = static_cast<const FeatureToggle&>(o).*member;
    return p ? p->name() : std::string();
  };
  a.set = [](platform::Object&, std::string_view) { return false; };
  platform::RegisterField(t, platform::FieldInfo{std::move(name), std::move(type), ""}, std::move(a));
}

// Enumerators travel as their number: RenderRange::all reads as "2". Text that doesn't parse
// leaves the member unchanged, and a number that matches no enumerator is stored as given. def is
// only the listed default, so it has to agree with the member's initialiser in the header.
template <class E>
void EnumField(platform::TypeInfo& t, std::string name, E FeatureToggle::*member, std::string type, E def) {
  platform::FieldAccess a;
  a.get = [member](const platform::Object& o) {
    return std::to_string(static_cast<std::int32_t>(static_cast<const FeatureToggle&>(o).*member));
  };
  a.set = [member](platform::Object& o, std::string_view text) {
    std::int32_t v = 0;
    if (!platform::field_text::Parse(text, v)) return false;
    static_cast<FeatureToggle&>(o).*member = static_cast<E>(v);
    return true;
  };
  platform::RegisterField(t, platform::FieldInfo{std::move(name), std::move(type),
                                                 std::to_string(static_cast<std::int32_t>(def))},
                          std::move(a));
}
}  // namespace

// Shared pointers go through ReferenceField and enums through EnumField, while plain values use
// SerializeField. A new parameter needs its own line here to be registered.
void FeatureToggle::Describe(platform::TypeInfo& t) {
  using platform::SerializeField;
  using F = FeatureToggle;
  ReferenceField(t, "drawFullscreenMat", &F::drawFullscreenMat, "Material");
  SerializeField(t, "drawFullscreenMatMainTexName", &F::drawFullscreenMatMainTexName, "string");
  EnumField(t, "enableName", &F::enableName, "FeatureToggle.Name", Name::Null);
  SerializeField(t, "radialBlurCenter", &F::radialBlurCenter, "Vector2");
  SerializeField(t, "radialBlurSize", &F::radialBlurSize, "float");
  SerializeField(t, "radialBlurSamplerCount", &F::radialBlurSamplerCount, "int");
  ReferenceField(t, "rgbSplitMask", &F::rgbSplitMask, "Texture");
  ReferenceField(t, "rgbSplitDislocationMask", &F::rgbSplitDislocationMask, "Texture");
  SerializeField(t, "rgbSplitDislocationWeight", &F::rgbSplitDislocationWeight, "Vector2");
  SerializeField(t, "rgbSplitCenter", &F::rgbSplitCenter, "Vector2");
  SerializeField(t, "rgbSplitScale", &F::rgbSplitScale, "float");
  ReferenceField(t, "screenNoiseMask", &F::screenNoiseMask, "Texture");
  SerializeField(t, "screenNoiseFade", &F::screenNoiseFade, "float");
  SerializeField(t, "screenNoiseMaskScale", &F::screenNoiseMaskScale, "Vector2");
  ReferenceField(t, "screenNoiseDirtyMask", &F::screenNoiseDirtyMask, "Texture");
  SerializeField(t, "screenNoiseDirtyMaskScale", &F::screenNoiseDirtyMaskScale, "Vector2");
  SerializeField(t, "screenNoiseScale", &F::screenNoiseScale, "float");
  SerializeField(t, "screenNoiseOldFactor", &F::screenNoiseOldFactor, "float");
  SerializeField(t, "screenNoiseShake", &F::screenNoiseShake, "float");
  SerializeField(t, "screenNoiseOffsetColor", &F::screenNoiseOffsetColor, "Color");
  SerializeField(t, "screenBlackWhiteBlackColor", &F::screenBlackWhiteBlackColor, "Color");
  SerializeField(t, "screenBlackWhiteWhiteColor", &F::screenBlackWhiteWhiteColor, "Color");
  SerializeField(t, "screenBlackWhiteScale", &F::screenBlackWhiteScale, "float");
  SerializeField(t, "screenBlackWhiteFlip", &F::screenBlackWhiteFlip, "float");
  SerializeField(t, "screenBlackWhitePower", &F::screenBlackWhitePower, "float");
  SerializeField(t, "screenBlackWhiteActorBlack", &F::screenBlackWhiteActorBlack, "bool");
  SerializeField(t, "screenBlackWhiteRGBSplit", &F::screenBlackWhiteRGBSplit, "bool");
  ReferenceField(t, "screenBlackWhiteLineNoiseTex", &F::screenBlackWhiteLineNoiseTex, "Texture");
  SerializeField(t, "screenBlackWhiteSpeedLineCenter", &F::screenBlackWhiteSpeedLineCenter, "Vector2");
  SerializeField(t, "screenBlackWhiteSpeedLineTile", &F::screenBlackWhiteSpeedLineTile, "Vector2");
  SerializeField(t, "screenBlackWhiteSpeedLineLight", &F::screenBlackWhiteSpeedLineLight, "float");
  SerializeField(t, "screenBlackWhiteSpeedLineSpeed", &F::screenBlackWhiteSpeedLineSpeed, "Vector2");
  SerializeField(t, "screenBlackWhiteSpeedLineThreshold", &F::screenBlackWhiteSpeedLineThreshold, "Vector2");
  SerializeField(t, "screenBlackWhiteSpeedLineSpaceCenter", &F::screenBlackWhiteSpeedLineSpaceCenter, "Vector2");
  SerializeField(t, "streakThreshold", &F::streakThreshold, "float");
  SerializeField(t, "streakStretch", &F::streakStretch, "float");
  SerializeField(t, "streakIntensity", &F::streakIntensity, "float");
  SerializeField(t, "streakColor", &F::streakColor, "Color");
  ReferenceField(t, "blurMask", &F::blurMask, "Texture");
  SerializeField(t, "blurXStrength", &F::blurXStrength, "float");
  SerializeField(t, "blurYStrength", &F::blurYStrength, "float");
  SerializeField(t, "battleActorBlackAlpha", &F::battleActorBlackAlpha, "float");
  SerializeField(t, "waterReflectionLayerMask", &F::waterReflectionLayerMask, "LayerMask");
  SerializeField(t, "waterReflectionUseHDR", &F::waterReflectionUseHDR, "bool");
  SerializeField(t, "waterReflectEngineSky", &F::waterReflectEngineSky, "bool");
  SerializeField(t, "waterReflectionSkyColor", &F::waterReflectionSkyColor, "Color");
  SerializeField(t, "waterReflectionClipPlaneOffset", &F::waterReflectionClipPlaneOffset, "float");
  EnumField(t, "waterReflectionResolutionScale", &F::waterReflectionResolutionScale,
            "FeatureToggle.ResolutionMulltiplier", ResolutionMulltiplier::减半);
  EnumField(t, "waterQueueRange", &F::waterQueueRange, "FeatureToggle.RenderRange", RenderRange::all);
  SerializeField(t, "waterForceSetLayer", &F::waterForceSetLayer, "bool");
}

// Keeps numbers stored through EnumField from indexing outside the arrays: -1 and 2001 are refused
// and leave index alone, while 0 and 2000 pass.
bool FeatureToggle::Slot(Name name, std::size_t& index) {
  const auto v = static_cast<std::int32_t>(name);
  if (v < 0 || v >= static_cast<std::int32_t>(kSlots)) return false;
  index = static_cast<std::size_t>(v);
  return true;
}

void FeatureToggle::Init() {
  if (!ToggleOn.empty()) return;
  ToggleOn.assign(kSlots, false);
  FeatureToggleObjs.assign(kSlots, nullptr);
  auto handler = platform::ContextRenderingEvent::Function(&FeatureToggle::OnEndContextRendering);
  // ResetStatics empties the arrays but leaves the event hooked, so Init can run again; removing
  // first keeps the handler from being hooked twice.
  platform::rendering().RemoveEndContextRendering(handler);
  platform::rendering().AddEndContextRendering(handler);
}

// The last caller wins: if two toggles name the same slot in one frame, features see the values of
// the one that opened it later.
void FeatureToggle::Open(Name name, FeatureToggle* obj) {
  Init();
  std::size_t i = 0;
  if (!Slot(name, i)) return;
  ToggleOn[i] = true;
  FeatureToggleObjs[i] = platform::Ref<FeatureToggle>(obj);
}

bool FeatureToggle::IsOpen(Name name) {
  Init();
  std::size_t i = 0;
  // i is valid only when Slot returns true, so the order of the two tests matters.
  return Slot(name, i) && ToggleOn[i];
}

FeatureToggle* FeatureToggle::GetObj(Name name) {
  if (!IsOpen(name)) return nullptr;
  // IsOpen has already checked the range, so the name can index directly.
  return FeatureToggleObjs[static_cast<std::size_t>(name)].get();
}

void FeatureToggle::LateUpdate() {
  // A replacement takes over the whole update, so the toggle then opens no slot by itself.
  if (updateReplaceFunc) {
    updateReplaceFunc();
    return;
  }
  Open(enableName, this);
  // This slot also switches on global state, a shader keyword and a config flag. FrameCleanup
  // takes both back, so they have to be asked for anew each frame.
  if (enableName == Name::拷贝深度) {
    platform::rendering().EnableKeyword(kDepthKeyword);
    RvnConfigExtension::needCameraDepth = true;
  }
}

void FeatureToggle::OnEndContextRendering(platform::RenderContext&, const std::vector<platform::Camera*>& cameras) {
  // One camera of another type in the list leaves the slots open, so rendering such a view doesn't
  // close what the game cameras use. Null entries are passed over, and an empty list cleans up.
  for (const auto* c : cameras)
    if (c && c->cameraType != platform::CameraType::Game) return;
  FrameCleanup();
}

void FeatureToggle::FrameCleanup() {
  Init();
  // Entries are cleared in place: emptying the arrays would make Init set up and hook the event
  // again.
  for (std::size_t i = 0; i < ToggleOn.size(); ++i) {
    ToggleOn[i] = false;
    FeatureToggleObjs[i] = nullptr;
  }
  RvnConfigExtension::needCameraDepth = false;
  platform::rendering().DisableKeyword(kDepthKeyword);
  // Comes last, so a slot opened from the callback stays open for the next frame.
  if (frameClearCallbackFunc) frameClearCallbackFunc();
}

void FeatureToggle::ResetStatics() {
  ToggleOn.clear();
  FeatureToggleObjs.clear();
  updateReplaceFunc = nullptr;
  frameClearCallbackFunc = nullptr;
  forceCloseActorDepth = false;
}

namespace {
// Registers the reset while statics are initialised; the comma expression only supplies an int to
// hold.
const int registered = (platform::RegisterReset(&FeatureToggle::ResetStatics), 0);
}  // namespace
