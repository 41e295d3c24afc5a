/*
 * Turns start-up milestones into calls on the host activity. DoEvent first looks in a process-wide
 * list and drops an event found there; otherwise it records the event and lets the channel name
 * decide which message goes out. The two channel tests are separate, and a channel that matches
 * neither sends nothing. Each report travels as one JSON string argument.
 */
#include "startup/QelLaunchFlowRecord.h"

#include <algorithm>
#include <array>

#include "bridge/QelAndroidBrigde.h"
#include "core/Json.h"
#include "platform/platform.h"
#include "startup/QelChannelManager.h"

namespace Base::StartUp {

namespace {

std::vector<FlowEvent>& List() {
  static std::vector<FlowEvent> list;
  return list;
}

// Runs during static initialisation. List() builds its vector on first use, so the hook does not
// depend on which file's statics come first. After a reset every event can be reported again.
const int kResetRegistered = [] {
  platform::RegisterReset([] { List().clear(); });
  return 0;
}();

void Send(const char* method, const JsonNode& report) {
  QelAndroidBrigde::Singleton().CallMethod(method, {report.ToString()});
}

JsonNode Report(const char* eid, const char* phylum, const char* clsid) {
  JsonNode o = JsonNode::Object();
  o.Set("eid", eid);
  o.Set("phylum", phylum);
  o.Set("clsid", clsid);
  return o;
}

}  // namespace

std::string_view FlowEventName(FlowEvent evt) {
  static constexpr std::array<std::string_view, 9> kNames{
      "Launch",         "CheckAppUpdate",       "CheckAppUpdateResult", "UpdateApp",   "UpdateAppEnd",
      "CheckResUpdate", "CheckResUpdateResult", "UpdateRes",            "UpdateResEnd"};
  // The names must stay in enum order: UpdateRes is 7 and picks kNames[7]. A negative value wraps
  // to a huge index and, like 9 or more, gives an empty view.
  const auto i = static_cast<std::size_t>(evt);
  return i < kNames.size() ? kNames[i] : std::string_view();
}

std::vector<FlowEvent>& QelLaunchFlowRecord::didEvtList() { return List(); }

void QelLaunchFlowRecord::DoEvent(FlowEvent evt, const std::string& /*param*/) {
  auto& list = List();
  if (std::find(list.begin(), list.end(), evt) != list.end()) return;
  // Recorded before sending, so an event counts as done even when its channel sends nothing.
  list.push_back(evt);

  const std::string& channel = QelChannelManager::ChannelName();
  if (channel == "tarnel") {
    switch (evt) {
      case FlowEvent::CheckAppUpdate: Send("reportData", Report("version_check", "10", "")); break;
      case FlowEvent::CheckResUpdateResult: Send("reportData", Report("version_check_result", "11", "ok")); break;
      case FlowEvent::UpdateRes: Send("reportData", Report("hotupdate", "12", "")); break;
      case FlowEvent::UpdateResEnd:
        // One event makes three reports, in the order 13, 14, 15, because no flow event stands for
        // the game's own initialisation.
        Send("reportData", Report("hotupdate_result", "13", "ok"));
        Send("reportData", Report("game_init", "14", ""));
        Send("reportData", Report("game_init_result", "15", "ok"));
        break;
      default: Send("reportData", Report("", "", "")); break;
    }
  }
  if (channel.find("vesk") != std::string::npos) {
    JsonNode o = JsonNode::Object();
    // UpdateRes gives {"type": 1} with no name; Launch, for example, gives type 100 with evtName
    // "Launch".
    o.Set("type", evt == FlowEvent::UpdateRes ? 1 : 100);
    if (evt != FlowEvent::UpdateRes) o.Set("evtName", std::string(FlowEventName(evt)));
    Send("doRecordUeserInfo", o);
  }
}

}  // namespace Base::StartUp
