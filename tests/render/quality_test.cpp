// Quality levels, the shader and asset registry, the UI camera switch, performance keywords, renderer
// features by name, the auto-installed asset, device probes, and the clearing camera of ClearScreen.
#include <cmath>

#include "core/ClearScreen.h"
#include "render/FeatureToggle.h"
#include "render/RvnConfigExtension.h"
#include "render/ShaderList.h"
#include "render_test_passes.h"
#include "support/render_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// MakeRegistry puts a ShaderList on a fresh object, and the static ShaderList calls then work on
// it without being handed the reference. NamedAsset gives an asset a name because the tests tell
// installed assets apart by name.
class QualityTest : public RenderHostTest {
 protected:
  ShaderList& MakeRegistry() {
    auto& o = host().engine.CreateGameObject("Registry");
    return *o.AddComponent<ShaderList>();
  }
  std::shared_ptr<RvnPipelineAsset> NamedAsset(const std::string& name) {
    auto a = std::make_shared<RvnPipelineAsset>();
    a->name(name);
    return a;
  }
};

TEST_F(QualityTest, SetRvnQualityInstallsTheLevelsAsset) {
  auto& reg = MakeRegistry();
  reg.lowQualityRVNAsset = NamedAsset("low");
  reg.middleQualityRVNAsset = NamedAsset("middle");
  reg.highQualitRVNAsset = NamedAsset("high");
  using Q = RvnConfigExtension::Quality;
  // Each row gives the level passed in, the name of the asset that should end up installed and the
  // Quality it maps to. The rows run one after another with no reset, so each has to replace what
  // the row before it installed.
  struct Case {
    int level;
    const char* asset;
    Q quality;
  } cases[] = {{0, "low", Q::Low}, {1, "middle", Q::Middle}, {2, "high", Q::High}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    ShaderList::SetRVNQuality(c.level);
    EXPECT_EQ(ShaderList::curRvnLevel, c.level);
    // Both the default and the quality pipeline are checked, because a level change has to replace
    // the two together.
    EXPECT_EQ(platform::rendering().defaultRenderPipeline()->name(), c.asset);
    EXPECT_EQ(platform::rendering().qualityRenderPipeline()->name(), c.asset);
    EXPECT_EQ(RvnConfigExtension::quality, c.quality);
    auto a = std::static_pointer_cast<RvnPipelineAsset>(platform::rendering().defaultRenderPipeline());
    EXPECT_FALSE(a->useSRPBatcher);
    EXPECT_TRUE(a->supportsDynamicBatching);
  }
  // Any other level is only stored.
  ShaderList::SetRVNQuality(5);
  // Level 5 has no asset, so "high" from the last row stays installed, and no error is logged for
  // it.
  EXPECT_EQ(ShaderList::curRvnLevel, 5);
  EXPECT_EQ(platform::rendering().defaultRenderPipeline()->name(), "high");
  EXPECT_EQ(log().Count(platform::LogType::Error), 0);
}

// Both failures leave the fixture's asset and Quality::High in place, while curRvnLevel still
// moves, first to 1 and then to 0. A caller therefore can't take the stored level as proof that
// its asset was installed.
TEST_F(QualityTest, SetRvnQualityWithoutRegistryOrAssetLogsAndChangesNothingElse) {
  ShaderList::SetRVNQuality(1);
  EXPECT_EQ(ShaderList::curRvnLevel, 1);
  EXPECT_EQ(platform::rendering().defaultRenderPipeline(), asset);
  EXPECT_EQ(RvnConfigExtension::quality, RvnConfigExtension::Quality::High);
  EXPECT_EQ(log().Count(platform::LogType::Error, "no registry"), 1);
  // With a registry present but its asset slots unset, the call gets one step further and fails
  // with a different message.
  MakeRegistry();
  ShaderList::SetRVNQuality(0);
  EXPECT_EQ(ShaderList::curRvnLevel, 0);
  EXPECT_EQ(platform::rendering().defaultRenderPipeline(), asset);
  EXPECT_EQ(log().Count(platform::LogType::Error, "no pipeline asset"), 1);
}

