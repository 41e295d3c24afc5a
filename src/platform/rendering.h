#pragma once
// The rendering kind: cameras, renderers and lights, render textures and temporary targets, command
// buffers and the render context, the pipeline's events, the installed pipeline asset, graphics and
// quality settings, global shader state and the device's graphics facts.
//
// The render loop itself is not here: a pipeline asset makes a pipeline, and the host's render step
// hands it the enabled cameras. The host records every executed command.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"
#include "platform/delegate.h"
#include "platform/engine.h"
#include "platform/math.h"

namespace platform {

class Camera;
class RenderContext;
class IRendering;

IRendering& rendering();

enum class CameraType { Game = 1, SceneView = 2, Preview = 4, Reflection = 16, Other = 32 };
enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

// `Camera` stands for the format of the camera's own target.
enum class RenderTextureFormat { Camera, RGBA8, RGBAHalf, RGB111110Float, ARGB2101010, DefaultHDR, Default };
enum class FilterMode { Point, Bilinear, Trilinear };

struct RenderTextureDescriptor {
  int width = 0;
  int height = 0;
  RenderTextureFormat colorFormat = RenderTextureFormat::Default;
  int depthBufferBits = 0;
  int msaaSamples = 1;
  bool operator==(const RenderTextureDescriptor&) const = default;
};

class RenderTexture : public Texture {
  QEL_TYPE(RenderTexture, "RenderTexture", Texture)
 public:
  RenderTexture() = default;
  explicit RenderTexture(const RenderTextureDescriptor& d) : descriptor(d) {
    width = d.width;
    height = d.height;
  }
  RenderTextureDescriptor descriptor;
  FilterMode filterMode = FilterMode::Bilinear;
  // What the recording host says the texture holds ("" = never written).
  std::string contents;

  // From the engine's pool of temporary targets; each must be released once.
  static std::shared_ptr<RenderTexture> GetTemporary(const RenderTextureDescriptor& d);
  static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& t);
};

class Mesh : public Object {
  QEL_TYPE(Mesh, "Mesh", Object)
};

// A render target as commands name it: the camera's colour target, a temporary target by property id,
// or a texture.
struct RenderTargetIdentifier {
  enum class Kind { None, CameraTarget, Temporary, Texture };
  Kind kind = Kind::None;
  int id = 0;
  std::weak_ptr<RenderTexture> texture;

  RenderTargetIdentifier() = default;
  RenderTargetIdentifier(int propertyId) : kind(Kind::Temporary), id(propertyId) {}
  RenderTargetIdentifier(const std::shared_ptr<RenderTexture>& t) : kind(Kind::Texture), texture(t) {}
  static RenderTargetIdentifier CameraTarget() {
    RenderTargetIdentifier r;
    r.kind = Kind::CameraTarget;
    return r;
  }
  bool operator==(const RenderTargetIdentifier& o) const {
    if (kind != o.kind) return false;
    if (kind == Kind::Temporary) return id == o.id;
    if (kind == Kind::Texture) return texture.lock() == o.texture.lock();
    return true;
  }
};

struct Bounds {
  Vector3 center;
  Vector3 extents;
  bool operator==(const Bounds&) const = default;
};

// Drawn by the pipeline when its layer and queue pass the filter and it carries one of the drawn tags.
class Renderer : public Component {
  QEL_TYPE(Renderer, "Renderer", Component)
 public:
  enum class Kind { Mesh, Skinned, Other };
  Kind kind = Kind::Mesh;
  int queue = 2000;
  std::vector<std::string> tags{"SRPDefaultUnlit"};
  std::vector<std::shared_ptr<Material>> sharedMaterials;
  // World bounds; a culling-bounds override replaces them for culling only.
  Bounds bounds;
  std::optional<Bounds> cullingBoundsOverride;
  void SetCullingBounds(const Bounds& b) { cullingBoundsOverride = b; }
  void ResetCullingBounds() { cullingBoundsOverride.reset(); }
  Bounds cullingBounds() const { return cullingBoundsOverride.value_or(bounds); }
  // The renderer's own copies of its shared materials, made on first access and kept.
  const std::vector<std::shared_ptr<Material>>& materials();
  std::shared_ptr<Material> material() {
    auto& m = materials();
    return m.empty() ? nullptr : m.front();
  }
  bool hasOwnMaterials() const { return ownMade_; }

 private:
  std::vector<std::shared_ptr<Material>> own_;
  bool ownMade_ = false;
};

