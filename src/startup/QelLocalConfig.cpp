/*
 * Decides which configuration document this start uses and publishes the values of its active
 * section. Init loads the cached and the built-in documents, takes the section name from the
 * preferences, compares versions and keeps one whole document in json. SaveToLocal later writes
 * that document back with a higher forced-resource version, which the next Init compares again. A
 * console trigger stores another section name for the next start. The instance and the set of
 * registered triggers share one static, so a reset drops both together.
 */
#include "startup/QelLocalConfig.h"

#include <exception>
#include <memory>
#include <set>

#include "core/QelDebuger.h"
#include "platform/assets.h"
#include "platform/device.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "resource/JsonRecord.h"
#include "resource/QelBibResources.h"
#include "resource/QelPathUtil.h"
#include "startup/QelChannelManager.h"
#include "startup/QelStartupTip.h"

namespace Base::StartUp {

struct LocalConfigStatics {
  std::unique_ptr<QelLocalConfig> instance;
  // Trigger texts handed to the console in this process: it appends callbacks, so each goes once.
  std::set<std::string, std::less<>> registered;
  // The constructor is private and this struct is the friend, so the instance is created here.
  static QelLocalConfig* Make() { return new QelLocalConfig(); }
};

namespace {

using Resource::JsonRecord;
using Resource::QelPathUtil;

LocalConfigStatics& S() {
  static LocalConfigStatics s;
  return s;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] { S() = LocalConfigStatics{}; });
  return 0;
}();

std::string StackText() { return platform::log().StackText(); }

std::string FakeTagPath() { return platform::device().persistentDataPath() + "/fake.tag"; }

// The section of that name when it is an object.
const JsonNode* Section(const JsonNode& doc, const std::string& key) {
  const JsonNode* s = doc.IsObject() ? doc.Find(key) : nullptr;
  return s && s->IsObject() ? s : nullptr;
}

// The cached copy is outside input: a damaged record counts as no cache.
JsonNode ReadCache(const std::string& path) {
  auto& files = platform::files();
  if (!files.Exists(path)) return {};
  try {
    JsonNode doc = JsonRecord::Load(path);
    if (doc.IsObject()) return doc;
  } catch (const std::exception& e) {
    QelDebuger::Err(e.what(), StackText());
  }
  return {};
}

JsonNode ReadBuiltIn() {
  auto asset = Resource::QelBibResources::Load<platform::TextAsset>("LocalConfig");
  // A missing or non-object text yields an absent node; Init then carries on with the cache if
  // that is usable.
  if (!asset) return {};
  JsonNode doc = JsonNode::Parse(asset->bytes()).node;
  return doc.IsObject() ? doc : JsonNode();
}

}  // namespace

QelLocalConfig& QelLocalConfig::Singleton() {
  auto& s = S();
  if (!s.instance) s.instance.reset(LocalConfigStatics::Make());
  return *s.instance;
}

void QelLocalConfig::Init() {
  json = JsonNode();
  isNewApp_ = false;
  fullPackage_ = true;

  cachePath = QelPathUtil::GetConfigPath() + QelPathUtil::BuildInVersionConfigName;
  auto& files = platform::files();
  if (!files.DirectoryExists(QelPathUtil::GetConfigPath())) files.CreateDirectory(QelPathUtil::GetConfigPath());

  JsonNode cached = ReadCache(cachePath);
  JsonNode builtIn = ReadBuiltIn();

  std::string key = platform::preferences().GetString(LOCAL_CONF_KEY, FORMAL_KEY);
  // The check needs a readable built-in document. Without one the stored key stands, so a cached
  // test section can still be used.
  if (key != FORMAL_KEY && builtIn.IsObject() && !Section(builtIn, key)) {
    // A package that dropped a test section: this start runs "formal"; the preference stays, so a later
    // package that brings the section back finds it.
    QelDebuger::Err("LocalConfig 配置中没有该段,本次使用formal", key);
    key = FORMAL_KEY;
  }
  isFake_ = key != FORMAL_KEY;

  const JsonNode* cachedSection = Section(cached, key);
  const JsonNode* builtSection = Section(builtIn, key);
  bool useCached = false;
  if (!cachedSection || !cachedSection->Has("appVer")) {
    useCached = false;
  } else if (!builtSection || !builtSection->Has("appVer")) {
    // Without the package's own version nothing can be compared; the cache stands as it was, and nothing
    // is marked (an "older" mark would wipe every data folder).
    useCached = true;
  } else {
    // With cached appVer 5 and forceResVer 12, a package at 5/10 or 5/12 keeps the cache. A
    // package at 5/13 or at appVer 6 marks a new app, and one at appVer 4 marks an old app; in
    // these cases the built-in document is used.
    const int cachedApp = cachedSection->GetInt("appVer"), builtApp = builtSection->GetInt("appVer");
    if (cachedApp == builtApp) {
      if (cachedSection->GetInt("forceResVer") < builtSection->GetInt("forceResVer"))
        isNewApp_ = true;
      else
        useCached = true;
    } else if (cachedApp > builtApp) {
      isOldApp_ = true;
    } else {
      isNewApp_ = true;
    }
  }
  // Taken from the package even when the cache wins, so it can be lower than
  // localForceResVersion_.
  pacakgeForceResVersion_ = builtSection ? builtSection->GetInt("forceResVer") : 0;
  // The choice covers the whole document, so the channel URLs and the trigger texts come from the
  // same copy as the active section.
  json = useCached ? cached : builtIn;
  usingKey = key;

  channelUrlList.clear();
  // The bases come from "formal" even when a test section is active. They must be filled before
  // MakeUrlList below, which reads channelUrlList.
  const JsonNode& bases = json.Get(FORMAL_KEY).Get("channelUrl").Get(QelChannelManager::ChannelName());
  for (const auto& base : bases.ItemList()) channelUrlList.push_back(base.AsString());

  const JsonNode& active = usingJson();
  // Without an "appVer" the fields set here and ConfigUrlList keep their earlier values.
  if (active.Has("appVer")) {
    if (isFake_) QelDebuger::Log("你发现了一个惊天大秘密,当前fake配置", key);
    localAppVersion_ = active.GetInt("appVer");
    fullPackage_ = active.GetBool("fullPackage");
    configTag_ = active.GetString("configTag");
    localForceResVersion_ = active.GetInt("forceResVer");
    MakeUrlList(active.GetString("configUrl"), ConfigUrlList);
  }

  for (const auto& [name, section] : json.MemberList()) {
    const std::string& cmd = section.GetString("cmd");
    // An empty sequence is what a plain tap on the shown console gives.
    if (cmd.empty() || !S().registered.insert(cmd).second) continue;
    // The callback asks for Singleton() when it fires instead of capturing this, so it reaches the
    // current instance even after a reset has replaced the one that registered it.
    QelDebuger::AddTrigger(cmd, [](const std::string& trigger) { Singleton().onFakeTriggerd(trigger); });
  }

  // Read from the built-in document whichever copy won above, so a cached document cannot change
  // what GetSetting returns.
  if (const JsonNode* formal = Section(builtIn, FORMAL_KEY); formal && formal->Get("setting").IsObject())
    buildJson = formal->Get("setting");

  QelDebuger::Log(active.ToString());
}

