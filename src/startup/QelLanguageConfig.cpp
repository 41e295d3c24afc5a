#include "startup/QelLanguageConfig.h"

#include "platform/platform.h"

namespace Base::StartUp {

namespace {
std::string& DefaultLanguageValue() {
  static std::string value;
  return value;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] { DefaultLanguageValue().clear(); });
  return 0;
}();
}  // namespace

const std::string& QelLanguageConfig::DefaultLanguage() { return DefaultLanguageValue(); }
void QelLanguageConfig::DefaultLanguage(std::string value) { DefaultLanguageValue() = std::move(value); }

}  // namespace Base::StartUp
