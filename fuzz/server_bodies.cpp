// The server list, the maintenance notice and the login history, each over the same text. Each fails only
// with its own error; a list that reads holds its servers in their groups, a notice's reopening lies in
// the calendar, and a history record written out reads back equal.
#include <optional>
#include <string>
#include <vector>

#include "core/Json.h"
#include "fuzz.h"
#include "startup/MaintainNoticeBody.h"
#include "startup/ServerHistoryInfo.h"
#include "startup/ServerListBody.h"

using namespace Base::StartUp;

namespace {

void CheckList(std::string_view text) {
  ServerListBody body;
  try {
    body = ServerListBody::Parse(text);
  } catch (const ServerListFormatException&) {
    return;
  }
  for (const auto& group : body.ServerGroups) {
    QEL_FUZZ_CHECK(group != nullptr);
    for (const auto& server : group->servers) {
      QEL_FUZZ_CHECK(server != nullptr && server->groupId == group->id);
      QEL_FUZZ_CHECK(FindServer(body.ServerGroups, server->id) != nullptr);
    }
  }
}

void CheckNotice(std::string_view text) {
  MaintainNoticeBody notice;
  try {
    notice.Read(text, [](std::int64_t utc) { return utc; });
  } catch (const MaintainNoticeFormatException&) {
    return;
  }
  QEL_FUZZ_CHECK(notice.OpenTime >= 0 && notice.OpenTime <= MaintainNoticeBody::MaxTicks);
  (void)notice.GetNotice("english", notice.startTick);
}

void CheckHistory(std::string_view text) {
  std::optional<HistoryMap> map;
  std::vector<std::int32_t> servers = {-1};
  try {
    ReadHistoryBody(text, map, servers);
  } catch (const HistoryFormatException&) {
    QEL_FUZZ_CHECK(servers == std::vector<std::int32_t>{-1});
    return;
  }
  // A "his" of another kind leaves the map as it was.
  if (!map) return;
  for (const auto& [serverId, info] : *map) {
    QEL_FUZZ_CHECK(serverId == info.serverId);
    // The record form writes every member, a missing role name as "".
    ServerHistoryInfo again;
    again.FromJson(info.ToJson());
    QEL_FUZZ_CHECK(again.roleId == info.roleId && again.roleName == info.roleName.value_or("") &&
                   again.serverId == info.serverId && again.level == info.level &&
                   again.headId == info.headId && again.loginTime == info.loginTime);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText({data, size});
  CheckList(text);
  CheckNotice(text);
  CheckHistory(text);
  // One record alone, as an upload's answer would hand it.
  const auto read = Base::JsonNode::Parse(text);
  if (read.ok()) {
    ServerHistoryInfo info;
    try {
      info.FromJson(read.node);
    } catch (const HistoryFormatException&) {
    }
  }
  return 0;
}
