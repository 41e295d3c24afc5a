#pragma once
// The dependency table and the per-language resource table. For now only the language rule: which
// resources are taken from the language sub-folder of the current resource language.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Base::Resource {

class QelResDepManager {
 public:
  // Made on first use on the main thread; the tables and the rule are main-thread only.
  static QelResDepManager& Singleton();

  // Whether `resName` is taken from the language sub-folder: never in review mode, never while the
  // default language is in use or for a language without a sub-folder; else whether the resource is
  // kept per language. `path` is not read.
  bool IsDefLanguage(std::string_view resName, std::string_view path = {}) const;
  bool HasLanguage(std::string_view language) const;

  // Filled when the dependency tables load; empty before, so the rule is false for every resource.
  std::unordered_map<std::string, bool> lanaugeConfMap;  // resources kept per language, by name
  std::vector<std::string> languageList;                 // languages that have a sub-folder

  // Replaces both language tables at once.
  void SetLanguageTables(std::unordered_map<std::string, bool> confMap, std::vector<std::string> languages);

 private:
  QelResDepManager() = default;
};

}  // namespace Base::Resource
