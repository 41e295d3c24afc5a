#pragma once
// The dependency table and the per-language resource table: which bundles a resource needs, and which
// resources are taken from the language sub-folder of the current resource language.
//
// Dependency table ("dc_pkg_711_.bytes", forced ".dbytes" files), big-endian: int32 n, then n times the
// resource name (int16 byte count and UTF-8), an int16 count k and k dependency names.
// Language table ("lg_pkg_711_.bytes"): int32 n, n resource names kept per language, int32 m, m languages
// that have a sub-folder. Forced language files (".lgbytes"): int32 n, n resource names.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Base::Resource {

// A table whose counts do not fit its bytes (a negative count, or more items than bytes left).
class DependencyTableException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class QelResDepManager {
 public:
  using DepEntries = std::vector<std::pair<std::string, std::vector<std::string>>>;
  struct LanguageTable {
    std::vector<std::string> resources;
    std::vector<std::string> languages;
  };

  // Made on first use on the main thread; the tables and the rule are main-thread only.
  static QelResDepManager& Singleton();

  // Whether `resName` is taken from the language sub-folder: never in review mode, never while the
  // default language is in use or for a language without a sub-folder; else whether the resource is
  // kept per language. `path` is not read.
  bool IsDefLanguage(std::string_view resName, std::string_view path = {}) const;
  bool HasLanguage(std::string_view language) const;

  std::unordered_map<std::string, std::vector<std::string>> depConfMap;  // direct dependencies by name
  // Filled when the dependency tables load; empty before, so the rule is false for every resource.
  std::unordered_map<std::string, bool> lanaugeConfMap;  // resources kept per language, by name
  std::vector<std::string> languageList;                 // languages that have a sub-folder

  // Replaces both language tables at once.
  void SetLanguageTables(std::unordered_map<std::string, bool> confMap, std::vector<std::string> languages);

  // Reads the built-in tables and the forced ones. A damaged table is logged and skipped; the others
  // still apply.
  void LoadDeps(bool forceReload);
  // The review pack's dependencies when it lists the resource, else the table's; null when neither.
  // `includeMark` is not read.
  std::optional<std::vector<std::string>> GetDependence(const std::string& resName, bool includeMark = false) const;

  // Whole-table decoders. Throw XBufferOutOfIndexException or DependencyTableException.
  static DepEntries ReadDependencyTable(std::span<const std::uint8_t> bytes);
  static LanguageTable ReadLanguageTable(std::span<const std::uint8_t> bytes);
  static std::vector<std::string> ReadLanguageFile(std::span<const std::uint8_t> bytes);

 private:
  QelResDepManager() = default;
  // Decodes a dependency table and merges it whole; false, with one logged error, when it is damaged.
  bool ApplyDependencyTable(std::span<const std::uint8_t> bytes);
};

}  // namespace Base::Resource
