#pragma once
// The other mobile platform's SDK bridge. On Android every member only warns.
#include <string>

namespace Base::SDK {

class Tamber2IOS {
 public:
  Tamber2IOS() = default;

  static void setVornGo(const std::string& goName);
  static void gotoLogin(const std::string& data);
  static void gotoReport(const std::string& data);
  static void gotoLogout(const std::string& data);
  static void gotoBuy(const std::string& data);
  // "" (never null).
  static std::string goGetMeta(const std::string& data);
  static std::string gotoOther(const std::string& data);
  static void goIdentity();
};

}  // namespace Base::SDK
