/*
 * Builds a fresh dictionary of three fixed pairs and hands it to VQSDKHelper::track, which posts
 * the event.
 */
#include "bridge/SDKReport.h"

#include <memory>

#include "bridge/VQSDKHelper.h"

void SDKReport::ReportUpdateStart() {
  auto pairs = std::make_shared<VQSDKHelper::Dictionary>();
  (*pairs)["trackPlatform"] = "log";
  (*pairs)["logLevel"] = "d";
  (*pairs)["logContent"] = "test";
  VQSDKHelper::track("310000::GAME_CLIENT_UPDATE", pairs);
}
