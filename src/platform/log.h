#pragma once
// The platform log: accepts messages from any thread; a multicast hook sees every main-thread message
// (text, stack text, type) synchronously, and one slot holds the main-thread log callback.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/delegate.h"

namespace platform {

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

using LogHook = Delegate<void(const std::string& text, const std::string& stack, LogType type)>;

class ILog {
 public:
  virtual ~ILog() = default;
  virtual void Write(LogType type, std::string_view text, std::string_view stack = {}) = 0;
  virtual void AddMessageHook(LogHook hook) = 0;
  virtual void RemoveMessageHook(const LogHook& hook) = 0;
  // The single slot: setting it replaces the previous callback; null clears it.
  virtual void SetLogCallback(std::function<void(const std::string&, const std::string&, LogType)> cb) = 0;
  // A text describing the calling thread's stack, for exception reports.
  virtual std::string StackText() = 0;
};

// The text of an exception as the platform reports it: "Exception: " then its type and message.
std::string ExceptionText(const std::exception_ptr& e);

// Inside a handler: the exception being handled as an error line, its text then the stack, as a
// contained failure (a routine's step, a guarded call) is reported.
void WriteCaughtError(ILog& log);

}  // namespace platform
