#pragma once
// The host activity's handle and named Java calls on it. No member throws: a failure is written to the
// platform error log and gives no effect or the default result (null for a string). Safe on any thread.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/java.h"

namespace Base {

class QelAndroidBrigde {
 public:
  // The instance; the first call makes it and reads the current activity.
  static QelAndroidBrigde& Singleton();

  // Reads the player class's current activity and keeps it; on failure the old handle stays.
  void RefreshCurrentActivity();
  // true: the kept handle; false: a fresh read, returned but not kept (null when the read fails).
  platform::JavaRef GetCurrentActivity(bool fromCache);

  // The activity's instance method; false when the call did not go through (the failure is logged).
  bool CallMethod(std::string_view method, std::vector<platform::JavaValue> parameters = {});
  // T is bool, std::int32_t, std::int64_t, std::optional<std::string> or platform::JavaRef.
  template <class T>
  T CallMethod(std::string_view method, std::vector<platform::JavaValue> parameters = {}) {
    return Guarded<T>([&] { return platform::CallJava<T>(Activity(), method, std::move(parameters)); });
  }
  // A static method of the activity's class.
  void CallStaticMethod(std::string_view method, std::vector<platform::JavaValue> parameters = {});
  template <class T>
  T CallStaticMethod(std::string_view method, std::vector<platform::JavaValue> parameters = {}) {
    return Guarded<T>([&] { return platform::CallJavaStatic<T>(ActivityClass(), method, std::move(parameters)); });
  }

 private:
  QelAndroidBrigde() = default;
  static platform::JavaRef ReadCurrentActivity();
  static void LogFailure();
  platform::JavaRef Activity();
  platform::JavaRef ActivityClass();
  template <class T, class F>
  static T Guarded(F&& call) {
    try {
      return call();
    } catch (...) {
      LogFailure();
      return platform::JavaResult<T>::Default();
    }
  }

  static QelAndroidBrigde m_instance;
  std::mutex makeLock_;  // guards made_
  bool made_ = false;
  std::mutex lock_;      // guards m_javaObject
  platform::JavaRef m_javaObject;
};

}  // namespace Base
