// Results reach the demo panel only through the main thread's queue, in the order they arrived.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace panel_test;

class PanelThreadsTest : public PanelTest {};

TEST_F(PanelThreadsTest, AResultFromTheSdkThreadWaitsForTheMainQueueAndKeepsItsOrder) {
  auto scene = Place<UIMain>();
  constexpr int kResults = 50;
  for (int i = 0; i < kResults; ++i) side().InjectResult({JavaValue(6), 0, std::to_string(i)});
  side().InjectResult({JavaValue(1), 0, R"({"accountId":42,"token":"t"})"});
  // The SDK's thread is another thread than the main one: the receiver only hands the results over.
  std::thread sdk([&] { EXPECT_EQ(side().sdkThread().Pump(), static_cast<std::size_t>(kResults + 1)); });
  sdk.join();
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(scene.callbackText->text(), "");
  EXPECT_EQ(UIMain::uid, "");

  frame();
  std::vector<std::string> channels;
  for (const auto& line : Lines())
    if (line.rfind("GetChanneIdJson,ChannelID:", 0) == 0) channels.push_back(line.substr(26));
  ASSERT_EQ(channels.size(), static_cast<std::size_t>(kResults));
  for (int i = 0; i < kResults; ++i) EXPECT_EQ(channels[i], std::to_string(i));
  EXPECT_EQ(UIMain::uid, "42");
  EXPECT_EQ(scene.userIdText->text(), "42");
  EXPECT_EQ(scene.callbackText->text(), R"(request:1, result:0, Data:{"accountId":"42", "token":"***"})");
}

// The same with the SDK's thread and the UI thread running on their own.
class OwnThreadsTest : public PanelTest {
 protected:
  host::HeadlessHost::Options Options() override {
    host::HeadlessHost::Options o;
    o.manualAndroidThreads = false;
    return o;
  }
};

TEST_F(OwnThreadsTest, ResultsDeliveredMeanwhileArriveAtTheNextFrameInOrder) {
  auto scene = Place<UIMain>();
  for (int i = 0; i < 20; ++i) side().InjectResult({JavaValue(104), 0, "t" + std::to_string(i)});
  side().sdkThread().WaitIdle();
  EXPECT_TRUE(Lines().empty());
  frame();
  std::vector<std::string> tools;
  for (const auto& line : Lines())
    if (line.rfind("REQ_TOOL:", 0) == 0) tools.push_back(line.substr(9));
  ASSERT_EQ(tools.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(tools[i], "t" + std::to_string(i));
  EXPECT_EQ(scene.callbackText->text(), "request:104, result:0, Data:t19");
}

}  // namespace
