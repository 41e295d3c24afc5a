#pragma once
// What the native app downloader tells the updater, and where the package is saved.
//
// Message text: KIND ":" BODY [":" ...]; only the text between the first and the second ":" is the
// body.
//   "progress:" RECEIVED "+" TOTAL   bytes so far (a decimal number) of TOTAL (a decimal 64-bit integer)
//   "complete:" RECEIVED "+" TOTAL   the package is whole and saved
//   "failed:" TEXT                   the download failed; TEXT is only logged
// A text without ":" and any other kind mean nothing. Numbers that cannot be read, or a total of 0 or
// less, give no progress.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Base::StartUp {

struct AppDownloadMessage {
  enum class Kind { Progress, Complete, Failed };
  Kind kind = Kind::Failed;
  std::optional<float> fraction;  // received / total
  double totalKiB = 0;            // total / 1024

  static std::optional<AppDownloadMessage> Parse(std::string_view msg);
};

// The file name the package of `url` is saved under: the last path segment with query and fragment
// cut off, taken literally (never decoded); a name that is no plain file name gives "update.apk".
std::string AppPackageFileName(std::string_view url);

}  // namespace Base::StartUp
