/*
 * Draws the track test screen in immediate mode and sends its two fixed events. OnGUI lays out the
 * rows afresh on each call and runs a button's action right where the button reports a press. Both
 * events take their common pairs from PutPlayer, add their own and go to the facade's track
 * without a receiver.
 */
#include "sdk_panels/VQLog.h"

#include "bridge/VQSDKHelper.h"
#include "platform/device.h"
#include "platform/gui.h"
#include "platform/platform.h"

void VQLog::OnGUI() {
  auto& gui = platform::gui();
  gui.labelFontSize(50);
  gui.buttonFontSize(40);
  // One column of rows, a ninth of the screen's height each.
  const int h = platform::device().screenHeight() / 9;
  const float width = static_cast<float>(platform::device().screenWidth() - 100);
  // The column leaves 50 free on either side, and each row is 10 shorter than its slot, which
  // keeps a gap between neighbours. On a 1080 by 1920 screen h is 213 (integer division), so Back
  // spans 223 to 426 and the ups row starts at 1075.
  const auto row = [&](int y) { return platform::Rect{50, static_cast<float>(y), width, static_cast<float>(h - 10)}; };
  gui.Label(row(10), "VQTrackDemo");
  if (gui.Button(row(h + 10), "Back")) Back();
  if (gui.Button(row(5 * h + 10), "ups log")) UpsLog();
  if (gui.Button(row(6 * h + 10), "fps log")) FpsLog();
}

void VQLog::Back() {
  // An unknown scene is reported by the engine and gives no operation.
  if (auto op = platform::engine().LoadSceneAsync(kBackScene)) op->allowSceneActivation = true;
}

namespace {

using VQParam = VQSDKHelper::VQParam;

// The player and scene pairs both events carry, in their order.
VQParam& PutPlayer(VQParam& param) {
  // Writes into the caller's builder and returns what the last put returns, so the chain can go
  // on: in UpsLog fps is put before zid, and server_ip after scene_id.
  return param.put("zid", "102")
      .put("server_id", "1")
      .put("role_id", "6")
      .put("user_id", "0")
      .put("scene", "123")
      .put("scene_id", "321");
}

}  // namespace

void VQLog::UpsLog() {
  VQSDKHelper::track("ups_delay", PutPlayer(VQParam::Builder().put("fps", "30"))
                                      .put("server_ip", kServerIp)
                                      .put("server_port", "6678")
                                      .put("avg_ping", "200")
                                      .put("min_ping", "150")
                                      .put("max_ping", "300")
                                      .put("server_respond_avg", "250")
                                      .put("server_respond_max", "300")
                                      .put("server_respond_min", "200")
                                      .put("netspeed_state", "1")
                                      .put("netspeed_ip", kNetspeedIp)
                                      .put("netspeed_type", "1")
                                      .put("track_platform", "morvale")
                                      .toDictionary());
}

void VQLog::FpsLog() {
  VQSDKHelper::track("ups_fps", PutPlayer(VQParam::Builder())
                                    .put("under30_cnt", "10")
                                    .put("under30_fps_avg", "10")
                                    .put("under30_fps_max", "10")
                                    .put("under30_fps_min", "10")
                                    .toDictionary());
}
