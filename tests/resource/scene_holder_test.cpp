// Scene lighting holders: registration by tag, switches, temporary switches, items by distance.
#include <gtest/gtest.h>

#include "platform/rendering.h"
#include "resource/TemplateSceneHolder.h"
#include "support/console_fixture.h"

using namespace platform;
using H = TemplateSceneHolder;

namespace {

class SceneHolderTest : public ConsoleHostTest {
 protected:
  // A holder of that tag whose ambient intensity tells which one was applied last.
  H& Holder(const std::string& tag, float mark, bool autoSet = false) {
    auto& go = engine().CreateGameObject("holder_" + tag);
    go.SetActive(false);  // fields are set before its creation step runs
    auto* h = go.AddComponent<H>();
    h->holderTag = tag;
    h->autoSet = autoSet;
    h->ambientIntensity = mark;
    go.SetActive(true);
    return *h;
  }
  // Reads the global lighting, not a holder, so it shows whether values were really applied even
  // when the current holder stays the same.
  float Applied() { return rendering().lighting().ambientIntensity; }
  IRendering& rendering() { return platform::rendering(); }
  // Start of the error line; the requested tag follows it. Logged matches on part of a line, so
  // this counts the errors for any tag, while adding a tag narrows the count to that one.
  static constexpr const char* kError = "配置错误 --------- 当前场景找不到光照信息标签 > ";
};

TEST_F(SceneHolderTest, TagsSelectHoldersAndAnUnknownTagFallsBackToTheFirst) {
  auto& a = Holder("a", 1);
  auto& b = Holder("b", 2);
  H::ResetCurrentScene("");  // no current holder: the first registered
  EXPECT_EQ(H::currentHolder(), &a);
  EXPECT_EQ(Applied(), 1);
  H::ResetCurrentScene("b");
  EXPECT_EQ(H::currentHolder(), &b);
  // Neither holder has the mark 0, so if b were applied again the intensity would go back to 2 and
  // show it.
  rendering().lighting().ambientIntensity = 0;
  const struct {
    const char* tag;
    H* current;
    float applied;
    // The rows build on each other, since the current holder carries over. Asking for b again or
    // for an empty tag keeps b and applies nothing; the unknown tag then moves to a, applies its
    // mark 1 and logs one error.
    int errors;
  } cases[] = {{"b", &b, 0, 0}, {"", &b, 0, 0}, {"zzz", &a, 1, 1}};
  for (const auto& c : cases) {
    const int before = Logged(kError);
    H::ResetCurrentScene(c.tag);
    EXPECT_EQ(H::currentHolder(), c.current) << c.tag;
    EXPECT_EQ(Applied(), c.applied) << c.tag;
    EXPECT_EQ(Logged(kError) - before, c.errors) << c.tag;
  }
  EXPECT_EQ(Logged(std::string(kError) + "zzz强制设置为空"), 1);
}

TEST_F(SceneHolderTest, NoHoldersNothingHappensAndNothingIsLogged) {
  // With no holder registered there is nothing to fall back to, so even an unknown tag stays
  // silent here, unlike "zzz" in the test above.
  H::ResetCurrentScene("x");
  EXPECT_EQ(H::currentHolder(), nullptr);
  EXPECT_EQ(Logged(kError), 0);
}

TEST_F(SceneHolderTest, ApplyingSetsObjectsLightmapsAmbientAndFog) {
  auto& on = engine().CreateGameObject("on");
  on.SetActive(false);
  auto& off = engine().CreateGameObject("off");
  auto& lit = engine().CreateGameObject("lit");
  auto* r = lit.AddComponent<MeshRenderer>();
  auto& h = Holder("a", 0.5f);
  // The null entry, like the null renderer in lightMapRenderArr below, must be passed over without
  // stopping the rest.
  h.enableObjs = {Ref<GameObject>(&on), nullptr};
  h.disableObjs = {Ref<GameObject>(&off)};
  auto t = [] { return std::make_shared<Texture2D>(); };
  // Three textures in a row make one lightmap, so six give two. Lightmap 1 starts at 1 * 3 = 3,
  // which makes texture 3 its colour and texture 5 its shadow mask.
  h.lightMapTexArr = std::vector<std::shared_ptr<Texture>>{t(), t(), t(), t(), t(), t()};
  h.lightMapRenderArr = {{Ref<Renderer>(r), 1, {0.5f, 0.5f, 0.25f, 0}}, {nullptr, 0, {}}};
  h.lmMode = LightmapsMode::CombinedDirectional;
  h.fog = true;
  h.fogMode = FogMode::Linear;
  h.fogColor = {1, 0, 0, 1};
  h.fogStartDistance = 10;
  h.fogEndDistance = 90;
  h.ambientMode = AmbientMode::Trilight;
  h.ambientGroundColor = {0, 1, 0, 1};
  H::SetCurrent(h.gameObject());
  EXPECT_TRUE(on.activeSelf());
  EXPECT_FALSE(off.activeSelf());
  const auto& l = rendering().lighting();
  ASSERT_EQ(l.lightmaps.size(), 2u);
  EXPECT_EQ(l.lightmaps[1].lightmapColor, (*h.lightMapTexArr)[3]);
  EXPECT_EQ(l.lightmaps[1].shadowMask, (*h.lightMapTexArr)[5]);
  EXPECT_EQ(r->lightmapIndex, 1);
  EXPECT_EQ(r->lightmapScaleOffset, (Vector4{0.5f, 0.5f, 0.25f, 0}));
  EXPECT_EQ(l.lightmapsMode, LightmapsMode::NonDirectional);  // the stored mode is not applied
  EXPECT_EQ(l.ambientMode, AmbientMode::Trilight);
  EXPECT_EQ(l.ambientGroundColor, (Color{0, 1, 0, 1}));
  EXPECT_TRUE(rendering().fog());
  EXPECT_EQ(l.fogMode, FogMode::Linear);
  EXPECT_EQ(l.fogEndDistance, 90);

  // Without a lightmap list, lightmaps and bindings are left alone.
  auto& b = Holder("b", 2);
  // Only two lightmaps exist, so 7 is an index no binding here would write; finding it afterwards
  // proves that the renderer was not touched.
  r->lightmapIndex = 7;
  H::SetCurrent(b.gameObject());
  EXPECT_EQ(l.lightmaps.size(), 2u);
  EXPECT_EQ(r->lightmapIndex, 7);
  // A null object is ignored: b stays current.
  H::SetCurrent(nullptr);
  EXPECT_EQ(H::currentHolder(), &b);
}

TEST_F(SceneHolderTest, TemporarySwitchesRememberTheTagToReturnTo) {
  Holder("a", 1);
  Holder("b", 2);
  Holder("c", 3);
  H::ResetCurrentScene("a");
  H::ChangeTagTemporarily(true, "b");
  H::ChangeTagTemporarily(true, "c");  // nested: still returns to a
  EXPECT_EQ(Applied(), 3);
  // The tag passed when ending is not used for the return; the remembered one is, so the mark goes
  // from 3 back to 1.
  H::ChangeTagTemporarily(false, "");
  EXPECT_EQ(Applied(), 1);
  EXPECT_FALSE(H::temporariy);

  H::ChangeTagTemporarily(true, "b");
  // During a temporary switch a reset only records its tag as the one to return to, so b's mark 2
  // stays applied. After c, a and c are recorded in turn, ending the switch applies c, which is
  // mark 3.
  H::ResetCurrentScene("c");  // deferred
  EXPECT_EQ(Applied(), 2);
  H::ResetCurrentScene("a");  // the last recorded tag wins
  H::ResetCurrentScene("c");
  H::ChangeTagTemporarily(false, "");
  EXPECT_EQ(Applied(), 3);

  H::ChangeTagTemporarily(false, "");  // nothing remembered: only the state ends
  EXPECT_EQ(H::currentHolder()->holderTag, "c");
  EXPECT_FALSE(H::temporariy);
}

TEST_F(SceneHolderTest, ItemsShowAndHideBySquaredDistance) {
  auto& h = Holder("a", 1);
  // Builds an item whose object starts inactive and whose box reaches 1 to each side of its
  // centre, so it spans 9 to 11 on x. The name is also its key in dynamicMap.
  auto item = [&](const char* name, bool loaded) {
    auto& go = engine().CreateGameObject(name);
    go.SetActive(false);
    auto it = std::make_shared<H::DynamicSceneItem>();
    it->resName = name;
    it->loaded = loaded;
    it->obj = Ref<GameObject>(&go);
    it->bounds = {{10, 0, 0}, {1, 1, 1}};
    return it;
  };
  auto near = item("near", true);
  auto unloaded = item("unloaded", false);
  auto replaced = item("near", true);
  h.sceneItems = std::vector<std::shared_ptr<H::DynamicSceneItem>>{replaced, unloaded, near};
  H::ResetCurrentScene("a");
  // Three items give two entries, because two of them share the name "near" and the map keeps one
  // item for each name.
  ASSERT_EQ(h.dynamicMap.size(), 2u);
  EXPECT_EQ(*h.dynamicMap.get("near"), near);  // a repeated name: the later item

  H::UpdateItems({12, 0, 0}, 1);  // d = 1: exactly at the distance, nothing changes
  EXPECT_FALSE(near->showing);
  // The point at x = 12 is 1 away from the face at x = 11, and 1 squared is still 1. The
  // comparison is strict, so 1 leaves the item hidden and 1.01 shows it.
  H::UpdateItems({12, 0, 0}, 1.01f);
  EXPECT_TRUE(near->showing);
  EXPECT_TRUE(near->obj->activeSelf());
  // The showing flag follows the distance alone; the object is activated only if the item is also
  // loaded.
  EXPECT_TRUE(unloaded->showing);
  EXPECT_FALSE(unloaded->obj->activeSelf());  // marked, not shown
  // From x = 20 the nearest face is 9 away, so d = 81 and the item is hidden again.
  H::UpdateItems({20, 0, 0}, 4);
  EXPECT_FALSE(near->showing);
  EXPECT_FALSE(near->obj->activeSelf());
  H::UpdateItems({10.5f, 0.5f, 0}, 0.001f);  // inside the box: d = 0
  EXPECT_TRUE(near->showing);
}

TEST_F(SceneHolderTest, ItemHoldersBindOnlyUnderTheirTag) {
  Holder("a", 1);
  H::ResetCurrentScene("a");
  for (const char* tag : {"a", "default"}) {
    auto& go = engine().CreateGameObject("item");
    auto* r = go.AddComponent<MeshRenderer>();
    auto* ih = go.AddComponent<TemplateSceneItemHolder>();
    ih->holderTag = tag;
    ih->lightMapRenderArr = {{Ref<Renderer>(r), 3, {2, 2, 0, 0}}};
    // The tag and the list are set after AddComponent on an active object, so the binding has to
    // wait for this frame to see them.
    frame();
    // A new renderer has index -1, which therefore means that nothing was bound. The tag "default"
    // gets no special treatment: it is not the current tag, so its item is left alone.
    EXPECT_EQ(r->lightmapIndex, std::string(tag) == "a" ? 3 : -1) << tag;
  }
}

TEST_F(SceneHolderTest, ADestroyedHolderRemovesOnlyItsOwnEntry) {
  // A scene whose one root carries a holder of that tag.
  auto scene = [&](const char* name, const char* root, bool autoSet) {
    auto o = std::make_shared<GameObject>();
    o->name(root);
    auto h = std::make_shared<H>();
    h->holderTag = "scene";
    h->autoSet = autoSet;
    // These objects are built outside the engine, so the link between holder and object is made by
    // hand in both directions before the scene is registered.
    EngineAccess::owner(*h) = o;
    EngineAccess::components(*o).push_back(h);
    host().engine.RegisterScene(name, {o});
  };
  scene("Old", "old", false);
  scene("New", "new", true);
  host().engine.RegisterScene("Empty", {});
  auto holder = [&](const char* root) {
    auto* go = engine().Find(root);
    return go ? go->GetComponent<H>() : nullptr;
  };
  engine().LoadSceneAsync("Old");
  frame();
  auto* old = holder("old");
  ASSERT_NE(old, nullptr);
  // The old holder has autoSet off and becomes current only through this call; the new one needs
  // no such call.
  H::ResetCurrentScene("scene");
  EXPECT_EQ(H::currentHolder(), old);

  // The old stage is torn down by a deferred destroy in the frame the next scene activates, so the next
  // scene's holder registers (and sets itself current) before the old one goes.
  engine().LoadSceneAsync("New");
  Destroy(*old->gameObject());
  frame();
  auto* fresh = holder("new");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(holder("old"), nullptr);
  // Both holders use the tag "scene", so the new one took over the old one's entry. When the old
  // one goes it must compare the entry with itself first; removing by tag alone would drop the new
  // holder.
  ASSERT_EQ(H::holderMap().size(), 1u);
  EXPECT_EQ(H::holderMap().get("scene")->get(), fresh);
  EXPECT_EQ(H::currentHolder(), fresh);

  engine().LoadSceneAsync("Empty");
  frame();
  // This time the destroyed holder owns the entry and is the current one, so both are cleared.
  EXPECT_TRUE(H::holderMap().empty());
  EXPECT_EQ(H::currentHolder(), nullptr);
}

TEST_F(SceneHolderTest, AutoSetHoldersApplyThemselvesAndTheEditorUsesObjectTags) {
  auto& h = Holder("auto", 4, true);
  EXPECT_EQ(H::currentHolder(), &h);
  EXPECT_EQ(Applied(), 4);
  host().engine.options().playing = false;
  auto& other = Holder("x", 5);
  other.gameObject()->tag("edit");
  H::ResetCurrentScene("edit");  // the map is rebuilt by object tag; the holder's tag is still compared
  // The other holder is found under its object tag "edit", but its holderTag is "x". The
  // comparison fails, the error is logged and the first holder stays current.
  EXPECT_EQ(Logged(std::string(kError) + "edit"), 1);
  EXPECT_EQ(H::currentHolder(), &h);
}

}  // namespace
