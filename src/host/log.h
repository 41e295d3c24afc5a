#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

namespace host {

// The platform log: records every message (tests read them back) and echoes to standard error.
class HostLog final : public platform::ILog {
 public:
  struct Entry {
    platform::LogType type;
    std::string text;
    std::string stack;
  };

  explicit HostLog(std::function<bool()> isMainThread) : isMain_(std::move(isMainThread)) {}

  void Write(platform::LogType type, std::string_view text, std::string_view stack = {}) override;
  void AddMessageHook(platform::LogHook hook) override;
  void RemoveMessageHook(const platform::LogHook& hook) override;
  void SetLogCallback(std::function<void(const std::string&, const std::string&, platform::LogType)> cb) override;
  std::string StackText() override;

  void echo(bool on) { echo_ = on; }
  std::vector<Entry> entries() const;
  // Entries of one type whose text contains `part`.
  int Count(platform::LogType type, std::string_view part = {}) const;
  void Clear();

 private:
  std::function<bool()> isMain_;
  bool echo_ = true;
  mutable std::mutex lock_;
  std::vector<Entry> entries_;
  std::vector<platform::LogHook> hooks_;  // main thread only
  std::function<void(const std::string&, const std::string&, platform::LogType)> callback_;
};

}  // namespace host
