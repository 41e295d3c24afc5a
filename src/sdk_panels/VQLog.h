#pragma once
// The track demo: a small immediate-mode screen with a way back to the SDK demo scene and two buttons
// that send fixed track events through the publisher SDK.
#include "platform/engine.h"

class VQLog : public platform::Component {
  QEL_TYPE(VQLog, "VQLog", platform::Component)

 public:
  // Test addresses from the documentation ranges, never routed.
  static constexpr const char* kServerIp = "192.0.2.10";
  static constexpr const char* kNetspeedIp = "198.51.100.20";
  static constexpr const char* kBackScene = "VQUnionSDKTamberDemo";

  void OnGUI() override;

 private:
  static void Back();
  static void UpsLog();
  static void FpsLog();
};
