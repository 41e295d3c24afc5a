#pragma once
// The server list as the game servers' directory sends it, and the lookups over it.
//
// Body: UTF-8 JSON text, one object (integers are JSON numbers or strings of decimal digits with an
// optional sign and blanks around; anything else, or a missing key, reads 0; a missing text reads "";
// a missing array reads as empty):
//   {"closeDesc": text (absent when the key is missing),
//    "servers": [ {"groupId": int, "groupName": text, "language": text ("" = every language),
//                  "servers": [ {"id": int, "ip": text, "port": int, "name": text, "random": int,
//                                "state": int, "isShow": int}, ... ]}, ... ],
//    "gates":   [ {"id": int, "ip": text, "port": int, "random": int, "groups": [int, ...]}, ... ]}
// Any container of another kind where an object or an array belongs fails the whole body.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Base::StartUp {

// A server list body that is no JSON object of the shape above.
class ServerListFormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ServerState : std::int32_t { Hide = 0, Bomb = 1, Fluency = 2, Maintain = 3, Busy = 4 };

// One game server. Shared: a chosen server stays valid after a new list replaces its group.
struct ServerListServer {
  std::int32_t id = 0;
  std::string name;
  std::string ip;
  std::int32_t port = 0;
  std::int32_t state = 0;   // a ServerState
  std::int32_t random = 0;  // weight in the random choice
  std::int32_t isShow = 0;  // non-zero when listed
  std::int32_t groupId = 0;
};

struct ServerListGroup {
  std::int32_t id = 0;
  std::string name;
  std::vector<std::shared_ptr<ServerListServer>> servers;
  std::string language;  // empty: every language
};

struct ServerListGate {
  std::string ip;
  std::int32_t port = 0;
  std::vector<std::int32_t> groups;
  std::int32_t random = 0;
  std::int32_t id = 0;
};

using ServerGroupList = std::vector<std::shared_ptr<ServerListGroup>>;

struct ServerListBody {
  std::optional<std::string> CloseDesc;
  ServerGroupList ServerGroups;
  std::vector<ServerListGate> ServerGates;

  // Throws ServerListFormatException; nothing is kept from a body that fails.
  static ServerListBody Parse(std::string_view text);
};

// Lookups over a list, in group and server order.
std::shared_ptr<ServerListServer> FindServer(const ServerGroupList& groups, std::int32_t serverID);
std::shared_ptr<ServerListGroup> FindServerGroup(const ServerGroupList& groups, std::int32_t serverID);
// Listed servers (isShow not 0) of the groups of `language` (or of every language) in that state.
std::vector<std::shared_ptr<ServerListServer>> TypeServers(const ServerGroupList& groups, ServerState state,
                                                           std::string_view language);
// Weights of the listed ids to 0; with change2State of 0 or more, the state of those neither hidden nor
// in maintenance too.
void SetWeightsTo0(const ServerGroupList& groups, const std::vector<std::int32_t>& serverList,
                   std::int32_t change2State);

// The weighted random choice among the visible servers of `language` (or, when it has none, of every
// group). `draw(w)` gives a value from 1 to w inclusive, `index(n)` one from 0 to n - 1. None without a
// visible server.
struct RandomSource {
  std::function<std::uint64_t(std::uint64_t total)> draw;
  std::function<std::size_t(std::size_t count)> index;
};
// The platform's random generator.
RandomSource DeviceRandom();
std::shared_ptr<ServerListServer> ChooseRandomServer(const ServerGroupList& groups, std::string_view language,
                                                     const RandomSource& random);

}  // namespace Base::StartUp
