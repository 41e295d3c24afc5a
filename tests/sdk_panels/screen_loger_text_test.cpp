/*
 * Checks the two functions behind the on-screen log: one turns a deque of records into text plus
 * panel sizes, the other shortens the deque. The size cases compare text and dimensions for empty,
 * short, very wide and partly hidden logs. The trim test fills a deque one past the limit and
 * checks which end loses a record. Both work on plain deques, with no host or panel.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "sdk_panels/ScreenLogerText.h"

namespace {

using SdkPanels::ScreenLogRecord;

std::deque<ScreenLogRecord> Records(std::initializer_list<const char*> messages) {
  std::deque<ScreenLogRecord> logs;
  for (const char* m : messages) logs.push_back({m, "", platform::LogType::Log});
  return logs;
}

TEST(ScreenLogerText, Sizes) {
  // At 300 UTF-16 units the expected widths are 300 * 8 = 2400 and 300 * 5 = 1500. Counting the
  // 900 bytes instead would triple both.
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "超";  // 3 bytes, 1 UTF-16 unit each
  struct Case {
    const char* what;
    std::deque<ScreenLogRecord> logs;
    std::string text;
    // Short and empty logs expect the widths 1214 and 600. Height grows by 16.3 per record,
    // including a record whose text is left out.
    float textWidth, contentWidth, contentHeight;
  } cases[] = {
      {"empty", {}, "", 1214, 600, 0},
      {"short", Records({"a", "bc"}), "a\nbc\n", 1214, 600, 16.3f * 2},
      {"long Chinese line in UTF-16 units", {{chinese, "", platform::LogType::Log}}, chinese + "\n", 2400, 1500, 16.3f},
      {"hidden prefix counted, not shown",
       Records({"ok", "The character with Unicode value \\u1234 was not found in the font"}), "ok\n", 1214, 600,
       16.3f * 2},
  };
  for (const auto& c : cases) {
    const auto view = SdkPanels::BuildScreenLogView(c.logs);
    EXPECT_EQ(view.text, c.text) << c.what;
    EXPECT_FLOAT_EQ(view.textWidth, c.textWidth) << c.what;
    EXPECT_FLOAT_EQ(view.textHeight, 571) << c.what;
    EXPECT_FLOAT_EQ(view.contentWidth, c.contentWidth) << c.what;
    EXPECT_FLOAT_EQ(view.contentHeight, c.contentHeight) << c.what;
  }
}

TEST(ScreenLogerText, TrimKeepsTheNewest) {
  std::deque<ScreenLogRecord> logs;
  // Messages run from "0" to "1000", so trimming to 1000 must drop just "0".
  for (int i = 0; i < 1001; ++i) logs.push_back({std::to_string(i), "", platform::LogType::Log});
  EXPECT_TRUE(SdkPanels::TrimScreenLogs(logs, 1000));
  ASSERT_EQ(logs.size(), 1000u);
  EXPECT_EQ(logs.front().message, "1");
  EXPECT_EQ(logs.back().message, "1000");
  // At exactly the limit nothing is removed, which the function reports as false.
  EXPECT_FALSE(SdkPanels::TrimScreenLogs(logs, 1000));
}

}  // namespace
