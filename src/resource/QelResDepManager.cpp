/*
 * Decodes the packed dependency and language tables into maps, and answers from them which bundles
 * a resource needs and whether it is read from a language sub-folder. LoadDeps fills the maps, the
 * built-in table first and the forced tables over it; until it or SetLanguageTables has run,
 * lookups find nothing in them. Each table is decoded whole before a map is touched, so damaged
 * bytes end in a log entry and leave the maps as they were.
 */
#include "resource/QelResDepManager.h"

#include <algorithm>
#include <memory>

#include "core/XBuffer.h"
#include "platform/platform.h"
#include "resource/QelABRequest.h"
#include "resource/QelAbcManager.h"
#include "resource/QelForceManager.h"
#include "resource/QelPathUtil.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelVersionConfig.h"

namespace Base::Resource {

namespace {
std::unique_ptr<QelResDepManager>& Instance() {
  static std::unique_ptr<QelResDepManager> instance;
  return instance;
}

// Registered during static initialisation. A reset destroys the manager with its tables, so a
// reference kept from Singleton() is dead afterwards, and the next manager starts empty until its
// tables are loaded again.
const int kResetRegistered = [] {
  platform::RegisterReset([] { Instance().reset(); });
  return 0;
}();

// A count must be non-negative and fit in the bytes left at `minBytes` per item, before anything is
// allocated from it.
std::size_t CheckedCount(std::span<const std::uint8_t> bytes, int at, std::int64_t n, int minBytes, const char* what) {
  const auto left = static_cast<std::int64_t>(bytes.size()) - at;
  // With 10 bytes left and 4 bytes per item, 10 / 4 gives 2: a count of 2 passes and a count of 3
  // is refused.
  if (n < 0 || n > left / minBytes)
    throw DependencyTableException(std::string("damaged table: ") + what + " count " + std::to_string(n));
  return static_cast<std::size_t>(n);
}

std::vector<std::string> ReadNames(std::span<const std::uint8_t> b, int& at, std::int64_t n, const char* what) {
  // Two bytes is the least a name can take, a length prefix with no text, so a count of 3 needs at
  // least 6 bytes left.
  const std::size_t count = CheckedCount(b, at, n, 2, what);
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) names.push_back(XBuffer::ReadString(b, at));
  return names;
}

// Decodes with `read`; a damaged table is logged (message and stack) and gives nothing.
template <class T, class F>
std::optional<T> Decode(F&& read) {
  try {
    return read();
  } catch (...) {
    LogCaughtError();
  }
  return std::nullopt;
}

// A packed table's bytes; a forced copy that cannot be unzipped is logged and counts as absent.
std::optional<std::vector<std::uint8_t>> LoadTable(std::string_view name) {
  try {
    return QelPathUtil::LoadBytes(name);
  } catch (...) {
    LogCaughtError();
  }
  return std::nullopt;
}

}  // namespace

QelResDepManager& QelResDepManager::Singleton() {
  auto& instance = Instance();
  if (!instance) instance.reset(new QelResDepManager());
  return *instance;
}

bool QelResDepManager::IsDefLanguage(std::string_view resName, std::string_view /*path*/) const {
  // Every test only narrows, so the cheap ones go first: most names are not kept per language, and the
  // language is read under the path lock.
  if (StartUp::QelVersionConfig::IsUnderMark() || lanaugeConfMap.empty()) return false;
  // Only the presence of the key counts; the stored bool is not read.
  if (lanaugeConfMap.find(std::string(resName)) == lanaugeConfMap.end()) return false;
  const std::string language = QelPathUtil::resLanguage();
  // A language without a sub-folder gives false, so its resources fall back to the plain path.
  return language != StartUp::QelLanguageConfig::DefaultLanguage() && HasLanguage(language);
}

bool QelResDepManager::HasLanguage(std::string_view language) const {
  return std::find(languageList.begin(), languageList.end(), language) != languageList.end();
}

void QelResDepManager::SetLanguageTables(std::unordered_map<std::string, bool> confMap,
                                         std::vector<std::string> languages) {
  lanaugeConfMap = std::move(confMap);
  languageList = std::move(languages);
}

