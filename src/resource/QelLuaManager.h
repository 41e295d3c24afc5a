#pragma once
// The script bytes by name for the game-logic module's script runtime: the package's script bundle,
// overlaid by the forced scripts. Main thread only.
#include <string>
#include <unordered_map>

#include "resource/QelForceManager.h"

namespace Base::Resource {

class QelLuaManager {
 public:
  static QelLuaManager& Singleton();
  static std::unique_ptr<QelLuaManager> instance;

  std::unordered_map<std::string, SharedBytes> luaMap;

  // Refills the store. Without the package's script bundle it stays empty.
  void LoadScripts();
  // The loader hook of the script runtime: the script named by the path's file name without its folder
  // and extension ("a/b/c.lua" is "c"); null when absent. The path is not changed.
  SharedBytes GetLuaBytes(std::string& filePath) const;

 private:
  QelLuaManager() = default;
};

}  // namespace Base::Resource
