/*
 * Loads the channel name and id from a JSON text asset into static fields, which the downloaders
 * put into their URLs; Init must therefore run before a URL is built.
 */
#include "startup/QelChannelManager.h"

#include "core/Json.h"
#include "core/QelDebuger.h"
#include "platform/assets.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "resource/QelBibResources.h"

namespace Base::StartUp {

namespace {
const int kResetRegistered = [] {
  platform::RegisterReset([] {
    QelChannelManager::curChannel = "-1";
    QelChannelManager::curChannelName = "editor";
  });
  return 0;
}();
}  // namespace

void QelChannelManager::Init() {
  if (curChannel != "-1") return;
  auto text = Resource::QelBibResources::Load<platform::TextAsset>("channel");
  if (!text) {
    platform::log().Write(platform::LogType::Error, "加载Channel配置失败");
    return;
  }
  const auto parsed = JsonNode::Parse(text->bytes());
  if (!parsed.node.IsObject() || !parsed.node.Has("current")) return;
  curChannelName = parsed.node.GetString("current");
  // The current name is itself the key of the id: {"current": "a", "a": "7"} gives 7. Without that
  // key the id stays "-1" and a later Init reads again.
  if (parsed.node.Has(curChannelName)) curChannel = parsed.node.GetString(curChannelName);
  QelDebuger::Log("curChannel->" + curChannelName + ":" + curChannel);
}

}  // namespace Base::StartUp