TEST_F(QualityTest, ToggleShadowByLevel) {
  MakeRegistry();  // a new registry starts with the shadow off and actor depth forced off
  EXPECT_FALSE(RvnConfigExtension::enableMainLightShadow);
  EXPECT_TRUE(FeatureToggle::forceCloseActorDepth);
  // Columns are the level, the argument of ToggleShadow, the expected main light shadow and the
  // expected forced-off actor depth. Enabling at level 0 leaves the shadow off yet releases actor
  // depth, so the two flags are not plain opposites. Level 5 behaves like 1 and 2.
  struct Case {
    int level;
    bool enable, shadow, forceClose;
  } cases[] = {{0, true, false, false}, {1, true, true, false}, {2, true, true, false},
               {5, true, true, false},  {2, false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    // The level has to be set first, since ToggleShadow(true) gives a different result at level 0
    // than at level 1. The last row needs the shadow left on by the row before it to show that
    // disabling works.
    ShaderList::SetRVNQuality(c.level);
    ShaderList::ToggleShadow(c.enable);
    EXPECT_EQ(RvnConfigExtension::enableMainLightShadow, c.shadow);
    EXPECT_EQ(FeatureToggle::forceCloseActorDepth, c.forceClose);
  }
  ShaderList::ToggleOutline(false);
  EXPECT_FALSE(RvnConfigExtension::enableOutLine);
}

TEST_F(QualityTest, FindAndGetOtherAsset) {
  auto engineOnly = host().engine.AddShader("Engine/Only");
  EXPECT_EQ(ShaderList::Find("Engine/Only"), engineOnly);  // no registry: the engine's lookup
  EXPECT_EQ(ShaderList::GetOtherAsset<platform::TextAsset>("notes"), nullptr);

  auto& reg = MakeRegistry();
  auto first = std::make_shared<platform::Shader>();
  first->name("Game/A");
  auto second = std::make_shared<platform::Shader>();
  second->name("Game/A");
  // Two shaders share a name with a null between them. The lookup has to step over the null, and
  // the later entry wins, so "Game/A" gives second.
  reg.shaders = {first, nullptr, second};
  auto tex = std::make_shared<platform::Texture2D>();
  tex->name("notes");
  auto text = std::make_shared<platform::TextAsset>();
  text->name("notes");
  // The texture and the text share the name "notes", so a match on the name alone would return the
  // texture for a TextAsset request. The type has to match as well.
  reg.otherAssets = {nullptr, tex, text};
  EXPECT_EQ(ShaderList::Find("Game/A"), second);
  // A name missing from the registry still falls through to the engine's lookup.
  EXPECT_EQ(ShaderList::Find("Engine/Only"), engineOnly);
  EXPECT_EQ(ShaderList::Find("Nowhere"), nullptr);
  EXPECT_EQ(ShaderList::GetOtherAsset<platform::TextAsset>("notes"), text);
  // Asking for the base type Texture finds the Texture2D, so derived types match. The next check
  // shows that names are case-sensitive.
  EXPECT_EQ(ShaderList::GetOtherAsset<platform::Texture>("notes"), tex);
  EXPECT_EQ(ShaderList::GetOtherAsset<platform::TextAsset>("Notes"), nullptr);
  // Destroying the registry's object must bring back the result of having no registry, not leave
  // the static lookup holding a dead component.
  platform::DestroyImmediate(*reg.gameObject());
  EXPECT_EQ(ShaderList::GetOtherAsset<platform::TextAsset>("notes"), nullptr);
}

// Sets up two cameras: org, an orthographic one on the object with the stage camera's name, and
// ui, which carries the pipeline data and the StageCameraView. Only ui has
// RvnAdditionalCameraData, which the renderer index test relies on.
class StageCameraTest : public QualityTest {
 protected:
  void SetUp() override {
    QualityTest::SetUp();
    host().device->SetResolution(1920, 1080, true);
    auto& stage = host().engine.CreateGameObject(StageCameraView::kStageCameraObject);
    org = stage.AddComponent<platform::Camera>();
    org->orthographic = true;
    auto& o = host().engine.CreateGameObject("UICamera");
    ui = o.AddComponent<platform::Camera>();
    o.AddComponent<RvnAdditionalCameraData>();
    o.AddComponent<StageCameraView>();
  }
  platform::Camera* org = nullptr;
  platform::Camera* ui = nullptr;
};

TEST_F(StageCameraTest, ApplyPlacesThePerspectiveCamera) {
  ASSERT_EQ(StageCameraView::UICamera(), ui);
  ASSERT_EQ(StageCameraView::OrgUICamera(), org);
  // Both cameras start in the state opposite to, or distinguishable from, the expected result: ui
  // is orthographic so that the change to perspective shows, and org is disabled so that a
  // leftover enable shows.
  ui->orthographic = true;
  org->enabled(false);
  StageCameraView::Apply();
  const auto p = ui->transform().localPosition();
  // The comparison is tight: 5 * 1920 / 1080 is about 8.889 and would fail against 8.88.
  EXPECT_FLOAT_EQ(p.x, 8.88f);
  EXPECT_FLOAT_EQ(p.y, -5);
  // The depth equals -5 * sqrt(3), or -5 / tan(30 degrees). At that distance a vertical field of
  // view of 60 degrees spans 10 units.
  EXPECT_NEAR(p.z, -8.660254f, 1e-5);
  EXPECT_FALSE(ui->orthographic);
  EXPECT_TRUE(ui->enabled());
  EXPECT_FALSE(org->enabled());  // passed through its enable and disable once, ending disabled

  // A zero height keeps the position and still switches to perspective.
  ui->transform().localPosition({1, 2, 3});
  // Set back to orthographic so that the next check proves SetCamRect itself makes the switch.
  ui->orthographic = true;
  StageCameraView::SetCamRect({0, 0, 1, 0});
  EXPECT_EQ(ui->transform().localPosition(), (platform::Vector3{1, 2, 3}));
  EXPECT_FALSE(ui->orthographic);
  // Here the zero height comes from the screen and the rectangle is a normal one. The position has
  // to survive this case too.
  host().device->SetResolution(1920, 0, true);
  StageCameraView::SetCamRect({0, 0, 1, 1});
  EXPECT_EQ(ui->transform().localPosition(), (platform::Vector3{1, 2, 3}));
}

TEST_F(StageCameraTest, SwitchesAndRendererIndexSkipMissingCameras) {
  // True hands over to the stage camera and disables the UI camera; false, further down, does the
  // reverse.
  StageCameraView::ChangeCamera(true);
  EXPECT_FALSE(ui->enabled());
  EXPECT_TRUE(org->enabled());
  StageCameraView::ToggleMSAA(false);
  EXPECT_FALSE(ui->allowMSAA);
  EXPECT_FALSE(org->allowMSAA);
  StageCameraView::SetCameraRenderer(3);  // the stage camera has no pipeline data
  EXPECT_EQ(ui->gameObject()->GetComponent<RvnAdditionalCameraData>()->rendererIndex, 3);
  platform::DestroyImmediate(*org->gameObject());
  EXPECT_EQ(StageCameraView::OrgUICamera(), nullptr);
  // With the stage camera destroyed, these three calls have just the UI camera to work on, and
  // each must skip the other one instead of using it.
  StageCameraView::ChangeCamera(false);
  StageCameraView::SetCameraRenderer(1);
  StageCameraView::Apply();
  EXPECT_TRUE(ui->enabled());
}

TEST_F(QualityTest, CurModeLeavesOnlyItsKeyword) {
  // The rows share the global keyword state, so every switch must turn off the keyword of the row
  // before. Mode 7 has no keyword: it must clear _PERFORMANCE_LOW left by mode 2, and the getter
  // still returns 7.
  struct Case {
    int mode;
    const char* on;
  } cases[] = {{0, "_PERFORMANCE_HIGH"}, {1, "_PERFORMANCE_MIDDLE"}, {2, "_PERFORMANCE_LOW"}, {7, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    RvnPerformance::CurMode(static_cast<RvnPerformance::Mode>(c.mode));
    EXPECT_EQ(static_cast<int>(RvnPerformance::CurMode()), c.mode);
    // The null test on c.on comes first because building a std::string from a null pointer is
    // undefined behaviour.
    for (const char* k : {"_PERFORMANCE_HIGH", "_PERFORMANCE_MIDDLE", "_PERFORMANCE_LOW"})
      EXPECT_EQ(platform::rendering().IsKeywordEnabled(k), c.on && std::string(c.on) == k) << k;
  }
}

TEST_F(QualityTest, GetRendererFeatureByName) {
  // Two features share the name "Blur" and a null follows them. The lookup must pass over the null
  // and return the later feature, b.
  auto a = AddFeature<LambdaFeature>("Blur");
  auto b = AddFeature<LambdaFeature>("Blur");
  asset->renderers[0]->rendererFeatures.push_back(nullptr);
  MakeCamera("Main");
  // The pipeline and its renderer are fetched after a rendered frame, as the lookup works on a
  // live renderer.
  frame();
  auto* pipeline = static_cast<RvnPipeline*>(rendering().ActivePipeline());
  auto* renderer = pipeline->RendererFor(0);
  // The id is copied now because it is compared after the pipeline has been replaced, when this
  // renderer may no longer exist.
  const auto firstId = renderer->id();
  EXPECT_EQ(RendererFeatureLookup::GetRendererFeature(renderer, "Blur"), b);
  EXPECT_EQ(RendererFeatureLookup::GetRendererFeature(renderer, "Bloom"), nullptr);
  AddFeature<LambdaFeature>("Late");
  EXPECT_EQ(RendererFeatureLookup::GetRendererFeature(renderer, "Late"), nullptr);  // not seen after the first lookup
  EXPECT_EQ(RendererFeatureLookup::GetRendererFeature(nullptr, "Blur"), nullptr);

  // A new pipeline's renderer is a new identity.
  rendering().defaultRenderPipeline(nullptr);
  // A frame is rendered without a pipeline asset, then another with it, so the second one has to
  // build a new pipeline instead of carrying on with the old. "Late" is found there because the
  // names are collected anew for the new id.
  frame();
  rendering().defaultRenderPipeline(asset);
  frame();
  auto* again = static_cast<RvnPipeline*>(rendering().ActivePipeline())->RendererFor(0);
  EXPECT_NE(again->id(), firstId);
  EXPECT_EQ(RendererFeatureLookup::GetRendererFeature(again, "Late")->name(), "Late");
}

TEST_F(QualityTest, AutoLoadPipelineAssetRestoresWhatItReplaced) {
  auto mine = NamedAsset("mine");
  auto& o = host().engine.CreateGameObject("Auto");
  // The object is inactive while the component is added, so that m_PipelineAsset is filled in
  // before the component is first enabled. Otherwise it would be enabled with no asset to install.
  o.SetActive(false);
  auto* c = o.AddComponent<AutoLoadPipelineAsset>();
  c->m_PipelineAsset = mine;
  o.SetActive(true);
  EXPECT_EQ(platform::rendering().defaultRenderPipeline(), mine);
  EXPECT_FALSE(c->m_overrodeQualitySettings);
  c->enabled(false);
  EXPECT_EQ(platform::rendering().defaultRenderPipeline(), asset);

  auto level = NamedAsset("level");
  // With a quality asset set, enabling has to override that one too and remember it. The flag
  // records that this happened, so that disabling puts "level" back.
  platform::rendering().qualityRenderPipeline(level);
  c->enabled(true);
  EXPECT_EQ(platform::rendering().qualityRenderPipeline(), mine);
  EXPECT_TRUE(c->m_overrodeQualitySettings);
  c->enabled(false);
  EXPECT_EQ(platform::rendering().qualityRenderPipeline(), level);
}

// Options() copies the three fields into the device profile the host starts with. The tests below
// edit the live profile instead, which lets one test go through several devices.
class DeviceProbeTest : public RenderHostTest {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = RenderHostTest::Options();
    o.device.graphicsDeviceType = device;
    o.device.supportsComputeShaders = compute;
    o.device.unsupportedRenderTextureFormats = missing;
    return o;
  }
  int device = 11;
  bool compute = true;
  std::vector<std::string> missing;
};

TEST_F(DeviceProbeTest, ComputeSupportByDeviceCode) {
  for (int code : {2, 13, 14, 17, 18, 21, 22, 23, 8, 11, 16, 0}) {
    SCOPED_TRACE(code);
    host().device->profile().graphicsDeviceType = code;
    // Among the codes tried, 8, 11, 16 and 0 are expected to give no support even though the
    // device flag is on. The >= 21 part stands for 21, 22 and 23 here.
    const bool listed = code == 2 || code == 13 || code == 14 || code == 17 || code == 18 || code >= 21;
    EXPECT_EQ(Compatibility::CheckComputeShaderSupport(), listed);
  }
  host().device->profile().supportsComputeShaders = false;
  // Code 2 passed in the loop, so the false result now comes from the device flag alone. Both
  // conditions have to hold.
  host().device->profile().graphicsDeviceType = 2;
  EXPECT_FALSE(Compatibility::CheckComputeShaderSupport());
}

TEST_F(DeviceProbeTest, FormatChoice) {
  using F = platform::RenderTextureFormat;
  // Each row takes away one more format, and the choice moves to the next in line: RGB111110Float,
  // ARGB2101010, DefaultHDR, then Default.
  struct Case {
    std::vector<std::string> missing;
    F expected;
  } cases[] = {{{}, F::RGB111110Float},
               {{"RGB111110Float"}, F::ARGB2101010},
               {{"RGB111110Float", "ARGB2101010"}, F::DefaultHDR},
               {{"RGB111110Float", "ARGB2101010", "DefaultHDR"}, F::Default}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing.size());
    // The choice is remembered in a static, so without this reset the rows after the first would
    // all get RGB111110Float back.
    Compatibility::ResetStatics();
    host().device->profile().unsupportedRenderTextureFormats = c.missing;
    EXPECT_EQ(Compatibility::CheckSupportedRenderTextureFormat(), c.expected);
  }
  // Taken once: a later change of the device is not seen.
  host().device->profile().unsupportedRenderTextureFormats = {};
  EXPECT_EQ(Compatibility::CheckSupportedRenderTextureFormat(), F::Default);
}

