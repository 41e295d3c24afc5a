// The built-in resources bundle "_res_data" with the engine's built-in resources behind it.
#include <gtest/gtest.h>

#include "resource/QelABManager.h"
#include "resource/QelBibResources.h"
#include "support/pack_fixture.h"

namespace {

using Base::Resource::QelBibResources;
using platform::LogType;

// The fixture installs no pack by itself. Tests that want the resources bundle call InstallResData
// first, and the damaged-bundle test installs a pack of its own, whose bytes it can change on
// disk.
class BibResourcesTest : public PackTest {
 protected:
  // The assets "first" and "second" carry the same shader name, "Game/ActorFire", so FindShader
  // has a duplicate to settle. The bundle goes into the pack under "_res_data.9", the name that
  // ResName gives.
  void InstallResData() {
    qelpack::BundleWriter res("_res_data.9");
    res.Text("channel", R"({"current": "nosdk"})").Texture("splash/logo_cn", 1700, 956).Text("Code/mscorlib.dll", "meta");
    res.Shader("blur", "RVN/Blur2").Shader("first", "Game/ActorFire").Shader("second", "Game/ActorFire");
    qelpack::PackWriter pack;
    pack.Add("_res_data.9", res);
    packfx::InstallPack(host(), pack);
  }
};

TEST_F(BibResourcesTest, LoadsFromTheBundleThenTheEngine) {
  InstallResData();
  // LocalConfig is registered with the engine and is absent from the bundle, so loading it
  // exercises the fallback.
  host().bundles.AddTextResource("LocalConfig", "{}");
  auto channel = QelBibResources::Load<platform::TextAsset>("channel");
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->text(), R"({"current": "nosdk"})");
  EXPECT_EQ(QelBibResources::Load<platform::Texture2D>("splash/logo_cn")->width, 1700);
  EXPECT_EQ(QelBibResources::Load<platform::TextAsset>("Code/mscorlib.dll")->text(), "meta");
  EXPECT_EQ(QelBibResources::Load<platform::TextAsset>("LocalConfig")->text(), "{}");  // the engine's
  EXPECT_EQ(log().Count(LogType::Error), 0);

  // Absent, or there with another type: null and the error text.
  EXPECT_FALSE(QelBibResources::Load<platform::TextAsset>("language"));
  // "channel" is in the bundle as text. Asking for a texture must count as a miss and must not
  // hand back an object of the wrong type.
  EXPECT_FALSE(QelBibResources::Load<platform::Texture2D>("channel"));
  EXPECT_EQ(log().Count(LogType::Error, "BibResource failed to load resources language TextAsset"), 1);
  // The message names the type that was asked for, Texture2D, and not the type the asset has.
  EXPECT_EQ(log().Count(LogType::Error, "BibResource failed to load resources channel Texture2D"), 1);

  // Even with the bundle already open the operation is not done when LoadAsync returns; one frame
  // completes it.
  auto op = QelBibResources::LoadAsync<platform::Texture2D>("splash/logo_cn");
  EXPECT_FALSE(op->isDone());
  frame();
  EXPECT_TRUE(op->isDone());
  EXPECT_TRUE(op->asset()->Is<platform::Texture2D>());
}

TEST_F(BibResourcesTest, WithoutTheBundleTheEngineServesAndTheOpenIsRetried) {
  host().bundles.AddTextResource("channel", "engine");
  qelpack::PackWriter pack;
  pack.Add("_res_data.9", packfx::TextBundle("channel", "bundle"));
  auto bytes = pack.Build();
  const auto path = packfx::HostPath(host(), packfx::InstallPack(host(), bytes));
  // The table has to be read while the pack is still whole. The damage below then hits the opening
  // of the resources bundle and not the reading of the table.
  Base::Resource::QelABManager::Singleton();  // reads the pack table
  auto damaged = bytes;
  // XOR with 0xFF flips every bit, so the byte is sure to differ from the original. `bytes` stays
  // intact and is written back later.
  damaged[243212] ^= 0xFF;
  packfx::WriteFile(path, damaged);

  EXPECT_EQ(QelBibResources::Load<platform::TextAsset>("channel")->text(), "engine");
  // A failed open leaves resAB null and is not remembered as final, which is what lets a later
  // call try again.
  EXPECT_FALSE(QelBibResources::resAB());
  // The asynchronous path falls back in the same way: with no bundle open, the operation ends with
  // the engine's asset.
  auto op = QelBibResources::LoadAsync<platform::TextAsset>("channel");
  frame();
  EXPECT_EQ(op->asset()->name(), "channel");
  EXPECT_EQ(std::static_pointer_cast<platform::TextAsset>(op->asset())->text(), "engine");

  packfx::WriteFile(path, bytes);  // the next call opens it
  EXPECT_EQ(QelBibResources::Load<platform::TextAsset>("channel")->text(), "bundle");
  EXPECT_TRUE(QelBibResources::resAB());
}

