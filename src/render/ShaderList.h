/*
 * The state behind the static functions here (the registry instance, two camera references, the
 * performance mode, the renderer feature map) sits in inline static members, so the whole program
 * shares one copy that is not tied to one object's lifetime. The component types join in through
 * their Awake, OnEnable and OnDisable overrides, while asset lookup starts from the registry
 * instance and gives null when there is none. The ResetStatics functions are declared for state of
 * this kind, which destroying a component does not clear by itself.
 */
#pragma once
// The scene's shader and asset registry and the three quality levels, the UI camera switch, the
// performance keywords, renderer features by name, the pipeline asset a component installs, and the
// device's graphics probes.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/RvnPipeline.h"

class ShaderList : public platform::Component {
  QEL_TYPE(ShaderList, "ShaderList", platform::Component)
 public:
  std::shared_ptr<RvnPipelineAsset> highQualitRVNAsset;
  std::shared_ptr<RvnPipelineAsset> middleQualityRVNAsset;
  std::shared_ptr<RvnPipelineAsset> lowQualityRVNAsset;
  std::vector<std::shared_ptr<platform::Shader>> shaders;
  std::vector<std::shared_ptr<platform::Object>> otherAssets;

  static inline platform::Ref<ShaderList> instance;
  static inline std::int32_t curRvnLevel = 2;

  void Awake() override;

  static void SetRVNQuality(int level);
  static void ToggleShadow(bool enable);
  static void ToggleOutline(bool enable);
  static void SetResolution(int width, int height);
  static std::shared_ptr<platform::Shader> Find(const std::string& name);
  // Scans in list order and returns the first live asset that matches both name and type. A match
  // by name with the wrong type does not end the search: if a texture "Water" stands before a
  // material "Water", asking for the material still finds the second one.
  template <class T>
  static std::shared_ptr<T> GetOtherAsset(const std::string& name) {
    auto* reg = instance.get();
    if (!reg) return nullptr;
    for (const auto& a : reg->otherAssets) {
      if (!a || a->destroyed() || a->name() != name) continue;  // empty entries are passed over
      if (auto t = std::dynamic_pointer_cast<T>(a)) return t;
    }
    return nullptr;
  }

  static void ResetStatics();

 private:
  std::shared_ptr<platform::Shader> Lookup(const std::string& name);
  std::map<std::string, std::shared_ptr<platform::Shader>, std::less<>> shaderMap_;
  bool mapBuilt_ = false;
};

class StageCameraView : public platform::Component {
  QEL_TYPE(StageCameraView, "StageCameraView", platform::Component)
 public:
  // The name of the UI package's orthographic stage camera object.
  static constexpr const char* kStageCameraObject = "Stage Camera";

  static platform::Camera* UICamera() { return uiCamera_.get(); }
  static platform::Camera* OrgUICamera() { return orgUICamera_.get(); }

  void Awake() override;
  static void ChangeCamera(bool orthographicCamera);
  static void ToggleMSAA(bool toggle);
  static void SetCamRect(platform::Rect rect);
  static void Apply();
  static void SetCameraRenderer(int index);
  static void ResetStatics();

 private:
  static inline platform::Ref<platform::Camera> uiCamera_;
  static inline platform::Ref<platform::Camera> orgUICamera_;
};

class RvnPerformance {
 public:
  // The numbers rise as quality falls, so a comparison such as mode > Mode::High selects the lower
  // levels.
  enum class Mode : std::int32_t { High = 0, Middle = 1, Low = 2 };
  static inline Mode mode = Mode::High;
  static Mode CurMode() { return mode; }
  // The field is public as well, and assigning it directly bypasses the body of this setter.
  static void CurMode(Mode value);
};

// Features are held by weak pointer, so the map does not keep them alive and an entry has to be
// locked before use.
class RendererFeatureLookup {
 public:
  static std::shared_ptr<RvnRendererFeature> GetRendererFeature(const RvnRenderer* renderer, const std::string& name);
  static void ResetStatics() { map_.clear(); }

 private:
  using Features = std::map<std::string, std::weak_ptr<RvnRendererFeature>, std::less<>>;
  // By renderer identity; an empty entry for a renderer without a feature list.
  static inline std::unordered_map<std::uint64_t, std::optional<Features>> map_;
};

class AutoLoadPipelineAsset : public platform::Component {
  QEL_TYPE(AutoLoadPipelineAsset, "AutoLoadPipelineAsset", platform::Component)
 public:
  std::shared_ptr<platform::RenderPipelineAsset> m_PipelineAsset;
  std::shared_ptr<platform::RenderPipelineAsset> m_PreviousPipelineAsset;
  bool m_overrodeQualitySettings = false;

  void OnEnable() override;
  void OnDisable() override;
};

class Compatibility {
 public:
  static bool _defaultHDRFormatSupported();
  static bool _11R11G10BFormatSupported();
  static bool _2A10R10G10BFormatSupported();
  static bool CheckComputeShaderSupport();
  static platform::RenderTextureFormat CheckSupportedRenderTextureFormat();
  static void ResetStatics();
};

// Bounds a 2-vector field in the scene editor's inspector; nothing else reads it.
class Vector2RangeAttribute {
 public:
  // Arguments come in pairs per axis, and no order is enforced within a pair: (0, 1, -5, 5) bounds
  // x to 0..1 and y to -5..5.
  Vector2RangeAttribute(float minX, float maxX, float minY, float maxY)
      : MinX(minX), MaxX(maxX), MinY(minY), MaxY(maxY) {}
  const float MinX, MaxX, MinY, MaxY;
};
