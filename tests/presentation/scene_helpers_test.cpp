// Scene helper components and named parameters.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/particles.h"
#include "presentation/SceneHelpers.h"
#include "support/host_fixture.h"

using namespace platform;

namespace {

class SceneHelpersTest : public HostTest {
 protected:
  GameObject& Make(const std::string& name, GameObject* parent = nullptr) {
    auto& go = engine().CreateGameObject(name);
    if (parent) go.SetParent(parent, false);
    return go;
  }
};

TEST_F(SceneHelpersTest, ParamAccessorsReportAWrongTypeAndStillReturnTheField) {
  using T = NodeParams::ParamType;
  auto& target = Make("obj");
  NodeParams::Param p;
  p.strValue = "s";
  p.intValue = 7;
  p.floatValue = 1.5f;
  p.boolValue = true;
  p.objectValue = Ref<Object>(&target);
  const char* texts[] = {"参数类型错误，非字符串类型...", "参数类型错误，非整数类型...", "参数类型错误，非浮点类型...",
                         "参数类型错误，非bool类型...", "参数类型错误，非tamber Object类型..."};
  // Type n matches accessor n only, and type 0 matches none. So type 2 gives four errors, with
  // AsInt silent, and type 0 gives all five.
  for (int type = 0; type <= 5; ++type) {
    p.type = static_cast<T>(type);
    log().Clear();
    // The accessors return their field whatever the type says; a wrong type only adds a log line.
    EXPECT_EQ(p.AsString(), "s");
    EXPECT_EQ(p.AsInt(), 7);
    EXPECT_EQ(p.AsFloat(), 1.5f);
    EXPECT_TRUE(p.AsBool());
    EXPECT_EQ(p.AsTamberObject(), &target);
    for (int accessor = 1; accessor <= 5; ++accessor)
      EXPECT_EQ(log().Count(LogType::Error, texts[accessor - 1]), accessor == type ? 0 : 1) << type << " " << accessor;
  }
  EXPECT_EQ(NodeParams::ParamTypeName(T::Tamber对象), "Tamber对象");
  EXPECT_EQ(NodeParams::ParamTypeName(T::浮点数), "浮点数");

  auto* params = target.AddComponent<NodeParams>();
  // Two entries share the name "a": the first one is returned. The lookup also tells upper from
  // lower case.
  params->paramList = {{"a", T::整数}, {"b", T::None}, {"a", T::字符串}};
  EXPECT_EQ(params->GetParam("a")->type, T::整数);
  EXPECT_EQ(params->GetParam("A"), nullptr);
}

// The drag is rounded to whole steps of 0.025, halves going to the even number: 2.5 becomes 2 and
// 3.5 becomes 4. A rounded 1 moves nothing. Only one axis counts in each case, y when both round
// to 2. For {3.2, 1.0} the length is 3 x 0.025 = 0.075, turned by 20 degrees to (-0.075 sin 20,
// 0.075 cos 20) = (-0.02565, 0.07048).
TEST_F(SceneHelpersTest, DragStepsRoundAndTurnByTwentyDegrees) {
  const struct {
    Vector2 delta;
    float dx, dz;
  } cases[] = {{{3.2f, 1.0f}, -0.02565f, 0.07048f}, {{0.2f, 2.4f}, 0.04698f, 0.01710f}, {{1.4f, 0.2f}, 0, 0},
               {{2.5f, 0}, -0.0171f, 0.04698f},     {{1.5f, 1.5f}, 0.04698f, 0.0171f},  {{-0.5f, -3.5f}, -0.09397f, -0.0342f}};
  for (const auto& c : cases) {
    auto& go = Make("flow");
    go.transform().position({1, 2, 3});
    auto* cam = Make("cam").AddComponent<LerpCamera>();
    cam->Flow2 = TransformRef(go.transform());
    cam->SetPositionOffSize(c.delta);
    const Vector3 p = go.transform().position();
    EXPECT_NEAR(p.x - 1, c.dx, 1e-4) << c.delta.x << "," << c.delta.y;
    EXPECT_NEAR(p.z - 3, c.dz, 1e-4) << c.delta.x << "," << c.delta.y;
    // A drag never changes the height.
    EXPECT_EQ(p.y, 2);
  }
}

TEST_F(SceneHelpersTest, TheLateStepClampsUnlessMovingAndRemembersThePosition) {
  auto& flow = Make("flow");
  auto* cam = Make("cam").AddComponent<LerpCamera>();
  cam->Flow2 = TransformRef(flow.transform());
  flow.transform().position({50, 1, -60});
  frame();
  // x is cut from 50 to 10 and z from -60 to -48, while y is left alone.
  EXPECT_EQ(flow.transform().position(), (Vector3{10, 1, -48}));
  cam->is20 = false;
  // With is20 off this limit applies, so the x of 10 left by the last frame is cut to 4.
  cam->TargetMaxX16 = 4;
  frame();
  EXPECT_EQ(flow.transform().position().x, 4);
  // While moving, the limits are not applied, so 30 stays. SetPosition takes x and z and keeps the
  // height.
  cam->SetMoveState(true);
  cam->SetPosition(30, 9);
  frame();
  EXPECT_EQ(flow.transform().position(), (Vector3{30, 1, 9}));
  EXPECT_EQ(cam->closeVector3, (Vector3{30, 1, 9}));
  // Moved away without a frame in between, so the remembered position is still the one from the
  // last frame.
  flow.transform().position({0, 0, 0});
  cam->SetClosePosition();
  EXPECT_EQ(flow.transform().position(), (Vector3{30, 1, 9}));
}

// The map goes from the number in a child's name to its transform: "07" counts as 7, a name that
// is no number is left out, and so is an inactive child. Of two children named "3" the later one
// wins, which leaves the keys 3 and 7.
TEST_F(SceneHelpersTest, GridCellsAreNumberedByName) {
  auto& grid = Make("grid");
  Make("3", &grid);
  auto& seven = Make("07", &grid);
  Make("x", &grid);
  auto& later = Make("3", &grid);
  auto& hidden = Make("5", &grid);
  hidden.SetActive(false);
  auto& camObj = Make("cam");
  // The object is kept inactive so that the explicit Init below is the one that does the work.
  camObj.SetActive(false);
  auto* cam = camObj.AddComponent<LerpCamera>();
  cam->GridsRoot = TransformRef(grid.transform());
  // Init builds the map only when there is none, so it is emptied first.
  cam->gridMap.reset();
  cam->Init();
  ASSERT_TRUE(cam->gridMap);
  EXPECT_EQ(cam->gridMap->size(), 2u);
  EXPECT_EQ(cam->gridMap->at(3).get(), &later.transform());
  EXPECT_EQ(cam->gridMap->at(7).get(), &seven.transform());
  Make("9", &grid);
  cam->Init();  // made once
  EXPECT_EQ(cam->gridMap->size(), 2u);
}

TEST_F(SceneHelpersTest, BindTransformFollowsAndHidesBelowTheScaleEdge) {
  // Only relate's x scale differs between the cases, while root stays at 2; the edge lies between
  // 0.5 and 0.6.
  const struct {
    float relateScale;
    bool hidden;
  } cases[] = {{0.5f, true}, {0.6f, false}};
  for (const auto& c : cases) {
    auto& root = Make("root");
    root.transform().localScale({2, 2, 2});
    auto& relate = Make("relate");
    relate.transform().localScale({c.relateScale, 1, 1});
    relate.transform().position({1, 2, 3});
    relate.transform().forward({1, 0, 0});
    auto& org = Make("org");
    auto* bind = Make("bind").AddComponent<BindTransform>();
    bind->relate = TransformRef(relate.transform());
    bind->root = TransformRef(root.transform());
    bind->org = TransformRef(org.transform());
    frame();
    const Vector3 p = org.transform().position();
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.z, 3);
    // Hiding means moving far down: y becomes -1000, while x, z and the direction still follow.
    EXPECT_EQ(p.y, c.hidden ? -1000 : 2) << c.relateScale;
    EXPECT_NEAR(org.transform().forward().x, 1, 1e-5);
  }
  auto& go = Make("lonely");
  auto* bind = go.AddComponent<BindTransform>();
  Ref<BindTransform> alive(bind);
  frame();
  EXPECT_TRUE(alive.missing());  // without relate and root it removes itself
}

