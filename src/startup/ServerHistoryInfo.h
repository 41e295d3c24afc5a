#pragma once
// The player's login history: the roles held per server.
//
// Body: UTF-8 JSON text, one object:
//   {"his": [ {"roleName": text (absent when missing), "serverId": int, "level": int, "head": int,
//              "loginTime": int64, "roleId": int64}, ... ],
//    "ser": [int, ...]}
// Integers are JSON numbers or decimal strings (sign and blanks allowed); a missing or unreadable int
// reads 0, while a missing or unreadable "loginTime" or "roleId" fails the body at that record.
//
// Record text (ToJson().ToString(), what an upload sends): the members in the order "roleName",
// "serverId", "level", "head", "roleId", "loginTime", each written "key":"value" and joined by ", ".
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Json.h"

namespace Base::StartUp {

class HistoryFormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ServerHistoryInfo {
 public:
  std::int64_t roleId = 0;
  std::optional<std::string> roleName;
  std::int32_t serverId = 0;
  std::int32_t level = 0;
  std::int32_t headId = 0;
  std::int64_t loginTime = 0;

  // Throws HistoryFormatException when "loginTime" or "roleId" is missing or no 64-bit integer.
  void FromJson(const JsonNode& node);
  JsonNode ToJson() const;
};

using HistoryMap = std::map<std::int32_t, ServerHistoryInfo>;

// Reads a history body into the given values: "his", when an array (a missing one counts as empty),
// into a new map, record by record; then "ser", when an array, into serverList. A failure throws
// HistoryFormatException (or JSON text that is no object) and keeps what was read before it: the
// records so far stay in historyMap and serverList is left alone.
void ReadHistoryBody(std::string_view text, std::optional<HistoryMap>& historyMap,
                     std::vector<std::int32_t>& serverList);

}  // namespace Base::StartUp
