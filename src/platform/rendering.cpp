/*
 * Implements the parts of the rendering layer that need no graphics device: shader property ids,
 * material copies and keywords, camera matrices and pixel sizes, and the recording of command
 * buffers. Cameras derive their values on request from their fields, transform and target, with an
 * explicitly set matrix taking precedence. Command buffers only append records here; nothing is
 * drawn until a render context executes them. Temporary textures, single-camera renders and camera
 * registration are forwarded to the installed rendering service.
 */
#include "platform/rendering.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/device.h"

namespace platform {

namespace {
// Two-way table: a name's id is its index in names, so entries are only appended and both members
// must grow together.
struct PropertyIds {
  std::unordered_map<std::string, int> ids;
  std::vector<std::string> names;
};
PropertyIds& propertyIds() {
  static PropertyIds p;
  return p;
}
float Sign(float v) { return v > 0 ? 1.f : v < 0 ? -1.f : 0.f; }
}  // namespace

int Shader::PropertyToID(std::string_view name) {
  auto& p = propertyIds();
  // The candidate id is the current count, used only if the name is new: the first name gets 0,
  // the second 1, and asking for the first again still gives 0.
  auto [it, added] = p.ids.try_emplace(std::string(name), static_cast<int>(p.names.size()));
  if (added) p.names.emplace_back(name);
  return it->second;
}

std::string Shader::PropertyName(int id) {
  auto& p = propertyIds();
  // An id that was never handed out, negative ones included, gives an empty string.
  return id >= 0 && id < static_cast<int>(p.names.size()) ? p.names[static_cast<std::size_t>(id)] : std::string();
}

// Shader, shader name, properties and keywords carry over; the object name does not, so the caller
// sets it.
std::shared_ptr<Material> Material::Copy(const Material& other) {
  auto m = std::make_shared<Material>(other.shader);
  m->shaderName = other.shaderName;
  m->properties_ = other.properties_;
  m->keywords_ = other.keywords_;
  return m;
}

void Material::EnableKeyword(const std::string& k) {
  if (!IsKeywordEnabled(k)) keywords_.push_back(k);
}
void Material::DisableKeyword(const std::string& k) { std::erase(keywords_, k); }
bool Material::IsKeywordEnabled(std::string_view k) const {
  return std::find(keywords_.begin(), keywords_.end(), k) != keywords_.end();
}
void Material::shaderKeywords(std::vector<std::string> list) {
  keywords_.clear();
  // Going through EnableKeyword drops repeats and keeps first-seen order: A, B, A becomes A, B.
  for (auto& k : list) EnableKeyword(k);
}

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(const RenderTextureDescriptor& d) {
  return rendering().GetTemporary(d);
}
void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& t) { rendering().ReleaseTemporary(t); }

const std::vector<std::shared_ptr<Material>>& Renderer::materials() {
  // A flag rather than a test for an empty list, so a renderer without materials also counts as
  // done. Later edits to sharedMaterials do not reach the copies.
  if (!ownMade_) {
    ownMade_ = true;
    own_.clear();
    for (const auto& m : sharedMaterials) {
      if (!m) {
        // Null slots are kept so that indices still match sharedMaterials.
        own_.push_back(nullptr);
        continue;
      }
      auto c = Material::Copy(*m);
      c->name(m->name() + " (Instance)");
      own_.push_back(std::move(c));
    }
  }
  return own_;
}

// ---- camera -----------------------------------------------------------------------------------

Matrix4x4 Camera::worldToCameraMatrix() const {
  // A set view wins over the transform. Otherwise the pose is inverted with unit scale, so the
  // object's own scale never stretches the view; a point 5 units ahead ends up at z = -5.
  if (view_) return *view_;
  const Transform& t = transform();
  // The view looks down -z, the camera's forward is +z.
  return Matrix4x4::Scale({1, 1, -1}) * Matrix4x4::TRS(t.position(), t.rotation(), {1, 1, 1}).inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
  if (projection_) return *projection_;
  const float a = aspect();
  // orthographicSize is half the height: size 5 at aspect 2 spans -10 to 10 across and -5 to 5 up.
  if (orthographic)
    return Matrix4x4::Ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize,
                            nearClipPlane, farClipPlane);
  return Matrix4x4::Perspective(fieldOfView, a, nearClipPlane, farClipPlane);
}

