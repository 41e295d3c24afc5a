/*
 * Holds one process-wide handle to the station manager and two battle flags, supplies the starting
 * lists of a skill record and measures where an aiming object's view ray meets the ground. A
 * manager installs itself when enabled; AssistCamera then goes through it to the current station
 * and that station's enemy slots. A reset callback, registered during static initialisation,
 * clears the handle and both flags together. The Describe functions report the components' fields
 * by name and type text.
 */
#include "presentation/BattleStage.h"

#include <cmath>

#include "platform/instantiate.h"
#include "platform/platform.h"
#include "platform/timeline.h"

using namespace platform;

bool FightViewState::IsFighting = false;
bool FightViewState::FriendDoingSkill = false;

namespace {
Ref<StationMgr> g_stationMgr;

// Initialising this constant is what registers the reset. Its value is never read, hence the
// attribute.
[[maybe_unused]] const bool g_reset = [] {
  RegisterReset([] {
    g_stationMgr = nullptr;
    FightViewState::IsFighting = false;
    FightViewState::FriendDoingSkill = false;
  });
  return true;
}();
}  // namespace

// ReferenceField gets a name and a type text but no member pointer, so the compiler cannot catch a
// name that differs from its member.
void Station::Describe(TypeInfo& t) {
  ReferenceField(t, "assistStationList", "List<Transform>");
  ReferenceField(t, "friendStationList", "List<Transform>");
  ReferenceField(t, "enemeyStationList", "List<Transform>");
}

StationMgr* StationMgr::Singleton() { return g_stationMgr.get(); }
void StationMgr::Singleton(StationMgr* value) { g_stationMgr = Ref<StationMgr>(value); }

void StationMgr::OnEnable() { Singleton(this); }

// With two stations, indices 0 and 1 select an entry while -1 and 2 give null; an empty list gives
// null for any index.
Station* StationMgr::StationNow() const {
  if (stationIdx < 0 || static_cast<std::size_t>(stationIdx) >= stationList.size()) return nullptr;
  return stationList[static_cast<std::size_t>(stationIdx)].get();
}

void StationMgr::Describe(TypeInfo& t) {
  ReferenceField(t, "stationList", "List<Station>");
  SerializeField(t, "stationIdx", &StationMgr::stationIdx, "int");
}

// Three steps carry refFlow 0, four carry 1 and three carry 2. The steps with action 11 have one
// integer and no text; the others get a one-entry strList. Delay, hangPoint and isJumpAni keep
// their struct defaults.
std::vector<SkillFlow> SkillViewConfig::DefaultActionFlow() {
  // refFlow, action, intList, strList of the ten steps.
  auto step = [](std::int16_t ref, std::int16_t action, std::vector<std::int32_t> ints, bool oneText) {
    SkillFlow f;
    f.refFlow = ref;
    f.action = action;
    f.intList = std::move(ints);
    if (oneText) f.strList = {""};
    return f;
  };
  return {step(0, 1, {}, true), step(0, 11, {0}, false), step(0, 2, {1}, true), step(1, 11, {1}, false),
          step(1, 1, {}, true), step(1, 2, {}, true),    step(1, 0, {}, true),  step(2, 1, {}, true),
          step(2, 11, {0}, false), step(2, 2, {1}, true)};
}

// Two hits, the second 100 delay units after the first; their other fields keep the struct
// defaults.
std::vector<FrameHurtInfo> SkillViewConfig::DefaultHurtList() {
  FrameHurtInfo a, b;
  a.delay = 500;
  b.delay = 600;
  return {a, b};
}

void SkillViewConfig::Describe(TypeInfo& t) {
  SerializeField(t, "skillType", &SkillViewConfig::skillType, "short");
  SerializeField(t, "standPos", &SkillViewConfig::standPos, "short");
  SerializeField(t, "standOffset", &SkillViewConfig::standOffset, "Vector2");
  SerializeField(t, "moveSpeed", &SkillViewConfig::moveSpeed, "Vector3");
  SerializeField(t, "moveDelay", &SkillViewConfig::moveDelay, "Vector2");
  SerializeField(t, "moveForwardTime", &SkillViewConfig::moveForwardTime, "ushort");
  SerializeField(t, "moveBackTime", &SkillViewConfig::moveBackTime, "ushort");
  SerializeField(t, "skillDelay", &SkillViewConfig::skillDelay, "ushort");
  SerializeField(t, "aniJumpFlow", &SkillViewConfig::aniJumpFlow, "short");
  SerializeField(t, "aniJumpTime", &SkillViewConfig::aniJumpTime, "Vector2");
  SerializeField(t, "hurtColor", &SkillViewConfig::hurtColor, "Color");
  SerializeField(t, "autoSort", &SkillViewConfig::autoSort, "bool");
  ReferenceField(t, "actionFlow", "List<SkillFlow>");
  ReferenceField(t, "hurtList", "List<FrameHurtInfo>");
}

void HangPointBeheviour::Describe(TypeInfo& t) {
  ReferenceField(t, "hpPos", "Transform");
  ReferenceField(t, "hitPos", "Transform");
  ReferenceField(t, "other", "Transform");
}

void AssistCamera::OnDrawGizmos() {
  if (!engine().isEditor()) return;
  auto* mgr = StationMgr::Singleton();
  Station* st = mgr ? mgr->StationNow() : nullptr;
  // Slot index 4 is read below, so at least five enemy entries are needed. Returning early leaves
  // the previous line and offsets in place.
  if (!st || st->enemeyStationList.size() < 5 || st->assistStationList.size() < 3) return;
  Transform* slot = st->enemeyStationList[4].get();
  if (!slot) return;
  const Vector3 from = transform().position();
  const Vector3 dir = transform().forward();
  // The forward ray meets the ground plane y = 0 ahead of the object, or not at all.
  if (std::fabs(dir.y) < 1e-6f) return;
  // Solves from.y + along * dir.y = 0. From (0, 8, 0) along (0, -0.8, 0.6) this gives 10 and the
  // hit (0, 0, 6); a slot at (0, 0, 2) then yields LookAtOffset (0, 0, 4) and StandOffset (0, 8,
  // -2).
  const float along = -from.y / dir.y;
  if (along < 0) return;
  const Vector3 hit = from + dir * along;
  lines_.assign(1, Line{from, hit, Color{1, 0, 0, 1}});
  LookAtOffset = hit - slot->position();
  StandOffset = from - slot->position();
}

void AssistCamera::Describe(TypeInfo& t) {
  SerializeField(t, "LookAtOffset", &AssistCamera::LookAtOffset, "Vector3");
  SerializeField(t, "StandOffset", &AssistCamera::StandOffset, "Vector3");
}
