#pragma once
// The start-up texts and their languages. For now only the default language, which the resource language
// rule reads.
#include <string>

namespace Base::StartUp {

class QelLanguageConfig {
 public:
  // The language used when the wanted one has no texts; empty until the start-up texts load.
  // Main thread only.
  static const std::string& DefaultLanguage();
  static void DefaultLanguage(std::string value);
};

}  // namespace Base::StartUp
