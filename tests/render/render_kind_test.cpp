// The recording host of the rendering kind: symbolic contents, the pool checks, the 4 x 4 maths.
#include <cmath>

#include "render/FeatureSkeleton.h"
#include "render_test_passes.h"
#include "support/render_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using platform::CommandBuffer;
using platform::RenderTargetIdentifier;

namespace {

// Gives each test a camera named "Main" and one feature whose pass runs after the transparents, so
// a test body sees an image that already holds the clear, the scene and the sky.
class RenderKindTest : public RenderHostTest {
 protected:
  void SetUp() override {
    RenderHostTest::SetUp();
    MakeCamera("Main");
    feature = AddFeature<LambdaFeature>("Test");
    feature->pass.renderPassEvent = RvnPassEvent::AfterRenderingTransparents;
    feature->pass.profilingLabel = "TestPass";
  }
  // Runs `body` with a pooled buffer inside the test pass, once, in the next frame.
  void InPass(std::function<void(platform::RenderContext&, CommandBuffer&)> body) {
    feature->pass.execute = [body](platform::RenderContext& c, RvnRenderingData&) {
      auto b = platform::rendering().GetCommandBuffer("Test");
      body(c, *b);
      platform::rendering().ReleaseCommandBuffer(b);
    };
    frame();
    // Emptied again so that later frames, such as those run by frames(3), don't repeat the body.
    // The frame has already finished, so locals captured by reference were still alive when the
    // body ran.
    feature->pass.execute = nullptr;
  }
  std::shared_ptr<LambdaFeature> feature;
};

// Contents are strings that grow with each step. A plain blit hands the source's string on
// unchanged, and a blit with a material wraps it as shader#pass(source). Copying the camera to
// _Copy and blitting it back with pass 1 thus gives "Test/Tint#1(" around the original image.
TEST_F(RenderKindTest, ContentsShowWhereAnImageCameFrom) {
  auto shader = host().engine.AddShader("Test/Tint", 2);
  auto mat = MakeHiddenMaterial(shader);
  MakeRenderer("Cube");
  const int copy = platform::Shader::PropertyToID("_Copy");
  InPass([&](platform::RenderContext& c, CommandBuffer& b) {
    b.GetTemporaryRT(copy, {64, 64});
    b.Blit(RenderTargetIdentifier::CameraTarget(), copy);
    b.Blit(copy, RenderTargetIdentifier::CameraTarget(), mat, 1);
    b.ReleaseTemporaryRT(copy);
    c.ExecuteCommandBuffer(b);
  });
  EXPECT_EQ(rendering().screenContents(),
            "Test/Tint#1(clear(0.19215687,0.3019608,0.4745098,0) + "
            "scene(OutLineFront,RvnUnlit,RvnForward,RvnForwardOnly,OutLineBack) + sky)");
  const auto writes = Writes();
  // Guards the index below: with fewer than two writes, size() - 2 would wrap around, as it is
  // unsigned.
  ASSERT_GE(writes.size(), 2u);
  // The last write is the blit back to the camera, so the one before it is the copy. The fields
  // are the camera, the pass label, the buffer name, the operation, and the target with its
  // contents.
  EXPECT_EQ(writes[writes.size() - 2], "Main|TestPass|Test|Blit|_Copy=clear(0.19215687,0.3019608,0.4745098,0) + "
                                       "scene(OutLineFront,RvnUnlit,RvnForward,RvnForwardOnly,OutLineBack) + sky");
  EXPECT_EQ(rendering().heldTemporaryCount(), 0u);
}

TEST_F(RenderKindTest, MisuseIsAFault) {
  const int id = platform::Shader::PropertyToID("_T");
  // Each body makes exactly one mistake and must yield exactly one fault, matched by a part of its
  // text. The bodies capture id by reference, which holds because they run inside this test.
  struct Case {
    const char* what;
    std::function<void(platform::RenderContext&, CommandBuffer&)> body;
    const char* fault;
  } cases[] = {
      {"leak at camera end", [&](platform::RenderContext& c, CommandBuffer& b) {
         // The missing release is the point of this case. The following cases take the same id
         // again, so the leaked target must not disturb them.
         b.GetTemporaryRT(id, {8, 8});
         c.ExecuteCommandBuffer(b);
       }, "leaked at the end of camera Main"},
      {"double release", [&](platform::RenderContext& c, CommandBuffer& b) {
         b.GetTemporaryRT(id, {8, 8});
         b.ReleaseTemporaryRT(id);
         b.ReleaseTemporaryRT(id);
         c.ExecuteCommandBuffer(b);
       }, "released while not held"},
      {"read after release", [&](platform::RenderContext& c, CommandBuffer& b) {
         b.GetTemporaryRT(id, {8, 8});
         b.ReleaseTemporaryRT(id);
         b.Blit(id, RenderTargetIdentifier::CameraTarget());
         c.ExecuteCommandBuffer(b);
       }, "reads temporary target \"_T\" while not held"},
      {"texture read after release", [&](platform::RenderContext& c, CommandBuffer& b) {
         // The shared pointer keeps the texture object alive after its release, so the fault
         // concerns its standing in the pool and not a dangling pointer.
         auto t = platform::RenderTexture::GetTemporary({8, 8});
         platform::RenderTexture::ReleaseTemporary(t);
         b.Blit(t, RenderTargetIdentifier::CameraTarget());
         c.ExecuteCommandBuffer(b);
       }, "after its release"},
      {"texture released twice", [&](platform::RenderContext&, CommandBuffer&) {
         // No buffer is executed here, because these calls go to the texture pool directly.
         auto t = platform::RenderTexture::GetTemporary({8, 8});
         platform::RenderTexture::ReleaseTemporary(t);
         platform::RenderTexture::ReleaseTemporary(t);
       }, "released while not held"},
      {"buffer kept", [&](platform::RenderContext&, CommandBuffer&) {
         // InPass still returns its own "Test" buffer, so "Kept" is the one left outstanding.
         platform::rendering().GetCommandBuffer("Kept");
       }, "command buffer \"Kept\" not returned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InPass(c.body);
    // Taking the faults also empties the list, so each case is judged on its own.
    const auto faults = rendering().TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_THAT(faults[0], HasSubstr(c.fault));
  }
}

TEST_F(RenderKindTest, PoolReusesReleasedTargetsAndBuffers) {
  std::shared_ptr<platform::RenderTexture> first, second;
  InPass([&](platform::RenderContext&, CommandBuffer&) {
    // The first texture is released before the second of the same size is requested, so the pool
    // can hand out the same object. That leaves one pooled texture, not two.
    first = platform::RenderTexture::GetTemporary({32, 16});
    platform::RenderTexture::ReleaseTemporary(first);
    second = platform::RenderTexture::GetTemporary({32, 16});
    platform::RenderTexture::ReleaseTemporary(second);
  });
  EXPECT_EQ(first, second);
  EXPECT_EQ(rendering().pooledTemporaryCount(), 1u);
  EXPECT_EQ(rendering().outstandingBufferCount(), 0u);
  // Three more frames must not change the count: a buffer that was not returned, or was made anew
  // each frame, would show up as a difference.
  const auto pooled = rendering().pooledBufferCount();
  frames(3);
  EXPECT_EQ(rendering().pooledBufferCount(), pooled);
}

TEST(RenderMath, TrsInverseAndProjections) {
  using platform::Matrix4x4;
  using platform::Vector3;
  const auto m = Matrix4x4::TRS({1, 2, 3}, platform::Quaternion::Euler(10, 20, 30), {2, 3, 4});
  const auto i = m * m.inverse();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(i(r, c), r == c ? 1 : 0, 1e-5) << r << "," << c;
  // TRS scales first, then rotates, then translates. (1, 0, 0) becomes (2, 0, 0), is rotated into
  // q, and is moved by (1, 2, 3), which gives the sums checked below.
  const Vector3 p = m.MultiplyPoint({1, 0, 0});
  const Vector3 q = platform::Quaternion::Euler(10, 20, 30) * Vector3{2, 0, 0};
  EXPECT_NEAR(p.x, q.x + 1, 1e-5);
  EXPECT_NEAR(p.y, q.y + 2, 1e-5);
  EXPECT_NEAR(p.z, q.z + 3, 1e-5);
  // A point on the near plane lands at depth -1, on the far plane at +1.
  const auto proj = Matrix4x4::Perspective(60, 16.f / 9, 0.3f, 1000);
  // Camera space looks down negative z, hence the minus signs on the near and far distances.
  EXPECT_NEAR(proj.MultiplyPoint({0, 0, -0.3f}).z, -1, 1e-4);
  EXPECT_NEAR(proj.MultiplyPoint({0, 0, -1000}).z, 1, 1e-4);
  const auto ortho = Matrix4x4::Ortho(-2, 2, -1, 1, 0, 10);
  // The point sits on the right edge, x = 2, and on the far plane, 10 units ahead, so x and depth
  // both map to 1.
  EXPECT_NEAR(ortho.MultiplyPoint({2, 1, -10}).x, 1, 1e-6);
  EXPECT_NEAR(ortho.MultiplyPoint({2, 1, -10}).z, 1, 1e-6);
  // A zero matrix has no inverse. The result is defined as zero, so callers don't get infinities
  // or NaN from a division by the determinant.
  EXPECT_EQ(Matrix4x4::zero().inverse(), Matrix4x4::zero());
}

TEST_F(RenderKindTest, ObliqueNearPlaneClipsBelowThePlane) {
  auto& cam = *platform::rendering().allCameras().front();
  // Raising and tilting the camera makes camera space differ from world space, so mixing up the
  // two would change the results.
  cam.transform().position({0, 5, 0});
  cam.transform().rotation(platform::Quaternion::Euler(30, 0, 0));
  // The world plane y = 1 in camera space, facing up.
  const auto view = cam.worldToCameraMatrix();
  // The normal is a direction and goes through MultiplyVector, without translation; the point on
  // the plane needs the full transform.
  const platform::Vector3 n = view.MultiplyVector({0, 1, 0});
  const platform::Vector3 p = view.MultiplyPoint3x4({0, 1, 0});
  // For a point x on the plane, n.x + w must be 0, so w is minus the dot product of the normal and
  // the known point p.
  const float w = -(n.x * p.x + n.y * p.y + n.z * p.z);
  const auto oblique = cam.CalculateObliqueMatrix({n.x, n.y, n.z, w});
  auto clipZ = [&](platform::Vector3 world) {
    const auto v = view.MultiplyPoint3x4(world);
    const auto c = oblique * platform::Vector4{v.x, v.y, v.z, 1};
    // Depth is compared after the divide by w, where the near plane lies at -1.
    return c.z / c.w;
  };
  EXPECT_NEAR(clipZ({0, 1, 6}), -1, 1e-3);  // on the plane: on the near plane
  EXPECT_LT(clipZ({0, 0.5f, 6}), -1);       // below: clipped
  EXPECT_GT(clipZ({0, 2, 6}), -1);
}

TEST_F(RenderKindTest, SingleCameraRenderRaisesOnlyCameraEvents) {
  auto& other = MakeCamera("Other");
  // Disabled so that frame() doesn't render it by itself. Its events then come from the two
  // explicit Render() calls.
  other.enabled(false);
  int contexts = 0;
  std::vector<std::string> order;
  platform::rendering().AddBeginContextRendering(
      [&](platform::RenderContext&, const std::vector<platform::Camera*>&) { ++contexts; });
  platform::rendering().AddBeginCameraRendering([&](platform::RenderContext&, platform::Camera& c) {
    order.push_back("begin " + c.gameObject()->name());
    // The name check also stops the recursion: the nested render raises this same event for
    // "Other", which must not render again.
    if (c.gameObject()->name() == "Main") other.Render();  // a render from inside the event
  });
  platform::rendering().AddEndCameraRendering(
      [&](platform::RenderContext&, platform::Camera& c) { order.push_back("end " + c.gameObject()->name()); });
  other.Render();
  EXPECT_EQ(contexts, 0);
  frame();
  EXPECT_EQ(contexts, 1);
  // The first pair is the direct render. In the frame, the nested pair falls between the begin and
  // end of "Main", so a nested render completes before the outer camera goes on.
  EXPECT_THAT(order, ElementsAre("begin Other", "end Other", "begin Main", "begin Other", "end Other", "end Main"));
}

}  // namespace
