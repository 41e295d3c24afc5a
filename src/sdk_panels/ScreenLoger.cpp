/*
 * Feeds platform log messages into a bounded record list and redraws the console from it. While
 * the component is enabled its callback holds the log slot; each message passes through HandleLog,
 * which stores it, has Refresh rebuild the text and sizes, and then trims the list. Clearing the
 * log goes through the same Refresh, so the labels follow the records.
 */
#include "sdk_panels/ScreenLoger.h"

#include <cstdint>

#include "platform/instantiate.h"
#include "platform/platform.h"
#include "platform/timeline.h"

void ScreenLoger::Awake() { platform::engine().DontDestroyOnLoad(*gameObject()); }

void ScreenLoger::OnEnable() {
  platform::log().SetLogCallback(
      [self = platform::Ref<ScreenLoger>(this)](const std::string& message, const std::string& stack,
                                                platform::LogType type) {
        // The lookup is made again for each message, so one that comes when the Ref gives null is
        // dropped.
        if (auto* loger = self.get()) loger->HandleLog(message, stack, type);
      });
}

void ScreenLoger::OnDisable() { platform::log().SetLogCallback(nullptr); }

void ScreenLoger::showOrHide() {
  visible = !visible;
  if (auto* view = scrollView.get()) view->SetActive(visible);
  if (auto* view = callbackView.get()) view->SetActive(!visible);
}

void ScreenLoger::clearLog() {
  logs.clear();
  Refresh();
}

void ScreenLoger::HandleLog(const std::string& message, const std::string& stackTrace, platform::LogType type) {
  // The note below, or anything else logged from here, reaches the platform log only.
  if (handling_) return;
  // Set before anything below can log, since a log call from here would come back through the
  // callback. Done clears the flag on every way out, an exception included; otherwise the console
  // would stay deaf.
  handling_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{handling_};
  logs.push_back(Log{message, stackTrace, type});
  Refresh();
  // Compared as signed 64-bit numbers, so a negative maxLogs counts as less than any size and does
  // not wrap to a huge one.
  if (static_cast<std::int64_t>(logs.size()) > maxLogs) {
    platform::log().Write(platform::LogType::Log, "超了啊");
    SdkPanels::TrimScreenLogs(logs, maxLogs);
  }
}

void ScreenLoger::Refresh() {
  const auto view = SdkPanels::BuildScreenLogView(logs);
  if (auto* text = logInfo.get()) {
    text->text(view.text);
    text->SetSize(view.textWidth, view.textHeight);
  }
  if (auto* content = scrollContent.get())
    if (auto* rect = content->GetComponent<platform::SceneRect>()) rect->SetSize(view.contentWidth, view.contentHeight);
}

void ScreenLoger::Describe(platform::TypeInfo& t) {
  platform::ReferenceField(t, "scrollView", "GameObject");
  platform::ReferenceField(t, "callbackView", "GameObject");
  platform::ReferenceField(t, "logInfo", "SceneText");
  platform::ReferenceField(t, "scrollContent", "GameObject");
  platform::SerializeField(t, "maxLogs", &ScreenLoger::maxLogs, "int");
  platform::ReferenceField(t, "logs", "List<ScreenLoger.Log>");
  platform::SerializeField(t, "visible", &ScreenLoger::visible, "bool");
}
