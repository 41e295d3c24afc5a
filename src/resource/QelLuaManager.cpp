/*
 * Holds script bytes in a map by bare file name and answers look-ups from it. LoadScripts has to
 * run before GetLuaBytes can find anything, and each run starts from an empty map.
 */
#include "resource/QelLuaManager.h"

#include "core/QelDebuger.h"
#include "platform/bundles.h"
#include "platform/platform.h"
#include "resource/QelConfigManager.h"
#include "resource/QelPathUtil.h"

namespace Base::Resource {

std::unique_ptr<QelLuaManager> QelLuaManager::instance;

namespace {

const int kResetRegistered = [] {
  platform::RegisterReset([] { QelLuaManager::instance.reset(); });
  return 0;
}();

// The file name without its folder and its last extension.
std::string Stem(std::string_view path) {
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  // Only the last dot counts: "a/b.x.lua" gives "b.x", and a name without a dot stays whole.
  if (const auto dot = path.rfind('.'); dot != std::string_view::npos) path = path.substr(0, dot);
  return std::string(path);
}

}  // namespace

QelLuaManager& QelLuaManager::Singleton() {
  if (!instance) instance.reset(new QelLuaManager());
  return *instance;
}

void QelLuaManager::LoadScripts() {
  luaMap.clear();
  auto bundle =
      platform::bundles().LoadFromFile(QelPathUtil::GetABBuildinPath(QelPathUtil::LuaScriptsBundleName, true));
  if (!bundle) {
    QelDebuger::Err("没有lua文件");
    return;
  }
  TakeTextAssets(*bundle, luaMap);
  // Runs after the package's scripts so that a forced script of the same name replaces the
  // packaged one. The entry gets a new block, so bytes already handed out stay as they were.
  QelForceManager::Singleton().LoadLua(
      [this](const std::string& name, std::vector<std::uint8_t> data) {
        luaMap[name] = std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
      });
}

SharedBytes QelLuaManager::GetLuaBytes(std::string& filePath) const {
  auto it = luaMap.find(Stem(filePath));
  return it == luaMap.end() ? nullptr : it->second;
}

}  // namespace Base::Resource
