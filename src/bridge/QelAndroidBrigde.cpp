/*
 * Keeps one handle to the host's current activity and makes named Java calls on it. The first
 * Singleton() call reads the handle; instance and static calls then go through the kept one until
 * RefreshCurrentActivity replaces it. Java failures are caught in the public members and sent to
 * LogFailure, so callers get false, null or no effect.
 */
#include "bridge/QelAndroidBrigde.h"

#include <exception>

#include "platform/log.h"
#include "platform/platform.h"

namespace Base {

QelAndroidBrigde QelAndroidBrigde::m_instance;

QelAndroidBrigde& QelAndroidBrigde::Singleton() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    platform::RegisterReset([] {
      // Takes both locks together, since made_ and m_javaObject have a lock each; clearing both
      // makes the next Singleton() read the activity afresh.
      std::scoped_lock g(m_instance.makeLock_, m_instance.lock_);
      m_instance.made_ = false;
      m_instance.m_javaObject = nullptr;
    });
  });
  // Held through the first read, so no caller sees the instance before its activity is read.
  std::lock_guard make(m_instance.makeLock_);
  if (!m_instance.made_) {
    m_instance.RefreshCurrentActivity();
    // Set even when the read failed: the handle then stays null until a later refresh succeeds.
    m_instance.made_ = true;
  }
  return m_instance;
}

platform::JavaRef QelAndroidBrigde::ReadCurrentActivity() {
  const auto player = platform::java().FindClass(platform::kAndroidPlayerClass);
  return platform::GetJavaStaticField<platform::JavaRef>(player, platform::kCurrentActivityField);
}

void QelAndroidBrigde::LogFailure() {
  // Must run inside a catch block, where current_exception() holds the failure.
  if (!platform::IsInstalled() || !platform::Installed().log) return;
  platform::log().Write(platform::LogType::Error, platform::ExceptionText(std::current_exception()));
}

void QelAndroidBrigde::RefreshCurrentActivity() {
  try {
    // The Java read runs outside lock_, and a throw skips the assignment.
    auto activity = ReadCurrentActivity();
    std::lock_guard g(lock_);
    m_javaObject = std::move(activity);
  } catch (...) {
    LogFailure();
  }
}

platform::JavaRef QelAndroidBrigde::GetCurrentActivity(bool fromCache) {
  if (fromCache) {
    std::lock_guard g(lock_);
    return m_javaObject;
  }
  try {
    return ReadCurrentActivity();
  } catch (...) {
    LogFailure();
    return nullptr;
  }
}

platform::JavaRef QelAndroidBrigde::Activity() { return GetCurrentActivity(true); }

platform::JavaRef QelAndroidBrigde::ActivityClass() { return platform::java().GetObjectClass(Activity()); }

bool QelAndroidBrigde::CallMethod(std::string_view method, std::vector<platform::JavaValue> parameters) {
  try {
    platform::CallJava<void>(Activity(), method, std::move(parameters));
    return true;
  } catch (...) {
    LogFailure();
    return false;
  }
}

void QelAndroidBrigde::CallStaticMethod(std::string_view method, std::vector<platform::JavaValue> parameters) {
  try {
    platform::CallJavaStatic<void>(ActivityClass(), method, std::move(parameters));
  } catch (...) {
    LogFailure();
  }
}

}  // namespace Base
