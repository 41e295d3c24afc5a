#include "host/log.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>

namespace host {

namespace {
const char* TypeName(platform::LogType t) {
  switch (t) {
    case platform::LogType::Error: return "error";
    case platform::LogType::Assert: return "assert";
    case platform::LogType::Warning: return "warning";
    case platform::LogType::Log: return "info";
    case platform::LogType::Exception: return "exception";
  }
  return "?";
}
}  // namespace

void HostLog::Write(platform::LogType type, std::string_view text, std::string_view stack) {
  {
    std::lock_guard g(lock_);
    entries_.push_back({type, std::string(text), std::string(stack)});
    if (echo_) {
      std::fprintf(stderr, "[%s] %.*s\n", TypeName(type), static_cast<int>(text.size()), text.data());
      if (!stack.empty()) std::fprintf(stderr, "%.*s\n", static_cast<int>(stack.size()), stack.data());
    }
  }
  if (!isMain_ || !isMain_()) return;
  // Hooks may log again or remove themselves: call a copy.
  const std::string t(text), s(stack);
  std::vector<platform::LogHook> hooks = hooks_;
  for (const auto& h : hooks) h(t, s, type);
  if (auto cb = callback_) cb(t, s, type);
}

void HostLog::AddMessageHook(platform::LogHook hook) { hooks_.push_back(std::move(hook)); }

void HostLog::RemoveMessageHook(const platform::LogHook& hook) {
  for (auto it = hooks_.begin(); it != hooks_.end(); ++it)
    if (*it == hook) {
      hooks_.erase(it);
      return;
    }
}

void HostLog::SetLogCallback(std::function<void(const std::string&, const std::string&, platform::LogType)> cb) {
  callback_ = std::move(cb);
}

std::string HostLog::StackText() {
  void* frames[32];
  const int n = backtrace(frames, 32);
  char** names = backtrace_symbols(frames, n);
  std::string out;
  for (int i = 1; i < n && names; ++i) {
    out += "  at ";
    out += names[i];
    out += '\n';
  }
  std::free(names);
  return out;
}

std::vector<HostLog::Entry> HostLog::entries() const {
  std::lock_guard g(lock_);
  return entries_;
}

int HostLog::Count(platform::LogType type, std::string_view part) const {
  std::lock_guard g(lock_);
  int n = 0;
  for (const auto& e : entries_)
    if (e.type == type && e.text.find(part) != std::string::npos) ++n;
  return n;
}

void HostLog::Clear() {
  std::lock_guard g(lock_);
  entries_.clear();
}

}  // namespace host
