/*
 * Drives the tracking demo screen through a headless host and checks what it draws and sends. Each
 * test queues a click where needed, runs a frame so that the GUI pass consumes it, and then reads
 * the recorded draw calls, Android calls or scene roots. Android work is queued on a UI thread,
 * which has to be pumped before its calls can be read. Scene changes take one frame more than the
 * click that starts them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/gui.h"
#include "sdk_panels/VQLog.h"
#include "support/host_fixture.h"

namespace {

using Kind = host::RecordingGui::Kind;
using platform::Rect;

// Recorded calls start with the full Java class name, so every expected text needs this prefix.
const std::string T = "com.vqplugin.tamber.VQTamberHelper.";

class TrackDemoTest : public HostTest {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = HostTest::Options();
    o.device.screenWidth = 1920;
    o.device.screenHeight = 1080;
    return o;
  }
  void SetUp() override {
    HostTest::SetUp();
    auto& go = platform::engine().CreateGameObject("TrackDemo");
    go.AddComponent<VQLog>();
  }
  // Pumps the UI thread first, since a queued call is not recorded until it runs. Reading does not
  // clear the record, so calls add up until ClearCalls.
  std::vector<std::string> Tracks() {
    host().android->uiThread().Pump();
    return host().android->CallTexts("track");
  }
};

// A row step is the height divided by 9 in whole numbers, and the rows sit at steps 0, 1, 5 and 6
// plus 10. For 1080 the step is 120, so the third row is at 5 * 120 + 10 = 610. Row height is the
// step less 10, here 110.
TEST_F(TrackDemoTest, LayoutFollowsTheScreenInNinths) {
  struct Case {
    int width, height;
    float y[4], rowHeight;
  } cases[] = {
      {1920, 1080, {10, 130, 610, 730}, 110},
      {1000, 1000, {10, 121, 565, 676}, 101},  // 1000 / 9 is 111
  };
  for (const auto& c : cases) {
    host().device->SetResolution(c.width, c.height, true);
    frame();
    const auto& pass = host().gui.lastPass();
    ASSERT_EQ(pass.size(), 4u) << c.height;
    const struct {
      Kind kind;
      const char* text;
      int fontSize;
    } want[] = {{Kind::Label, "VQTrackDemo", 50}, {Kind::Button, "Back", 40}, {Kind::Button, "ups log", 40},
                {Kind::Button, "fps log", 40}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(pass[i].kind, want[i].kind) << i;
      EXPECT_EQ(pass[i].text, want[i].text) << i;
      EXPECT_EQ(pass[i].style.fontSize, want[i].fontSize) << i;
      // The 50 pixel left edge and the width less 100 leave equal margins: 1920 gives 1820.
      EXPECT_EQ(pass[i].rect, (Rect{50, c.y[i], static_cast<float>(c.width - 100), c.rowHeight})) << c.height << " " << i;
      EXPECT_FALSE(pass[i].fired);
    }
  }
  EXPECT_EQ(host().gui.labelFontSize(), 50);
  EXPECT_EQ(host().gui.buttonFontSize(), 40);
  // Drawing the screen without a click must send no tracking call.
  EXPECT_TRUE(Tracks().empty());
}

// The pairs are compared as one text, so a changed order fails just as a changed value does.
TEST_F(TrackDemoTest, EachTrackButtonSendsItsPairsInOrder) {
  struct Case {
    const char* button;
    std::string call;
  } cases[] = {
      {"ups log",
       R"(track("ups_delay", {fps=30, zid=102, server_id=1, role_id=6, user_id=0, scene=123, scene_id=321, )"
       R"(server_ip=192.0.2.10, server_port=6678, avg_ping=200, min_ping=150, max_ping=300, server_respond_avg=250, )"
       R"(server_respond_max=300, server_respond_min=200, netspeed_state=1, netspeed_ip=198.51.100.20, )"
       R"(netspeed_type=1, track_platform=morvale}))"},
      {"fps log",
       R"(track("ups_fps", {zid=102, server_id=1, role_id=6, user_id=0, scene=123, scene_id=321, under30_cnt=10, )"
       R"(under30_fps_avg=10, under30_fps_max=10, under30_fps_min=10}))"},
  };
  for (const auto& c : cases) {
    // Drops the previous button's call, which would otherwise still be in the list compared below.
    host().android->ClearCalls();
    host().gui.QueueClick(c.button);
    frame();
    EXPECT_TRUE(host().gui.Drew(Kind::Button, c.button));
    EXPECT_EQ(Tracks(), std::vector<std::string>{T + c.call}) << c.button;
    frame();  // a click fires once
    EXPECT_EQ(Tracks().size(), 1u) << c.button;
  }
}

TEST_F(TrackDemoTest, BackLoadsTheDemoSceneAndActivatesIt) {
  auto demo = std::make_shared<platform::GameObject>();
  demo->name("DemoRoot");
  // The name has to equal the one the Back button loads; the next test shows the error when no
  // such scene is registered.
  host().engine.RegisterScene("VQUnionSDKTamberDemo", {demo});
  host().gui.QueueClick("Back");
  frame();  // the load starts in the GUI pass
  ASSERT_EQ(platform::engine().RootObjects().size(), 1u);
  EXPECT_EQ(platform::engine().RootObjects()[0]->name(), "TrackDemo");
  frame();  // and activates in the next frame
  // A single root means the loaded scene replaced the old one and was not added beside it.
  ASSERT_EQ(platform::engine().RootObjects().size(), 1u);
  EXPECT_EQ(platform::engine().RootObjects()[0]->name(), "DemoRoot");
  EXPECT_TRUE(Tracks().empty());
}

TEST_F(TrackDemoTest, BackWithoutTheSceneIsReportedOnce) {
  host().gui.QueueClick("Back");
  // The second frame is the one in which a load would activate, so a repeated report or a late
  // scene change would show up here.
  frames(2);
  EXPECT_EQ(log().Count(platform::LogType::Error, "VQUnionSDKTamberDemo"), 1);
  ASSERT_EQ(platform::engine().RootObjects().size(), 1u);
  EXPECT_EQ(platform::engine().RootObjects()[0]->name(), "TrackDemo");
  EXPECT_EQ(log().Count(platform::LogType::Exception), 0);
}

}  // namespace
