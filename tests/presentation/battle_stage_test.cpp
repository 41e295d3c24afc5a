// Battle stage layouts, the current-layout lookup, the skill records' defaults and the camera aid.
#include <gtest/gtest.h>

#include "platform/instantiate.h"
#include "presentation/BattleStage.h"
#include "support/host_fixture.h"

using namespace platform;

namespace {

class BattleStageTest : public HostTest {};

TEST_F(BattleStageTest, StationNowIsTheEntryAtTheIndexOrNone) {
  auto& go = engine().CreateGameObject("stage");
  auto* a = go.AddComponent<Station>();
  auto* b = go.AddComponent<Station>();
  auto* mgr = go.AddComponent<StationMgr>();
  // Indexes -1 and 2 lie outside a list of two, and index 0 lies outside an empty one. All of them
  // give null, not an exception.
  const struct {
    int idx;
    bool empty;
    Station* expected;
  } cases[] = {{-1, false, nullptr}, {0, false, a}, {1, false, b}, {2, false, nullptr}, {0, true, nullptr}};
  for (const auto& c : cases) {
    // The list is rebuilt for each case, so the empty case does not see the stations of the one
    // before.
    mgr->stationList.clear();
    if (!c.empty) mgr->stationList = {Ref<Station>(a), Ref<Station>(b)};
    mgr->stationIdx = c.idx;
    EXPECT_EQ(mgr->StationNow(), c.expected) << c.idx << " " << c.empty;
  }
}

TEST_F(BattleStageTest, TheLastEnabledManagerIsTheSingletonUntilItIsGone) {
  EXPECT_EQ(StationMgr::Singleton(), nullptr);
  auto& one = engine().CreateGameObject("one");
  auto* first = one.AddComponent<StationMgr>();
  auto& two = engine().CreateGameObject("two");
  auto* second = two.AddComponent<StationMgr>();
  // Each component becomes the singleton as it is enabled, so the later of the two has taken over.
  EXPECT_EQ(StationMgr::Singleton(), second);
  second->enabled(false);
  EXPECT_EQ(StationMgr::Singleton(), second);  // nothing clears it
  // Switched off and on again, so that it is the last one enabled.
  first->enabled(false);
  first->enabled(true);
  EXPECT_EQ(StationMgr::Singleton(), first);
  DestroyImmediate(one);
  // Destroying the current singleton leaves none; there is no return to the other manager, which
  // still exists but is disabled.
  EXPECT_EQ(StationMgr::Singleton(), nullptr);
}

TEST_F(BattleStageTest, ANewSkillConfigHasTheDefaultStepsAndItsOwnLists) {
  auto& go = engine().CreateGameObject("skill");
  auto* a = go.AddComponent<SkillViewConfig>();
  auto* b = go.AddComponent<SkillViewConfig>();
  // One row per default step: its flow, its action, its integers and how many empty strings its
  // text list holds. For example {0, 2, {1}, 1} expects intList {1} and strList {""}.
  const struct {
    int ref, action;
    std::vector<std::int32_t> ints;
    std::size_t texts;
  } steps[] = {{0, 1, {}, 1}, {0, 11, {0}, 0}, {0, 2, {1}, 1}, {1, 11, {1}, 0}, {1, 1, {}, 1},
               {1, 2, {}, 1}, {1, 0, {}, 1},  {2, 1, {}, 1},  {2, 11, {0}, 0}, {2, 2, {1}, 1}};
  // Has to be an ASSERT, because the loop below indexes ten entries without a bounds check.
  ASSERT_EQ(a->actionFlow.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    const auto& f = a->actionFlow[i];
    EXPECT_EQ(f.refFlow, steps[i].ref) << i;
    EXPECT_EQ(f.action, steps[i].action) << i;
    EXPECT_EQ(f.intList, steps[i].ints) << i;
    EXPECT_EQ(f.strList, std::vector<std::string>(steps[i].texts, "")) << i;
    EXPECT_EQ(f.delay, 0) << i;
    EXPECT_FALSE(f.isJumpAni) << i;
    EXPECT_FALSE(f.hangPoint) << i;
  }
  ASSERT_EQ(a->hurtList.size(), 2u);
  EXPECT_EQ(a->hurtList[0].delay, 500);
  EXPECT_EQ(a->hurtList[1].delay, 600);
  EXPECT_EQ(a->hurtList[1].hitVFX, "");

  // Changes to one component must not reach the other, nor the defaults that later components
  // start from. Shared lists would show the added 9, the removed step or the delay of 1 in b.
  a->actionFlow[1].intList.push_back(9);
  a->actionFlow.pop_back();
  a->hurtList[0].delay = 1;
  EXPECT_EQ(b->actionFlow.size(), 10u);
  EXPECT_EQ(b->actionFlow[1].intList, std::vector<std::int32_t>{0});
  EXPECT_EQ(b->hurtList[0].delay, 500);
  EXPECT_EQ(SkillViewConfig::DefaultActionFlow().size(), 10u);
}

TEST_F(BattleStageTest, SkillConfigFieldsAreSerialisedByNameInOrder) {
  // Both the names and their order are compared, so renaming, moving or adding a field has to be
  // matched here.
  const auto& fields = SkillViewConfig::StaticType().fields;
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"skillType", "standPos", "standOffset", "moveSpeed", "moveDelay",
                                             "moveForwardTime", "moveBackTime", "skillDelay", "aniJumpFlow",
                                             "aniJumpTime", "hurtColor", "autoSort", "actionFlow", "hurtList"}));
  auto& go = engine().CreateGameObject("skill");
  auto* c = go.AddComponent<SkillViewConfig>();
  EXPECT_TRUE(SetFieldText(*c, "standPos", "-3"));
  EXPECT_TRUE(SetFieldText(*c, "moveSpeed", "1,2,3"));
  EXPECT_FALSE(SetFieldText(*c, "moveForwardTime", "70000"));  // outside 16 bits
  EXPECT_EQ(c->standPos, -3);
  EXPECT_EQ(c->moveSpeed, (Vector3{1, 2, 3}));
  // A refused text leaves the field at the value it had.
  EXPECT_EQ(c->moveForwardTime, 0);
  std::vector<std::string> stationFields;
  for (const auto& f : Station::StaticType().fields) stationFields.push_back(f.name);
  // The names are compared letter by letter, with the spelling the members have.
  EXPECT_EQ(stationFields, (std::vector<std::string>{"assistStationList", "friendStationList", "enemeyStationList"}));
}

