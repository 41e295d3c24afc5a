#pragma once
// What the simulated Android side answers, all scriptable: set from a test, or read from the device
// profile (a JSON file whose every key has a default; an absent file gives the defaults).
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/device.h"
#include "platform/java.h"

namespace Base {
class JsonNode;
}

namespace host::android {

// One result of the publisher SDK: the request code is an int (the first callback form) or a string (the
// second form).
struct SdkResult {
  platform::JavaValue requestCode = std::int32_t{0};
  std::int32_t resultCode = 0;
  std::optional<std::string> data = std::string();
};

// A result nobody asked for, sent once the engine's real time has reached `at` seconds.
struct TimedSdkResult {
  double at = 0;
  SdkResult result;
};

// A download answered by script instead of a transfer: `body`, when set, is written to the save path first;
// then the messages go out in order ("progress:1+2", "complete:2+2", "failed:text").
struct ScriptedDownload {
  std::vector<std::string> messages;
  std::optional<std::string> body;
};

enum class SplashReply { Once, Twice, Never };

struct AndroidProfile {
  // The player class's current activity; false: the field reads null.
  bool hasActivity = true;
  // "" = the device's package name.
  std::string packageName;
  std::int32_t versionCode = 1;
  std::string externalStorageState = "mounted";
  // "" = "<persistent data folder>/sdcard".
  std::string externalStorageDirectory;

  // "WaitSplash": DoSplash `splashAfterFrames` frames later (Twice: again one frame after), with
  // `splashText`; `underMark`, when set, goes out as DoUnderMark in the same frame, before or after the first.
  SplashReply splashReply = SplashReply::Once;
  int splashAfterFrames = 1;
  std::string splashText;
  std::optional<std::string> underMark;
  bool underMarkFirst = true;

  // "GetSDKChannel"; empty = Java null.
  std::optional<std::string> sdkChannel = std::string("qel_android");

  // Faults: classes that cannot be found, members that are missing and methods that throw, the last two
  // keyed "class.member"; a throw is "java.lang.SomeException: text".
  std::set<std::string, std::less<>> missingClasses;
  std::set<std::string, std::less<>> missingMembers;
  std::map<std::string, std::string, std::less<>> throws;

  // Downloader: sizes answered for URLs (others get a HEAD request bounded by `headTimeoutSeconds`; -1 when
  // it fails or gives no size), and downloads answered by script.
  std::map<std::string, std::int32_t, std::less<>> fileSizes;
  int headTimeoutSeconds = 10;
  std::map<std::string, ScriptedDownload, std::less<>> downloads;

  // Global.
  bool jumpToAppStore = true;
  // "InstallApp" pauses the app at the next frame and resumes it this many seconds of real time later.
  bool installPausesApp = false;
  double installResumeAfterSeconds = 5;
  bool joinQQGroup = true;
  bool setClipBoardText = true;
  std::map<std::string, std::string, std::less<>> metaValues;    // "GetMetaValue" by key; others null
  std::map<std::string, std::string, std::less<>> stringValues;  // "GetStringValue" by key; others null
  std::int64_t availableMemory = std::int64_t{8} << 30;          // "GetAvailbaleMemory", in bytes
  std::optional<std::string> country = std::string("CN");        // "getCountry"; empty = Java null

  // Publisher SDK: results per Java method (each request of that method gets all of them, in order),
  // answers of "query" by key and of "toolExtend" by type (others null), and unasked results.
  std::map<std::string, std::vector<SdkResult>, std::less<>> sdkResults = DefaultSdkResults();
  std::map<std::string, std::optional<std::string>, std::less<>> sdkQuery = {
      {"android_id", std::string("a1b2c3d4e5f60718")}};
  std::map<std::string, std::optional<std::string>, std::less<>> sdkToolExtend;
  std::vector<TimedSdkResult> sdkUnasked;

  // One result with the request's own code, RET_OK and an empty text (the log-in carries an account).
  static std::map<std::string, std::vector<SdkResult>, std::less<>> DefaultSdkResults();
};

class DeviceProfileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Applies a profile (a JSON object) over the given values; keys left out keep them. Throws
// DeviceProfileException naming the key for an unknown key or a value of the wrong form.
void ApplyDeviceProfile(const Base::JsonNode& profile, HostDevice::Profile& device, AndroidProfile& android);
// Reads the file and applies it; throws DeviceProfileException when it cannot be read or parsed.
void LoadDeviceProfile(const std::string& path, HostDevice::Profile& device, AndroidProfile& android);

}  // namespace host::android
