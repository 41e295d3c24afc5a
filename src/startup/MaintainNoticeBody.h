#pragma once
// The maintenance notice: a time window with a text per language.
//
// Body: UTF-8 JSON text, one object:
//   {"start": int64 UTC ticks, "end": int64 UTC ticks, "open": int64 UTC ticks (the reopening),
//    "notice": any value (present: the body carries a notice),
//    "<language code>": text, ..., "default": text (for every other language)}
// Ticks are 100 ns since 0001-01-01 00:00:00, as JSON numbers or decimal strings (sign and blanks
// allowed); "start" and "end" read 0 when missing or no such integer. "open" outside 0001-01-01 to
// 9999-12-31 fails the body.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/Json.h"

namespace Base::StartUp {

class MaintainNoticeFormatException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MaintainNoticeBody {
  static constexpr std::int64_t MaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999

  std::optional<JsonNode> json;  // the last body, when it was an object
  std::int64_t startTick = 0;
  std::int64_t endTick = 0;
  std::int64_t OpenTime = 0;     // local ticks

  // Reads in order "start", "end", "open"; a failure keeps what was read before it and throws
  // MaintainNoticeFormatException. `toLocal` converts UTC ticks to the device's local time.
  void Read(std::string_view text, const std::function<std::int64_t(std::int64_t utcTicks)>& toLocal);
  // The text for `langauge` (else "default") while nowUtcTicks lies in the window, both ends included;
  // "" outside it, without a "notice" key or without an object.
  std::string GetNotice(std::string_view langauge, std::int64_t nowUtcTicks) const;
};

}  // namespace Base::StartUp
