/*
 * Connects game code to render settings through mostly independent helpers: shader lookup and
 * quality levels, placing of the UI cameras, performance keywords, a feature cache, a temporary
 * pipeline asset and cached format probes. The quality level picks the pipeline asset and is also
 * read by ToggleShadow, so the shadow switch follows a new level only when ToggleShadow is called
 * after it. The UI camera helpers share two camera references that Awake fills and that may be
 * empty. One reset callback, registered at the end, puts the static state back.
 */
#include "render/ShaderList.h"

#include <cmath>
#include <functional>
#include <limits>

#include "core/QelDebuger.h"
#include "platform/device.h"
#include "render/FeatureToggle.h"
#include "render/RvnConfigExtension.h"

using platform::Camera;

// ---- ShaderList ---------------------------------------------------------------------------------

void ShaderList::Awake() {
  instance = platform::Ref<ShaderList>(this);
  // Shadows start off and actor depth starts forced closed, until someone calls
  // ToggleShadow(true).
  ToggleShadow(false);
}

void ShaderList::SetRVNQuality(int level) {
  // Stored before the checks, so ToggleShadow sees the level even when no asset is switched.
  curRvnLevel = level;
  if (level < 0 || level > 2) return;
  auto* reg = instance.get();
  std::shared_ptr<RvnPipelineAsset> asset;
  if (reg) asset = level == 0 ? reg->lowQualityRVNAsset : level == 1 ? reg->middleQualityRVNAsset : reg->highQualitRVNAsset;
  if (!asset || asset->destroyed()) {
    Base::QelDebuger::Err(reg ? "ShaderList: no pipeline asset for quality level" : "ShaderList: no registry for quality level",
                          level);
    return;
  }
  auto& r = platform::rendering();
  // Both slots get the asset, so neither keeps pointing at the previous level's.
  r.defaultRenderPipeline(asset);
  r.qualityRenderPipeline(asset);
  // Written into the asset itself on every switch, so these two settings made on the asset do not
  // last.
  asset->useSRPBatcher = false;
  asset->supportsDynamicBatching = true;
  RvnConfigExtension::quality = level == 0   ? RvnConfigExtension::Quality::Low
                                : level == 1 ? RvnConfigExtension::Quality::Middle
                                             : RvnConfigExtension::Quality::High;
}

void ShaderList::ToggleShadow(bool enable) {
  // Level 0 overrules the request for shadows only: ToggleShadow(true) there leaves shadows off
  // but still lifts the forced closing of actor depth.
  RvnConfigExtension::enableMainLightShadow = enable && curRvnLevel != 0;
  FeatureToggle::forceCloseActorDepth = !enable;
}

void ShaderList::ToggleOutline(bool enable) { RvnConfigExtension::enableOutLine = enable; }

void ShaderList::SetResolution(int width, int height) { platform::device().SetResolution(width, height, true); }

std::shared_ptr<platform::Shader> ShaderList::Find(const std::string& name) {
  if (auto* reg = instance.get()) return reg->Lookup(name);
  return platform::engine().FindShader(name);
}

std::shared_ptr<platform::Shader> ShaderList::Lookup(const std::string& name) {
  // The map is filled once, on the first lookup: shaders listed later are found only through the
  // engine, and of two with the same name the later one wins.
  if (!mapBuilt_) {
    mapBuilt_ = true;
    for (const auto& s : shaders)
      if (s && !s->destroyed()) shaderMap_[s->name()] = s;
  }
  if (auto it = shaderMap_.find(name); it != shaderMap_.end()) return it->second;
  return platform::engine().FindShader(name);
}

void ShaderList::ResetStatics() {
  instance = nullptr;
  curRvnLevel = 2;
}

// ---- StageCameraView ----------------------------------------------------------------------------

namespace {
void WalkScene(const std::function<bool(platform::GameObject&)>& fn) {
  // Depth first, parent before children; a true from fn ends the whole walk, and a destroyed
  // object is skipped with its subtree.
  std::function<bool(platform::GameObject&)> walk = [&](platform::GameObject& o) {
    if (o.destroyed()) return false;
    if (fn(o)) return true;
    for (auto* c : o.children())
      if (walk(*c)) return true;
    return false;
  };
  for (auto* root : platform::engine().RootObjects())
    if (walk(*root)) return;
}
}  // namespace

