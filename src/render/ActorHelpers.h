/*
 * Declares components that cooperate through static members instead of direct references: fire
 * holders share a slot list, the light holder publishes a light, and self-shadow holders share a
 * counter. These statics outlive the components, so a registered reset callback returns them to
 * their starting values. The remaining fields are per-instance state that the lifecycle methods
 * fill and read.
 */
#pragma once
// Actor render helpers: the flame outline quads, the self-shadow fit around one actor, the light it
// uses, and renderers kept from being culled.
#include <memory>
#include <vector>

#include "platform/rendering.h"

class ActorFireHolder : public platform::Component {
  QEL_TYPE(ActorFireHolder, "ActorFireHolder", platform::Component)
 public:
  // Position decides a holder's index, so slots are emptied and reused but not removed outside
  // ResetStatics.
  static inline std::vector<platform::Ref<ActorFireHolder>> hoderList;

  bool forceOpen = true;
  std::vector<platform::Ref<platform::Renderer>> renderers;
  // Slot position plus one while registered, 0 after Unregister.
  std::int32_t _index = 1;
  bool splitRender = false;
  // One entry per renderer when Awake ran with splitRender, nulls included; otherwise a single
  // quad for all of them.
  std::vector<platform::Ref<platform::GameObject>> fireObjs;
  std::shared_ptr<platform::Material> fireMat;
  std::shared_ptr<platform::Texture> noiseTex;
  platform::Vector2 noiseScale{1, 1};
  float flowSize = 0.06f;
  platform::Vector2 flowSpeed{0, 0.07f};
  platform::Color color{2, 0, 0, 1};
  float flow2Size = 0.5f;
  platform::Color color2{1, 0, 0, 1};
  float cut = 0;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;
  void OnValidate();
  static void Describe(platform::TypeInfo& t);
  static void ResetStatics() { hoderList.clear(); }

 private:
  std::int32_t index() const { return _index; }
  void index(std::int32_t value);
  void Register();
  void Unregister();
  void Refresh();
  void WriteProperties();
  void Place(platform::GameObject& quad, const platform::Bounds& b);
  void OnBeginCamera(platform::RenderContext& context, platform::Camera& camera);
  // Builds a new binding on each call, so removal depends on bindings of the same object and
  // method comparing equal.
  platform::CameraRenderingEvent Handler() {
    return platform::CameraRenderingEvent::Bind(this, &ActorFireHolder::OnBeginCamera);
  }
};

class ActorSelfShadowLightHolder : public platform::Component {
  QEL_TYPE(ActorSelfShadowLightHolder, "ActorSelfShadowLightHolder", platform::Component)
 public:
  static inline platform::Ref<platform::Light> curLight;
  platform::Ref<platform::Light> _light;
  bool ShadowMax = true;
  void Awake() override;
  void Update() override;
  static void Describe(platform::TypeInfo& t);
};

class ActorSelfShadowHolder : public platform::Component {
  QEL_TYPE(ActorSelfShadowHolder, "ActorSelfShadowHolder", platform::Component)
 public:
  std::vector<platform::Ref<platform::Renderer>> renderers;
  platform::Bounds bounds;
  platform::Ref<platform::Light> mainLight;
  platform::Matrix4x4 viewMatrix, projMatrix;
  // Sized to the eight box corners up front, because UpdateAABB writes by position and does not
  // grow it.
  std::vector<platform::Vector3> vertexPositions = std::vector<platform::Vector3>(8);
  static inline std::int32_t enableCount = 0;

  void Awake() override;
  void Update() override;
  void LateUpdate() override;
  void OnDisable() override;
  void OnDestroy() override;
  void UpdateAABB();
  void FitToScene();
  bool boundsSet() const { return boundsSet_; }

 private:
  // Set once real bounds have been computed and not cleared afterwards, so FitToScene can reject
  // the default box.
  bool boundsSet_ = false;
};

class DisableCulling : public platform::Component {
  QEL_TYPE(DisableCulling, "DisableCulling", platform::Component)
 public:
  std::vector<platform::Ref<platform::Renderer>> renders;
  void Update() override;
};