class MeshRenderer : public Renderer {
  QEL_TYPE(MeshRenderer, "MeshRenderer", Renderer)
};
class SkinnedMeshRenderer : public Renderer {
  QEL_TYPE(SkinnedMeshRenderer, "SkinnedMeshRenderer", Renderer)
 public:
  SkinnedMeshRenderer() { kind = Kind::Skinned; }
};

class Collider : public Component {
  QEL_TYPE(Collider, "Collider", Component)
};
class MeshCollider : public Collider {
  QEL_TYPE(MeshCollider, "MeshCollider", Collider)
};

class Light : public Component {
  QEL_TYPE(Light, "Light", Component)
 public:
  enum class Type { Directional, Point, Spot };
  enum class Shadows { None, Hard, Soft };
  Type lightType = Type::Directional;
  Shadows shadows = Shadows::Soft;
  float shadowStrength = 1;
  Color color{1, 1, 1, 1};
  float intensity = 1;
};

struct CullingParameters {
  int cullingMask = -1;
  Vector3 position;
  Matrix4x4 worldToCamera;
  Matrix4x4 projection;
  bool invertCulling = false;
};

struct CullingResults {
  std::vector<Ref<Renderer>> visibleRenderers;
  std::vector<Ref<Light>> visibleLights;
};

class Camera : public Component {
  QEL_TYPE(Camera, "Camera", Component)
 public:
  CameraType cameraType = CameraType::Game;
  std::int32_t cullingMask = -1;  // all layers; read as a signed 32-bit value
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000;
  float fieldOfView = 60;
  bool orthographic = false;
  float orthographicSize = 5;
  Rect rect{0, 0, 1, 1};  // normalised viewport
  float depth = 0;
  bool allowHDR = true;
  bool allowMSAA = true;
  bool allowDynamicResolution = false;
  bool useOcclusionCulling = true;
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color backgroundColor{0.19215687f, 0.3019608f, 0.4745098f, 0};
  std::shared_ptr<RenderTexture> targetTexture;
  // False makes the camera give no culling parameters (a camera the engine cannot cull for).
  bool cullable = true;

  // The view: from the transform unless set; the projection: from the settings unless set.
  Matrix4x4 worldToCameraMatrix() const;
  void worldToCameraMatrix(const Matrix4x4& m) { view_ = m; }
  void ResetWorldToCameraMatrix() { view_.reset(); }
  Matrix4x4 projectionMatrix() const;
  void projectionMatrix(const Matrix4x4& m) { projection_ = m; }
  void ResetProjectionMatrix() { projection_.reset(); }
  // The projection with its near plane replaced by a plane given in camera space (x, y, z, w).
  Matrix4x4 CalculateObliqueMatrix(const Vector4& clipPlane) const;

  int pixelWidth() const;
  int pixelHeight() const;
  Rect pixelRect() const;
  float aspect() const;

  // Every setting of `other`, its world pose included.
  void CopyFrom(const Camera& other);
  std::optional<CullingParameters> TryGetCullingParameters() const;
  // Renders this camera alone through the installed pipeline, at once.
  void Render();

  void OnEnable() override;
  void OnDisable() override;

 private:
  std::optional<Matrix4x4> view_;
  std::optional<Matrix4x4> projection_;
};

// One command of a command buffer.
struct RenderCommand {
  enum class Op {
    Blit, GetTemporaryRT, ReleaseTemporaryRT, SetGlobalTexture, SetGlobalFloat, SetGlobalVector, SetGlobalMatrix,
    EnableKeyword, DisableKeyword, SetViewProjectionMatrices, SetViewport, DrawMesh, BeginSample, EndSample,
    SetInvertCulling, SetRenderTarget, ClearRenderTarget
  };
  Op op;
  RenderTargetIdentifier source, target;
  std::shared_ptr<Material> material;
  int pass = -1;
  int id = 0;
  float value = 0;
  Vector4 vector;
  Matrix4x4 matrix, matrix2;
  RenderTextureDescriptor descriptor;
  FilterMode filter = FilterMode::Bilinear;
  Rect rect;
  Color color;
  bool flag = false, flag2 = false;
  std::string text;
};

// A list of commands, run when executed on the render context. Take them from the pool and return them.
class CommandBuffer {
 public:
  explicit CommandBuffer(std::string n = {}) : name(std::move(n)) {}
  std::string name;
  const std::vector<RenderCommand>& commands() const { return commands_; }
  void Clear() { commands_.clear(); }

