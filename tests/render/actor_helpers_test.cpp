// Actor render helpers: the fire registry and quads, the self-shadow fit, the light holder, culling bounds.
#include <cmath>

#include "render/ActorHelpers.h"
#include "render/RvnConfigExtension.h"
#include "render/RvnPipeline.h"
#include "support/render_fixture.h"

using ::testing::ElementsAre;
using platform::Vector3;

namespace {

// Tests for the fire holders use MakeFire to register a holder with a given list of renderers,
// then run frames and inspect the shared registry, the materials and the quads. Registration
// happens on enabling, whereas placing the quads and raising the global fire flag take a frame.
class ActorHelpersTest : public RenderHostTest {
 protected:
  // A holder on an inactive object, filled, then activated (as a scene would make it).
  ActorFireHolder& MakeFire(const std::string& name, std::vector<platform::Renderer*> rs, bool split = false) {
    auto& o = host().engine.CreateGameObject(name);
    // A component added to an active object is enabled at once, before its renderer list is
    // filled. Keeping the object inactive delays that until the fields are set.
    o.SetActive(false);
    auto* h = o.AddComponent<ActorFireHolder>();
    // Null pointers are kept as empty entries, which the split mode test relies on.
    for (auto* r : rs) h->renderers.emplace_back(r);
    h->splitRender = split;
    o.SetActive(true);
    return *h;
  }
};

TEST_F(ActorHelpersTest, FireRegistryNumbers) {
  host().engine.AddShader("Game/ActorFire");
  auto& ra = MakeRenderer("ra");
  // ra gets a material of its own so that the test can see the index written to the renderer's
  // material as well as to the holder's fireMat.
  ra.sharedMaterials = {std::make_shared<platform::Material>()};
  auto& a = MakeFire("A", {&ra});
  auto& b = MakeFire("B", {&MakeRenderer("rb")});
  auto& c = MakeFire("C", {&MakeRenderer("rc")});
  // Indices start at 1 and 0 means not registered, so index n belongs to list entry n - 1: B with
  // index 2 is entry 1.
  EXPECT_EQ(a._index, 1);
  EXPECT_EQ(b._index, 2);
  EXPECT_EQ(c._index, 3);
  EXPECT_EQ(ra.material()->GetFloat("_ActorFireIndex"), 1);
  EXPECT_EQ(a.fireMat->GetFloat("_ActorFireIndex"), 1);
  b.enabled(false);
  EXPECT_EQ(b._index, 0);
  // Still false although A and C are registered, since no frame has run. The frame at the end of
  // the test raises it.
  EXPECT_FALSE(RvnConfigExtension::openActorFire);
  EXPECT_EQ(ActorFireHolder::hoderList[1].get(), nullptr);
  auto& d = MakeFire("D", {&MakeRenderer("rd")});
  EXPECT_EQ(d._index, 2);
  // D reuses B's freed entry and C keeps its number: entries do not move up, so indices already
  // written to materials stay valid.
  EXPECT_EQ(c._index, 3);
  b.enabled(true);  // the first free slot: a new one at the end
  EXPECT_EQ(b._index, 4);
  frame();
  EXPECT_TRUE(RvnConfigExtension::openActorFire);
}

TEST_F(ActorHelpersTest, QuadPlacement) {
  host().engine.AddShader("Game/ActorFire");
  auto& r = MakeRenderer("body");
  // Bounds are given as centre and half size, hence the doubled numbers in the size.
  r.bounds = {{1, 2, 3}, {0.5f, 1, 0.25f}};  // size (1, 2, 0.5)
  auto& h = MakeFire("Actor", {&r});
  h.transform().localScale({2, 2, 2});
  frame();
  ASSERT_EQ(h.fireObjs.size(), 1u);
  auto* quad = h.fireObjs[0].get();
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->name(), "_fire_");
  EXPECT_EQ(quad->GetComponent<platform::Collider>(), nullptr);
  EXPECT_EQ(quad->parent(), h.gameObject());
  // The quad's world size is 2 * 1.2 = 2.4. Its parent is scaled by 2, so the local scale is 2.4 /
  // 2 = 1.2.
  EXPECT_FLOAT_EQ(quad->transform().localScale().x, 1.2f);
  EXPECT_NEAR(quad->transform().position().y, 2, 1e-5);
  h.transform().localScale({0, 0, 0});
  frame();
  // With a parent scale of 0 the divisor is held at 0.01, which gives a local scale of 240 instead
  // of a division by zero.
  EXPECT_FLOAT_EQ(quad->transform().localScale().x, 2 * 1.2f / 0.01f);
  // Disabled: the quads go inactive.
  h.enabled(false);
  EXPECT_FALSE(quad->activeSelf());
  h.enabled(true);
  // The quad from before is switched back on, so the pointer taken earlier is still good.
  EXPECT_TRUE(quad->activeSelf());
}

