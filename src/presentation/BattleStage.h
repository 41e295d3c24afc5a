#pragma once
// The battle stage's slot layouts, the manager of the current layout, the battle view flags and the
// per-skill presentation records that authors attach to skill templates.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/math.h"

// One battle layout; each entry is a slot where a unit stands.
class Station : public platform::Component {
  QEL_TYPE(Station, "Station", platform::Component)

 public:
  std::vector<platform::TransformRef> assistStationList;
  std::vector<platform::TransformRef> friendStationList;
  std::vector<platform::TransformRef> enemeyStationList;

  static void Describe(platform::TypeInfo& t);
};

// The layouts of the current battle scene.
class StationMgr : public platform::Component {
  QEL_TYPE(StationMgr, "StationMgr", platform::Component)

 public:
  std::vector<platform::Ref<Station>> stationList;
  std::int32_t stationIdx = 0;

  // The most recently enabled manager; it stays set after that one is disabled or destroyed.
  static StationMgr* Singleton();
  static void Singleton(StationMgr* value);
  // The entry at `stationIdx`, or null when the index is outside the list or the entry is gone.
  Station* StationNow() const;

  void OnEnable() override;
  static void Describe(platform::TypeInfo& t);
};

class FightViewState {
 public:
  static bool IsFighting;
  static bool FriendDoingSkill;
};

struct SkillFlow {
  std::int16_t refFlow = 0;
  std::uint16_t delay = 0;
  std::int16_t action = 0;
  bool isJumpAni = false;
  platform::TransformRef hangPoint;
  std::vector<std::int32_t> intList;
  std::vector<std::string> strList;
};

struct FrameHurtInfo {
  std::uint16_t delay = 0;
  std::string hitVFX;
  std::string hitSnd;
  bool vfxUsePointPosOnly = false;
  std::int16_t hurtType = 0;
};

// The presentation record of one skill; every new instance gets its own default lists.
class SkillViewConfig : public platform::Component {
  QEL_TYPE(SkillViewConfig, "SkillViewConfig", platform::Component)

 public:
  std::int16_t skillType = 0;
  std::int16_t standPos = 1;
  platform::Vector2 standOffset{0, 0};
  platform::Vector3 moveSpeed{10, 10, 2};
  platform::Vector2 moveDelay{0, 0};
  std::uint16_t moveForwardTime = 0;
  std::uint16_t moveBackTime = 0;
  std::uint16_t skillDelay = 0;
  std::int16_t aniJumpFlow = 1;
  platform::Vector2 aniJumpTime{0, 0};
  platform::Color hurtColor{1, 1, 1, 1};
  bool autoSort = false;
  std::vector<SkillFlow> actionFlow = DefaultActionFlow();
  std::vector<FrameHurtInfo> hurtList = DefaultHurtList();

  static std::vector<SkillFlow> DefaultActionFlow();
  static std::vector<FrameHurtInfo> DefaultHurtList();
  static void Describe(platform::TypeInfo& t);
};

// The attachment points of a unit.
class HangPointBeheviour : public platform::Component {
  QEL_TYPE(HangPointBeheviour, "HangPointBeheviour", platform::Component)

 public:
  platform::TransformRef hpPos;
  platform::TransformRef hitPos;
  platform::TransformRef other;

  static void Describe(platform::TypeInfo& t);
};

// An editor aid on a camera-placing object: where its forward ray meets the ground, relative to enemy
// slot 4 of the current station, in the form the skill camera clip takes. Inert outside the editor.
class AssistCamera : public platform::Component {
  QEL_TYPE(AssistCamera, "AssistCamera", platform::Component)

 public:
  platform::Vector3 LookAtOffset;
  platform::Vector3 StandOffset;

  // The line drawn at the last gizmo pass (red), from the object to the ground point.
  struct Line {
    platform::Vector3 from, to;
    platform::Color color;
  };
  const std::vector<Line>& drawnLines() const { return lines_; }

  // Called by the editor while it draws gizmos.
  void OnDrawGizmos();
  static void Describe(platform::TypeInfo& t);

 private:
  std::vector<Line> lines_;
};