  // Through the material's pass; -1 draws all of its passes. Without a material, a copy.
  void Blit(const RenderTargetIdentifier& source, const RenderTargetIdentifier& dest,
            std::shared_ptr<Material> material = nullptr, int pass = -1);
  void GetTemporaryRT(int id, const RenderTextureDescriptor& d, FilterMode filter = FilterMode::Bilinear);
  void ReleaseTemporaryRT(int id);
  void GetTemporaryRT(std::string_view n, const RenderTextureDescriptor& d, FilterMode filter = FilterMode::Bilinear) {
    GetTemporaryRT(Shader::PropertyToID(n), d, filter);
  }
  void ReleaseTemporaryRT(std::string_view n) { ReleaseTemporaryRT(Shader::PropertyToID(n)); }
  void SetGlobalTexture(int id, const RenderTargetIdentifier& t);
  void SetGlobalTexture(std::string_view n, const RenderTargetIdentifier& t) { SetGlobalTexture(Shader::PropertyToID(n), t); }
  void SetGlobalFloat(int id, float v);
  void SetGlobalVector(int id, Vector4 v);
  void SetGlobalMatrix(int id, const Matrix4x4& m);
  void EnableShaderKeyword(std::string k);
  void DisableShaderKeyword(std::string k);
  void SetViewProjectionMatrices(const Matrix4x4& view, const Matrix4x4& projection);
  void SetViewport(Rect pixels);
  void DrawMesh(const std::shared_ptr<Mesh>& mesh, const Matrix4x4& transform, std::shared_ptr<Material> material,
                int submesh = 0, int pass = -1);
  void BeginSample(std::string label);
  void EndSample(std::string label);
  void SetInvertCulling(bool invert);
  void SetRenderTarget(const RenderTargetIdentifier& t);
  void ClearRenderTarget(bool depth, bool colour, Color c);

 private:
  RenderCommand& Add(RenderCommand::Op op);
  std::vector<RenderCommand> commands_;
};

enum class SortingCriteria { None, CommonOpaque, CommonTransparent };

struct DrawingSettings {
  std::vector<std::string> tags;  // drawn in this order
  SortingCriteria sorting = SortingCriteria::CommonOpaque;
};

struct FilteringSettings {
  int queueMin = 0, queueMax = 5000;
  int layerMask = -1;
  std::uint32_t renderingLayerMask = 0xffffffffu;
  static FilteringSettings Opaque() { return {0, 2500, -1, 0xffffffffu}; }
  static FilteringSettings Transparent() { return {2501, 5000, -1, 0xffffffffu}; }
  static FilteringSettings All() { return {}; }
};

// Render-state overrides; an empty mask overrides nothing.
struct RenderStateBlock {
  int mask = 0;
};

// What a pipeline renders with during one render call.
class RenderContext {
 public:
  virtual ~RenderContext() = default;
  // Names the pass whose commands follow, for the record.
  virtual void BeginPass(std::string_view label) = 0;
  // The camera whose target and matrices the following commands use; an overlay names the base camera
  // whose target it draws into.
  virtual void SetupCameraProperties(Camera& camera, Camera* stackBase = nullptr) = 0;
  virtual void ExecuteCommandBuffer(const CommandBuffer& buffer) = 0;
  virtual CullingResults Cull(const CullingParameters& parameters) = 0;
  virtual void DrawRenderers(const CullingResults& culled, const DrawingSettings& drawing,
                             const FilteringSettings& filtering, const RenderStateBlock* state = nullptr) = 0;
  virtual void DrawSkybox(Camera& camera) = 0;
  virtual void Submit() = 0;
};

class RenderPipeline {
 public:
  virtual ~RenderPipeline() = default;
  virtual void Render(RenderContext& context, const std::vector<Camera*>& cameras) = 0;
  // One camera alone: only the begin- and end-camera events.
  virtual void RenderSingleCamera(RenderContext& context, Camera& camera) = 0;
};

class RenderPipelineAsset : public Object {
  QEL_TYPE(RenderPipelineAsset, "RenderPipelineAsset", Object)
 public:
  virtual std::unique_ptr<RenderPipeline> CreatePipeline() { return nullptr; }
};

using ContextRenderingEvent = Delegate<void(RenderContext&, const std::vector<Camera*>&)>;
using CameraRenderingEvent = Delegate<void(RenderContext&, Camera&)>;

