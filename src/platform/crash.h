#pragma once
// The crash-reporting kind: a reporting service started with the app's id, and its handler of uncaught
// exceptions.
#include <string_view>

namespace platform {

class ICrashReporting {
 public:
  virtual ~ICrashReporting() = default;
  virtual void Start(std::string_view appId) = 0;
  virtual void EnableExceptionHandler() = 0;
};

}  // namespace platform
