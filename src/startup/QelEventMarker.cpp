/*
 * Reports events by filling a URL template and fetching it, with the outcome only logged. SetUrl
 * has to come before the first Mark, and SetRoleId before marks that should carry a role; until
 * then the id is sent as 0.
 */
#include "startup/QelEventMarker.h"

#include "core/PercentEncode.h"
#include "core/PositionalFormat.h"
#include "core/QelDebuger.h"
#include "core/QelTimeUtils.h"
#include "core/QelWWWLoader.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "startup/QelVersionConfig.h"

namespace Base::StartUp {

namespace {
QelEventMarker& Instance() {
  static QelEventMarker instance;
  return instance;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] { Instance() = QelEventMarker{}; });
  return 0;
}();
}  // namespace

QelEventMarker& QelEventMarker::Singleton() { return Instance(); }

void QelEventMarker::Mark(const std::string& evt, const std::string& remark) {
  if (!QelVersionConfig::IsUnderMark()) return;
  if (orgUrl.empty()) {
    // The flag limits this error to the first mark without a URL, so repeated events do not flood
    // the log.
    if (!errorFlag) QelDebuger::Err("打点地址未初始化:" + evt);
    errorFlag = true;
    return;
  }
  auto& device = platform::device();
  std::string model = device.deviceModel();
  if (model.empty()) model = "get_device_failed";
  // Values are encoded before they are filled in, so a blank or "&" inside a remark cannot change
  // the structure of the URL.
  const std::string url =
      FormatPositional(orgUrl, PercentEncode(evt), PercentEncode(remark), PercentEncode(model),
                       PercentEncode(QelTimeUtils::DateTimeText(device.NowLocalTicks())),
                       PercentEncode(std::to_string(cacheRoleId)));
  QelWWWLoader::Singleton().Download(
      url,
      [](const std::string&, bool success, const QelWWWLoader::Bytes& data) {
        if (success && data)
          QelDebuger::Log("打点结果:" + std::string(data->begin(), data->end()));
        else
          QelDebuger::Err("打点失败");
      },
      nullptr, "", false, false);
}

}  // namespace Base::StartUp
