#pragma once
// The configuration tables by name: the built-in ones of the table bundle, overlaid by the forced ones.
// Main thread only.
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/bundles.h"
#include "resource/QelForceManager.h"

namespace Base::Resource {

class QelConfigManager {
 public:
  static QelConfigManager& Singleton();
  static std::unique_ptr<QelConfigManager> m_instance;

  std::unordered_map<std::string, SharedBytes> byteMap;

  // Fills the store from the built-in table bundle when it is empty (`forceReload` empties it first),
  // then lays every forced table over it. Without the built-in bundle the forced tables still load.
  void LoadBeans(bool forceReload);
  // The review pack's table of that name, else the store's; null when neither holds it.
  SharedBytes GetData(std::string_view name) const;
  // As GetData, but a name the store lacks is looked for among the forced tables, then in the built-in
  // bundle.
  SharedBytes LoadBean(std::string_view name);
  void Clear() { byteMap.clear(); }

 private:
  QelConfigManager() = default;
};

// Copies the bytes of every text asset of the bundle into `into` under the asset's name, then releases the
// bundle keeping the assets taken from it. Shared by the table and script stores.
void TakeTextAssets(platform::AssetBundle& bundle, std::unordered_map<std::string, SharedBytes>& into);

}  // namespace Base::Resource