// In split mode there is one entry per renderer, with the quad under that renderer's object. A
// missing renderer leaves an empty entry, which keeps both lists in step.
TEST_F(ActorHelpersTest, SplitModeSkipsMissingRenderers) {
  auto& r1 = MakeRenderer("r1");
  r1.bounds = {{5, 0, 0}, {1, 1, 1}};
  auto& h = MakeFire("Actor", {&r1, nullptr}, true);
  ASSERT_EQ(h.fireObjs.size(), 2u);
  EXPECT_EQ(h.fireObjs[1].get(), nullptr);
  EXPECT_EQ(h.fireObjs[0]->parent(), r1.gameObject());
  EXPECT_EQ(h.fireMat, nullptr);  // no shader: no material, nothing written
  frame();
  EXPECT_NEAR(h.fireObjs[0]->transform().position().x, 5, 1e-5);
  // The quad hangs under r1, which outlives the holder, so the next frame runs with the holder
  // gone and the quad's parent still there.
  platform::DestroyImmediate(*h.gameObject());
  frame();
}

TEST_F(ActorHelpersTest, QuadsFaceCamerasThatSeeTheLayer) {
  auto& r = MakeRenderer("body");
  auto& h = MakeFire("Actor", {&r});
  h.gameObject()->layer(3);
  auto& seeing = MakeCamera("Seeing");
  seeing.transform().rotation(platform::Quaternion::Euler(0, 90, 0));
  auto& blind = MakeCamera("Blind", 1);
  // Mask 1 covers layer 0 alone, and the actor is on layer 3. If this camera were not skipped, its
  // 45-degree turn could show up as y near 0.38 instead of 0.71.
  blind.cullingMask = 1;
  blind.transform().rotation(platform::Quaternion::Euler(0, 45, 0));
  frame();
  const auto rot = h.fireObjs[0]->transform().rotation();
  const auto want = platform::Quaternion::Euler(0, 90, 0);
  EXPECT_NEAR(rot.y, want.y, 1e-5);
  EXPECT_NEAR(rot.w, want.w, 1e-5);
}

// Sets up the two parts the fit needs: a light with its holder and an actor with its own. The
// result goes to the static RvnShadowUtils, where useExternParam tells whether the actor's
// matrices replace the pipeline's fit.
class SelfShadowTest : public RenderHostTest {
 protected:
  platform::Light& MakeLight(Vector3 euler) {
    auto& o = host().engine.CreateGameObject("Sun");
    o.transform().rotation(platform::Quaternion::Euler(euler));
    auto* l = o.AddComponent<platform::Light>();
    o.AddComponent<ActorSelfShadowLightHolder>();
    return *l;
  }
  ActorSelfShadowHolder& MakeActor(const std::string& name, platform::Bounds b) {
    auto& o = host().engine.CreateGameObject(name);
    // Inactive while it is built, so the renderer and its bounds exist by the time the holder is
    // enabled.
    o.SetActive(false);
    o.AddComponent<platform::MeshRenderer>()->bounds = b;
    auto* h = o.AddComponent<ActorSelfShadowHolder>();
    o.SetActive(true);
    return *h;
  }
};

