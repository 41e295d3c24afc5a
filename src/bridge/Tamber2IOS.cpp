/*
 * Each call ignores its argument and logs the same warning; the two that return text give an empty
 * string.
 */
#include "bridge/Tamber2IOS.h"

#include "core/QelDebuger.h"

namespace Base::SDK {

namespace {
// The text says that the caller works only when called on a real iOS device.
void Warn() { QelDebuger::Wrn("SdkIOSCaller需在ios真机上调用才有效"); }
}  // namespace

void Tamber2IOS::setVornGo(const std::string&) { Warn(); }
void Tamber2IOS::gotoLogin(const std::string&) { Warn(); }
void Tamber2IOS::gotoReport(const std::string&) { Warn(); }
void Tamber2IOS::gotoLogout(const std::string&) { Warn(); }
void Tamber2IOS::gotoBuy(const std::string&) { Warn(); }

std::string Tamber2IOS::goGetMeta(const std::string&) {
  Warn();
  return "";
}

std::string Tamber2IOS::gotoOther(const std::string&) {
  Warn();
  return "";
}

void Tamber2IOS::goIdentity() { Warn(); }

}  // namespace Base::SDK
