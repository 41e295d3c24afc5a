/*
 * Turns a login-history body into records keyed by server id plus a list of server ids, and turns
 * a record back into JSON. ReadHistoryBody parses the text, then lets FromJson fill one record at
 * a time and stores it straight in the caller's map, so an exception midway leaves the results
 * partly updated.
 */
#include "startup/ServerHistoryInfo.h"

#include "core/NumberText.h"

namespace Base::StartUp {

namespace {

std::int64_t RequiredLong(const JsonNode& node, std::string_view key) {
  const JsonNode& value = node.Get(key);
  std::optional<std::int64_t> number;
  // A container is not parsed at all and fails like unreadable text, so the caller never mistakes
  // a bad value for a real 0.
  if (value.IsScalar()) number = TryParseNumber<std::int64_t>(value.AsString());
  if (!number)
    throw HistoryFormatException("history record: \"" + std::string(key) + "\" is no 64-bit integer: \"" +
                                 value.AsString() + "\"");
  return *number;
}

}  // namespace

void ServerHistoryInfo::FromJson(const JsonNode& node) {
  if (node.Has("roleName"))
    roleName = node.GetString("roleName");
  else
    roleName.reset();
  serverId = node.GetInt("serverId");
  level = node.GetInt("level");
  headId = node.GetInt("head");
  // The two reads that can throw come last, so a failing record has its other fields already
  // overwritten.
  loginTime = RequiredLong(node, "loginTime");
  roleId = RequiredLong(node, "roleId");
}

JsonNode ServerHistoryInfo::ToJson() const {
  JsonNode o = JsonNode::Object();
  // An absent name is written as empty text, so reading the record back gives "" instead of none.
  o.Set("roleName", roleName.value_or(""));
  o.Set("serverId", serverId);
  o.Set("level", level);
  o.Set("head", headId);
  o.Set("roleId", roleId);
  o.Set("loginTime", loginTime);
  return o;
}

void ReadHistoryBody(std::string_view text, std::optional<HistoryMap>& historyMap,
                     std::vector<std::int32_t>& serverList) {
  JsonParseResult parsed = JsonNode::Parse(text);
  if (!parsed) throw HistoryFormatException("history: " + parsed.message);
  if (!parsed.node.IsObject()) throw HistoryFormatException("history: the body is no JSON object");
  const JsonNode& root = parsed.node;
  const JsonNode& his = root.Get("his");
  // A value of another kind leaves the caller's map untouched, whereas an empty array replaces it
  // with an empty one.
  if (his.IsNone() || his.IsArray()) {
    historyMap.emplace();
    for (const JsonNode& record : his.ItemList()) {
      ServerHistoryInfo info;
      info.FromJson(record);
      (*historyMap)[info.serverId] = std::move(info);  // a later record of a server replaces the earlier
    }
  }
  const JsonNode& ser = root.Get("ser");
  if (ser.IsNone() || ser.IsArray()) {
    serverList.clear();
    for (const JsonNode& id : ser.ItemList()) serverList.push_back(id.AsInt());
  }
}

}  // namespace Base::StartUp
