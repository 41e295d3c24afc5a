/*
 * Picks each data folder's name at the moment it is asked for: the plain name if the legacy test
 * passes, otherwise the name held in preferences. The Dir functions differ only in the strings
 * they hand to FolderName, and they return bare names, not paths.
 */
#include "resource/BibConf.h"

#include "platform/device.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/preferences.h"

namespace Base::Resource {

namespace {

std::string FolderName(const char* legacyName, const char* preferenceKey, const char* defaultName) {
  if (BibConf::IsLegacyLayout()) return legacyName;
  auto& prefs = platform::preferences();
  std::string name = prefs.GetString(preferenceKey, "");
  // An empty stored value counts as unset. The default is saved at once, so later runs keep this
  // name even if the default in the code changes.
  if (name.empty()) {
    name = defaultName;
    prefs.SetString(preferenceKey, name);
    prefs.Save();
  }
  return name;
}

}  // namespace

bool BibConf::IsLegacyLayout() {
  if (platform::engine().isEditor()) return true;
  const std::string persistent = platform::device().persistentDataPath();
  auto& files = platform::files();
  return files.DirectoryExists(persistent + "/config") && files.DirectoryExists(persistent + "/force");
}

std::string BibConf::DirWWWCache() { return FolderName("98", "BibConf_wwwCache", "y5c4jctnr"); }
std::string BibConf::DirConfig() { return FolderName("config", "BibConf_config", "x71u4id"); }
std::string BibConf::DirForceAB() { return FolderName("force", "BibConf_forceAB", "t4dqmj2qq"); }
std::string BibConf::DirBackAB() { return FolderName("ab", "BibConf_backAB", "t3ayxmb"); }
std::string BibConf::DirLog() { return FolderName("logs", "BibConf_logs", "t9chj9e3kx"); }

}  // namespace Base::Resource