QelResDepManager::DepEntries QelResDepManager::ReadDependencyTable(std::span<const std::uint8_t> b) {
  int at = 0;
  const std::size_t n = CheckedCount(b, at, XBuffer::ReadInt(b, at), 2 + 2, "dependency");
  DepEntries entries;
  entries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string res = XBuffer::ReadString(b, at);
    // The count is signed, so damaged bytes can make it negative; CheckedCount, called by
    // ReadNames, refuses that before anything is reserved.
    const std::int16_t k = XBuffer::ReadShort(b, at);
    entries.emplace_back(std::move(res), ReadNames(b, at, k, "dependency name"));
  }
  return entries;
}

QelResDepManager::LanguageTable QelResDepManager::ReadLanguageTable(std::span<const std::uint8_t> b) {
  // Each count goes into a local before ReadNames is called, so `at` already stands past it when
  // the bytes left are measured.
  int at = 0;
  LanguageTable table;
  const std::int32_t n = XBuffer::ReadInt(b, at);
  table.resources = ReadNames(b, at, n, "language resource");
  const std::int32_t m = XBuffer::ReadInt(b, at);
  table.languages = ReadNames(b, at, m, "language");
  return table;
}

std::vector<std::string> QelResDepManager::ReadLanguageFile(std::span<const std::uint8_t> b) {
  int at = 0;
  const std::int32_t n = XBuffer::ReadInt(b, at);
  return ReadNames(b, at, n, "language resource");
}

bool QelResDepManager::ApplyDependencyTable(std::span<const std::uint8_t> bytes) {
  auto entries = Decode<DepEntries>([&] { return ReadDependencyTable(bytes); });
  if (!entries) return false;
  // A later table replaces the whole list of a name and does not join the two: A with [x], then a
  // forced A with [y, z], ends as [y, z].
  for (auto& [res, deps] : *entries) depConfMap[std::move(res)] = std::move(deps);
  return true;
}

void QelResDepManager::LoadDeps(bool forceReload) {
  if (forceReload) depConfMap.clear();
  // Without forceReload a filled map is kept, since reading the built-in table again would
  // overwrite entries that forced tables have replaced.
  if (depConfMap.empty()) {
    if (auto bytes = LoadTable(QelPathUtil::BuildinDepConfName)) ApplyDependencyTable(*bytes);
  }

  auto& force = QelForceManager::Singleton();
  // The forced tables, by ascending version: each replaces or adds entries when it is whole.
  force.LoadDep([this](const std::string&, std::vector<std::uint8_t> data) {
    if (!data.empty()) ApplyDependencyTable(data);
  });

  if (forceReload) lanaugeConfMap.clear();
  if (lanaugeConfMap.empty()) {
    if (auto bytes = LoadTable(QelPathUtil::LanguageConfName)) {
      if (auto table = Decode<LanguageTable>([&] { return ReadLanguageTable(*bytes); })) {
        for (auto& res : table->resources) lanaugeConfMap[std::move(res)] = true;
        for (auto& language : table->languages) languageList.push_back(std::move(language));
        for (auto& language : force.LoadLanguageList()) languageList.push_back(std::move(language));
      }
    }
  }
  // Forced language files only add names. They can neither take a resource off the per-language
  // list nor add a language.
  force.LoadLanguage([this](const std::string&, std::vector<std::uint8_t> data) {
    if (data.empty()) return;
    if (auto names = Decode<std::vector<std::string>>([&] { return ReadLanguageFile(data); }))
      for (auto& res : *names) lanaugeConfMap[std::move(res)] = true;
  });
}

std::optional<std::vector<std::string>> QelResDepManager::GetDependence(const std::string& resName, bool) const {
  // An empty list means the resource is listed and needs nothing; nullopt means that neither
  // source lists it.
  if (auto review = QelAbcManager::Singleton().GetDependence(resName)) return review;
  if (auto it = depConfMap.find(resName); it != depConfMap.end()) return it->second;
  return std::nullopt;
}

}  // namespace Base::Resource
