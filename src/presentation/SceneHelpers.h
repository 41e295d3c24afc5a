#pragma once
// Small scene components placed by authors on templates and in scenes, and named, typed parameters
// for the game-logic module.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/math.h"
#include "platform/rendering.h"

class NodeParams : public platform::Component {
  QEL_TYPE(NodeParams, "NodeParams", platform::Component)

 public:
  // The member names are stored data.
  enum class ParamType { None = 0, 字符串 = 1, 整数 = 2, 浮点数 = 3, 布尔值 = 4, Tamber对象 = 5 };
  static std::string_view ParamTypeName(ParamType type);

  struct Param {
    std::string name;
    ParamType type = ParamType::None;
    std::string strValue;
    std::int32_t intValue = 0;
    float floatValue = 0;
    bool boolValue = false;
    platform::Ref<platform::Object> objectValue;

    // Each returns its field; with another `type` it writes an error line first.
    const std::string& AsString() const;
    std::int32_t AsInt() const;
    float AsFloat() const;
    bool AsBool() const;
    platform::Object* AsTamberObject() const;
  };

  std::vector<Param> paramList;

  // The first entry of that exact name, or null.
  const Param* GetParam(std::string_view name) const;
  static void Describe(platform::TypeInfo& t);
};

// An effect that may appear late and remove itself after a while.
class BaseEffectNode : public platform::Component {
  QEL_TYPE(BaseEffectNode, "BaseEffectNode", platform::Component)

 public:
  float RecycleDelay = 1;  // seconds; -1 = never
  bool RecycleToPool = false;
  float SpawnDelay = 0;
  std::vector<platform::Ref<platform::GameObject>> MiddleLevelHideObj;
  std::vector<platform::Ref<platform::GameObject>> LowLevelHideObj;

  void Start() override;
  virtual void spawnDelayFun();
  void recycleSelf();
  void DealLevel(int level);
  static void Describe(platform::TypeInfo& t);
};

// Moves `org` to follow `relate`, hiding it when `relate` is small against `root`.
class BindTransform : public platform::Component {
  QEL_TYPE(BindTransform, "BindTransform", platform::Component)

 public:
  static float ScaleEdge;
  bool position = true;
  bool forward = true;
  platform::TransformRef relate;
  platform::TransformRef root;
  platform::TransformRef org;

  void LateUpdate() override;
  static void Describe(platform::TypeInfo& t);
};

// Hides its target for a while, then shows it, optionally with its particles paused.
class Delay : public platform::Component {
  QEL_TYPE(Delay, "Delay", platform::Component)

 public:
  float delayTime = 1;
  platform::Ref<platform::GameObject> target;
  bool mIsPause = false;

  void Start() override;
  void DelayFunc();
  void SetIsPause(bool isPause) { mIsPause = isPause; }
  static void Describe(platform::TypeInfo& t);
};

// A draggable camera target on a map grid.
class LerpCamera : public platform::Component {
  QEL_TYPE(LerpCamera, "LerpCamera", platform::Component)

 public:
  platform::TransformRef Flow, Flow2, VirCream, LeftLowPos, LeftUpPos, RightLowPos, RightUpPos;
  platform::Vector3 targetPos;
  platform::Vector2 Limit;
  float DragScale = 0.025f;
  float TargetMinX = -25, TargetMaxX = 10, TargetMaxZ = 5, TargetMinZ = -48;
  float TargetMinX16 = -25, TargetMaxX16 = 10, TargetMaxZ16 = 5, TargetMinZ16 = -48;
  platform::TransformRef GridsRoot;
  std::optional<std::map<std::int32_t, platform::TransformRef>> gridMap;
  bool isMoveState = false;
  bool is20 = true;
  platform::Vector3 closeVector3;

  void Awake() override { Init(); }
  void LateUpdate() override;
  void Init();
  void SetMoveState(bool MoveState) { isMoveState = MoveState; }
  void SetPositionOffSize(platform::Vector2 delta);
  void SetPosition(float x, float z);
  void SetClosePosition();
  static void Describe(platform::TypeInfo& t);
};

class SelfRotate : public platform::Component {
  QEL_TYPE(SelfRotate, "SelfRotate", platform::Component)

 public:
  float x = 0, y = 0, z = 0;  // degrees per second

  void Update() override;
  static void Describe(platform::TypeInfo& t);
};

// Scrolls the main texture of its renderer's own material by scaled game time.
class UVAnim : public platform::Component {
  QEL_TYPE(UVAnim, "UVAnim", platform::Component)

 public:
  float scrollSpeed_X = 0.5f;
  float scrollSpeed_Y = 0.5f;
  std::shared_ptr<platform::Material> mat;
  platform::Vector2 vec2{0, 0};

  void Start() override;
  void Update() override;
  static void Describe(platform::TypeInfo& t);
};

// Scrolls "_MainTex" of one of its renderer's own materials by the frame steps.
class UVScroller : public platform::Component {
  QEL_TYPE(UVScroller, "UVScroller", platform::Component)

 public:
  std::int32_t targetMaterialSlot = 0;
  float speedX = 0.5f;
  float speedY = 0.5f;
  float timeWentX = 0;
  float timeWentY = 0;

  void Update() override;
  static void Describe(platform::TypeInfo& t);
};

// A marker that reports to the game-logic module when enabled and destroyed.
class LoadWrapper : public platform::Component {
  QEL_TYPE(LoadWrapper, "LoadWrapper", platform::Component)

 public:
  enum class WrapperType {
    RoleModel = 1, Shadow = 2, AuditingHide = 3, Sound = 4, RainRole = 5, ChildNoShadow = 6,
    FreezeTimeLine = 7, MirrorDontRotate = 8, ChangeMatTexture = 9
  };
  WrapperType wrapperType = WrapperType::RoleModel;
  std::string param;
  static std::function<void(LoadWrapper*, std::int32_t)> WrapperEnableAction;
  static std::function<void(LoadWrapper*)> WrapperDesroyAction;
  std::int32_t num = 0;

  void OnEnable() override;
  void OnDestroy() override;
  static void Describe(platform::TypeInfo& t);
};

class ObjectBehaviour : public platform::Component {
  QEL_TYPE(ObjectBehaviour, "ObjectBehaviour", platform::Component)

 public:
  struct ObjectInfo {
    std::string key;
    platform::Ref<platform::Object> obj;
  };
  std::vector<ObjectInfo> Objs;
  static void Describe(platform::TypeInfo& t);
};

class LibRef : public platform::Component {
  QEL_TYPE(LibRef, "LibRef", platform::Component)
};

class NetHelper {
 public:
  static std::string GetIPv6(const std::string& mHost, const std::string& mPort);
};
