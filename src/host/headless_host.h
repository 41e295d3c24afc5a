#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/android/android_side.h"
#include "host/curl_http.h"
#include "host/bundles/HostBundles.h"
#include "host/crash.h"
#include "host/device.h"
#include "host/files.h"
#include "host/gui.h"
#include "host/headless_engine.h"
#include "host/input.h"
#include "host/log.h"
#include "host/module_runtime.h"
#include "host/playback.h"
#include "host/preferences.h"
#include "host/rendering.h"
#include "host/settings.h"
#include "host/threads.h"
#include "host/ui/HostUi.h"

namespace host {

// Every host implementation, made and installed as one. Destroying it resets the system's statics,
// stops the engine and uninstalls.
class HeadlessHost {
 public:
  struct Options {
    bool realClock = false;         // else the manual clock (runFrame / advance)
    std::string dataDir;            // persistent data folder; empty = a fresh temporary folder
    std::string packageFolder;      // what package paths read
    std::string preferencesFile;    // empty = in memory only
    std::string settingsFile;       // optional overrides
    bool echoLog = false;
    HeadlessEngine::Options engine;
    HostDevice::Profile device;     // paths in it are replaced by dataDir
    std::int64_t startTicks = 638'500'000'000'000'000;  // local time at start on the manual clock
    platform::IHttp* http = nullptr;  // installed instead of the curl host (a scripted transport); not owned
    // Given the host's files, the files installed instead of them (a failing double over them); not owned.
    std::function<platform::IFiles*(platform::IFiles& hostFiles)> files;
    // The simulated Android side's answers; a device profile file (JSON), when named, is applied over
    // these and over `device`.
    android::AndroidProfile android;
    std::string deviceProfileFile;
    // Java threads pumped by hand (tests); default: by hand on the manual clock, own threads on the real one.
    std::optional<bool> manualAndroidThreads;
    ModuleRuntime::Options modules;
  };

  explicit HeadlessHost(Options options);
  HeadlessHost() : HeadlessHost(Options{}) {}
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  void runFrame(double dt = 1.0 / 60) { engine.runFrame(dt); }
  void runFrames(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) engine.runFrame(dt);
  }
  void advance(double seconds) { engine.advance(seconds); }
  const std::string& dataDir() const { return dataDir_; }

  HostThreads threads;
  HostLog log;
  HostSettings settings;
  std::unique_ptr<FilePreferences> preferences;
  std::unique_ptr<StdFiles> files;
  std::unique_ptr<HostDevice> device;
  std::unique_ptr<CurlHttp> http;  // made always; its worker starts with the first request
  ScriptedInput input;
  RecordingGui gui;
  HeadlessEngine engine;
  HostPlayback playback{engine};  // timeline players, animations, audio sources, path tweens
  ::host::bundles::HostBundles bundles;  // its operations finish in the engine's render step
  std::unique_ptr<android::AndroidSide> android;  // installed as the Java bridge
  std::unique_ptr<ui::HostUi> ui;  // the retained-mode UI, stepped by the engine
  std::unique_ptr<HostRendering> rendering;        // renders in the engine's render step
  std::unique_ptr<ModuleRuntime> modules;
  RecordingCrashReporting crash;

 private:
  std::string dataDir_;
  bool ownsDataDir_ = false;
};

}  // namespace host