Matrix4x4 Camera::CalculateObliqueMatrix(const Vector4& c) const {
  Matrix4x4 p = projectionMatrix();
  // The view-space point that projects to the far-plane corner on the side the clip plane faces.
  // Its clip w is 1, which the scaling below relies on.
  const Vector4 q = p.inverse() * Vector4{Sign(c.x), Sign(c.y), 1, 1};
  const float d = Vector4::Dot(c, q);
  // The plane cannot be scaled to pass this corner through, so the ordinary projection is
  // returned.
  if (d == 0 || !std::isfinite(d)) return p;
  const Vector4 scaled = c * (2.f / d);
  // Depth row becomes scaled plane minus w row. On the plane the first term is 0, so z = -w, the
  // near limit; at the corner it is 2, so z = 2 - 1 = 1 = w, the far limit.
  p.SetRow(2, scaled - p.GetRow(3));
  return p;
}

int Camera::pixelWidth() const {
  const int w = targetTexture ? targetTexture->width : device().screenWidth();
  // Rounds to the nearest whole pixel, halves away from zero: a 1919-wide target with rect width
  // 0.5 gives 960, while pixelRect keeps 959.5.
  return static_cast<int>(std::lround(static_cast<double>(w) * rect.width));
}
int Camera::pixelHeight() const {
  const int h = targetTexture ? targetTexture->height : device().screenHeight();
  return static_cast<int>(std::lround(static_cast<double>(h) * rect.height));
}
Rect Camera::pixelRect() const {
  const float w = static_cast<float>(targetTexture ? targetTexture->width : device().screenWidth());
  const float h = static_cast<float>(targetTexture ? targetTexture->height : device().screenHeight());
  return {rect.x * w, rect.y * h, rect.width * w, rect.height * h};
}
float Camera::aspect() const {
  const int h = pixelHeight();
  // Uses the rounded viewport size, not the full target: half the width of 1920x1080 gives 960 /
  // 1080, about 0.89. A zero height gives 1 instead of dividing by zero.
  return h > 0 ? static_cast<float>(pixelWidth()) / static_cast<float>(h) : 1.f;
}

void Camera::CopyFrom(const Camera& o) {
  cameraType = o.cameraType;
  cullingMask = o.cullingMask;
  nearClipPlane = o.nearClipPlane;
  farClipPlane = o.farClipPlane;
  fieldOfView = o.fieldOfView;
  orthographic = o.orthographic;
  orthographicSize = o.orthographicSize;
  rect = o.rect;
  depth = o.depth;
  allowHDR = o.allowHDR;
  allowMSAA = o.allowMSAA;
  allowDynamicResolution = o.allowDynamicResolution;
  useOcclusionCulling = o.useOcclusionCulling;
  clearFlags = o.clearFlags;
  backgroundColor = o.backgroundColor;
  targetTexture = o.targetTexture;
  cullable = o.cullable;
  // Copies the unset state too, so a camera without overrides clears those of this one.
  view_ = o.view_;
  projection_ = o.projection_;
  // The pose needs a transform on both sides; if either camera is detached, only the settings are
  // copied.
  if (gameObject() && o.gameObject()) {
    transform().position(o.transform().position());
    transform().rotation(o.transform().rotation());
  }
}

std::optional<CullingParameters> Camera::TryGetCullingParameters() const {
  // Position and view come from the transform, so a camera without a game object yields nothing,
  // just like one marked not cullable.
  if (!cullable || !gameObject()) return std::nullopt;
  CullingParameters p;
  p.cullingMask = cullingMask;
  p.position = transform().position();
  p.worldToCamera = worldToCameraMatrix();
  p.projection = projectionMatrix();
  return p;
}

void Camera::Render() { rendering().RenderSingleCamera(*this); }

void Camera::OnEnable() {
  // Tests the pointer first because rendering() throws when the service is missing; cameras can
  // then be enabled or disabled without one.
  if (Installed().rendering) rendering().CameraEnabled(*this, true);
}
void Camera::OnDisable() {
  if (Installed().rendering) rendering().CameraEnabled(*this, false);
}