TEST_F(BattleStageTest, AssistCameraStoresOffsetsFromEnemySlotFourInTheEditorOnly) {
  auto& stage = engine().CreateGameObject("stage");
  auto* st = stage.AddComponent<Station>();
  // The slots stand at x = 0 to 4 and z = 10, so the slot with index 4 is at (4, 0, 10). Different
  // x values make a wrong slot show up in the offsets.
  for (int i = 0; i < 5; ++i) {
    auto& slot = engine().CreateGameObject("e" + std::to_string(i));
    slot.transform().position({static_cast<float>(i), 0, 10});
    st->enemeyStationList.emplace_back(slot.transform());
  }
  for (int i = 0; i < 3; ++i) st->assistStationList.emplace_back(stage.transform());
  auto* mgr = stage.AddComponent<StationMgr>();
  mgr->stationList = {Ref<Station>(st)};

  auto& cam = engine().CreateGameObject("cam");
  cam.transform().position({4, 5, 0});
  // The view goes down at 45 degrees: from a height of 5 it reaches the ground 5 further along z.
  cam.transform().LookAt({4, 0, 5});  // meets the ground at (4, 0, 5)
  auto* aid = cam.AddComponent<AssistCamera>();
  aid->OnDrawGizmos();
  EXPECT_EQ(aid->LookAtOffset, (Vector3{}));  // a built game: inert

  host().engine.options().editor = true;
  aid->OnDrawGizmos();
  // The ground point minus the slot is (4, 0, 5) - (4, 0, 10) = (0, 0, -5). It comes from a
  // rotated view direction, so a small tolerance is needed.
  EXPECT_NEAR(aid->LookAtOffset.x, 0, 1e-4);
  EXPECT_NEAR(aid->LookAtOffset.y, 0, 1e-4);
  EXPECT_NEAR(aid->LookAtOffset.z, -5, 1e-4);
  // The camera position minus the slot, (4, 5, 0) - (4, 0, 10), compared exactly.
  EXPECT_EQ(aid->StandOffset, (Vector3{0, 5, -10}));
  ASSERT_EQ(aid->drawnLines().size(), 1u);
  EXPECT_EQ(aid->drawnLines()[0].color, (Color{1, 0, 0, 1}));

  st->assistStationList.pop_back();  // too few assist slots: nothing changes
  // From here the offset would be (-4, 5, -10), so the old value below shows that nothing was
  // stored.
  cam.transform().position({0, 5, 0});
  aid->OnDrawGizmos();
  EXPECT_EQ(aid->StandOffset, (Vector3{0, 5, -10}));
}

}  // namespace
