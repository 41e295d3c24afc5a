#pragma once
// Event marks: one URL fetched per event, only in review mode. Main thread only.
#include <cstdint>
#include <string>

namespace Base::StartUp {

class QelEventMarker {
 public:
  static QelEventMarker& Singleton();

  void SetUrl(std::string url) { orgUrl = std::move(url); }
  void SetRoleId(std::int64_t roleId) { cacheRoleId = roleId; }
  // Fills the template with {0} event, {1} remark, {2} device model, {3} local time, {4} role id, each
  // percent-encoded, and fetches it.
  void Mark(const std::string& evt, const std::string& remark);

  std::string orgUrl;
  std::int64_t cacheRoleId = 0;
  bool errorFlag = false;
};

}  // namespace Base::StartUp
