/*
 * Builds the host's services, ties them to the engine's frame steps through hooks, and installs
 * them as one set of plain pointers. During a frame the engine calls back into the UI, playback,
 * bundles and rendering. Teardown stops the Android threads and destroys the engine's objects
 * while the services are still installed, then installs an empty set.
 */
#include "host/headless_host.h"

#include <filesystem>

#include "platform/platform.h"

namespace host {

// Members initialise in declaration order, so threads, log, input and gui already exist when the
// engine receives them.
HeadlessHost::HeadlessHost(Options o)
    : threads(4),
      log([this] { return threads.IsMainThread(); }),
      engine(log, threads, &input, &gui, o.engine) {
  // Runs first because later steps complete o.device and o.android with defaults and hand them on.
  if (!o.deviceProfileFile.empty()) android::LoadDeviceProfile(o.deviceProfileFile, o.device, o.android);
  log.echo(o.echoLog);
  if (!o.settingsFile.empty()) settings.LoadFile(o.settingsFile);
  dataDir_ = o.dataDir;
  if (dataDir_.empty()) {
    dataDir_ = FreshTempDir("qel-");
    ownsDataDir_ = true;
  }
  std::filesystem::create_directories(dataDir_);
  preferences = std::make_unique<FilePreferences>(o.preferencesFile);
  files = std::make_unique<StdFiles>(threads, o.packageFolder.empty() ? dataDir_ + "/package" : o.packageFolder);
  // The manual clock keeps tests free of the machine's time zone.
  if (!o.realClock && !o.device.utcOffsetMinutes) o.device.utcOffsetMinutes = 0;
  o.device.persistentDataPath = dataDir_;
  if (o.device.dataPath == ".") o.device.dataPath = dataDir_ + "/app";
  device = std::make_unique<HostDevice>(o.device);
  // Quit sets a plain bool, so a call from another thread is posted and takes effect when the main
  // queue runs.
  device->quitHandler([this] {
    if (threads.IsMainThread())
      engine.Quit();
    else
      threads.PostToMain([this] { engine.Quit(); });
  });
  http = std::make_unique<CurlHttp>(threads, *files);
  if (!o.realClock) {
    const std::int64_t start = o.startTicks;
    // A microsecond is ten ticks: advance(0.5) adds 500,000 microseconds, so the device reads
    // start + 5,000,000.
    device->clock([this, start] { return start + engine.realMicros() * 10; });
  }
  threads.SetErrorSink([this](std::exception_ptr e) {
    log.Write(platform::LogType::Exception, platform::ExceptionText(e), "  at TaskPool");
  });
  engine.AddRenderHook([this] { bundles.Pump(); });
  ui = std::make_unique<ui::HostUi>(engine, log, *device);
  engine.AddFrameHook(HeadlessEngine::FrameHook::Clicks, [this] { ui->DeliverClicks(); });
  engine.AddFrameHook(HeadlessEngine::FrameHook::Tweens, [this] { ui->AdvanceTweens(engine.deltaTime()); });
  rendering = std::make_unique<HostRendering>(log, *device, [this] { return engine.frameCount(); });
  engine.AddRenderHook([this] { rendering->RenderFrame(); });
  engine.AddFrameHook(HeadlessEngine::FrameHook::Tweens, [this] { playback.Step(); });
  // These fallbacks fill only what the caller and profile left empty, before o.android is moved
  // from.
  if (o.android.packageName.empty()) o.android.packageName = o.device.identifier;
  if (o.android.externalStorageDirectory.empty()) o.android.externalStorageDirectory = dataDir_ + "/sdcard";
  const bool manualJava = o.manualAndroidThreads.value_or(!o.realClock);
  android = std::make_unique<android::AndroidSide>(engine, threads, log, std::move(o.android),
                                                   android::AndroidSide::Options{manualJava, manualJava});
  platform::IFiles* installedFiles = o.files ? o.files(*files) : files.get();
  platform::Services services{&engine, &log, &threads, &settings, preferences.get(), installedFiles, device.get(),
                              &input, &gui, o.http ? o.http : http.get()};
  services.bundles = &bundles;
  services.java = android.get();
  services.ui = ui.get();
  services.rendering = rendering.get();
  modules = std::make_unique<ModuleRuntime>(std::move(o.modules));
  services.modules = modules.get();
  services.crash = &crash;
  services.tweens = &playback;
  platform::Install(services);
}

HeadlessHost::~HeadlessHost() {
  android->Stop();  // its threads call into the system: they end first
  platform::ResetAll();
  threads.WaitForTasks();
  rendering->Reset();
  engine.Shutdown();
  // Shutdown runs object callbacks, which can touch statics, rendering and tasks again, so the
  // cleanup is repeated after it.
  rendering->Reset();
  platform::ResetAll();
  threads.WaitForTasks();
  threads.TakeMainQueue();
  // The sink captures this and writes to log, which is destroyed before threads.
  threads.SetErrorSink(nullptr);
  platform::Install({});
  if (ownsDataDir_) {
    // With an error_code, a failed removal is reported in ec instead of thrown from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }
}

}  // namespace host