TEST_F(BibResourcesTest, FindShader) {
  InstallResData();
  auto engineOnly = host().engine.AddShader("Only/Engine");
  // The engine gets a shader with the same name as one in the bundle. Without it the lookup below
  // would prove nothing about which source is asked first.
  host().engine.AddShader("RVN/Blur2");
  auto blur = QelBibResources::FindShader("RVN/Blur2");
  ASSERT_TRUE(blur);
  EXPECT_EQ(blur, QelBibResources::resAB()->LoadAsset("blur"));  // the bundle's comes first
  // Of two shaders with one name, the later asset "second" is the one found.
  EXPECT_EQ(QelBibResources::FindShader("Game/ActorFire"), QelBibResources::resAB()->LoadAsset("second"));
  // Three shader assets give two entries, because the map is keyed by shader name and
  // "Game/ActorFire" occurs twice.
  EXPECT_EQ(QelBibResources::shaderMap().size(), 2u);
  EXPECT_EQ(QelBibResources::FindShader("Only/Engine"), engineOnly);
  EXPECT_FALSE(QelBibResources::FindShader("Nowhere"));
}

TEST_F(BibResourcesTest, UnloadThenReopen) {
  InstallResData();
  auto channel = QelBibResources::Load<platform::TextAsset>("channel");
  auto blur = QelBibResources::FindShader("RVN/Blur2");
  // Keeps a handle on the first bundle, so the test can see that it was destroyed and that the
  // later one is a different object.
  auto first = QelBibResources::resAB();

  QelBibResources::Unload(nullptr);  // keeps what was taken
  EXPECT_TRUE(platform::IsMissing(first.get()));
  EXPECT_FALSE(QelBibResources::resAB());
  EXPECT_FALSE(channel->destroyed());
  // No explicit reopening is needed: resAB was null just before, and the shader lookup itself
  // opens the bundle again.
  EXPECT_EQ(QelBibResources::FindShader("RVN/Blur2")->name(), "RVN/Blur2");  // reopened and refilled
  auto second = QelBibResources::resAB();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);

  auto again = QelBibResources::Load<platform::TextAsset>("channel");
  // `again` still holds the object after the call, so its destroyed flag can be read.
  QelBibResources::Unload(again.get());  // a live object: what was taken goes with the bundle
  EXPECT_TRUE(again->destroyed());
  // Unloading leaves the old entry in the map although its shader is destroyed. FindShader must
  // therefore notice a dead entry and load afresh, as the next lines check.
  EXPECT_TRUE(QelBibResources::shaderMap().at("RVN/Blur2")->destroyed());
  auto fresh = QelBibResources::FindShader("RVN/Blur2");
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->destroyed());
  EXPECT_EQ(platform::bundles().GetAllLoadedAssetBundles().size(), 2u);  // the table and the new one
}

TEST_F(BibResourcesTest, FullPaths) {
  const auto data = host().device->dataPath();
  EXPECT_EQ(QelBibResources::ResAssetPaths(), (std::vector<std::string>{"Assets/Res", "Assets/Scripts/RVN/Res"}));
  // The leading "Assets" of each asset path is replaced by the data path: "Assets/Scripts/RVN/Res"
  // becomes data + "/Scripts/RVN/Res".
  EXPECT_EQ(QelBibResources::ResFullPaths(), (std::vector<std::string>{data + "/Res", data + "/Scripts/RVN/Res"}));
  EXPECT_EQ(QelBibResources::ResName(), "_res_data.9");
}

}  // namespace
