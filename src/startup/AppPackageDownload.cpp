/*
 * Splits two kinds of text: a downloader message into its kind and progress, and a package address
 * into a file name. Neither function keeps state.
 */
#include "startup/AppPackageDownload.h"

#include <cmath>

#include "core/NumberText.h"
#include "resource/SafePath.h"

namespace Base::StartUp {

std::optional<AppDownloadMessage> AppDownloadMessage::Parse(std::string_view msg) {
  const auto colon = msg.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view kind = msg.substr(0, colon);
  std::string_view body = msg.substr(colon + 1);
  body = body.substr(0, body.find(':'));

  AppDownloadMessage out;
  if (kind == "failed") return out;
  if (kind == "progress")
    out.kind = Kind::Progress;
  else if (kind == "complete")
    out.kind = Kind::Complete;
  else
    return std::nullopt;
  const auto plus = body.find('+');
  // From here on each early return keeps the kind already found and leaves the fraction empty, so
  // a finished download still counts as complete when its numbers cannot be read.
  if (plus == std::string_view::npos) return out;
  std::string_view totalText = body.substr(plus + 1);
  totalText = totalText.substr(0, totalText.find('+'));
  const auto received = TryParseNumber<float>(body.substr(0, plus));
  const auto total = TryParseNumber<std::int64_t>(totalText);
  if (!received || !std::isfinite(*received) || !total || *total <= 0) return out;
  // The total is above 0 here, so the division is defined: "progress:512+2048" gives 0.25 and 2
  // KiB.
  out.fraction = static_cast<float>(static_cast<double>(*received) / static_cast<double>(*total));
  out.totalKiB = static_cast<double>(*total) / 1024.0;
  return out;
}

std::string AppPackageFileName(std::string_view url) {
  // The query is cut first, since a slash inside it would otherwise win the search below:
  // "pkg/game.apk?from=a/b" gives game.apk, not b.
  url = url.substr(0, url.find_first_of("?#"));
  const auto slash = url.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  if (!Resource::SafePath::IsFileName(name)) return "update.apk";
  return std::string(name);
}

}  // namespace Base::StartUp