std::string QelLocalConfig::GetSetting(const std::string& key) const {
  if (buildJson.IsNone()) return "";
  return buildJson.GetString(key);
}

// Bases "a/" and "b/" with suffix "x.json" give "a/x.json" and "b/x.json", in base order. With no
// bases the result is empty whatever the suffix, because the "http" test sits inside the loop.
void QelLocalConfig::MakeUrlList(const std::string& urlSuffix, std::vector<std::string>& list) const {
  list.clear();
  for (const auto& base : channelUrlList) {
    if (urlSuffix.rfind("http", 0) == 0) {
      list.push_back(urlSuffix);
      return;
    }
    list.push_back(base + urlSuffix);
  }
}

std::string QelLocalConfig::GetChannelUrl(int idx) const {
  if (channelUrlList.empty()) return "";
  if (idx >= 0 && static_cast<std::size_t>(idx) < channelUrlList.size()) return channelUrlList[static_cast<std::size_t>(idx)];
  return channelUrlList.front();
}

void QelLocalConfig::SaveToLocal(int forceResVer) {
  // The version only rises: with 12 reached, a call with 12 or less writes nothing.
  if (!json.IsObject() || localForceResVersion_ >= forceResVer) return;
  // The change goes into a copy, which replaces json only after the save has succeeded.
  JsonNode next = json;
  if (JsonNode* section = next.Find(usingKey); section && section->IsObject()) section->Set("forceResVer", forceResVer);
  try {
    JsonRecord::Save(cachePath, next);
  } catch (const std::exception& e) {
    // The old cache is still on disk; memory keeps its version too, so a later save writes again.
    QelDebuger::Err("写入磁盘出错 LocalConfig", e.what(), StackText());
    QelStartupTip::Singleton().TipWriteFileError("QelLocalConfig", nullptr, nullptr);
    return;
  }
  json = std::move(next);
  localForceResVersion_ = forceResVer;
}

void QelLocalConfig::onFakeTriggerd(const std::string& trigger) {
  if (trigger.empty()) return;
  const std::string* name = nullptr;
  // If several sections share a trigger text, the first one in the document's member order is
  // chosen.
  for (const auto& [key, section] : json.MemberList())
    if (section.GetString("cmd") == trigger) {
      name = &key;
      break;
    }
  if (!name) return;
  const std::string section = *name;
  auto& files = platform::files();
  const std::string tag = FakeTagPath();
  if (section == FORMAL_KEY) {
    QelDebuger::Log("你已经切回Formal配置，重启生效");
    // The tag file follows the choice: it is removed for "formal" and present for any other
    // section.
    if (files.Exists(tag)) files.Delete(tag);
  } else {
    QelDebuger::Log("你发现了一个秘密，已切换至fake配置，重启生效", section);
    if (!files.Exists(tag)) files.WriteAllText(tag, "1");
  }
  // This flag changes at once, while usingKey, json and the URL lists stay on the old section
  // until Init runs again.
  isFake_ = section != FORMAL_KEY;
  auto& prefs = platform::preferences();
  prefs.SetString(LOCAL_CONF_KEY, section);
  prefs.Save();
}

}  // namespace Base::StartUp
