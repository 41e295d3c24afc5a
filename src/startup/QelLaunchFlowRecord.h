#pragma once
// The start-up flow events, each reported once per process to the host activity. Main thread only.
#include <string>
#include <string_view>
#include <vector>

namespace Base::StartUp {

enum class FlowEvent : int {
  Launch = 0,
  CheckAppUpdate = 1,
  CheckAppUpdateResult = 2,
  UpdateApp = 3,
  UpdateAppEnd = 4,
  CheckResUpdate = 5,
  CheckResUpdateResult = 6,
  UpdateRes = 7,
  UpdateResEnd = 8,
};

// "Launch", "CheckAppUpdate", ...
std::string_view FlowEventName(FlowEvent evt);

class QelLaunchFlowRecord {
 public:
  // The events already reported in this process.
  static std::vector<FlowEvent>& didEvtList();
  // `param` is not used.
  static void DoEvent(FlowEvent evt, const std::string& param = {});
};

}  // namespace Base::StartUp
