#include "startup/QelVersionConfig.h"

#include <atomic>

#include "platform/platform.h"

namespace Base::StartUp {

namespace {
std::atomic<bool> g_isUnderMark{false};

const int kResetRegistered = [] {
  platform::RegisterReset([] { g_isUnderMark = false; });
  return 0;
}();
}  // namespace

bool QelVersionConfig::IsUnderMark() { return g_isUnderMark; }
void QelVersionConfig::IsUnderMark(bool value) { g_isUnderMark = value; }

}  // namespace Base::StartUp