TEST_F(QualityTest, ClearScreenRendersItsCameraOnce) {
  ClearScreen::Clear();  // none made
  EXPECT_THAT(CamerasRendered(), IsEmpty());
  auto& cam = MakeCamera("Clearer");
  // A disabled camera takes no part in normal frames, so its one recorded render can come only
  // from Clear().
  cam.enabled(false);
  cam.clearFlags = platform::CameraClearFlags::SolidColor;
  cam.backgroundColor = {0, 0, 0, 1};
  // With an empty culling mask no scene object is drawn, which is why the screen holds the bare
  // clear and nothing after it.
  cam.cullingMask = 0;
  cam.gameObject()->AddComponent<ClearScreen>();
  ClearScreen::Clear();
  EXPECT_THAT(CamerasRendered(), ElementsAre("Clearer"));
  EXPECT_EQ(rendering().screenContents(), "clear(0,0,0,1)");
  // The records are emptied first, so that the empty list below speaks for the Clear() that
  // follows the camera's destruction.
  rendering().ClearRecords();
  platform::DestroyImmediate(*cam.gameObject());
  ClearScreen::Clear();
  EXPECT_THAT(CamerasRendered(), IsEmpty());
  // An object without a camera stores an empty reference.
  host().engine.CreateGameObject("NoCamera").AddComponent<ClearScreen>();
  ClearScreen::Clear();
  EXPECT_THAT(CamerasRendered(), IsEmpty());
}

}  // namespace