TEST_F(SceneHelpersTest, EffectNodesAppearLateAndRemoveThemselves) {
  auto& go = Make("fx");
  // Inactive while the component is added, so both delays are set before it starts.
  go.SetActive(false);
  auto* fx = go.AddComponent<BaseEffectNode>();
  fx->SpawnDelay = 0.5f;
  fx->RecycleDelay = 1;
  go.SetActive(true);
  frame(0.1);  // start: hidden
  EXPECT_FALSE(go.activeSelf());
  // 0.4 s after the start, still short of the 0.5 s delay.
  frames(4, 0.1);
  EXPECT_FALSE(go.activeSelf());
  frame(0.1);
  EXPECT_TRUE(go.activeSelf());  // 0.5 s after its start, although its object was inactive
  Ref<GameObject> alive(&go);
  // The recycle delay of 1 s counts from the appearance: after 0.9 s the object is there, after
  // 1.1 s it is gone.
  frames(9, 0.1);
  EXPECT_FALSE(alive.missing());
  frames(2, 0.1);
  EXPECT_TRUE(alive.missing());

  auto& keep = Make("keep");
  // A negative delay switches the removal off; the object is still there after 5 s.
  keep.AddComponent<BaseEffectNode>()->RecycleDelay = -1;
  Ref<GameObject> kept(&keep);
  frames(20, 0.25);
  EXPECT_FALSE(kept.missing());
}

