/*
 * Parses a maintenance notice and picks the text to show for a language at a given moment. Read
 * fills the window that GetNotice tests; until a body was read, GetNotice returns an empty text.
 */
#include "startup/MaintainNoticeBody.h"

namespace Base::StartUp {

void MaintainNoticeBody::Read(std::string_view text,
                              const std::function<std::int64_t(std::int64_t utcTicks)>& toLocal) {
  JsonParseResult parsed = JsonNode::Parse(text);
  if (!parsed || !parsed.node.IsObject()) {
    json.reset();
    throw MaintainNoticeFormatException(parsed ? "the body is no JSON object" : parsed.message);
  }
  json = std::move(parsed.node);
  startTick = json->GetLong("start");
  endTick = json->GetLong("end");
  const std::int64_t open = json->GetLong("open");
  // The range test comes before toLocal, so the converter only receives ticks of a representable
  // date.
  if (open < 0 || open > MaxTicks)
    throw MaintainNoticeFormatException("\"open\" lies outside the date range: " + std::to_string(open));
  OpenTime = toLocal ? toLocal(open) : open;
}

std::string MaintainNoticeBody::GetNotice(std::string_view langauge, std::int64_t nowUtcTicks) const {
  if (!json || !json->Has("notice")) return "";
  if (nowUtcTicks < startTick || nowUtcTicks > endTick) return "";
  if (json->Has(langauge)) return json->GetString(langauge);
  return json->GetString("default");
}

}  // namespace Base::StartUp
