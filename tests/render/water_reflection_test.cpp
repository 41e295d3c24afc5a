// Water reflection: the feature's target sizes, the mirror and its oblique near plane, the execute order,
// and the reflection camera component.
#include <cmath>

#include "render/RvnConfigExtension.h"
#include "render/WaterReflection.h"
#include "support/render_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using platform::Matrix4x4;
using platform::Vector3;
using platform::Vector4;
using RM = FeatureToggle::ResolutionMulltiplier;

namespace {

// Fixture for the water feature on the recording render host. The toggle is not made in SetUp: a
// test that needs one calls MakeWater, and the near-plane test works with a camera alone.
class WaterTest : public RenderHostTest {
 protected:
  // Builds an object whose toggle carries the water reflection name. All other fields keep their
  // defaults; callers set them through the returned reference before the next frame(), because the
  // values are read while a frame runs.
  FeatureToggle& MakeWater() {
    auto& o = host().engine.CreateGameObject("Water");
    auto* t = o.AddComponent<FeatureToggle>();
    t->enableName = FeatureToggle::Name::水面反射;
    return *t;
  }
};

// Each case sets scale and quality, runs one frame and reads the size from the recorded
// GetTemporaryRT command. The pass itself can't be asked afterwards, since its width is back to 0
// by then.
TEST_F(WaterTest, TargetSizeByDivisorAndQuality) {
  host().device->SetResolution(1920, 1080, true);
  auto f = AddFeature<WaterReflectionFeature>("Water");
  MakeCamera("Main");
  auto& t = MakeWater();
  using Q = RvnConfigExtension::Quality;
  // At full scale the quality divides the screen by 1, 2 or 3, so 1920x1080 becomes 960x540 for
  // Middle and 640x360 for Low. The quarter scale gives 1920/4 = 480 by 1080/4 = 270 whatever the
  // quality. Scale values outside the enum, here 0 and -3, behave like full scale instead of
  // dividing by them.
  struct Case {
    RM scale;
    Q quality;
    int w, h;
  } cases[] = {
      {RM::高清, Q::High, 1920, 1080},   {RM::高清, Q::Middle, 960, 540},  {RM::高清, Q::Low, 640, 360},
      {RM::四分之一, Q::High, 480, 270}, {RM::四分之一, Q::Middle, 480, 270}, {RM::四分之一, Q::Low, 480, 270},
      {static_cast<RM>(0), Q::High, 1920, 1080}, {static_cast<RM>(-3), Q::High, 1920, 1080},
  };
  for (const auto& c : cases) {
    // Packs both inputs into one number for the failure message, scale value times ten plus
    // quality.
    SCOPED_TRACE(static_cast<int>(c.scale) * 10 + static_cast<int>(c.quality));
    t.waterReflectionResolutionScale = c.scale;
    // The quality is a static shared by all code, so it outlives the case; the last row leaves it
    // at High for the small-screen check after the loop.
    RvnConfigExtension::quality = c.quality;
    frame();
    EXPECT_EQ(f->pass().width, 0);  // released at camera clean-up
    const auto got = Commands("GetTemporaryRT").back();
    EXPECT_THAT(got, StartsWith("Main|RenderReflectionObjectPass|" + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                " Default depth 24 msaa 1"));
  }
  // Every size is at least one pixel.
  host().device->SetResolution(2, 2, true);
  // A quarter of 2 pixels is 0 in whole numbers, and a target of size 0 would be invalid, so 1x1
  // is expected.
  t.waterReflectionResolutionScale = RM::四分之一;
  frame();
  EXPECT_THAT(Commands("GetTemporaryRT").back(), StartsWith("Main|RenderReflectionObjectPass|1x1 "));
}

// Checks the matrix by two properties of a mirror: applying it twice gives the identity, and
// points keep their distance to the plane. A tilted normal makes every axis take part, where an
// axis-aligned one would leave most entries at zero.
TEST(WaterMath, ReflectionIsItsOwnInverse) {
  const Vector3 n{0.267261f, 0.801784f, 0.534522f};  // unit, tilted
  // The plane is n·x + d = 0, so d = -1.5 puts it 1.5 along the unit normal. That is why n * 1.5
  // below lies on it.
  const auto r = ReflectionMatrix(n, -1.5f);
  const auto rr = r * r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(rr(i, j), i == j ? 1 : 0, 1e-5);
  // A point on the plane stays; one off it lands on the other side at the same distance.
  const Vector3 on = n * 1.5f;
  const Vector3 mirrored = r.MultiplyPoint3x4(on);
  EXPECT_NEAR(mirrored.x, on.x, 1e-5);
  EXPECT_NEAR(mirrored.y, on.y, 1e-5);
  // Two units off the plane, n·x is 3.5; the mirrored point has 3.5 - 2 * 2 = -0.5, which is on -
  // n * 2.
  const Vector3 above = on + n * 2;
  const Vector3 below = r.MultiplyPoint3x4(above);
  EXPECT_NEAR(below.z, (on - n * 2).z, 1e-5);
}

// Builds the mirrored view and oblique projection by hand and checks clip depth for points on,
// under and over the water. Depth runs from -1 at the near plane, so a point on the water has to
// come out at -1.
TEST_F(WaterTest, ObliqueNearPlaneIsTheOffsetWaterPlane) {
  auto& cam = MakeCamera("Main");
  cam.transform().position({0, 5, -10});
  // The tilt keeps the water from being parallel to a camera axis, so the near plane really is
  // oblique.
  cam.transform().rotation(platform::Quaternion::Euler(20, 0, 0));
  const Vector3 n{0, 1, 0};
  const float offset = 0.01f;
  const float d = -0 - offset;  // the plane y = 0.01
  // The reflection stands on the right and so acts first, in world space; the ordinary view
  // follows.
  const Matrix4x4 V2 = cam.worldToCameraMatrix() * ReflectionMatrix(n, d);
  // A plane is carried over by the inverse transpose of the matrix that moves the points.
  // Multiplying by V2 itself would give a plane the transformed points no longer lie on.
  const Vector4 c = V2.inverse().transpose() * Vector4{n.x, n.y, n.z, d};
  const Matrix4x4 P2 = WaterObliqueProjection(cam.projectionMatrix(), c);
  // Takes unmirrored world points, since V2 already holds the reflection, and divides by w to get
  // the depth that clipping compares.
  auto clipZ = [&](Vector3 world) {
    const Vector4 v = P2 * (V2 * Vector4{world.x, world.y, world.z, 1});
    return v.z / v.w;
  };
  // Two points at different x and z show that the whole plane maps to -1, not just one spot on it.
  EXPECT_NEAR(clipZ({0, 0.01f, 5}), -1, 1e-3);
  EXPECT_NEAR(clipZ({3, 0.01f, 12}), -1, 1e-3);
  EXPECT_LT(clipZ({0, -1, 5}), -1);  // below the water: clipped
  EXPECT_GT(clipZ({0, 2, 5}), -1);
}

// Runs one frame with everything the pass can draw, then compares the recorded commands as an
// ordered list and the texture's contents as a sum of draws.
TEST_F(WaterTest, ExecuteOrderAndFilter) {
  AddFeature<WaterReflectionFeature>("Water");
  auto& cam = MakeCamera("Main");
  (void)cam;
  MakeRenderer("Rock", 0);
  // Queue 3000 is in the transparent range, so with the opaque filter set below only Rock may
  // appear in the draw.
  MakeRenderer("Glass", 0).queue = 3000;
  auto& t = MakeWater();
  // A mask is a set of layer bits; 1 is bit 0 and selects layer 0.
  t.waterReflectionLayerMask = 1;
  t.waterReflectEngineSky = true;
  t.waterQueueRange = FeatureToggle::RenderRange::opaque;
  frame();
  EXPECT_EQ(t.gameObject()->layer(), 4);  // "Water"
  std::vector<std::string> order;
  // Keeps the commands that change state or draw, and drops those that only allocate, publish or
  // release the texture. Arguments are added for DrawRenderers alone, where the shader tags and
  // the drawn objects matter.
  for (const auto& r : rendering().records())
    if (r.pass == "RenderReflectionObjectPass" && r.command != "GetTemporaryRT" && r.command != "SetGlobalTexture" &&
        r.command != "ReleaseTemporaryRT")
      order.push_back(r.command + (r.command == "DrawRenderers" ? " " + r.args : ""));
  // Mirroring turns the triangle winding round, so culling is inverted before anything is drawn
  // and set back afterwards. The camera's matrices are restored last; otherwise later passes would
  // draw with the mirrored view.
  EXPECT_THAT(order, ElementsAre("SetRenderTarget", "ClearRenderTarget", "SetViewProjectionMatrices", "SetInvertCulling",
                                 "DrawSkybox", "DrawRenderers tags RvnUnlit,RvnForward: Rock", "SetInvertCulling",
                                 "SetViewProjectionMatrices"));
  EXPECT_THAT(Writes(), Contains("Main|RenderReflectionObjectPass|context|DrawRenderers|_WaterReflectionTex="
                                 "clear(0,0,0,1) + sky + scene(RvnUnlit,RvnForward)"));

  // Without a layer "Water" the object keeps its layer.
  host().engine.SetLayerName(4, "");
  // The first frame left the object on layer 4, so it is moved to 2 to make a further write
  // visible.
  t.gameObject()->layer(2);
  frame();
  EXPECT_EQ(t.gameObject()->layer(), 2);
}

// Fixture with a base camera, a disabled overlay camera as reference and the component that
// renders the mirror. Data and the pointers are public because the case lambdas reach them through
// a PlanarTest&, which protected access would not allow.
class PlanarTest : public RenderHostTest {
 public:
  using RenderHostTest::Data;

