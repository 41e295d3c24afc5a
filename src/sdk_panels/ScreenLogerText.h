#pragma once
// The console's records and what its text views show of them; the scene component applies the result
// to its text label and content area.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/log.h"

namespace SdkPanels {

struct ScreenLogRecord {
  std::string message;
  std::string stackTrace;
  platform::LogType type = platform::LogType::Log;
};

struct ScreenLogView {
  std::string text;  // the shown messages, each followed by "\n"
  float textWidth = 0;
  float textHeight = 0;
  float contentWidth = 0;
  float contentHeight = 0;
};

// Messages with this prefix are counted in the content height but not shown.
inline constexpr const char* kHiddenLogPrefix = "The character with Unicode value ";

// Widths follow the longest shown message in UTF-16 code units.
ScreenLogView BuildScreenLogView(const std::deque<ScreenLogRecord>& logs);

// Removes the oldest records beyond maxLogs; true when any went.
bool TrimScreenLogs(std::deque<ScreenLogRecord>& logs, std::int32_t maxLogs);

}  // namespace SdkPanels