// ---- command buffers --------------------------------------------------------------------------

RenderCommand& CommandBuffer::Add(RenderCommand::Op op) {
  // The returned reference lasts only until the next Add, which may reallocate the vector, so each
  // recorder fills its command before adding another.
  commands_.push_back(RenderCommand{op});
  return commands_.back();
}

void CommandBuffer::Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest,
                         std::shared_ptr<Material> material, int pass) {
  auto& c = Add(RenderCommand::Op::Blit);
  c.source = source;
  c.target = dest;
  // The material is shared, not copied, and stays alive with the command; a texture named by
  // source or target is held only weakly.
  c.material = std::move(material);
  c.pass = pass;
}
void CommandBuffer::GetTemporaryRT(int id, const RenderTextureDescriptor& d, FilterMode filter) {
  auto& c = Add(RenderCommand::Op::GetTemporaryRT);
  c.id = id;
  c.descriptor = d;
  c.filter = filter;
}
void CommandBuffer::ReleaseTemporaryRT(int id) { Add(RenderCommand::Op::ReleaseTemporaryRT).id = id; }
void CommandBuffer::SetGlobalTexture(int id, const RenderTargetIdentifier& t) {
  auto& c = Add(RenderCommand::Op::SetGlobalTexture);
  c.id = id;
  // The texture to bind travels in the source field; target stays unset.
  c.source = t;
}
void CommandBuffer::SetGlobalFloat(int id, float v) {
  auto& c = Add(RenderCommand::Op::SetGlobalFloat);
  c.id = id;
  c.value = v;
}
void CommandBuffer::SetGlobalVector(int id, Vector4 v) {
  auto& c = Add(RenderCommand::Op::SetGlobalVector);
  c.id = id;
  c.vector = v;
}
void CommandBuffer::SetGlobalMatrix(int id, const Matrix4x4& m) {
  auto& c = Add(RenderCommand::Op::SetGlobalMatrix);
  c.id = id;
  c.matrix = m;
}
void CommandBuffer::EnableShaderKeyword(std::string k) { Add(RenderCommand::Op::EnableKeyword).text = std::move(k); }
void CommandBuffer::DisableShaderKeyword(std::string k) { Add(RenderCommand::Op::DisableKeyword).text = std::move(k); }
void CommandBuffer::SetViewProjectionMatrices(const Matrix4x4& view, const Matrix4x4& projection) {
  auto& c = Add(RenderCommand::Op::SetViewProjectionMatrices);
  // View goes in matrix and projection in matrix2; whatever executes the command must read them in
  // that order.
  c.matrix = view;
  c.matrix2 = projection;
}
void CommandBuffer::SetViewport(Rect pixels) { Add(RenderCommand::Op::SetViewport).rect = pixels; }
void CommandBuffer::DrawMesh(const std::shared_ptr<Mesh>& mesh, const Matrix4x4& transform,
                             std::shared_ptr<Material> material, int submesh, int pass) {
  auto& c = Add(RenderCommand::Op::DrawMesh);
  // Only the mesh's name is recorded, empty for a null mesh, and the submesh index travels in id.
  c.text = mesh ? mesh->name() : std::string();
  c.matrix = transform;
  c.material = std::move(material);
  c.id = submesh;
  c.pass = pass;
}
void CommandBuffer::BeginSample(std::string label) { Add(RenderCommand::Op::BeginSample).text = std::move(label); }
void CommandBuffer::EndSample(std::string label) { Add(RenderCommand::Op::EndSample).text = std::move(label); }
void CommandBuffer::SetInvertCulling(bool invert) { Add(RenderCommand::Op::SetInvertCulling).flag = invert; }
void CommandBuffer::SetRenderTarget(const RenderTargetIdentifier& t) { Add(RenderCommand::Op::SetRenderTarget).target = t; }
void CommandBuffer::ClearRenderTarget(bool depth, bool colour, Color col) {
  auto& c = Add(RenderCommand::Op::ClearRenderTarget);
  // flag means clear depth and flag2 means clear colour.
  c.flag = depth;
  c.flag2 = colour;
  c.color = col;
}

}  // namespace platform
