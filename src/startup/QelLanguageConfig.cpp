/*
 * Settles which language the start-up uses and fills the static loading texts from the built-in
 * "language" asset. LoadLanguage prefers the saved choice, then the device's language, then the
 * asset's default, and passes the result to QelPathUtil::resLanguage, which holds the current
 * language for resource paths. SelectLanguage saves a new choice and runs the same load again.
 * Language codes are compared exactly, so system names and defaults are lower-cased first.
 */
#include "startup/QelLanguageConfig.h"

#include <utility>

#include "core/Json.h"
#include "core/QelDebuger.h"
#include "core/TextPieces.h"
#include "platform/assets.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "resource/QelBibResources.h"
#include "resource/QelPathUtil.h"
#include "startup/QelChannelManager.h"

namespace Base::StartUp {

namespace {

using Resource::QelPathUtil;

struct Statics {
  std::string defaultLanguage, editorLanguage;
};

Statics& S() {
  static Statics s;
  return s;
}

// Ties each text field to its key in the asset. Loading and the reset both walk this table, so a
// field without a row would be neither filled nor cleared.
const std::pair<std::string*, const char*> kTexts[] = {
    {&QelLanguageConfig::titleStr, "title"},
    {&QelLanguageConfig::confirmBtn, "confirmBtn"},
    {&QelLanguageConfig::cancelBtn, "cancelBtn"},
    {&QelLanguageConfig::centerBtn, "centerBtn"},
    {&QelLanguageConfig::loading, "loading"},
    {&QelLanguageConfig::retryStr, "retry"},
    {&QelLanguageConfig::neterror, "neterror"},
    {&QelLanguageConfig::downloadNewVersion, "downloadNewVersion"},
    {&QelLanguageConfig::downloadNewVersionParam, "downloadNewVersionParam"},
    {&QelLanguageConfig::loadingRes, "loadingRes"},
    {&QelLanguageConfig::updatingRes, "updatingRes"},
    {&QelLanguageConfig::updatingResParam, "updatingResParam"},
    {&QelLanguageConfig::checkForUpdate, "checkForUpdate"},
    {&QelLanguageConfig::writeFileFailed, "writeFileFailed"},
    {&QelLanguageConfig::foundNewVersion, "foundNewVersion"},
};

const int kResetRegistered = [] {
  platform::RegisterReset([] {
    S() = Statics{};
    for (const auto& [field, key] : kTexts) field->clear();
  });
  return 0;
}();

// The device's language as the start-up's code.
std::string SystemCode() {
  using platform::SystemLanguage;
  SystemLanguage language = platform::device().systemLanguage();
  // On these channels the result is one of two codes: either Chinese script gives the traditional
  // one, and a French device gives English. Elsewhere simplified becomes plain Chinese and other
  // languages keep their own name.
  if (QelChannelManager::ChannelName().find("vesksdk") != std::string::npos) {
    // A plain Chinese gives English here too, as the channel's players expect.
    language = language == SystemLanguage::ChineseSimplified || language == SystemLanguage::ChineseTraditional
                   ? SystemLanguage::ChineseTraditional
                   : SystemLanguage::English;
  } else if (language == SystemLanguage::ChineseSimplified) {
    language = SystemLanguage::Chinese;
  }
  return AsciiLower(platform::SystemLanguageName(language));
}

// The code of the system language a "default" value names. The codes are compared exactly later, so a
// value naming no system language is still used, lower-cased.
std::string DefaultCode(const std::string& name, const char* key) {
  if (!platform::ParseSystemLanguage(name)) QelDebuger::Err("->LanguageConfig->默认语言不是系统语言", key, name);
  return AsciiLower(name);
}

}  // namespace

const std::string& QelLanguageConfig::DefaultLanguage() { return S().defaultLanguage; }
void QelLanguageConfig::DefaultLanguage(std::string value) { S().defaultLanguage = std::move(value); }
const std::string& QelLanguageConfig::EditorLanguage() { return S().editorLanguage; }
void QelLanguageConfig::EditorLanguage(std::string value) { S().editorLanguage = std::move(value); }

// Tests only that something is stored; LoadLanguage may still reject the value.
bool QelLanguageConfig::LanguageSelected() {
  return !platform::preferences().GetString(kLanguagePref, "").empty();
}

void QelLanguageConfig::LoadLanguage() {
  auto& prefs = platform::preferences();
  const std::string system = SystemCode();
  std::string saved = prefs.GetString(kLanguagePref, "");
  // The setter refuses (and logs) a code that is no plain name; such a saved choice counts as none.
  if (!saved.empty() && !QelPathUtil::resLanguage(saved)) saved.clear();
  if (saved.empty()) QelPathUtil::resLanguage(system);
  std::string wanted = saved.empty() ? system : saved;

  auto asset = Resource::QelBibResources::Load<platform::TextAsset>("language");
  // The current language is already set at this point; only the texts and defaults stay as they
  // were.
  if (!asset) {
    QelDebuger::Err("加载loading语言配置失败");
    return;
  }
  const JsonNode root = JsonNode::Parse(asset->bytes()).node;
  S().defaultLanguage = DefaultCode(root.GetString("default"), "default");
  S().editorLanguage = root.GetString("editor");

  if (prefs.HasKey(kUnderMarkPref)) {
    QelDebuger::Log("->LanguageConfig->获取SDK审核状态");
    const int state = prefs.GetInt(kUnderMarkPref, -1);
    if (state != -1) {
      // State 1 swaps in the other default before the search below uses it; any other stored state
      // keeps the normal one.
      if (state == 1) S().defaultLanguage = DefaultCode(root.GetString("default_undermark"), "default_undermark");
      QelDebuger::Log(std::string("->LanguageConfig->SDK审核状态=") + (state == 1 ? "True" : "False") +
                      ",审核语言=" + S().defaultLanguage);
    }
  }

  const JsonNode& lans = root.Get("lans");
  if (lans.IsArray() && lans.Count() > 0) {
    // The first pass looks for the wanted language, the second for the default. With nothing
    // saved, a "french" device and a default of "english", the first pass fails, the current
    // language becomes "english" and the second pass loads its texts. If neither is listed, the
    // texts stay unchanged.
    for (int pass = 0; pass < 2; ++pass) {
      const JsonNode* found = nullptr;
      for (const auto& entry : lans.ItemList())
        if (entry.GetString("lan") == wanted) {
          found = &entry;
          break;
        }
      if (found) {
        for (const auto& [field, key] : kTexts) *field = found->GetString(key);
        QelDebuger::Log("loading语言>" + wanted);
        break;
      }
      wanted = S().defaultLanguage;
      // A saved choice remains the current language even when the texts have to come from the
      // default.
      if (saved.empty()) QelPathUtil::resLanguage(wanted);
    }
    QelDebuger::Log("使用语言>" + QelPathUtil::resLanguage());
    // Only this text is let go: unloading the bundle would unload the fonts in use with it.
    asset.reset();
  } else if (saved.empty()) {
    QelPathUtil::resLanguage(S().defaultLanguage);
  }
}

void QelLanguageConfig::SelectLanguage(const std::string& language) {
  if (!QelPathUtil::resLanguage(language)) return;  // refused and logged by the setter
  auto& prefs = platform::preferences();
  // Stored before LoadLanguage(), which reads the choice back from the preferences.
  prefs.SetString(kLanguagePref, language);
  prefs.Save();
  LoadLanguage();
}

}  // namespace Base::StartUp
