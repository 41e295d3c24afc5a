/*
 * Asks a server whether this device is marked and, if so, turns on the mark state in
 * QelVersionConfig. Download fetches the filled-in URL, and onLoadCmp parses the JSON answer into
 * `ip` and `Marked` and then completes the check. The startup sequence reads the resulting state
 * to decide whether to update resources.
 */
#include "startup/QelSpecialMarker.h"

#include "core/PercentEncode.h"
#include "core/PositionalFormat.h"
#include "core/QelDebuger.h"
#include "platform/device.h"
#include "platform/platform.h"
#include "startup/QelChannelManager.h"
#include "startup/QelVersionConfig.h"

namespace Base::StartUp {

namespace {
const int kResetRegistered = [] {
  platform::RegisterReset([] { DownloaderSlot<QelSpecialMarker>::Ptr().reset(); });
  return 0;
}();
}  // namespace

QelSpecialMarker& QelSpecialMarker::Singleton() { return DownloaderSlot<QelSpecialMarker>::Get(); }

std::string QelSpecialMarker::getDownloadUrl() {
  // The identifier is the device's, outside input to the URL like any other value.
  return FormatPositional(getOrgUrl(), QelChannelManager::Channel(),
                          PercentEncode(platform::device().deviceUniqueIdentifier()));
}

void QelSpecialMarker::Download() {
  Fetch(getDownloadUrl(), "");
}

void QelSpecialMarker::onLoadCmp(const std::string& path, bool success, const QelWWWLoader::Bytes& data) {
  QelBaseDownloader::onLoadCmp(path, success, data);
  // The base class handles the result first; while it does not report Loaded, nothing is parsed
  // and Complete is not called.
  if (!Loaded()) return;
  if (success && data) {
    Content.assign(data->begin(), data->end());
    QelDebuger::Log("SpecialMarker--------->>", path, Content);
    auto parsed = JsonNode::Parse(*data);
    if (!parsed) {
      QelDebuger::Err("SpecialMarker 解析json失败>" + path, parsed.message);
    } else if (parsed.node.IsObject()) {
      ip = parsed.node.GetString("ip");
      Marked = parsed.node.GetBool("mark");
      if (Marked) {
        QelDebuger::Err("SpecialMarker 标记成功");
        // The state is only switched on here; an answer without the mark leaves it as it was.
        QelVersionConfig::IsUnderMark(true);
      }
    }
  } else {
    QelDebuger::Err("SpecialMarker 失败>" + path);
  }
  // Reached after a failed load or unreadable JSON too, so a bad answer does not hold up
  // QelStartupManager, which counts this completion.
  Complete();
}

}  // namespace Base::StartUp
