/*
 * Parses the server directory's JSON into groups, servers and gates, and answers lookups over the
 * result. Parse builds everything in a local body and returns it only when the whole text has
 * passed, so a caller never sees half a list. The lookups hand out the same shared server objects
 * that the groups hold, so a change made by SetWeightsTo0 is seen by everyone who kept one and
 * counts in the next ChooseRandomServer. Randomness comes in through RandomSource, which lets the
 * choice run on other numbers than the device's.
 */
#include "startup/ServerListBody.h"

#include <algorithm>
#include <climits>

#include "core/Json.h"
#include "platform/device.h"
#include "platform/platform.h"

namespace Base::StartUp {

namespace {

[[noreturn]] void Bad(const std::string& what) { throw ServerListFormatException("server list: " + what); }

// A missing array reads as empty; a present value of another kind fails the body.
const JsonNode::Items& ArrayAt(const JsonNode& object, std::string_view key, const std::string& where) {
  // The result refers either into the parsed tree, and so is usable only while that tree lives, or
  // to the static empty list, which is static because a local one would be gone on return.
  const JsonNode& node = object.Get(key);
  static const JsonNode::Items kNone;
  if (node.IsNone()) return kNone;
  if (!node.IsArray()) Bad(where + "\"" + std::string(key) + "\" is no array");
  return node.ItemList();
}

const JsonNode& ObjectAt(const JsonNode& node, const std::string& where) {
  if (!node.IsObject()) Bad(where + " is no object");
  return node;
}

// A group without a language matches whatever is asked for; otherwise the comparison is exact,
// including case.
bool OfLanguage(const ServerListGroup& group, std::string_view language) {
  return group.language.empty() || group.language == language;
}

}  // namespace

ServerListBody ServerListBody::Parse(std::string_view text) {
  JsonParseResult parsed = JsonNode::Parse(text);
  if (!parsed) Bad(parsed.message);
  const JsonNode& root = ObjectAt(parsed.node, "the body");

  ServerListBody body;
  if (root.Has("closeDesc")) body.CloseDesc = root.GetString("closeDesc");
  const auto& groups = ArrayAt(root, "servers", "");
  body.ServerGroups.reserve(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string where = "group " + std::to_string(g);
    const JsonNode& node = ObjectAt(groups[g], where);
    auto group = std::make_shared<ServerListGroup>();
    group->id = node.GetInt("groupId");
    group->name = node.GetString("groupName");
    group->language = node.GetString("language");
    // The trailing blank is for the error text: a bad value in the second group reads: server
    // list: group 1 "servers" is no array.
    const auto& servers = ArrayAt(node, "servers", where + " ");
    group->servers.reserve(servers.size());
    for (std::size_t s = 0; s < servers.size(); ++s) {
      const JsonNode& sn = ObjectAt(servers[s], where + " server " + std::to_string(s));
      auto server = std::make_shared<ServerListServer>();
      server->id = sn.GetInt("id");
      server->ip = sn.GetString("ip");
      server->port = sn.GetInt("port");
      server->name = sn.GetString("name");
      server->random = sn.GetInt("random");
      server->state = sn.GetInt("state");
      server->isShow = sn.GetInt("isShow");
      // Copied from the group, whose id therefore has to be read before its servers.
      server->groupId = group->id;
      group->servers.push_back(std::move(server));
    }
    body.ServerGroups.push_back(std::move(group));
  }
  const auto& gates = ArrayAt(root, "gates", "");
  body.ServerGates.reserve(gates.size());
  for (std::size_t i = 0; i < gates.size(); ++i) {
    const std::string where = "gate " + std::to_string(i);
    const JsonNode& node = ObjectAt(gates[i], where);
    ServerListGate gate;
    gate.id = node.GetInt("id");
    gate.ip = node.GetString("ip");
    gate.port = node.GetInt("port");
    gate.random = node.GetInt("random");
    for (const JsonNode& id : ArrayAt(node, "groups", where + " ")) gate.groups.push_back(id.AsInt());
    body.ServerGates.push_back(std::move(gate));
  }
  return body;
}

// Ids are not checked for duplicates when parsing; the first match in list order wins.
std::shared_ptr<ServerListServer> FindServer(const ServerGroupList& groups, std::int32_t serverID) {
  for (const auto& group : groups)
    for (const auto& server : group->servers)
      if (server->id == serverID) return server;
  return nullptr;
}

// Searches by the id of a server, not of a group, so a group without servers is never found.
std::shared_ptr<ServerListGroup> FindServerGroup(const ServerGroupList& groups, std::int32_t serverID) {
  for (const auto& group : groups)
    for (const auto& server : group->servers)
      if (server->id == serverID) return group;
  return nullptr;
}

std::vector<std::shared_ptr<ServerListServer>> TypeServers(const ServerGroupList& groups, ServerState state,
                                                           std::string_view language) {
  std::vector<std::shared_ptr<ServerListServer>> out;
  for (const auto& group : groups) {
    if (!OfLanguage(*group, language)) continue;
    for (const auto& server : group->servers)
      if (server->state == static_cast<std::int32_t>(state) && server->isShow != 0) out.push_back(server);
  }
  return out;
}

// Ids that match no server are ignored.
void SetWeightsTo0(const ServerGroupList& groups, const std::vector<std::int32_t>& serverList,
                   std::int32_t change2State) {
  for (const auto& group : groups)
    for (const auto& server : group->servers) {
      if (std::find(serverList.begin(), serverList.end(), server->id) == serverList.end()) continue;
      server->random = 0;
      // A negative change2State changes weights only. With 4, a server in state 2 moves to 4,
      // while one in state 0 or 3 keeps its state and just loses its weight.
      if (change2State >= 0 && server->state != static_cast<std::int32_t>(ServerState::Hide) &&
          server->state != static_cast<std::int32_t>(ServerState::Maintain))
        server->state = change2State;
    }
}

RandomSource DeviceRandom() {
  return {[](std::uint64_t total) {
            // RandomRange is given signed bounds; without the cap, a total above INT64_MAX would
            // turn into a negative upper bound.
            const auto top = static_cast<std::int64_t>(std::min<std::uint64_t>(total, INT64_MAX));
            return static_cast<std::uint64_t>(platform::device().RandomRange(1, top));
          },
          [](std::size_t count) {
            // The count must be at least 1, or the upper bound drops to -1; ChooseRandomServer
            // asks only when it has candidates.
            return static_cast<std::size_t>(platform::device().RandomRange(0, static_cast<std::int64_t>(count) - 1));
          }};
}

std::shared_ptr<ServerListServer> ChooseRandomServer(const ServerGroupList& groups, std::string_view language,
                                                     const RandomSource& random) {
  std::vector<std::shared_ptr<ServerListServer>> candidates;
  std::uint64_t total = 0;  // 64 bits: many large weights cannot overflow it
  auto walk = [&](bool byLanguage) {
    for (const auto& group : groups) {
      if (byLanguage && !OfLanguage(*group, language)) continue;
      for (const auto& server : group->servers) {
        // Hide is the one state left out. Servers of weight 0 stay candidates, since they matter
        // when no server has a weight.
        if (server->state == static_cast<std::int32_t>(ServerState::Hide)) continue;
        candidates.push_back(server);
        if (server->random > 0) total += static_cast<std::uint64_t>(server->random);
      }
    }
  };
  walk(true);
  // The first walk adds to the total only along with a candidate, so the total is still 0 when the
  // second one starts.
  if (candidates.empty()) walk(false);
  if (candidates.empty()) return nullptr;
  // With no positive weight all candidates are equally eligible; the min keeps an index that is
  // too large inside the list.
  if (total == 0) return candidates[std::min(random.index(candidates.size()), candidates.size() - 1)];
  std::uint64_t r = random.draw(total);
  std::shared_ptr<ServerListServer> last;
  // Walks the weights like adjoining segments. With weights 0, 3 and 5 the total is 8: a draw of 3
  // takes the second server, while 4 leaves 1 after subtracting 3 and takes the third, as do 5 to
  // 8.
  for (const auto& server : candidates) {
    if (server->random < 1) continue;
    const auto weight = static_cast<std::uint64_t>(server->random);
    if (r <= weight) return server;  // r - weight < 1
    r -= weight;
    last = server;
  }
  // Not null, because a total above 0 means at least one server had a weight.
  return last;  // only a draw above the total gets here
}

}  // namespace Base::StartUp
