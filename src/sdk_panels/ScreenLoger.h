#pragma once
// The on-screen log console: records every message of the platform's main-thread log while enabled,
// keeps the newest `maxLogs`, and shows their texts in a scrollable text box that a button shows or hides.
// It lives across scene loads from its creation on.
#include <cstdint>
#include <deque>
#include <string>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/object.h"
#include "sdk_panels/ScreenLogerText.h"
#include "platform/scene_ui.h"

class ScreenLoger : public platform::Component {
  QEL_TYPE(ScreenLoger, "ScreenLoger", platform::Component)

 public:
  using Log = SdkPanels::ScreenLogRecord;

  platform::Ref<platform::GameObject> scrollView;     // active while the console is visible
  platform::Ref<platform::GameObject> callbackView;   // active while it is hidden
  platform::Ref<platform::SceneText> logInfo;         // shows the joined message texts
  platform::Ref<platform::GameObject> scrollContent;  // its rectangle's size follows the text
  std::int32_t maxLogs = 1000;
  std::deque<Log> logs;  // oldest first
  bool visible = false;

  void Awake() override;
  // The platform's single log-callback slot: taken when enabled, cleared when disabled (whoever holds it
  // then), as the scene's other users of the slot expect.
  void OnEnable() override;
  void OnDisable() override;

  // For buttons.
  void showOrHide();
  void clearLog();

  void HandleLog(const std::string& message, const std::string& stackTrace, platform::LogType type);

  static void Describe(platform::TypeInfo& t);

 private:
  void Refresh();

  bool handling_ = false;  // messages raised while handling one go to the platform log only
};
