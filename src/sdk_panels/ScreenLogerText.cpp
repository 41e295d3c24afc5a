/*
 * Computes the console's text and sizes from its records, and drops the oldest records beyond a
 * limit, without touching the scene.
 */
#include "sdk_panels/ScreenLogerText.h"

#include <algorithm>
#include <string_view>

#include "core/Utf16.h"

namespace SdkPanels {

ScreenLogView BuildScreenLogView(const std::deque<ScreenLogRecord>& logs) {
  ScreenLogView view;
  std::size_t longest = 0;
  for (const auto& record : logs) {
    if (std::string_view(record.message).starts_with(kHiddenLogPrefix)) continue;
    view.text += record.message;
    view.text += '\n';
    longest = std::max(longest, Base::Utf16Length(record.message));
  }
  const auto units = static_cast<float>(longest);
  // Both widths have a floor: 100 units give 1214 and 600, while 200 units give 1600 and 1000.
  view.textWidth = std::max(1214.0f, 8.0f * units);
  view.textHeight = 571.0f;
  view.contentWidth = std::max(600.0f, 5.0f * units);
  view.contentHeight = 16.3f * static_cast<float>(logs.size());
  return view;
}

bool TrimScreenLogs(std::deque<ScreenLogRecord>& logs, std::int32_t maxLogs) {
  // A negative limit becomes 0 and empties the list. With 1001 records and a limit of 1000, only
  // the front one goes.
  const auto keep = static_cast<std::size_t>(std::max<std::int32_t>(maxLogs, 0));
  if (logs.size() <= keep) return false;
  logs.erase(logs.begin(), logs.end() - static_cast<std::ptrdiff_t>(keep));
  return true;
}

}  // namespace SdkPanels
