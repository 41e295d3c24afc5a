#pragma once
// The simulated Android side behind the Java bridge: the engine's player class with the current activity,
// the host activity, the maker's helper classes (com.quil.gamesdk.Downloader, Global, Notify), the storage
// facts (android.os.Environment, the package manager), java.util.HashMap, and the publisher SDK class
// com.vqplugin.tamber.VQTamberHelper with its callback interface. Every call is recorded in order; every
// answer comes from the AndroidProfile. The UI thread and the SDK's callback thread are loopers (manual
// pumps in tests); native messages reach the engine as named messages, delivered at a frame.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/android/downloader.h"
#include "host/android/java_runtime.h"
#include "host/android/looper.h"
#include "host/android/profile.h"

namespace host {
class HeadlessEngine;
class HostThreads;
}  // namespace host

namespace platform {
class ILog;
}

namespace host::android {

class AndroidSide final : public JavaRuntime {
 public:
  static constexpr const char* kActivityClass = "com.quil.qel.GameActivity";
  static constexpr const char* kDownloaderClass = "com.quil.gamesdk.Downloader";
  static constexpr const char* kGlobalClass = "com.quil.gamesdk.Global";
  static constexpr const char* kNotifyClass = "com.quil.gamesdk.Notify";
  static constexpr const char* kEnvironmentClass = "android.os.Environment";
  static constexpr const char* kTamberClass = "com.vqplugin.tamber.VQTamberHelper";
  static constexpr const char* kTamberCallback = "com.vqplugin.tamber.VQTamberHelper$IVQTamberCallback";
  static constexpr const char* kTamberCallbackMethod = "onVQSDKResult";

  struct Options {
    bool manualUiThread = true;   // else a thread of its own
    bool manualSdkThread = true;  // else a thread of its own
  };

  AndroidSide(HeadlessEngine& engine, HostThreads& threads, platform::ILog& log, AndroidProfile profile,
              Options options);
  ~AndroidSide() override;

  // Ends the downloads and the Java threads and drops pending native work; later calls still answer, but
  // nothing more reaches the engine.
  void Stop();

  // The script. Edits apply to later calls.
  void Configure(const std::function<void(AndroidProfile&)>& edit);
  AndroidProfile profile() const;

  // The activity the player class holds now (null without one); a new activity replaces it, as when the
  // host re-creates its activity.
  platform::JavaRef currentActivity() const;
  platform::JavaRef ReplaceActivity();

  Looper& uiThread() { return *ui_; }
  Looper& sdkThread() { return *sdk_; }

  // The SDK's callback object: the one given with the last request that took one.
  platform::JavaRef sdkCallback() const;
  // A result delivered on the SDK's thread to `callback` (default: the SDK's callback object then); with
  // none it is dropped.
  void InjectResult(SdkResult result, platform::JavaRef callback = nullptr);

  // Downloads.
  bool WaitForDownloads(std::chrono::milliseconds limit = std::chrono::seconds(30));
  std::size_t activeDownloads() const;

  std::optional<std::string> clipboard() const;
  // Texts of the exceptions that escaped work on the Java threads, in order.
  std::vector<std::string> uncaught() const;

 private:
  struct Pending {
    int dueFrame = 0;     // at or after this frame count
    std::int64_t dueMicros = -1;  // and at or after this real time (microseconds since start-up), when set
    std::function<void()> run;
  };

  void DefineClasses();
  // Runs `run` on the main thread during the delivery step of a later frame (after `frames` frames, and no
  // earlier than `atMicros` of real time since start-up when that is not negative).
  void Schedule(int frames, std::int64_t atMicros, std::function<void()> run);
  void OnFrame();
  void SendNative(const std::string& object, const std::string& method, const std::string& text);
  void Deliver(const platform::JavaRef& callback, const SdkResult& result);
  void SdkRequest(const std::string& method, const platform::JavaRef& callback);
  std::shared_ptr<SimObject> MakeActivity();
  void RequireActivity(const platform::JavaValue& activity, const char* method);
  void OnUncaught(const std::string& looper, std::exception_ptr e);

  HeadlessEngine& engine_;
  HostThreads& threads_;
  platform::ILog& log_;

  mutable std::mutex lock_;
  AndroidProfile profile_;
  platform::JavaRef activity_;
  platform::JavaRef sdkCallback_;
  std::optional<std::string> clipboard_;
  std::vector<std::string> uncaught_;
  std::vector<Pending> pending_;
  bool pollPosted_ = false;
  bool stopped_ = false;
  std::size_t nextUnasked_ = 0;
  int activityCount_ = 0;

  std::unique_ptr<Looper> ui_;
  std::unique_ptr<Looper> sdk_;
  std::unique_ptr<Transfers> transfers_;
};

}  // namespace host::android