class IRendering {
 public:
  virtual ~IRendering() = default;

  // The pipeline's events. A pipeline raises them through the Raise calls.
  virtual void AddBeginContextRendering(ContextRenderingEvent e) = 0;
  virtual void RemoveBeginContextRendering(const ContextRenderingEvent& e) = 0;
  virtual void AddEndContextRendering(ContextRenderingEvent e) = 0;
  virtual void RemoveEndContextRendering(const ContextRenderingEvent& e) = 0;
  virtual void AddBeginCameraRendering(CameraRenderingEvent e) = 0;
  virtual void RemoveBeginCameraRendering(const CameraRenderingEvent& e) = 0;
  virtual void AddEndCameraRendering(CameraRenderingEvent e) = 0;
  virtual void RemoveEndCameraRendering(const CameraRenderingEvent& e) = 0;
  virtual void RaiseBeginContextRendering(RenderContext& c, const std::vector<Camera*>& cameras) = 0;
  virtual void RaiseEndContextRendering(RenderContext& c, const std::vector<Camera*>& cameras) = 0;
  virtual void RaiseBeginCameraRendering(RenderContext& c, Camera& camera) = 0;
  virtual void RaiseEndCameraRendering(RenderContext& c, Camera& camera) = 0;

  // Enabled cameras of active objects, by depth, then in the order they were enabled.
  virtual std::vector<Camera*> allCameras() const = 0;
  virtual void CameraEnabled(Camera& camera, bool enabled) = 0;
  virtual void RenderSingleCamera(Camera& camera) = 0;

  // Graphics and quality settings. The quality level's own asset wins over the default.
  virtual std::shared_ptr<RenderPipelineAsset> defaultRenderPipeline() const = 0;
  virtual void defaultRenderPipeline(std::shared_ptr<RenderPipelineAsset> a) = 0;
  virtual int qualityLevel() const = 0;
  virtual void qualityLevel(int level) = 0;
  virtual std::shared_ptr<RenderPipelineAsset> qualityRenderPipeline() const = 0;  // of the current level
  virtual void qualityRenderPipeline(std::shared_ptr<RenderPipelineAsset> a) = 0;
  virtual bool fog() const = 0;
  virtual void fog(bool on) = 0;
  virtual int maximumLODLevel() const = 0;
  virtual void maximumLODLevel(int level) = 0;
  virtual float lodBias() const = 0;
  virtual void lodBias(float bias) = 0;
  // Front and back faces swapped for the following draws (mirrored views).
  virtual bool invertCulling() const = 0;
  virtual void invertCulling(bool on) = 0;

  // Global shader state.
  virtual void SetGlobalValue(int id, ShaderValue v) = 0;
  virtual std::optional<ShaderValue> GetGlobalValue(int id) const = 0;
  virtual void EnableKeyword(const std::string& k) = 0;
  virtual void DisableKeyword(const std::string& k) = 0;
  virtual bool IsKeywordEnabled(std::string_view k) const = 0;

  // Targets and buffers.
  virtual std::shared_ptr<RenderTexture> GetTemporary(const RenderTextureDescriptor& d) = 0;
  virtual void ReleaseTemporary(const std::shared_ptr<RenderTexture>& t) = 0;
  virtual std::shared_ptr<CommandBuffer> GetCommandBuffer(std::string_view name) = 0;
  virtual void ReleaseCommandBuffer(const std::shared_ptr<CommandBuffer>& b) = 0;
  virtual std::shared_ptr<Mesh> fullscreenMesh() = 0;
  // A scene object "Quad" with a mesh renderer and a mesh collider.
  virtual GameObject& CreateQuad() = 0;

  // Device facts.
  virtual bool SupportsRenderTextureFormat(RenderTextureFormat f) const = 0;
  virtual bool supportsComputeShaders() const = 0;
  virtual int graphicsDeviceType() const = 0;  // the engine's device-type code
};

// Shorthands for global state.
inline void SetGlobalFloat(std::string_view n, float v) { rendering().SetGlobalValue(Shader::PropertyToID(n), v); }
inline void SetGlobalVector(std::string_view n, Vector4 v) { rendering().SetGlobalValue(Shader::PropertyToID(n), v); }
inline void SetGlobalTexture(std::string_view n, std::shared_ptr<Texture> t) {
  rendering().SetGlobalValue(Shader::PropertyToID(n), std::move(t));
}

}  // namespace platform
