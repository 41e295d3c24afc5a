#pragma once
// Event ids of the framework's own announcements. The game-logic module uses ids of its own beside these.
#include <cstdint>

namespace Base {

enum class BaseEventID : std::int32_t {
  ServerListLoaded = -1000,
  NoticeLoaded = -999,
  MainCityDollyCmp = -998,
  LoginHistory = -997,
  ClientUpdate = -996,
};

}  // namespace Base
