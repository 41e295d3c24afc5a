#pragma once
// Crash reporting that only records what it was asked: there is no service to report to here.
#include <mutex>
#include <string>
#include <vector>

#include "platform/crash.h"

namespace host {

class RecordingCrashReporting final : public platform::ICrashReporting {
 public:
  void Start(std::string_view appId) override {
    std::lock_guard g(lock_);
    calls_.push_back("Start(" + std::string(appId) + ")");
  }
  void EnableExceptionHandler() override {
    std::lock_guard g(lock_);
    calls_.emplace_back("EnableExceptionHandler");
  }
  // "Start(<app id>)" and "EnableExceptionHandler", in call order.
  std::vector<std::string> calls() const {
    std::lock_guard g(lock_);
    return calls_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
};

}  // namespace host
