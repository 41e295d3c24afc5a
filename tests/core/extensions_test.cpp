/*
 * Checks small helpers for text parsing, ground-plane vectors, object trees, transforms, sprites
 * and shaders. The text and vector tests run without a host, and the others build small object
 * trees through make on the host fixture. The transform tests often set local values and read
 * world ones, or the reverse, so they check how parent and child combine and not just what was
 * stored. ExpectNear is used where rotation or a change of space brings rounding, and plain
 * equality where a value should come back exactly.
 */
#include <gtest/gtest.h>

#include "core/SceneObjectExtension.h"
#include "core/StringExtension.h"
#include "core/TextureExtension.h"
#include "core/TransformExtension.h"
#include "support/host_fixture.h"

using platform::GameObject;
using platform::Vector3;
using TE = TransformExtension;

namespace {

void ExpectNear(Vector3 got, Vector3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-3) << "x";
  EXPECT_NEAR(got.y, want.y, 1e-3) << "y";
  EXPECT_NEAR(got.z, want.z, 1e-3) << "z";
}

TEST(StringExtensionTest, SplitsAndParses) {
  using V = std::vector<std::int32_t>;
  using VV = std::vector<V>;
  // An empty text still splits into one empty piece, and an empty piece parses as 0, so the result
  // has one element.
  EXPECT_EQ(StringExtension::SplitToIntArray("", ','), V{0});
  EXPECT_EQ(StringExtension::SplitToIntArray("1,,x,3", ','), (V{1, 0, 0, 3}));
  // Outer spaces and a single sign are accepted. "+-6" has two signs and 2147483648 is one above
  // the int32 maximum, so both become 0.
  EXPECT_EQ(StringExtension::SplitToIntArray(" -4 ,+5,+-6,2147483648", ','), (V{-4, 5, 0, 0}));
  struct Case {
    const char* text;
    VV split, split2;
  };
  // The two forms differ here just for the texts without a separator: "5" gives {{5}} from the
  // first and nothing from the second.
  const Case cases[] = {
      {"5", {{5}}, {}},
      {"1,2;3", {{1, 2}, {3}}, {{1, 2}, {3}}},
      {"1,2", {{1, 2}}, {{1, 2}}},
      {"", {{0}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringExtension::SplitTo2IntArray(c.text, ';', ','), c.split) << c.text;
    EXPECT_EQ(StringExtension::SplitTo2IntArray2(c.text, ';', ','), c.split2) << c.text;
  }
  // Parsing is all or nothing: the leading 12 is not kept.
  EXPECT_EQ(StringExtension::IntValue("12a"), 0);
  EXPECT_EQ(StringExtension::IntValue(" 42\t"), 42);
  EXPECT_EQ(StringExtension::IntValue("4294967296"), 0);
  // 4294967296 is 2 to the power 32, too large for the 32-bit form above but kept whole by the
  // 64-bit one.
  EXPECT_EQ(StringExtension::LongValue("4294967296"), 4294967296LL);
  EXPECT_TRUE(StringExtension::IsNullOrEmpty(""));
}

TEST(VectorExtensionTest, GroundPlane) {
  EXPECT_EQ(VectorExtension::XZ({1, 2, 3}), (platform::Vector2{1, 3}));
  // The height difference of 107 is left out: the square root of 3*3 + 4*4 is 5.
  EXPECT_FLOAT_EQ(VectorExtension::DistanceXZ({0, 100, 0}, {3, -7, 4}), 5);
}

class ExtensionsTest : public HostTest {
 protected:
  GameObject& make(const char* name, GameObject* parent = nullptr) {
    auto& o = platform::engine().CreateGameObject(name);
    if (parent) o.SetParent(parent);
    return o;
  }
};

TEST_F(ExtensionsTest, CreateAsDirectoryClimbsToTheFirstExistingFolder) {
  const std::string base = host().dataDir();
  // With true the last part names a file, so the folders above it are made and the file itself is
  // not.
  StringExtension::CreateAsDirectory(base + "/a/b/c/file.txt", true);
  EXPECT_TRUE(platform::files().DirectoryExists(base + "/a/b/c"));
  EXPECT_FALSE(platform::files().Exists(base + "/a/b/c/file.txt"));
  StringExtension::CreateAsDirectory(base + "/d/e", false);
  EXPECT_TRUE(platform::files().DirectoryExists(base + "/d/e"));
  platform::files().WriteAllText(base + "/f", "a file in the way");
  // A file stands where a folder is needed, and the failure reaches the caller as an exception.
  EXPECT_THROW(StringExtension::CreateAsDirectory(base + "/f/g", false), platform::IOException);
}

TEST_F(ExtensionsTest, SetLayerWalksInactiveDescendantsAndSkipsTheExcludedName) {
  auto& root = make("root");
  auto& keep = make("keep", &root);
  auto& under = make("under", &keep);
  auto& off = make("off", &root);
  off.SetActive(false);
  SceneObjectExtension::setLayer(&root, "Water");
  for (auto* o : {&root, &keep, &under, &off}) EXPECT_EQ(o->layer(), 4) << o->name();
  // The exclusion covers the named object alone. The walk still goes through it, so keep stays on
  // 4 while its child under moves to 5.
  SceneObjectExtension::setLayer(&root, 5, "keep");
  EXPECT_EQ(keep.layer(), 4);
  EXPECT_EQ(under.layer(), 5);
  EXPECT_EQ(root.layer(), 5);
  log().Clear();
  // An unknown layer name logs one error and leaves the layers as they were.
  SceneObjectExtension::setLayer(&root, "NoSuchLayer");
  EXPECT_EQ(log().Count(platform::LogType::Error, "NoSuchLayer"), 1);
  for (auto* o : {&root, &under, &off}) EXPECT_EQ(o->layer(), 5) << o->name();
  EXPECT_EQ(keep.layer(), 4);
  SceneObjectExtension::setLayer(nullptr, 3);
  // Lists direct children, the inactive one included; under is a grandchild and is left out.
  EXPECT_EQ(SceneObjectExtension::getChilds(root), (std::vector<GameObject*>{&keep, &off}));
}

class IGreeter {
  QEL_INTERFACE(IGreeter, "Tests.IGreeter")
 public:
  virtual ~IGreeter() = default;
  virtual int id() const = 0;
};
// A component that is not declared as an interface, used to reach the error path of the interface
// lookups.
class Plain : public platform::Component {
  QEL_TYPE(Plain, "Tests.Plain", platform::Component)
};
class Greeter : public platform::Component, public IGreeter {
  QEL_TYPE(Greeter, "Tests.Greeter", platform::Component)
 public:
  int n = 0;
  int id() const override { return n; }
};

TEST_F(ExtensionsTest, InterfacesAndComponents) {
  auto& o = make("o");
  o.AddComponent<Plain>();
  o.AddComponent<Greeter>()->n = 1;
  o.AddComponent<Greeter>()->n = 2;
  make("child", &o).AddComponent<Greeter>()->n = 3;
  ASSERT_NE(SceneObjectExtension::GetInterface<IGreeter>(o), nullptr);
  // With two matches on the object, the one added first is returned.
  EXPECT_EQ(SceneObjectExtension::GetInterface<IGreeter>(o)->id(), 1);
  // The search stays on the object itself, so the child's Greeter is not counted.
  EXPECT_EQ(SceneObjectExtension::GetInterfaces<IGreeter>(o).size(), 2u);
  EXPECT_EQ(SceneObjectExtension::GetInterface<Plain>(o), nullptr);
  EXPECT_TRUE(SceneObjectExtension::GetInterfaces<Plain>(o).empty());
  EXPECT_EQ(log().Count(platform::LogType::Error, "Tests.Plain: is not an actual interface!"), 2);

  auto* plain = o.GetComponent<Plain>();
  EXPECT_EQ(SceneObjectExtension::GetOrAddComponent<Plain>(o), plain);
  SceneObjectExtension::removeComponent<Plain>(o);
  EXPECT_NE(SceneObjectExtension::GetOrAddComponent<Plain>(o), plain);  // a destroyed one counts as none
  frame();
  // After the frame the removed Plain has left the list: two Greeters and the new Plain remain.
  EXPECT_EQ(o.components().size(), 3u);
}

TEST_F(ExtensionsTest, WorldAndLocalPositionUnderAParent) {
  auto& parent = make("p");
  auto& child = make("c", &parent);
  auto& pt = parent.transform();
  auto& ct = child.transform();
  TE::setLocalPosition(pt, 10, 0, 0);
  TE::setLocalRotationY(pt, 90);
  TE::setScaleXYZ(pt, 2, 2, 2);
  TE::setLocalPosition(ct, 0, 0, 1);
  ExpectNear(ct.position(), {12, 0, 0});  // +z turned 90 degrees about y is +x, scaled by 2
  TE::setX(ct, 20);
  ExpectNear(ct.position(), {20, 0, 0});
  // World x 20 is 10 away from the parent, which its scale of 2 turns into 5, and the parent's
  // turn puts that along local z.
  ExpectNear(ct.localPosition(), {0, 0, 5});
  TE::translateYZ(ct, 1, 1);
  ExpectNear(ct.position(), {20, 1, 1});
  TE::resetPosition(ct);
  ExpectNear(ct.position(), {0, 0, 0});
  TE::translateLocal(ct, {1, 2, 3});
  TE::translateLocalX(ct, 1);
  // The steps add up in local units: (0, 0, -5) + (1, 2, 3) + (1, 0, 0).
  ExpectNear(ct.localPosition(), {2, 2, -2});  // world origin is local (0, 0, -5)

  // Re-parenting keeps the world pose.
  auto& other = make("other");
  TE::setLocalPosition(other.transform(), 0, 5, 0);
  const auto before = ct.position();
  child.SetParent(&other);
  ExpectNear(ct.position(), before);
  // The child's scale of 2 came from its old parent. The new parent has scale 1, so keeping the
  // world size moves the 2 into the child's own local scale.
  ExpectNear(ct.lossyScale(), {2, 2, 2});
  child.SetParent(nullptr, false);  // keeps the local values instead
  ExpectNear(ct.localScale(), {2, 2, 2});
}

TEST_F(ExtensionsTest, RotationsReadBackInDegrees) {
  auto& o = make("o");
  auto& t = o.transform();
  t.eulerAngles({10, 0, 5});
  ExpectNear(t.eulerAngles(), {10, 0, 5});
  // Sets the whole rotation, so the earlier 10 about x and 5 about z are gone.
  TE::setRotationY(t, 90);
  ExpectNear(t.eulerAngles(), {0, 90, 0});
  TE::setLocalRotation(t, 30, 200, 350);
  ExpectNear(t.localEulerAngles(), {30, 200, 350});
  TE::setLocalRotationZ(t, -90);
  // A negative angle reads back as its positive equivalent: -90 becomes 270.
  ExpectNear(t.localEulerAngles(), {0, 0, 270});
  TE::setLocalRotationX(t, 0);
  TE::rotateY(t, 45);
  TE::rotateY(t, 45);
  ExpectNear(t.eulerAngles(), {0, 90, 0});
  TE::rotateX(t, 30);  // about the transform's own x axis, which now points along -z
  ExpectNear(t.eulerAngles(), {30, 90, 0});
  // Under a turned parent, the world rotation is what was asked for.
  auto& child = make("c", &o);
  // The parent is turned by (30, 90, 0), so the local rotation must undo that for the world value
  // to come out as 45 about z.
  TE::setRotationZ(child.transform(), 45);
  ExpectNear(child.transform().eulerAngles(), {0, 0, 45});
}

TEST_F(ExtensionsTest, ScaleHelpers) {
  auto& t = make("o").transform();
  struct Case {
    void (*op)(platform::Transform&);
    Vector3 from, to;
  };
  // The reset drops the signs and keeps the sizes, while each flip negates just the axes in its
  // name.
  const Case cases[] = {
      {TE::resetFilpXYZ, {-2, 3, -0.5f}, {2, 3, 0.5f}},
      {TE::flipXY, {2, 3, 4}, {-2, -3, 4}},
      {TE::flipXYZ, {2, 3, 4}, {-2, -3, -4}},
      {TE::flipZ, {2, 3, 4}, {2, 3, -4}},
      {TE::resetScale, {2, 3, 4}, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    t.localScale(c.from);
    c.op(t);
    EXPECT_EQ(t.localScale(), c.to);
  }
  t.localScale({1, 2, 3});
  // Scaling multiplies and setting replaces: x is 1 * 2, z is 3 * 3, and y becomes 7 whatever it
  // was.
  TE::scaleXZ(t, 2, 3);
  TE::setScaleY(t, 7);
  EXPECT_EQ(t.localScale(), (Vector3{2, 7, 9}));
}

TEST_F(ExtensionsTest, SubtreeLeavesOutInactiveObjectsAndResets) {
  auto& root = make("root");
  auto& a = make("a", &root);
  auto& a1 = make("a1", &a);
  auto& b = make("b", &root);
  make("b1", &b);
  b.SetActive(false);
  // The list starts with the root itself and goes depth first. An inactive object takes its whole
  // subtree out, so b1 is missing along with b.
  EXPECT_EQ(TE::getChilds(root.transform()),
            (std::vector<platform::Transform*>{&root.transform(), &a.transform(), &a1.transform()}));
  // Find follows a path of names and, unlike getChilds, also goes through inactive objects.
  EXPECT_EQ(root.transform().Find("b/b1"), b.children()[0] ? &b.children()[0]->transform() : nullptr);
  EXPECT_EQ(root.transform().Find("a/zz"), nullptr);

  TE::setLocalPosition(root.transform(), 1, 2, 3);
  TE::setLocalRotation(a.transform(), 10, 20, 30);
  TE::setScaleXYZ(a.transform(), 3, 3, 3);
  TE::resetGlobal(a.transform());
  ExpectNear(a.transform().position(), {0, 0, 0});
  ExpectNear(a.transform().eulerAngles(), {0, 0, 0});
  EXPECT_EQ(a.transform().localScale(), (Vector3{1, 1, 1}));
  // The global reset put a at the world origin, which is (-1, -2, -3) under the moved root, so
  // this call still has something to clear.
  TE::resetLocal(a.transform());
  EXPECT_EQ(a.transform().localPosition(), (Vector3{0, 0, 0}));
}

TEST_F(ExtensionsTest, SpritesAndShaders) {
  auto tex = std::make_shared<platform::Texture2D>();
  tex->width = 64;
  tex->height = 32;
  auto s = TextureExtension::toSprite(tex);
  // The sprite covers the full texture, and the default pivot is its centre, given as a fraction
  // of the size.
  EXPECT_EQ(s->rect, (platform::Rect{0, 0, 64, 32}));
  EXPECT_EQ(s->pivot, (platform::Vector2{0.5f, 0.5f}));
  EXPECT_EQ(TextureExtension::toSprite(tex, {0, 1})->pivot, (platform::Vector2{0, 1}));

  auto engineShader = host().engine.AddShader("RVN/Blur2");
  EXPECT_EQ(RvnRes::GetShader("RVN/Blur2"), engineShader);  // before the getter: the engine's lookup
  auto own = std::make_shared<platform::Shader>();
  // Once set, the getter replaces the engine's lookup with no fallback, so a name it does not know
  // gives null even though the engine has that shader.
  RvnRes::shaderGetter() = [own](const std::string& name) { return name == "mine" ? own : nullptr; };
  EXPECT_EQ(RvnRes::GetShader("mine"), own);
  EXPECT_EQ(RvnRes::GetShader("RVN/Blur2"), nullptr);  // what the getter gives
}

}  // namespace
