#include "platform/log.h"

#include <cxxabi.h>

#include <typeinfo>

namespace platform {

// "Exception: <type>: <message>" so that readers of the log can tell exceptions from plain errors.
std::string ExceptionText(const std::exception_ptr& e) {
  if (!e) return "Exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    int status = 0;
    const char* mangled = typeid(ex).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string type = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return "Exception: " + type + ": " + ex.what();
  } catch (...) {
    return "Exception: unknown exception";
  }
}

void WriteCaughtError(ILog& log) {
  log.Write(LogType::Error, ExceptionText(std::current_exception()) + "\n" + log.StackText());
}

}  // namespace platform
