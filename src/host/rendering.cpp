#include "host/rendering.h"

#include <algorithm>

#include "platform/instantiate.h"

namespace host {

using platform::Camera;
using platform::RenderCommand;
using platform::RenderTargetIdentifier;
using Kind = platform::RenderTargetIdentifier::Kind;

namespace {
std::string Num(float v) { return platform::field_text::Format(v); }
std::string ColourText(const platform::Color& c) {
  return Num(c.r) + "," + Num(c.g) + "," + Num(c.b) + "," + Num(c.a);
}
std::string MatrixText(const platform::Matrix4x4& m) {
  if (m == platform::Matrix4x4::identity()) return "identity";
  std::string s = "[";
  for (int r = 0; r < 4; ++r) {
    if (r) s += ";";
    for (int c = 0; c < 4; ++c) s += (c ? "," : "") + Num(m(r, c));
  }
  return s + "]";
}
std::string Join(const std::vector<std::string>& v, const char* sep = ",") {
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
  return s;
}
std::string FormatName(platform::RenderTextureFormat f) {
  using F = platform::RenderTextureFormat;
  switch (f) {
    case F::Camera: return "Camera";
    case F::RGBA8: return "RGBA8";
    case F::RGBAHalf: return "RGBAHalf";
    case F::RGB111110Float: return "RGB111110Float";
    case F::ARGB2101010: return "ARGB2101010";
    case F::DefaultHDR: return "DefaultHDR";
    case F::Default: return "Default";
  }
  return "?";
}
std::string DescriptorText(const platform::RenderTextureDescriptor& d) {
  return std::to_string(d.width) + "x" + std::to_string(d.height) + " " + FormatName(d.colorFormat) + " depth " +
         std::to_string(d.depthBufferBits) + " msaa " + std::to_string(d.msaaSamples);
}
std::string MaterialText(const platform::Material* m, int pass) {
  return (m ? (m->shader ? m->shader->name() : m->shaderName) : std::string("none")) + "#" + std::to_string(pass);
}
void Walk(platform::GameObject& o, const std::function<void(platform::GameObject&)>& fn) {
  if (o.destroyed() || !o.activeSelf()) return;
  fn(o);
  for (auto* c : std::vector(o.children())) Walk(*c, fn);
}
}  // namespace

// The context a pipeline renders with: it forwards to the host's recorder.
class HostRendering::Context final : public platform::RenderContext {
 public:
  explicit Context(HostRendering& h) : h_(h) {}
  void BeginPass(std::string_view label) override {
    h_.pass_ = label;
    h_.active_ = RenderTargetIdentifier::CameraTarget();
  }
  void SetupCameraProperties(Camera& camera, Camera* stackBase) override {
    if (!h_.cameras_.empty() && h_.cameras_.back().camera == &camera) h_.cameras_.back().base = stackBase;
  }
  void ExecuteCommandBuffer(const platform::CommandBuffer& b) override {
    for (const auto& c : b.commands()) h_.Execute(b.name, c);
  }
  platform::CullingResults Cull(const platform::CullingParameters& p) override {
    platform::CullingResults r;
    std::string names;
    for (auto* rd : SceneRenderers()) {
      if (!rd->isActiveAndEnabled()) continue;
      const int layer = rd->gameObject()->layer();
      if (layer < 0 || layer > 31 || !(static_cast<std::uint32_t>(p.cullingMask) & (1u << layer))) continue;
      r.visibleRenderers.emplace_back(rd);
      names += (names.empty() ? "" : ",") + rd->gameObject()->name();
    }
    for (auto* l : SceneLights())
      if (l->isActiveAndEnabled()) r.visibleLights.emplace_back(l);
    h_.Record("context", "Cull", "mask " + std::to_string(p.cullingMask) + (h_.invertCulling_ ? " inverted" : "") +
                                     ": " + names, "", "");
    return r;
  }
  void DrawRenderers(const platform::CullingResults& culled, const platform::DrawingSettings& d,
                     const platform::FilteringSettings& f, const platform::RenderStateBlock* state) override {
    std::vector<std::string> drawn;
    for (const auto& ref : culled.visibleRenderers) {
      auto* rd = ref.get();
      if (!rd || !rd->isActiveAndEnabled()) continue;
      const int layer = rd->gameObject()->layer();
      if (layer < 0 || layer > 31 || !(static_cast<std::uint32_t>(f.layerMask) & (1u << layer))) continue;
      if (rd->queue < f.queueMin || rd->queue > f.queueMax) continue;
      const bool tagged = std::any_of(d.tags.begin(), d.tags.end(), [&](const std::string& t) {
        return std::find(rd->tags.begin(), rd->tags.end(), t) != rd->tags.end();
      });
      if (tagged) drawn.push_back(rd->gameObject()->name());
    }
    const std::string args = "tags " + Join(d.tags) + (state && state->mask ? " state" : "") + ": " + Join(drawn);
    if (drawn.empty()) {  // nothing reached the target
      h_.Record("context", "DrawRenderers", args, "", "");
      return;
    }
    h_.DrawOver(h_.active_, "scene(" + Join(d.tags) + ")", "context", "DrawRenderers", args);
  }
  void DrawSkybox(Camera&) override {
    h_.DrawOver(h_.active_, "sky", "context", "DrawSkybox", "");
  }
  void Submit() override { h_.Record("context", "Submit", "", "", ""); }