void StageCameraView::Awake() {
  auto* go = gameObject();
  uiCamera_ = platform::Ref<Camera>(go ? go->GetComponent<Camera>() : nullptr);
  // Without a camera on its own object, the first active object that has both this component and a
  // camera supplies it.
  if (!uiCamera_)
    WalkScene([](platform::GameObject& o) {
      if (!o.activeInHierarchy()) return false;
      if (o.GetComponent<StageCameraView>()) {
        if (auto* c = o.GetComponent<Camera>()) {
          uiCamera_ = platform::Ref<Camera>(c);
          return true;
        }
      }
      return false;
    });
  if (!orgUICamera_)
    if (auto* stage = platform::engine().Find(kStageCameraObject))
      orgUICamera_ = platform::Ref<Camera>(stage->GetComponent<Camera>());
}

void StageCameraView::ChangeCamera(bool orthographicCamera) {
  if (auto* c = uiCamera_.get()) c->enabled(!orthographicCamera);
  if (auto* c = orgUICamera_.get()) c->enabled(orthographicCamera);
}

void StageCameraView::ToggleMSAA(bool toggle) {
  if (auto* c = uiCamera_.get()) c->allowMSAA = toggle;
  if (auto* c = orgUICamera_.get()) c->allowMSAA = toggle;
}

void StageCameraView::SetCamRect(platform::Rect rect) {
  if (auto* c = uiCamera_.get()) c->rect = rect;
  if (auto* c = orgUICamera_.get()) c->rect = rect;
  // Apply computes the aspect from the camera's rect, so the new rect must be set first.
  Apply();
}

void StageCameraView::Apply() {
  Camera* ui = uiCamera_.get();
  if (!ui) return;
  Camera* org = orgUICamera_.get();
  // Turns the perspective camera off and on again and leaves the other one off; an enabled
  // orthographic camera skips this and stays in use.
  if (!org || !org->enabled()) {
    ChangeCamera(true);
    ChangeCamera(false);
  }
  const double w = static_cast<double>(ui->rect.width) * platform::device().screenWidth();
  const double h = static_cast<double>(ui->rect.height) * platform::device().screenHeight();
  const float aspect = static_cast<float>(w / h);
  const float scaled = aspect * 500.f;
  // Tangent of half the view angle; at distance 5 / t half the view height is 5, so an angle of 60
  // degrees gives z = -8.66.
  const float t = std::tan(ui->fieldOfView * 0.5f * 3.1415927f / 180.f);
  // A zero height, an unusable aspect or view angle, or a cut outside the integer range keeps the
  // position; the camera still becomes perspective.
  if (h != 0 && std::isfinite(scaled) && std::fabs(scaled) < 2147483520.f && std::isfinite(t) && t != 0) {
    // Five times the aspect, cut down to steps of 0.01: 1920 by 1080 gives 888.9, cut to 888, and
    // x = 8.88.
    const float x = static_cast<float>(static_cast<std::int32_t>(scaled) * 5) / 500.f;
    ui->transform().localPosition({x, -5, -5 / t});
  }
  ui->orthographic = false;
}

void StageCameraView::SetCameraRenderer(int index) {
  for (auto* c : {uiCamera_.get(), orgUICamera_.get()}) {
    if (!c || !c->gameObject()) continue;
    if (auto* d = c->gameObject()->GetComponent<RvnAdditionalCameraData>()) d->SetRenderer(index);
  }
}

void StageCameraView::ResetStatics() {
  uiCamera_ = nullptr;
  orgUICamera_ = nullptr;
}

// ---- RvnPerformance -----------------------------------------------------------------------------

void RvnPerformance::CurMode(Mode value) {
  mode = value;
  auto& r = platform::rendering();
  // All three go off first, so no more than one performance keyword is on afterwards.
  r.DisableKeyword("_PERFORMANCE_HIGH");
  r.DisableKeyword("_PERFORMANCE_MIDDLE");
  r.DisableKeyword("_PERFORMANCE_LOW");
  switch (value) {
    case Mode::High: r.EnableKeyword("_PERFORMANCE_HIGH"); break;
    case Mode::Middle: r.EnableKeyword("_PERFORMANCE_MIDDLE"); break;
    case Mode::Low: r.EnableKeyword("_PERFORMANCE_LOW"); break;
  }
}

// ---- RendererFeatureLookup ----------------------------------------------------------------------

