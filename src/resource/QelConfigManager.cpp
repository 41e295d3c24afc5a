/*
 * Keeps configuration tables as shared byte blocks under their names. LoadBeans fills the store in
 * bulk, built-in tables first and forced ones over them; GetData only looks, while LoadBean also
 * fetches a missing table. Both ask the review pack before the store.
 */
#include "resource/QelConfigManager.h"

#include "core/QelDebuger.h"
#include "platform/assets.h"
#include "platform/platform.h"
#include "resource/QelAbcManager.h"
#include "resource/QelBibManager.h"
#include "resource/QelPathUtil.h"

namespace Base::Resource {

std::unique_ptr<QelConfigManager> QelConfigManager::m_instance;

namespace {

const int kResetRegistered = [] {
  platform::RegisterReset([] { QelConfigManager::m_instance.reset(); });
  return 0;
}();

// The block is const and shared: replacing a table in the store leaves earlier holders with their
// old bytes.
SharedBytes Share(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// The callback refers to the map, which must outlive it. Assigning replaces a table of the same
// name, which is how forced ones win.
ForceFileCallback Into(std::unordered_map<std::string, SharedBytes>& map) {
  return [&map](const std::string& name, std::vector<std::uint8_t> data) { map[name] = Share(std::move(data)); };
}

SharedBytes ReviewTable(std::string_view name) {
  auto bean = QelAbcManager::Singleton().GetBean(std::string(name));
  return bean ? Share(std::move(*bean)) : nullptr;
}

SharedBytes Find(const std::unordered_map<std::string, SharedBytes>& map, std::string_view name) {
  auto it = map.find(std::string(name));
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

void TakeTextAssets(platform::AssetBundle& bundle, std::unordered_map<std::string, SharedBytes>& into) {
  for (const auto& asset : bundle.LoadAllAssets(&platform::TextAsset::StaticType()))
    into[asset->name()] = Share(std::static_pointer_cast<platform::TextAsset>(asset)->bytes());
  bundle.Unload(false);
}

QelConfigManager& QelConfigManager::Singleton() {
  if (!m_instance) m_instance.reset(new QelConfigManager());
  return *m_instance;
}

void QelConfigManager::LoadBeans(bool forceReload) {
  if (forceReload) byteMap.clear();
  if (byteMap.empty()) {
    if (auto bundle = QelBibManager::Singleton().LoadBundle(QelPathUtil::ConfigBundleName))
      TakeTextAssets(*bundle, byteMap);
    else
      QelDebuger::Err("没有配置表");  // the forced tables below still load
  }
  // Comes last so forced tables replace built-in ones, and runs even when the store was already
  // filled.
  QelForceManager::Singleton().LoadBean(Into(byteMap));
}

SharedBytes QelConfigManager::GetData(std::string_view name) const {
  if (auto review = ReviewTable(name)) return review;
  return Find(byteMap, name);
}

SharedBytes QelConfigManager::LoadBean(std::string_view name) {
  if (auto review = ReviewTable(name)) return review;
  const std::string key(name);
  // A miss loads the forced tables as a group, not just this name; the built-in bundle is opened
  // only if that did not bring it. A name found in neither is not remembered, so the next call
  // searches again.
  if (!byteMap.contains(key)) QelForceManager::Singleton().LoadBean(Into(byteMap));
  if (!byteMap.contains(key)) {
    auto bundle = QelBibManager::Singleton().LoadBundle(QelPathUtil::ConfigBundleName);
    if (!bundle) return nullptr;
    if (auto text = bundle->LoadAsset<platform::TextAsset>(key)) byteMap[text->name()] = Share(text->bytes());
    bundle->Unload(false);
  }
  return Find(byteMap, name);
}

}  // namespace Base::Resource
