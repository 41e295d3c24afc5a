#pragma once
// The lighting a templated piece of a scene was baked with, applied to the engine's global lighting when its
// tag becomes current; a temporary switch remembers the tag to return to.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/OrderedMap.h"
#include "platform/engine.h"
#include "platform/lighting.h"
#include "platform/rendering.h"

class TemplateSceneHolder : public platform::Component {
  QEL_TYPE(TemplateSceneHolder, "TemplateSceneHolder", platform::Component)

 public:
  struct LightMapInfo {
    platform::Ref<platform::Renderer> render;
    int lightMapIdx = 0;
    platform::Vector4 lightMapScaleOffset;  // scale x, y, offset x, y
  };
  struct DynamicSceneItem {
    bool loaded = false;
    bool showing = false;
    platform::Ref<platform::GameObject> obj;
    platform::Bounds bounds;
    std::string resName;
  };

  std::string holderTag;
  bool autoSet = false;
  bool asyncRevert = false;
  std::vector<platform::Ref<platform::GameObject>> enableObjs;
  std::vector<platform::Ref<platform::GameObject>> disableObjs;
  // Absent ("not set") differs from empty: an absent list leaves what it governs alone.
  std::optional<std::vector<std::shared_ptr<DynamicSceneItem>>> sceneItems;
  Base::OrderedMap<std::string, std::shared_ptr<DynamicSceneItem>> dynamicMap;
  platform::LightmapsMode lmMode = platform::LightmapsMode::NonDirectional;
  std::optional<std::vector<std::shared_ptr<platform::Texture>>> lightMapTexArr;
  std::vector<LightMapInfo> lightMapRenderArr;
  bool fog = false;
  platform::FogMode fogMode = platform::FogMode::ExponentialSquared;
  platform::Color fogColor;
  float fogDensity = 0;
  float fogStartDistance = 0;
  float fogEndDistance = 0;
  platform::AmbientMode ambientMode = platform::AmbientMode::Skybox;
  platform::Color ambientSkyColor;
  platform::Color ambientEquatorColor;
  platform::Color ambientGroundColor;
  platform::Color ambientLight;
  float ambientIntensity = 0;

  static TemplateSceneHolder* currentHolder();
  static void currentHolder(TemplateSceneHolder* holder);
  // Registered holders by tag, in registration order (a later one of a tag takes the earlier's place).
  static Base::OrderedMap<std::string, platform::Ref<TemplateSceneHolder>>& holderMap();
  static bool temporariy;
  static std::string realTag;
  static bool hasReal;

  static void ResetCurrentScene(const std::string& tag);
  static void SetCurrent(platform::GameObject* holderObj);
  static void ChangeTagTemporarily(bool changeOrBack, const std::string& tag);
  static void UpdateItems(platform::Vector3 pos, float distance);

  void UpdateDynamicItems(platform::Vector3 pos, float distance);
  // Applies this holder's objects, items, lightmaps, ambient light and fog.
  void resetScene();

  void Awake() override;
  void OnDestroy() override;
  static void Describe(platform::TypeInfo& t);

 private:
  static void setTag(const std::string& tag);
  void resetLightMapSetting();
  void resetAmbientSource();
  void resetFog();
};

// Binds renderers of objects spawned later to the current holder's lightmaps when its tag matches.
class TemplateSceneItemHolder : public platform::Component {
  QEL_TYPE(TemplateSceneItemHolder, "TemplateSceneItemHolder", platform::Component)

 public:
  std::string holderTag = "default";
  std::vector<TemplateSceneHolder::LightMapInfo> lightMapRenderArr;

  void Start() override;
  static void Describe(platform::TypeInfo& t);
};
