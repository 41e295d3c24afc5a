#include "resource/QelResDepManager.h"

#include <algorithm>
#include <memory>

#include "platform/platform.h"
#include "resource/QelPathUtil.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelVersionConfig.h"

namespace Base::Resource {

namespace {
std::unique_ptr<QelResDepManager>& Instance() {
  static std::unique_ptr<QelResDepManager> instance;
  return instance;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] { Instance().reset(); });
  return 0;
}();
}  // namespace

QelResDepManager& QelResDepManager::Singleton() {
  auto& instance = Instance();
  if (!instance) instance.reset(new QelResDepManager());
  return *instance;
}

bool QelResDepManager::IsDefLanguage(std::string_view resName, std::string_view /*path*/) const {
  if (StartUp::QelVersionConfig::IsUnderMark()) return false;
  const std::string language = QelPathUtil::resLanguage();
  if (language == StartUp::QelLanguageConfig::DefaultLanguage()) return false;
  if (!HasLanguage(language)) return false;
  return lanaugeConfMap.find(std::string(resName)) != lanaugeConfMap.end();
}

bool QelResDepManager::HasLanguage(std::string_view language) const {
  return std::find(languageList.begin(), languageList.end(), language) != languageList.end();
}

void QelResDepManager::SetLanguageTables(std::unordered_map<std::string, bool> confMap,
                                         std::vector<std::string> languages) {
  lanaugeConfMap = std::move(confMap);
  languageList = std::move(languages);
}

}  // namespace Base::Resource