 protected:
  void SetUp() override {
    RenderHostTest::SetUp();
    host().device->SetResolution(1920, 1080, true);
    main = &MakeCamera("Main");
    ref = &MakeCamera("Ref", 1);
    ref->enabled(false);
    ref->gameObject()->GetComponent<RvnAdditionalCameraData>()->renderType = CameraRenderType::Overlay;
    auto& water = host().engine.CreateGameObject("Water");
    planar = water.AddComponent<PlanarReflections>();
    planar->refCamera = platform::Ref<platform::Camera>(ref);
  }
  // Counts by name prefix, and over all records since the last ClearRecords, so a test that wants
  // one frame's count has to clear first.
  int ReflectionRenders() {
    int n = 0;
    for (const auto& r : rendering().records())
      if (r.command == "BeginCameraRendering" && r.camera.rfind("Planar Refl Camera", 0) == 0) ++n;
    return n;
  }

 public:
  platform::Camera* main = nullptr;
  platform::Camera* ref = nullptr;
  PlanarReflections* planar = nullptr;
};

// The reflection is rendered for a base camera whose stack holds the reference camera. The scene
// view is the exception: it gets one with an empty stack.
TEST_F(PlanarTest, QualifyingCameras) {
  struct Case {
    const char* what;
    std::function<void(PlanarTest&)> setup;
    int renders;
  } cases[] = {
      {"ref not in the stack", [](PlanarTest&) {}, 0},
      {"ref in the stack", [](PlanarTest& t) { t.Data(*t.main)->cameraStack.emplace_back(t.ref); }, 1},
      {"no ref camera", [](PlanarTest& t) {
         t.Data(*t.main)->cameraStack.emplace_back(t.ref);
         t.planar->refCamera = nullptr;
       }, 0},
      {"negative renderer", [](PlanarTest& t) {
         t.Data(*t.main)->cameraStack.emplace_back(t.ref);
         t.planar->rendererIndex = -1;
       }, 0},
      {"overlay camera", [](PlanarTest& t) {
         t.Data(*t.main)->cameraStack.emplace_back(t.ref);
         t.Data(*t.main)->renderType = CameraRenderType::Overlay;
       }, 0},
      {"scene view", [](PlanarTest& t) { t.main->cameraType = platform::CameraType::SceneView; }, 1},
      {"disabled", [](PlanarTest& t) {
         t.Data(*t.main)->cameraStack.emplace_back(t.ref);
         t.planar->enabled(false);
       }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup(*this);
    rendering().ClearRecords();
    frame();
    EXPECT_EQ(ReflectionRenders(), c.renders);
    // Back to the start.
    Data(*main)->cameraStack.clear();
    // Together with the lines around it this undoes each field a setup changes. A new case that
    // touches another field needs its reset here too, or it leaks into the cases after it.
    Data(*main)->renderType = CameraRenderType::Base;
    main->cameraType = platform::CameraType::Game;
    planar->refCamera = platform::Ref<platform::Camera>(ref);
    planar->rendererIndex = 5;
    planar->enabled(true);
  }
}

TEST_F(PlanarTest, TextureCameraAndRestoredState) {
  Data(*main)->cameraStack.emplace_back(ref);
  planar->m_ResolutionMultiplier = PlanarReflections::ResolutionMulltiplier::Third;
  planar->UseHDR = true;
  planar->enabled(false);
  planar->enabled(true);  // subscribed once
  auto& r = platform::rendering();
  r.fog(true);
  r.lodBias(2);
  r.maximumLODLevel(0);
  // The starting values are the opposite of what is expected, so the checks fail if the callback
  // never runs for the reflection camera.
  bool fogDuring = true;
  float biasDuring = 0;
  bool invertedDuring = false;
  // The main camera raises this event as well, hence the name test. The callback refers to locals
  // and is called again by the later frames of this test, so they must stay in scope.
  r.AddBeginCameraRendering([&](platform::RenderContext&, platform::Camera& c) {
    if (c.gameObject()->name().rfind("Planar Refl Camera", 0) != 0) return;
    fogDuring = r.fog();
    biasDuring = r.lodBias();
    invertedDuring = r.invertCulling();
  });
  frame();
  EXPECT_EQ(ReflectionRenders(), 1);
  ASSERT_NE(planar->reflectionTexture, nullptr);
  // These are 1920 and 1080 times 0.33, 633.6 and 356.4, cut to whole pixels; exact thirds would
  // be 640 and 360.
  EXPECT_EQ(planar->reflectionTexture->width, 633);
  EXPECT_EQ(planar->reflectionTexture->height, 356);
  EXPECT_EQ(planar->reflectionTexture->descriptor.colorFormat, platform::RenderTextureFormat::RGBAHalf);
  EXPECT_EQ(planar->reflectionTexture->name(), "reflectTex");
  EXPECT_FALSE(fogDuring);
  EXPECT_EQ(biasDuring, 1);
  EXPECT_TRUE(invertedDuring);
  EXPECT_TRUE(r.fog());
  EXPECT_EQ(r.lodBias(), 2);
  EXPECT_EQ(r.maximumLODLevel(), 0);
  EXPECT_FALSE(r.invertCulling());
  auto* cam = planar->reflectionCamera();
  ASSERT_NE(cam, nullptr);
  EXPECT_TRUE(cam->gameObject()->hideAndDontSave());
  EXPECT_EQ(cam->targetTexture, nullptr);
  EXPECT_EQ(cam->gameObject()->parent(), planar->gameObject());
  EXPECT_FALSE(cam->enabled());
  // The reflection draws into its texture.
  EXPECT_THAT(planar->reflectionTexture->contents, StartsWith("clear(1,1,1,1)"));
  // A handle of its own, because disabling clears the component's field and the texture could not
  // be asked afterwards whether it was destroyed.
  const auto texture = planar->reflectionTexture;

  planar->enabled(false);
  EXPECT_EQ(planar->reflectionTexture, nullptr);
  EXPECT_TRUE(texture->destroyed());
  EXPECT_EQ(planar->reflectionCamera(), nullptr);
  frame();
  rendering().ClearRecords();
  frame();
  EXPECT_EQ(ReflectionRenders(), 0);
}

}  // namespace
