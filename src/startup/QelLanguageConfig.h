#pragma once
// The start-up texts per language, read from the built-in text "language":
// {"default": <system language name>, "editor": ..., "default_undermark": <name>,
//  "lans": [{"lan": <code>, "title": ..., <the other text keys>}, ...]}.
// Language codes are lower-case system-language names. Main thread only.
#include <string>

namespace Base::StartUp {

class QelLanguageConfig {
 public:
  // The code used when the wanted one has no texts; empty until the start-up texts load.
  static const std::string& DefaultLanguage();
  static void DefaultLanguage(std::string value);
  // Stored only.
  static const std::string& EditorLanguage();
  static void EditorLanguage(std::string value);

  // The start-up texts; each "" until loaded. Placeholders: downloadNewVersionParam and updatingResParam
  // {0} done, {1} total, {2} unit; foundNewVersion {0} new, {1} old version.
  static inline std::string titleStr, confirmBtn, cancelBtn, centerBtn, loading, retryStr, neterror,
      downloadNewVersion, downloadNewVersionParam, loadingRes, updatingRes, updatingResParam, checkForUpdate,
      writeFileFailed, foundNewVersion;

  // Picks the resource language (saved choice, else the device's) and fills the texts.
  static void LoadLanguage();
  // Saves the player's choice and loads again; a refused code changes nothing.
  static void SelectLanguage(const std::string& language);
  static bool LanguageSelected();

  static constexpr const char* kLanguagePref = "__Language_Set__";
  static constexpr const char* kUnderMarkPref = "___SetVeskAndroidSDKUnderMark___";
};

}  // namespace Base::StartUp
