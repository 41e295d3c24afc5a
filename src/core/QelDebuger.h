#pragma once
// The logging facade of the system and the component of its hidden on-screen console.
#include <functional>
#include <string>
#include <vector>

#include "core/log_text.h"
#include "platform/engine.h"
#include "platform/gui.h"
#include "platform/log.h"

namespace Base {

class QelDebuger : public platform::Component {
  QEL_TYPE(QelDebuger, "Base.QelDebuger", platform::Component)

 public:
  struct DebugInfo {
    std::string msg;
    platform::GUIStyle style;
    DebugInfo(platform::Color color, std::string text);
  };

  static constexpr int saveLogCout = 908;
  static constexpr platform::Color colorLog{1, 1, 1, 1};
  static constexpr platform::Color colorWrn{1, 0.92156863f, 0.015686275f, 1};
  static constexpr platform::Color colorErr{1, 0, 0, 1};
  // Settings name of the reveal sequence (quadrant codes joined by ",").
  static constexpr const char* kRevealSetting = "debug_console_reveal_sequence";

  static bool Enabled();
  static void Enabled(bool value);

  // Callable from any thread. With debug logging off, Log and Wrn return before joining their values.
  template <class... A>
  static void Log(const A&... values) {
    if (Recording()) Record(platform::LogType::Log, JoinLogValues(values...));
  }
  template <class... A>
  static void Wrn(const A&... values) {
    if (Recording()) Record(platform::LogType::Warning, JoinLogValues(values...));
  }
  template <class... A>
  static void Err(const A&... values) {
    ErrText(JoinLogValues(values...));
  }

  // The hook on the platform's main-thread log messages.
  static void OnSystemLog(const std::string& message, const std::string& stack, platform::LogType type);
  static void SetTrigger(const std::vector<std::string>& sequence);
  static void AddTrigger(const std::string& sequence, std::function<void(const std::string&)> callback);
  static void SetWorking();
  static bool IsWorking();

  // For tests and the console itself.
  static QelDebuger* instance();
  static std::vector<std::string> ConsoleLines();  // pending and shown, oldest first
  static bool logToGUI();
  static bool logToConsole();

  // Component callbacks.
  void Update() override;
  void OnGUI() override;
  void OnDestroy() override;

  // Instance state of the console.
  platform::Rect windRect, screenRect;
  bool isOpen = false;
  platform::Vector2 scrollPos;
  float offset = 10;
  bool newBarStyle = false;
  std::vector<std::string> triggerNow;
  std::vector<std::string> triggerArr;
  float updateInterval = 0.3f;
  float accum = 0, frames = 0, timeleft = 0;
  std::string frameStr;
  std::vector<std::pair<std::string, std::vector<std::function<void(const std::string&)>>>> triggerMap;

 private:
  static bool Recording();
  static void Record(platform::LogType type, std::string text);
  static void ErrText(std::string text);
  static void CreateConsole();
  static void ResetStatics();

  void AddQuadrant(platform::Vector2 position);
  void EvaluateGesture();
  void DrawWindow(int id);
  void SaveLines();
};

}  // namespace Base