std::shared_ptr<RvnRendererFeature> RendererFeatureLookup::GetRendererFeature(const RvnRenderer* renderer,
                                                                              const std::string& name) {
  if (!renderer) return nullptr;
  // Keyed by id, not address: a new renderer placed where an old one was cannot hit the old entry.
  auto it = map_.find(renderer->id());
  if (it == map_.end()) {
    // An empty optional records a renderer without a list, so that answer is cached too.
    std::optional<Features> entry;
    if (const auto* list = renderer->rendererFeatures()) {
      entry.emplace();
      // Names are read once per renderer; a later feature with the same name replaces the earlier,
      // and features added to the list afterwards are not seen.
      for (const auto& f : *list)
        if (f && !f->destroyed()) (*entry)[f->name()] = f;
    }
    it = map_.emplace(renderer->id(), std::move(entry)).first;
  }
  if (!it->second) return nullptr;
  auto f = it->second->find(name);
  if (f == it->second->end()) return nullptr;
  // The cache holds features weakly, so one may be gone or destroyed since it was entered.
  auto feature = f->second.lock();
  return feature && !feature->destroyed() ? feature : nullptr;
}

// ---- AutoLoadPipelineAsset ----------------------------------------------------------------------

void AutoLoadPipelineAsset::OnEnable() {
  if (!m_PipelineAsset) return;
  auto& r = platform::rendering();
  auto level = r.qualityRenderPipeline();
  // A quality-level asset is replaced first if it differs; otherwise the default slot is checked.
  // With no quality asset, default A and ours B, the default becomes B and OnDisable puts A back.
  if (level && level != m_PipelineAsset) {
    m_PreviousPipelineAsset = level;
    r.qualityRenderPipeline(m_PipelineAsset);
    m_overrodeQualitySettings = true;
  } else if (r.defaultRenderPipeline() != m_PipelineAsset) {
    m_PreviousPipelineAsset = r.defaultRenderPipeline();
    r.defaultRenderPipeline(m_PipelineAsset);
    m_overrodeQualitySettings = false;
  }
}

void AutoLoadPipelineAsset::OnDisable() {
  // Nothing was saved when our asset was already in both slots, so there is nothing to restore.
  if (!m_PreviousPipelineAsset) return;
  auto& r = platform::rendering();
  if (m_overrodeQualitySettings)
    r.qualityRenderPipeline(m_PreviousPipelineAsset);
  else
    r.defaultRenderPipeline(m_PreviousPipelineAsset);
}

// ---- Compatibility ------------------------------------------------------------------------------

namespace {
struct Probes {
  bool hdr, f111110, f2101010;
};
std::optional<Probes>& probes() {
  static std::optional<Probes> p;
  return p;
}
const Probes& Probe() {
  auto& p = probes();
  // The device is asked once for all three formats; later calls reuse the answers until
  // ResetStatics empties them.
  if (!p) {
    auto& r = platform::rendering();
    using F = platform::RenderTextureFormat;
    p = Probes{r.SupportsRenderTextureFormat(F::DefaultHDR), r.SupportsRenderTextureFormat(F::RGB111110Float),
               r.SupportsRenderTextureFormat(F::ARGB2101010)};
  }
  return *p;
}
}  // namespace

bool Compatibility::_defaultHDRFormatSupported() { return Probe().hdr; }
bool Compatibility::_11R11G10BFormatSupported() { return Probe().f111110; }
bool Compatibility::_2A10R10G10BFormatSupported() { return Probe().f2101010; }

bool Compatibility::CheckComputeShaderSupport() {
  auto& r = platform::rendering();
  if (!r.supportsComputeShaders()) return false;
  // The support flag alone is not enough: a device type not listed here gives false.
  switch (r.graphicsDeviceType()) {
    case 2: case 13: case 14: case 17: case 18: case 21: case 22: case 23: return true;
    default: return false;
  }
}

platform::RenderTextureFormat Compatibility::CheckSupportedRenderTextureFormat() {
  using F = platform::RenderTextureFormat;
  // The first supported format wins, so a device with only the last two probes true gets
  // ARGB2101010; Default is the unprobed fallback.
  if (_11R11G10BFormatSupported()) return F::RGB111110Float;
  if (_2A10R10G10BFormatSupported()) return F::ARGB2101010;
  if (_defaultHDRFormatSupported()) return F::DefaultHDR;
  return F::Default;
}

void Compatibility::ResetStatics() { probes().reset(); }

namespace {
const int registered = [] {
  platform::RegisterReset([] {
    ShaderList::ResetStatics();
    StageCameraView::ResetStatics();
    // Sets the field alone and leaves the shader keywords as they are, unlike CurMode.
    RvnPerformance::mode = RvnPerformance::Mode::High;
    RendererFeatureLookup::ResetStatics();
    Compatibility::ResetStatics();
  });
  return 0;
}();
}  // namespace
