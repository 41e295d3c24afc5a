/*
 * Builds both sides of a small app launch. Install gathers the start-up resources, the optional
 * module and the launcher screens into one pack and puts it on the host. RemoteConfigText and
 * ForcedModule make what a test serves for the forced update, and both use kForcedVersion so that
 * the configuration and the file agree.
 */
#include "support/launch_fixture.h"

#include "PackWriter.h"
#include "platform/engine.h"
#include "resource/QelPathUtil.h"
#include "startup/QelOstrelApp.h"
#include "support/pack_fixture.h"
#include "support/screens_fixture.h"
#include "support/zip_fixture.h"

namespace launchfx {

using Base::Resource::QelPathUtil;

void Install(host::HeadlessHost& host, const Package& package) {
  qelpack::BundleWriter res("_res_data.9");
  // The channel name serves as a value and as a key: "nosdk" gives {"current": "nosdk", "nosdk":
  // "101"}. It goes in unescaped, so it must hold no quotes or backslashes.
  res.Text("channel", R"({"current": ")" + package.channel + R"(", ")" + package.channel + R"(": "101"})");
  res.Text("LocalConfig", R"({"formal": {"appVer": 3, "forceResVer": 10, "fullPackage": false, "configTag": "tag",
      "configUrl": "conf/{0}/{1}.json", "channelUrl": {")" +
                              package.channel + R"(": [")" + package.remoteBase + R"("]}}})");
  res.Text("language", R"({"default": "Chinese", "editor": "chinese", "default_undermark": "ChineseTraditional",
      "lans": [{"lan": "chinese", "title": "标题"}, {"lan": "english", "title": "Title"}]})");
  for (const char* font : {"JiangChengYuanTi", "FZZhengHeiS-EB-GB"}) res.Font(std::string("Fonts/") + font, {1});
  for (const auto& name : QelOstrelApp::AOTMetaAssemblyNames()) res.Text("Code/" + name, name);
  // Runs before the bundle joins the pack, so the extra resources land in the same built-in
  // bundle.
  if (package.builtIn) package.builtIn(res);
  qelpack::PackWriter pack;
  pack.Add("_res_data.9", res);
  if (!package.packedModule.empty()) {
    qelpack::BundleWriter ds(QelPathUtil::DllScriptBundleName);
    ds.Bytes(QelPathUtil::DllScriptBundleName, package.packedModule);
    pack.Add(QelPathUtil::DllScriptBundleName, ds);
  }
  screensfx::AddTo(pack);
  packfx::InstallPack(host, pack);
}

std::string RemoteConfigText() {
  return R"({"app": 3, "forceRes": )" + std::to_string(kForcedVersion) +
         R"(, "forceResUrl": "force/{0}.json", "forceDownloadUrl": "res/{0}/"})";
}

forcefx::File ForcedModule(const std::vector<std::uint8_t>& module) {
  // Leaves md5 and size at their defaults, so ListText derives both from the zipped bytes, not
  // from the bare module.
  return {QelPathUtil::DllScriptBundleName, testzip::Make({{"ds", module}}, QelPathUtil::ByteCode()), kForcedVersion};
}

GameLauncher& Create(const std::function<void(GameLauncher&)>& values) {
  auto& go = platform::engine().CreateGameObject("GameLauncher");
  // Inactive while the component is added, so that `values` can fill its fields before activation.
  go.SetActive(false);
  auto* launcher = go.AddComponent<GameLauncher>();
  if (values) values(*launcher);
  go.SetActive(true);
  return *launcher;
}

}  // namespace launchfx
