#pragma once
// The package's local configuration: the built-in text "LocalConfig", an object of sections ("formal" and
// test sections), each with "appVer", "forceResVer", "fullPackage", "configTag", "configUrl", "cmd", and in
// "formal" also "channelUrl" (channel name -> base URLs) and "setting" (key -> text). A copy is cached in
// the config folder as "LocalConfig.json" (a binary JSON record) with the forced-resource version reached
// since. Main thread only.
#include <string>
#include <vector>

#include "core/Json.h"

namespace Base::StartUp {

class QelLocalConfig {
 public:
  static constexpr const char* FORMAL_KEY = "formal";
  static constexpr const char* LOCAL_CONF_KEY = "LC_URL_ADREE_Key";

  static QelLocalConfig& Singleton();

  // Merges the cached copy with the built-in text and picks the active section.
  void Init();
  // The built-in "formal" section's setting; "" when missing.
  std::string GetSetting(const std::string& key) const;
  // One URL per channel base (base + suffix), or the suffix alone once when it starts with "http".
  void MakeUrlList(const std::string& urlSuffix, std::vector<std::string>& list) const;
  // The entry at idx, else the first; "" when there is none.
  std::string GetChannelUrl(int idx) const;
  // Caches the document with the new forced-resource version when it is above the one reached.
  void SaveToLocal(int forceResVer);
  // The debug console saw a registered sequence: switches the section at the next start.
  void onFakeTriggerd(const std::string& trigger);

  bool FullPackage() const { return fullPackage_; }
  void FullPackage(bool v) { fullPackage_ = v; }
  int LocalAppVersion() const { return localAppVersion_; }
  void LocalAppVersion(int v) { localAppVersion_ = v; }
  const std::string& ConfigTag() const { return configTag_; }
  void ConfigTag(std::string v) { configTag_ = std::move(v); }
  int LocalForceResVersion() const { return localForceResVersion_; }
  void LocalForceResVersion(int v) { localForceResVersion_ = v; }
  int PacakgeForceResVersion() const { return pacakgeForceResVersion_; }
  void PacakgeForceResVersion(int v) { pacakgeForceResVersion_ = v; }
  bool IsNewApp() const { return isNewApp_; }
  void IsNewApp(bool v) { isNewApp_ = v; }
  // Once set in this process it stays set across Init calls.
  bool IsOldApp() const { return isOldApp_; }
  void IsOldApp(bool v) { isOldApp_ = v; }
  bool IsFake() const { return isFake_; }
  void IsFake(bool v) { isFake_ = v; }

  // The active section (absent when there is none) of `json`, the document it belongs to.
  const JsonNode& usingJson() const { return json.Get(usingKey); }
  JsonNode json;
  std::string usingKey;
  std::string cachePath;
  std::vector<std::string> ConfigUrlList;
  std::vector<std::string> channelUrlList;
  JsonNode buildJson;  // the built-in "formal" section's "setting", absent when none

 private:
  QelLocalConfig() = default;
  friend struct LocalConfigStatics;

  bool fullPackage_ = false;
  int localAppVersion_ = 0;
  std::string configTag_;
  int localForceResVersion_ = 0;
  int pacakgeForceResVersion_ = 0;
  bool isNewApp_ = false;
  bool isOldApp_ = false;
  bool isFake_ = false;
};

}  // namespace Base::StartUp
