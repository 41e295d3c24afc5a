#pragma once
// The record a dispatcher hands to its listeners: an event id and an optional payload of any type.
#include <any>
#include <cstdint>
#include <utility>

namespace Base {

struct Event {
  std::int32_t EventId = 0;
  std::any Data;  // empty for no payload

  Event() = default;
  explicit Event(std::int32_t eventId, std::any data = {}) : EventId(eventId), Data(std::move(data)) {}

  // The empty record (0, no payload). NULL itself is a macro in C++.
  static const Event NULL_;
};

}  // namespace Base