// Takes away one condition at a time: a single actor holder, main light shadows switched on, and
// an enabled light that still exists. With one of them missing, the flag has to drop on the next
// frame.
TEST_F(SelfShadowTest, FrameTable) {
  auto& light = MakeLight({50, 30, 0});
  // Starts at 0.3 so that the write to 1 can be seen.
  light.shadowStrength = 0.3f;
  auto& a = MakeActor("A", {{0, 1, 0}, {0.5f, 1, 0.5f}});
  frame();
  EXPECT_EQ(light.shadowStrength, 1);
  EXPECT_TRUE(RvnShadowUtils::useExternParam);
  EXPECT_EQ(RvnShadowUtils::externProjMatrix, a.projMatrix);
  EXPECT_EQ(RvnShadowUtils::externViewMatrix(), a.viewMatrix);

  auto& b = MakeActor("B", {{3, 1, 0}, {0.5f, 1, 0.5f}});
  frame();
  EXPECT_FALSE(RvnShadowUtils::useExternParam);  // two holders: the pipeline's own fit
  platform::DestroyImmediate(*b.gameObject());
  frame();
  EXPECT_TRUE(RvnShadowUtils::useExternParam);

  RvnConfigExtension::enableMainLightShadow = false;
  frame();
  EXPECT_FALSE(RvnShadowUtils::useExternParam);
  RvnConfigExtension::enableMainLightShadow = true;
  light.enabled(false);
  frame();
  EXPECT_FALSE(RvnShadowUtils::useExternParam);
  // Switched on again first, so that the next false comes from the light being gone and not from
  // it being off.
  light.enabled(true);
  platform::DestroyImmediate(*light.gameObject());
  frame();
  EXPECT_FALSE(RvnShadowUtils::useExternParam);
}

TEST_F(SelfShadowTest, DegenerateBoundsKeepThePipelinesFit) {
  MakeLight({0, 0, 0});
  // The unrotated light looks along z, where these bounds have no extent, so the projection's
  // depth range would be zero.
  auto& flat = MakeActor("Flat", {{0, 0, 0}, {1, 1, 0}});  // no depth along the light
  frame();
  EXPECT_FALSE(RvnShadowUtils::useExternParam);
  // Removed before the next case, because two holders would also turn the flag off and hide what
  // is being tested.
  platform::DestroyImmediate(*flat.gameObject());
  auto& o = host().engine.CreateGameObject("NoRenderers");
  o.AddComponent<ActorSelfShadowHolder>();
  frame();
  EXPECT_FALSE(RvnShadowUtils::useExternParam);  // bounds never set
}

// The light is turned about three axes so that the box lies along none of the light's own, and the
// fit has to come from the transformed corners.
TEST_F(SelfShadowTest, FitHoldsEveryCornerUnderARotatedLight) {
  MakeLight({35, 120, 10});
  auto& a = MakeActor("A", {{2, 1, -3}, {0.7f, 1.2f, 0.4f}});
  frame();
  ASSERT_TRUE(RvnShadowUtils::useExternParam);
  // The view matrix applies first, then the projection. A corner inside the fit lands between -1
  // and 1 on x, y and z; the 1e-4 allows for rounding.
  const auto vp = a.projMatrix * a.viewMatrix;
  for (const auto& p : a.vertexPositions) {
    const auto c = vp.MultiplyPoint(p);
    EXPECT_GE(c.x, -1 - 1e-4);
    EXPECT_LE(c.x, 1 + 1e-4);
    EXPECT_GE(c.y, -1 - 1e-4);
    EXPECT_LE(c.y, 1 + 1e-4);
    EXPECT_GE(c.z, -1 - 1e-4);
    EXPECT_LE(c.z, 1 + 1e-4);
  }
}

TEST_F(ActorHelpersTest, DisableCullingGivesHugeBounds) {
  auto& r = MakeRenderer("far");
  r.transform().position({10, 0, 5});
  auto& o = host().engine.CreateGameObject("Keeper");
  auto* dc = o.AddComponent<DisableCulling>();
  // The empty second entry has to be skipped. The first gets bounds centred on its own position
  // and reaching 1000 units each way, so a camera would have to be very far off to cull it.
  dc->renders = {platform::Ref<platform::Renderer>(&r), nullptr};
  frame();
  ASSERT_TRUE(r.cullingBoundsOverride);
  EXPECT_EQ(r.cullingBounds().center, (Vector3{10, 0, 5}));
  EXPECT_EQ(r.cullingBounds().extents, (Vector3{1000, 1000, 1000}));
}

}  // namespace