 private:
  HostRendering& h_;
};

HostRendering::HostRendering(platform::ILog& log, HostDevice& device, std::function<int()> frameCount)
    : log_(log), device_(device), frameCount_(std::move(frameCount)), context_(std::make_unique<Context>(*this)) {
  fullscreenMesh_ = std::make_shared<platform::Mesh>();
  fullscreenMesh_->name("FullscreenTriangle");
  qualityAssets_.resize(3);
}

HostRendering::~HostRendering() { Reset(); }

void HostRendering::Reset() {
  pipeline_.reset();
  pipelineAsset_.reset();
  hasPipelineAsset_ = false;
  defaultAsset_.reset();
  qualityAssets_.assign(3, nullptr);
  qualityLevel_ = 2;
  fog_ = false;
  maximumLOD_ = 0;
  lodBias_ = 1;
  beginContext_.clear();
  endContext_.clear();
  beginCamera_.clear();
  endCamera_.clear();
  globals_.clear();
  globalTargets_.clear();
  keywords_.clear();
  cameras_.clear();
  temps_.clear();
  held_.clear();
  pool_.clear();
  outstanding_.clear();
  bufferPool_.clear();
  screen_.clear();
  records_.clear();
  faults_.clear();
  invertCulling_ = false;
}

// ---- pipeline and frames ------------------------------------------------------------------------

platform::RenderPipeline* HostRendering::ActivePipeline() {
  auto asset = qualityRenderPipeline();
  if (!asset) asset = defaultAsset_;
  if (!asset || asset->destroyed()) {
    pipeline_.reset();
    hasPipelineAsset_ = false;
    return nullptr;
  }
  if (!hasPipelineAsset_ || pipelineAsset_.lock() != asset) {
    pipeline_.reset();  // its features are disposed before the new ones are made
    pipeline_ = asset->CreatePipeline();
    pipelineAsset_ = asset;
    hasPipelineAsset_ = true;
  }
  return pipeline_.get();
}

void HostRendering::RenderFrame() {
  auto* p = ActivePipeline();
  if (!p) return;
  p->Render(*context_, allCameras());
  for (auto& [key, entry] : outstanding_)
    Fault("command buffer \"" + entry.first->name + "\" not returned to the pool");
  outstanding_.clear();
}

void HostRendering::RenderSingleCamera(Camera& camera) {
  if (platform::IsMissing(&camera)) return;
  if (auto* p = ActivePipeline()) p->RenderSingleCamera(*context_, camera);
}

std::vector<Camera*> HostRendering::allCameras() const {
  std::vector<Camera*> out;
  for (const auto& r : enabledCameras_)
    if (auto* c = r.get(); c && c->isActiveAndEnabled()) out.push_back(c);
  std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
  return out;
}

void HostRendering::CameraEnabled(Camera& camera, bool enabled) {
  std::erase_if(enabledCameras_, [&](const platform::Ref<Camera>& r) { return !r || r.get() == &camera; });
  if (enabled) enabledCameras_.emplace_back(&camera);
}

void HostRendering::qualityLevel(int level) {
  if (level >= 0 && level < static_cast<int>(qualityAssets_.size())) qualityLevel_ = level;
}
std::shared_ptr<platform::RenderPipelineAsset> HostRendering::qualityRenderPipeline() const {
  return qualityAssets_[static_cast<std::size_t>(qualityLevel_)];
}
void HostRendering::qualityRenderPipeline(std::shared_ptr<platform::RenderPipelineAsset> a) {
  qualityAssets_[static_cast<std::size_t>(qualityLevel_)] = std::move(a);
}

namespace {
// The live components of a type on active objects, in hierarchy order.
template <class T>
std::vector<T*> SceneComponents() {
  std::vector<T*> out;
  for (auto* root : platform::engine().RootObjects())
    Walk(*root, [&](platform::GameObject& o) {
      for (auto& c : o.components())
        if (!c->destroyed() && c->Is<T>()) out.push_back(static_cast<T*>(c.get()));
    });
  return out;
}
}  // namespace

std::vector<platform::Renderer*> HostRendering::SceneRenderers() { return SceneComponents<platform::Renderer>(); }
std::vector<platform::Light*> HostRendering::SceneLights() { return SceneComponents<platform::Light>(); }

platform::GameObject& HostRendering::CreateQuad() {
  auto& o = platform::engine().CreateGameObject("Quad");
  auto* r = o.AddComponent<platform::MeshRenderer>();
  r->bounds = {o.transform().position(), {0.5f, 0.5f, 0}};
  o.AddComponent<platform::MeshCollider>();
  return o;
}

bool HostRendering::SupportsRenderTextureFormat(platform::RenderTextureFormat f) const {
  const auto& missing = device_.profile().unsupportedRenderTextureFormats;
  return std::find(missing.begin(), missing.end(), FormatName(f)) == missing.end();
}

std::optional<platform::ShaderValue> HostRendering::GetGlobalValue(int id) const {
  auto it = globals_.find(id);
  if (it == globals_.end()) return std::nullopt;
  return it->second;
}

std::string HostRendering::GlobalTargetContents(std::string_view name) const {
  auto it = globalTargets_.find(platform::Shader::PropertyToID(name));
  return it == globalTargets_.end() ? std::string() : it->second;
}

// ---- events -------------------------------------------------------------------------------------

template <class E, class... A>
void HostRendering::Raise(const std::vector<E>& list, const char* what, A&... args) {
  for (const auto& e : std::vector(list)) {
    if (!e) continue;
    try {
      e(args...);
    } catch (...) {
      log_.Write(platform::LogType::Exception, platform::ExceptionText(std::current_exception()),
                 std::string("  at Rendering.") + what);
    }
  }
}

void HostRendering::RaiseBeginContextRendering(platform::RenderContext& c, const std::vector<Camera*>& cameras) {
  Record("context", "BeginContextRendering", std::to_string(cameras.size()) + " cameras", "", "");
  Raise(beginContext_, "BeginContextRendering", c, cameras);
}

void HostRendering::RaiseEndContextRendering(platform::RenderContext& c, const std::vector<Camera*>& cameras) {
  Raise(endContext_, "EndContextRendering", c, cameras);
  Record("context", "EndContextRendering", "", "", "");
}

void HostRendering::RaiseBeginCameraRendering(platform::RenderContext& c, Camera& camera) {
  cameras_.push_back({&camera, nullptr});
  pass_.clear();
  active_ = RenderTargetIdentifier::CameraTarget();
  Record("context", "BeginCameraRendering", "", "", "");
  Raise(beginCamera_, "BeginCameraRendering", c, camera);
}

void HostRendering::RaiseEndCameraRendering(platform::RenderContext& c, Camera& camera) {
  pass_.clear();
  Raise(endCamera_, "EndCameraRendering", c, camera);
  Record("context", "EndCameraRendering", "", "", "");
  CheckCameraEnd();
  if (!cameras_.empty()) cameras_.pop_back();
  active_ = RenderTargetIdentifier::CameraTarget();
}

void HostRendering::CheckCameraEnd() {
  const std::size_t lv = level();
  const std::string cam = cameras_.empty() ? "" : cameras_.back().camera->gameObject()
                                                      ? cameras_.back().camera->gameObject()->name()
                                                      : "";
  for (auto it = temps_.begin(); it != temps_.end();) {
    if (it->second.level >= lv) {
      Fault("temporary target \"" + platform::Shader::PropertyName(it->first) + "\" leaked at the end of camera " + cam);
      it = temps_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->second.level >= lv) {
      Fault("temporary texture \"" + it->second.texture->name() + "\" leaked at the end of camera " + cam);
      pool_.push_back(it->second.texture);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = outstanding_.begin(); it != outstanding_.end();) {
    if (it->second.second >= lv) {
      Fault("command buffer \"" + it->second.first->name + "\" not returned to the pool at the end of camera " + cam);
      it = outstanding_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- targets and buffers ------------------------------------------------------------------------

std::shared_ptr<platform::RenderTexture> HostRendering::GetTemporary(const platform::RenderTextureDescriptor& d) {
  std::shared_ptr<platform::RenderTexture> t;
  for (auto it = pool_.begin(); it != pool_.end(); ++it)
    if ((*it)->descriptor == d) {
      t = *it;
      pool_.erase(it);
      break;
    }
  if (!t) {
    t = std::make_shared<platform::RenderTexture>(d);
    t->name("TempBuffer " + std::to_string(++tempSerial_) + " " + std::to_string(d.width) + "x" +
            std::to_string(d.height));
  }
  held_[t.get()] = {t, level()};
  return t;
}

void HostRendering::ReleaseTemporary(const std::shared_ptr<platform::RenderTexture>& t) {
  if (!t) return;
  auto it = held_.find(t.get());
  if (it == held_.end()) {
    Fault("temporary texture \"" + t->name() + "\" released while not held");
    return;
  }
  pool_.push_back(it->second.texture);
  held_.erase(it);
}

std::shared_ptr<platform::CommandBuffer> HostRendering::GetCommandBuffer(std::string_view name) {
  std::shared_ptr<platform::CommandBuffer> b;
  if (!bufferPool_.empty()) {
    b = std::move(bufferPool_.back());
    bufferPool_.pop_back();
  } else {
    b = std::make_shared<platform::CommandBuffer>();
  }
  b->name = name;
  b->Clear();
  outstanding_[b.get()] = {b, level()};
  return b;
}

void HostRendering::ReleaseCommandBuffer(const std::shared_ptr<platform::CommandBuffer>& b) {
  if (!b) return;
  auto it = outstanding_.find(b.get());
  if (it == outstanding_.end()) {
    Fault("command buffer \"" + b->name + "\" returned while not taken from the pool");
    return;
  }
  outstanding_.erase(it);
  b->Clear();
  bufferPool_.push_back(b);
}

// ---- recording ----------------------------------------------------------------------------------

void HostRendering::Fault(std::string text) {
  log_.Write(platform::LogType::Error, "rendering: " + text);
  faults_.push_back(std::move(text));
}

void HostRendering::Record(std::string buffer, std::string command, std::string args, std::string target,
                           std::string contents) {
  ++commandCount_;
  if (!recording_) return;
  RenderRecord r;
  r.frame = frameCount_ ? frameCount_() : 0;
  if (!cameras_.empty() && cameras_.back().camera)
    if (auto* go = cameras_.back().camera->gameObject()) r.camera = go->name();
  r.pass = pass_;
  r.buffer = std::move(buffer);
  r.command = std::move(command);
  r.args = std::move(args);
  r.target = std::move(target);
  r.contents = std::move(contents);
  records_.push_back(std::move(r));
}

std::string* HostRendering::CameraTargetContents() {
  if (cameras_.empty()) return &screen_;
  const CameraFrame& f = cameras_.back();
  Camera* owner = f.base ? f.base : f.camera;
  if (owner && owner->targetTexture) return &owner->targetTexture->contents;
  return &screen_;
}

std::string HostRendering::TargetName(const RenderTargetIdentifier& t) const {
  switch (t.kind) {
    case Kind::None: return "";
    case Kind::CameraTarget: {
      if (cameras_.empty()) return "screen";
      const CameraFrame& f = cameras_.back();
      Camera* owner = f.base ? f.base : f.camera;
      return owner && owner->targetTexture ? owner->targetTexture->name() : "screen";
    }
    case Kind::Temporary: return platform::Shader::PropertyName(t.id);
    case Kind::Texture: {
      auto tex = t.texture.lock();
      return tex ? tex->name() : "(gone)";
    }
  }
  return "";
}

std::string HostRendering::Read(const RenderTargetIdentifier& t, const char* what) {
  switch (t.kind) {
    case Kind::None: return "";
    case Kind::CameraTarget: return *CameraTargetContents();
    case Kind::Temporary: {
      auto it = temps_.find(t.id);
      if (it == temps_.end()) {
        Fault(std::string(what) + " reads temporary target \"" + platform::Shader::PropertyName(t.id) +
              "\" while not held");
        return "";
      }
      return it->second.contents;
    }
    case Kind::Texture: {
      auto tex = t.texture.lock();
      if (!tex) {
        Fault(std::string(what) + " reads a texture that no longer exists");
        return "";
      }
      if (std::find(pool_.begin(), pool_.end(), tex) != pool_.end()) {
        Fault(std::string(what) + " reads temporary texture \"" + tex->name() + "\" after its release");
        return "";
      }
      return tex->contents;
    }
  }
  return "";
}

void HostRendering::Write(const RenderTargetIdentifier& t, std::string contents) {
  switch (t.kind) {
    case Kind::None: return;
    case Kind::CameraTarget: *CameraTargetContents() = std::move(contents); return;
    case Kind::Temporary: {
      auto it = temps_.find(t.id);
      if (it == temps_.end()) {
        Fault("write to temporary target \"" + platform::Shader::PropertyName(t.id) + "\" while not held");
        return;
      }
      it->second.contents = std::move(contents);
      return;
    }
    case Kind::Texture: {
      auto tex = t.texture.lock();
      if (!tex) return;
      if (std::find(pool_.begin(), pool_.end(), tex) != pool_.end())
        Fault("write to temporary texture \"" + tex->name() + "\" after its release");
      tex->contents = std::move(contents);
      return;
    }
  }
}

void HostRendering::DrawOver(const RenderTargetIdentifier& t, const std::string& what, const std::string& buffer,
                             const std::string& command, const std::string& args) {
  std::string c = Read(t, command.c_str());
  c = c.empty() ? what : c + " + " + what;
  Write(t, c);
  Record(buffer, command, args, TargetName(t), c);
}

void HostRendering::Execute(const std::string& buffer, const RenderCommand& c) {
  using Op = RenderCommand::Op;
  switch (c.op) {
    case Op::Blit: {
      const std::string src = Read(c.source, "Blit");
      const std::string out = c.material ? MaterialText(c.material.get(), c.pass) + "(" + src + ")" : src;
      Write(c.target, out);
      Record(buffer, "Blit", TargetName(c.source) + (c.material ? " via " + MaterialText(c.material.get(), c.pass) : ""),
             TargetName(c.target), out);
      return;
    }
    case Op::GetTemporaryRT:
      temps_[c.id] = {c.descriptor, "", level()};
      Record(buffer, "GetTemporaryRT",
             DescriptorText(c.descriptor) + (c.filter == platform::FilterMode::Point ? " point" : ""),
             platform::Shader::PropertyName(c.id), "");
      return;
    case Op::ReleaseTemporaryRT: {
      const std::string n = platform::Shader::PropertyName(c.id);
      if (!temps_.erase(c.id)) Fault("temporary target \"" + n + "\" released while not held");
      Record(buffer, "ReleaseTemporaryRT", "", n, "");
      return;
    }
    case Op::SetGlobalTexture: {
      const std::string src = Read(c.source, "SetGlobalTexture");
      globalTargets_[c.id] = src;
      if (c.source.kind == Kind::Texture) globals_[c.id] = std::shared_ptr<platform::Texture>(c.source.texture.lock());
      Record(buffer, "SetGlobalTexture", platform::Shader::PropertyName(c.id) + " = " + TargetName(c.source), "", src);
      return;
    }
    case Op::SetGlobalFloat:
      globals_[c.id] = c.value;
      Record(buffer, "SetGlobalFloat", platform::Shader::PropertyName(c.id) + " = " + Num(c.value), "", "");
      return;
    case Op::SetGlobalVector:
      globals_[c.id] = c.vector;
      Record(buffer, "SetGlobalVector",
             platform::Shader::PropertyName(c.id) + " = " + Num(c.vector.x) + "," + Num(c.vector.y) + "," +
                 Num(c.vector.z) + "," + Num(c.vector.w),
             "", "");
      return;
    case Op::SetGlobalMatrix:
      globals_[c.id] = c.matrix;
      Record(buffer, "SetGlobalMatrix", platform::Shader::PropertyName(c.id) + " = " + MatrixText(c.matrix), "", "");
      return;
    case Op::EnableKeyword:
      keywords_.insert(c.text);
      Record(buffer, "EnableKeyword", c.text, "", "");
      return;
    case Op::DisableKeyword:
      keywords_.erase(c.text);
      Record(buffer, "DisableKeyword", c.text, "", "");
      return;
    case Op::SetViewProjectionMatrices:
      Record(buffer, "SetViewProjectionMatrices", "view " + MatrixText(c.matrix) + " projection " + MatrixText(c.matrix2),
             "", "");
      return;
    case Op::SetViewport:
      Record(buffer, "SetViewport", Num(c.rect.x) + "," + Num(c.rect.y) + "," + Num(c.rect.width) + "," + Num(c.rect.height),
             "", "");
      return;
    case Op::DrawMesh:
      DrawOver(active_, MaterialText(c.material.get(), c.pass), buffer, "DrawMesh",
               c.text + " " + MatrixText(c.matrix));
      return;
    case Op::BeginSample:
      Record(buffer, "BeginSample", c.text, "", "");
      return;
    case Op::EndSample:
      Record(buffer, "EndSample", c.text, "", "");
      return;
    case Op::SetInvertCulling:
      invertCulling_ = c.flag;
      Record(buffer, "SetInvertCulling", c.flag ? "true" : "false", "", "");
      return;
    case Op::SetRenderTarget:
      active_ = c.target;
      Record(buffer, "SetRenderTarget", "", TargetName(c.target), "");
      return;
    case Op::ClearRenderTarget: {
      std::string args = std::string(c.flag ? "depth" : "") + (c.flag && c.flag2 ? "," : "") + (c.flag2 ? "colour" : "");
      if (c.flag2) {
        const std::string out = "clear(" + ColourText(c.color) + ")";
        Write(active_, out);
        Record(buffer, "ClearRenderTarget", args, TargetName(active_), out);
      } else {
        Record(buffer, "ClearRenderTarget", args, TargetName(active_), "");
      }
      return;
    }
  }
}

}  // namespace host
