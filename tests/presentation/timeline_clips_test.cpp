// The battle timeline clips, played through a real timeline player on the manual clock.
#include <gtest/gtest.h>

#include "core/QelDebuger.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "presentation/BattleStage.h"
#include "presentation/KinetorExt.h"
#include "presentation/TimelineClips.h"
#include "support/console_fixture.h"

using namespace platform;

namespace {

// Each test here builds a small scene with Make, attaches a player holding one clip with Player,
// and then drives it with Play, frame, Pause and Stop. Field values enter as text and object
// references are bound on the player by name, so parsing and reference lookup are exercised along
// with the clip's behaviour. Results are read from the scene, the log, or the typed behaviour and
// asset behind the player. Clips in Player last 1 s, so one frame of 0.1 s followed by four of
// 0.25 s ends at 1.1 s, just past the clip.
class ClipsTest : public ConsoleHostTest {
 protected:
  GameObject& Make(const std::string& name, GameObject* parent = nullptr) {
    auto& go = engine().CreateGameObject(name);
    if (parent) go.SetParent(parent, false);
    return go;
  }
  // A player whose one clip of that type runs from 0 to 1 s.
  PlayableDirector& Player(const std::string& type, std::vector<std::pair<std::string, std::string>> fields,
                           GameObject* owner = nullptr) {
    // Without an owner the player gets a fresh object, so one test can hold several players. Clips
    // that look at their owner's children need the owner passed in.
    if (!owner) owner = &Make("director");
    auto* d = owner->AddComponent<PlayableDirector>();
    // Writing the clip and reading it back sends the fields through their text form, so a test
    // also covers the parsing of values such as "2,3,4" or "true".
    d->playableAsset = TimelineAsset::Read(TimelineAsset::Write({{type, 0, 1, std::move(fields)}}), "tl");
    EXPECT_TRUE(d->playableAsset);
    return *d;
  }
  // The cast is unchecked: B has to be the behaviour class that belongs to the type name given to
  // Player. at(0) throws if the player has no behaviours.
  template <class B>
  static B& Behaviour(PlayableDirector& d) {
    return static_cast<B&>(*d.behaviours().at(0));
  }
  // Same unchecked cast for the asset. It reads the player's own asset object, so a change made
  // during Play is visible here.
  template <class A>
  static A& Asset(PlayableDirector& d) {
    return static_cast<A&>(*d.playableAsset->clips.at(0).asset);
  }
};

TEST_F(ClipsTest, ResolvedReferencesRewriteThePathAndAGoneOneKeepsIt) {
  auto& root = Make("root");
  auto& mid = Make("mid", &root);
  auto& leaf = Make("leaf", &mid);
  // "node" holds the key "n", not an object path. SetReferenceValue binds the object under that
  // key, which has to happen before Play, since Play resolves it.
  auto& d = Player("ActiveGoPlayableAsset", {{"path", "old/path"}, {"node", "n"}});
  d.SetReferenceValue("n", &leaf);
  d.Play();
  // No frame has run yet, so the rewrite from "old/path" to the real path happens in Play itself.
  EXPECT_EQ(Asset<ActiveGoPlayableAsset>(d).path, "root/mid/leaf");
  EXPECT_EQ(Behaviour<ActiveGoPlayableBeheviour>(d).node.get(), &leaf.transform());
  d.Stop();
  // With the key gone, the second Play has just the path to go on. It is the path the first Play
  // wrote into the asset, since "old/path" leads to no object here.
  d.ClearReferenceValue("n");
  d.Play();  // the reference no longer resolves: the stored path stays and finds the node
  EXPECT_EQ(Behaviour<ActiveGoPlayableBeheviour>(d).path, "root/mid/leaf");
  frame(0.1);
  EXPECT_FALSE(leaf.activeSelf() != true);  // value true: still active
  EXPECT_EQ(Behaviour<ActiveGoPlayableBeheviour>(d).node.get(), &leaf.transform());
  // A root has no parent to put in front, so its path is its bare name without a slash.
  EXPECT_EQ(timeline_clips::HierarchyPath(root.transform()), "root");
}

// Runs the same clip with resetOnEnd off and on. The target starts active and the clip turns it
// off, so afterwards it is inactive without the reset and active again with it.
TEST_F(ClipsTest, ActiveGoSetsAndRestoresByResetOnEnd) {
  for (bool reset : {false, true}) {
    auto& target = Make("t");
    auto& d = Player("ActiveGoPlayableAsset", {{"value", "false"}, {"resetOnEnd", reset ? "true" : "false"}, {"node", "n"}});
    d.SetReferenceValue("n", &target);
    d.Play();
    frame(0.1);
    EXPECT_FALSE(target.activeSelf()) << reset;
    frames(4, 0.25);  // past the clip: its end, then the graph's stop
    EXPECT_EQ(target.activeSelf(), reset) << reset;
  }
}

TEST_F(ClipsTest, ActiveCameraNodeSwitchesTheNodeAndTurnsItOnAtGraphStop) {
  auto& rig = Make("rig");
  auto& camGo = Make("cam", &rig);
  camGo.tag("MainCamera");
  camGo.AddComponent<Camera>();
  auto& other = Make("other", &rig);
  // The node sits in a sibling branch of the camera, under the shared rig, so a search limited to
  // the camera's own children would miss it.
  auto& node = Make("battle_cam_ani", &other);
  // No fields are given: the default node name has to match "battle_cam_ani" and the default value
  // has to switch it off.
  auto& d = Player("ActiveCameraNodePlayableAsset", {});
  d.Play();
  frame(0.1);
  EXPECT_FALSE(node.activeSelf());
  d.Pause();  // clip end: back to its own earlier state
  EXPECT_TRUE(node.activeSelf());
  d.Play();
  frame(0.1);
  EXPECT_FALSE(node.activeSelf());
  d.Stop();  // clip end restores true, graph stop sets true
  EXPECT_TRUE(node.activeSelf());

  // The node starts inactive because this clip's value is true: a clip that wrongly fell back to
  // this node would turn it on and be noticed.
  node.SetActive(false);
  auto& d2 = Player("ActiveCameraNodePlayableAsset", {{"nodeName", "none"}, {"value", "true"}});
  d2.Play();
  frame(0.1);
  d2.Stop();
  EXPECT_FALSE(node.activeSelf());  // no node of that name: nothing changes

  // Destroying the rig takes the tagged camera with it. The count of exactly 1 below also shows
  // that the missing node in the step before did not log this error.
  DestroyImmediate(rig);
  auto& d3 = Player("ActiveCameraNodePlayableAsset", {});
  d3.Play();
  frame(0.1);
  EXPECT_EQ(log().Count(LogType::Error, "没有找到相机"), 1);
}

TEST_F(ClipsTest, ActiveLightNodeTakesTheFirstActiveLevelRootHoldingThePath) {
  // Three roots cover the ways of choosing: lvl_a lacks the path, lvl_b has it but is inactive,
  // and lvl_c is the first that is active and has it.
  auto& first = Make("lvl_a");
  Make("01", &first);
  auto& inactive = Make("lvl_b");
  auto& lightB = Make("actor_light", &Make("02", &inactive));
  // Switching off the root leaves the light's own activeSelf at true, so the check on lightB can
  // tell whether the clip touched it.
  inactive.SetActive(false);
  auto& second = Make("lvl_c");
  auto& light = Make("actor_light", &Make("02", &second));
  auto& d = Player("ActiveLightNodePlayableAsset", {});
  d.Play();
  frame(0.1);
  EXPECT_FALSE(light.activeSelf());
  EXPECT_TRUE(lightB.activeSelf());
  frames(4, 0.25);
  EXPECT_TRUE(light.activeSelf());  // resetOnEnd by default
}

// Checks where the camera is placed for both skill sides and both look targets, with a fallback
// for a short slot list. Slots stand at x = index, so an x of 6 means index 4 plus the offset of
// 2, and z tells the sides apart: 10 for enemies, -10 for friends.
TEST_F(ClipsTest, SkillCameraLookAnchorsOnSlotFourOfTheChosenSide) {
  auto& stage = Make("stage");
  auto* st = stage.AddComponent<Station>();
  // Refills a list with n slots at x = 0 to n - 1. Six slots include index 4; four stop at index 3
  // and trigger the fallback.
  auto slots = [&](std::vector<TransformRef>& list, int n, float z) {
    list.clear();
    for (int i = 0; i < n; ++i) {
      auto& s = Make("slot");
      s.transform().position({static_cast<float>(i), 0, z});
      list.emplace_back(s.transform());
    }
  };
  stage.AddComponent<StationMgr>()->stationList = {Ref<Station>(st)};
  // An enemy's skill adds the offset's z and a friend's subtracts it. With the offset (2, 3, 4), a
  // friend looking at the defender gets z = 10 - 4 = 6, while an enemy not looking at the defender
  // gets z = 10 + 4 = 14.
  const struct {
    bool friendSkill, lookDefender;
    int enemies, friends;
    Vector3 stand;
  } cases[] = {
      // Friend skills look at the enemies (z 10) and mirror about the anchor's z.
      {true, true, 6, 6, {4 + 2, 3, 10 - 4}},
      {true, false, 6, 6, {4 + 2, 3, -10 - 4}},
      {false, true, 6, 6, {4 + 2, 3, -10 + 4}},
      {false, false, 6, 6, {4 + 2, 3, 10 + 4}},
      {true, true, 4, 6, {100 + 2, 50 + 3, 0 - 4}},  // too few slots: the camera's own place
  };
  for (const auto& c : cases) {
    slots(st->enemeyStationList, c.enemies, 10);
    slots(st->friendStationList, c.friends, -10);
    // This is static state shared with the clip, so it is set for each case before Play.
    FightViewState::FriendDoingSkill = c.friendSkill;
    auto& owner = Make("owner");
    // cam0 takes child index 0 so that cam1 is index 1. No cameratype is given, and the default
    // picks the second child.
    Make("cam0", &owner);
    auto& cam = Make("cam1", &owner);
    // A place far from the slots makes the fallback recognisable: (100, 50, 0) with the offset
    // mirrored in z gives (102, 53, -4).
    cam.transform().position({100, 50, 0});
    auto& d = Player("SkillCameraLookAsset",
                     {{"lookDefender", c.lookDefender ? "true" : "false"}, {"standOffset", "2,3,4"}, {"lookOffset", "0,0,1"}},
                     &owner);
    d.Play();
    frame(0.1);
    const Vector3 p = cam.transform().position();
    EXPECT_NEAR(p.x, c.stand.x, 1e-4) << c.friendSkill << c.lookDefender << c.enemies;
    EXPECT_NEAR(p.y, c.stand.y, 1e-4) << c.friendSkill << c.lookDefender << c.enemies;
    EXPECT_NEAR(p.z, c.stand.z, 1e-4) << c.friendSkill << c.lookDefender << c.enemies;
    d.Stop();
  }
  // The stand is (4, 0, 10) + (2, 3, 4) and the look point (4, 0, 10) + (0, 0, 1). The unmirrored
  // enemy case reaches these same numbers, so a count of 1 means that just one of the two cases
  // logs them.
  EXPECT_EQ(log().Count(LogType::Log, "原stand(6.00, 3.00, 14.00),look(4.00, 0.00, 11.00)"), 1);
  // Mirroring about the anchor's z of 10 turns 14 into 2 * 10 - 14 = 6 and 11 into 2 * 10 - 11 =
  // 9.
  EXPECT_EQ(log().Count(LogType::Log, "镜像stand(6.00, 3.00, 6.00),look(4.00, 0.00, 9.00)"), 1);
}

TEST_F(ClipsTest, CameraTypeOutsideTheChildrenLeavesTheCameraEmpty) {
  auto& owner = Make("owner");
  Make("only", &owner);
  auto& d = Player("SkillCameraLookAsset", {{"cameratype", "5"}}, &owner);
  d.Play();
  // The camera is picked during Play. Index 5 with a single child leaves it empty, and the frame
  // that follows has to run without an exception.
  EXPECT_TRUE(Behaviour<SkillCameraLookBehaviour>(d).cameraGo.missing());
  frame(0.1);
  EXPECT_EQ(log().Count(LogType::Exception), 0);
  auto& d2 = Player("SkillCameraLookAsset", {{"cameratype", "0"}}, &owner);
  d2.Play();
  EXPECT_EQ(Behaviour<SkillCameraLookBehaviour>(d2).cameraGo.get(), owner.children()[0]);
}

TEST_F(ClipsTest, PedalAndMirror) {
  using B = SkillCameraLookBehaviour;
  // A line through a and b, a point p and the foot of its perpendicular. The vertical and
  // horizontal lines are included because a formula built on slopes would divide by zero there.
  const struct {
    Vector2 a, b, p, foot;
  } cases[] = {{{1, 0}, {1, 5}, {4, 2}, {1, 2}},
               {{0, 3}, {2, 3}, {4, 7}, {4, 3}},
               {{0, 0}, {2, 2}, {2, 0}, {1, 1}},
               {{0, 2}, {2, 0}, {0, 0}, {1, 1}}};
  for (const auto& c : cases) {
    const Vector2 f = B::CalcPedal(c.a, c.b, c.p);
    EXPECT_NEAR(f.x, c.foot.x, 1e-5);
    EXPECT_NEAR(f.y, c.foot.y, 1e-5);
    const Vector2 m = B::MirrorPoint(c.a, c.b, c.p);
    // The mirror image lies as far behind the line as p lies before it: p (2, 0) with the foot (1,
    // 1) gives (0, 2).
    EXPECT_NEAR(m.x, 2 * c.foot.x - c.p.x, 1e-5);
    EXPECT_NEAR(m.y, 2 * c.foot.y - c.p.y, 1e-5);
  }
}

TEST_F(ClipsTest, KinetorFadesSnapsAndReportsMissingStates) {
  auto& actor = Make("actor");
  auto* ani = actor.AddComponent<Animation>();
  ani->AddClip("atk", 2);
  // A fade of 0 uses Play and the other two use CrossFade. The pose is sampled at once for 0 and
  // 0.005 but not for 0.5, so a very short fade shows its first pose without waiting.
  const struct {
    float fade;
    const char* call;
    int samples;
  } cases[] = {{0, "Play atk", 1}, {0.005f, "CrossFade atk 0.005 1", 1}, {0.5f, "CrossFade atk 0.5 1", 0}};
  for (const auto& c : cases) {
    const int before = ani->samples();
    // A leftover time of 1.5 shows that the state is rewound, rather than happening to be at 0
    // already.
    ani->GetState("atk")->time = 1.5f;
    // The return value is the clip's length, 2, whatever the fade.
    EXPECT_EQ(KinetorExt::CrossFade(ani, "atk", c.fade, FadeMode::FixedDuration), 2);
    EXPECT_EQ(ani->GetState("atk")->time, 0);
    EXPECT_EQ(ani->GetState("atk")->speed, 1);
    EXPECT_EQ(ani->samples() - before, c.samples) << c.fade;
    // Sampling adds its own entry to the call list, so the index steps back over as many entries
    // as there were samples.
    EXPECT_EQ(ani->calls()[ani->calls().size() - 1 - c.samples], c.call);
  }
  // CrossBack returns the length as well, but sets the speed to -1 so that the state runs
  // backwards.
  EXPECT_EQ(KinetorExt::CrossBack(ani, "atk", 0.2f, FadeMode::FixedDuration), 2);
  EXPECT_EQ(ani->GetState("atk")->time, 1);
  EXPECT_EQ(ani->GetState("atk")->speed, -1);
  // Freeze takes a fraction of the clip: 0.25 of a length of 2 puts the time at 0.5, and the
  // animation stops there.
  KinetorExt::Freeze(ani, "atk", 0.25f);
  EXPECT_EQ(ani->GetState("atk")->time, 0.5f);
  EXPECT_FALSE(ani->isPlaying());
  // An unknown state returns a length of 0 and logs the actor's name with the state's, so a caller
  // that waits for the length does not wait.
  EXPECT_EQ(KinetorExt::CrossFade(ani, "nope", 0, FadeMode::FixedDuration), 0);
  EXPECT_EQ(Logged("actor找不到动作:nope"), 1);
  KinetorExt::TogglePause(ani, true);
  EXPECT_FALSE(ani->enabled());
  EXPECT_EQ(KinetorExt::CrossFade(nullptr, "atk", 0, FadeMode::FixedDuration), 0);
}

TEST_F(ClipsTest, PlayAniFindsTheAnimationOrReportsTheMissingParent) {
  auto& unit = Make("unit");
  // The path names "unit" but the Animation sits on its child, so the clip has to look below the
  // object it finds.
  auto& body = Make("body", &unit);
  auto* ani = body.AddComponent<Animation>();
  ani->AddClip("idle", 1);
  auto& d = Player("PlayAniPlayableAsset", {{"path", "unit"}, {"aniName", "idle"}});
  d.Play();
  frame(0.1);
  // No fade is set in the fields, so 0.15 is the clip's default. It is long enough that no sample
  // entry follows the call.
  EXPECT_EQ(ani->calls().back(), "CrossFade idle 0.15 1");
  auto& d2 = Player("PlayAniPlayableAsset", {{"path", "nowhere"}, {"aniName", "idle"}});
  d2.Play();
  frame(0.1);
  EXPECT_EQ(log().Count(LogType::Error, "找不到父节点对象>nowhere"), 1);
}

TEST_F(ClipsTest, TweenMoveCompletesWithItsEndAnimationOrStaysWhereKilled) {
  for (bool killed : {false, true}) {
    auto& unit = Make("unit");
    auto* ani = unit.AddComponent<Animation>();
    ani->AddClip("run", 1, true);
    ani->AddClip("stand", 1);
    auto* d = unit.AddComponent<PlayableDirector>();
    // The move takes 1 s. A 0.5 s clip cuts it off halfway, and a 2 s clip outlasts it.
    const double clipLength = killed ? 0.5 : 2;
    // Built by hand because Player fixes the clip length at 1 s.
    d->playableAsset = TimelineAsset::Read(
        TimelineAsset::Write({{"TweenMovePlayableAsset", 0, clipLength,
                               {{"path", "unit"}, {"moveAniName", "run"}, {"moveEndAni", "stand"},
                                {"movePath", "0,0,4"}, {"moveTime", "1"}}}}),
        "tl");
    d->Play();
    frame(0.01);
    EXPECT_EQ(ani->calls().front(), "Play run");
    frames(8, 0.125);  // 1.01 s
    const float z = unit.transform().position().z;
    if (killed) {
      // Half of a move of 4 is 2. The margin of 0.5 is what one 0.125 s frame covers at an even
      // pace, since the clip's end falls between two frames.
      EXPECT_GT(z, 1.5f);
      EXPECT_LT(z, 2.5f);
      EXPECT_FALSE(ani->IsPlaying("stand"));
    } else {
      // Exact equality: a finished move lands on its end point, and only then does the end
      // animation start.
      EXPECT_EQ(z, 4);
      EXPECT_TRUE(ani->IsPlaying("stand"));
    }
    // Both rounds use the path "unit", so the old object has to go before the next one is made.
    DestroyImmediate(unit);
  }
}

TEST_F(ClipsTest, ToggleUIHidesTheRootForTheClip) {
  auto& d = Player("ToggleUIPlayableAsset", {});
  d.Play();
  frame(0.1);
  EXPECT_FALSE(ui().root().visible());
  frames(4, 0.25);
  EXPECT_TRUE(ui().root().visible());
}

// Stored clips refer to fields by these names, so a rename would leave stored values unread. Name
// and default are joined into one string so that a single comparison covers both, and the order
// too.
TEST_F(ClipsTest, AssetFieldsKeepTheirNamesOrderAndDefaults) {
  const auto& f = TweenMovePlayableAsset::StaticType().fields;
  std::vector<std::string> names;
  for (const auto& x : f) names.push_back(x.name + "=" + x.defaultText);
  EXPECT_EQ(names, (std::vector<std::string>{"path=", "moveAniName=", "moveEndAni=", "movePath=", "moveTime=1",
                                             "moveEase=1", "parentNode="}));
  // These two look fields up by position, so a field inserted in front of them breaks the check.
  EXPECT_EQ(ActiveLightNodePlayableAsset::StaticType().fields[0].defaultText, "02/actor_light");
  EXPECT_EQ(SkillCameraLookAsset::StaticType().fields[3].defaultText, "1");
}

}  // namespace