TEST_F(SceneHelpersTest, DelayShowsItsTargetLaterAndLeavesAGoneTargetAlone) {
  auto& target = Make("target");
  target.AddComponent<ParticleSystem>();
  auto* d = Make("delay").AddComponent<Delay>();
  d->target = Ref<GameObject>(&target);
  d->delayTime = 0.3f;
  // Set before the first frame; the particle system is then found paused when its object appears.
  d->SetIsPause(true);
  frame(0.1);
  EXPECT_FALSE(target.activeSelf());
  frames(3, 0.1);
  EXPECT_TRUE(target.activeSelf());
  EXPECT_TRUE(target.GetComponent<ParticleSystem>()->isPaused());

  auto& self = Make("self");
  self.AddComponent<Delay>();  // its own object by default
  frame(0.1);
  EXPECT_FALSE(self.activeSelf());
  frames(10, 0.1);
  EXPECT_TRUE(self.activeSelf());

  auto& gone = Make("gone");
  auto* d2 = Make("delay2").AddComponent<Delay>();
  d2->target = Ref<GameObject>(&gone);
  // The target is hidden by the first frame and destroyed while the delay is running. When the
  // delay is over, nothing may be thrown or logged.
  d2->SetIsPause(true);
  frame(0.1);
  DestroyImmediate(gone);
  log().Clear();
  frames(12, 0.1);
  EXPECT_EQ(log().Count(LogType::Exception), 0);
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

TEST_F(SceneHelpersTest, LoadWrapperCountsItsEnablesAndGuardsItsCallbacks) {
  std::vector<int> seen;
  int destroyed = 0;
  // The callback gets the count before it is raised, so three enables pass 0, 1 and 2 and leave
  // num at 3. The exception at 1 is logged once and stops neither the counting nor later calls.
  LoadWrapper::WrapperEnableAction = [&](LoadWrapper*, std::int32_t n) {
    seen.push_back(n);
    if (n == 1) throw std::runtime_error("boom");
  };
  LoadWrapper::WrapperDesroyAction = [&](LoadWrapper*) { ++destroyed; };
  auto& go = Make("w");
  auto* w = go.AddComponent<LoadWrapper>();
  w->enabled(false);
  w->enabled(true);
  w->enabled(false);
  w->enabled(true);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(w->num, 3);
  EXPECT_EQ(log().Count(LogType::Error, "boom"), 1);
  DestroyImmediate(go);
  EXPECT_EQ(destroyed, 1);
  // The callback is static and shared by all wrappers, so it is cleared before seen goes out of
  // scope. Without a callback the enables are still counted.
  LoadWrapper::WrapperEnableAction = nullptr;
  auto* quiet = Make("q").AddComponent<LoadWrapper>();
  EXPECT_EQ(quiet->num, 1);
}

TEST_F(SceneHelpersTest, SelfRotateTurnsByGameTimeAndIPv6TextKeepsTheHost) {
  auto& go = Make("spin");
  go.AddComponent<SelfRotate>()->y = 90;
  // 90 degrees per second over 4 x 0.25 s make 90 degrees. At time scale 0 the same frames add
  // nothing.
  frames(4, 0.25);
  EXPECT_NEAR(go.transform().eulerAngles().y, 90, 1e-3);
  engine().timeScale(0);
  frames(4, 0.25);
  EXPECT_NEAR(go.transform().eulerAngles().y, 90, 1e-3);
  // The host comes back with a marker appended; the port does not appear in the result.
  EXPECT_EQ(NetHelper::GetIPv6("h", "80"), "h&&ipv4");
}

}  // namespace

namespace {

TEST_F(SceneHelpersTest, TextureScrollersMoveTheirOwnMaterialsOnly) {
  auto& go = Make("water");
  auto* r = go.AddComponent<MeshRenderer>();
  auto shared = std::make_shared<Material>();
  // Two materials, so that the scroller on slot 1 and the animation on slot 0 can be told apart.
  r->sharedMaterials = {shared, std::make_shared<Material>()};
  auto* scroller = go.AddComponent<UVScroller>();
  scroller->targetMaterialSlot = 1;
  auto* anim = go.AddComponent<UVAnim>();
  frames(2, 0.25);
  EXPECT_EQ(shared->mainTextureOffset(), (Vector2{}));  // the shared one stays
  // materials() gives the renderer's own copies, which are what the scrollers move.
  EXPECT_EQ(r->materials()[1]->GetTextureOffset("_MainTex"), (Vector2{0.25f, 0.25f}));
  EXPECT_EQ(anim->mat, r->materials()[0]);
  EXPECT_EQ(anim->mat->mainTextureOffset(), (Vector2{0.25f, 0.25f}));  // half of 0.5 s
  scroller->targetMaterialSlot = 5;  // outside the list: nothing changes
  frame(0.25);
  EXPECT_EQ(r->materials()[1]->GetTextureOffset("_MainTex"), (Vector2{0.25f, 0.25f}));
  // Without a renderer there is no material to take, and the frame must pass without one.
  auto* bare = Make("bare").AddComponent<UVAnim>();
  frame();
  EXPECT_EQ(bare->mat, nullptr);
}

}  // namespace
