#pragma once
// The one track event that start-up itself sends to the publisher SDK.

class SDKReport {
 public:
  // Posts "track" of "310000::GAME_CLIENT_UPDATE" with its three fixed pairs. Fails to the caller as a
  // posted facade operation does (no activity to post to).
  static void ReportUpdateStart();
};
