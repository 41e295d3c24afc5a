/*
 * Holds the one process-wide set of service pointers and the list of state resets. Install
 * overwrites the whole set, and each accessor passes its own pointer through Require, so a partly
 * filled set fails only when a missing service is asked for. Resets gather separately in a locked
 * list that ResetAll replays.
 */
#include "platform/platform.h"

#include <mutex>
#include <stdexcept>
#include <vector>

namespace platform {

namespace {
Services g_services;

template <class T>
T& Require(T* p, const char* what) {
  if (!p) throw std::logic_error(std::string("platform service not installed: ") + what);
  return *p;
}

struct Resets {
  std::mutex lock;
  std::vector<std::function<void()>> list;
};
// Built on first call, so a static initialiser in another source file can register before this
// file's own globals are ready.
Resets& resets() {
  static Resets r;
  return r;
}
}  // namespace

void Install(const Services& services) { g_services = services; }
const Services& Installed() { return g_services; }
// The engine pointer alone decides this; other services may still be null.
bool IsInstalled() { return g_services.engine != nullptr; }

IEngine& engine() { return Require(g_services.engine, "engine"); }
ILog& log() { return Require(g_services.log, "log"); }
IThreads& threads() { return Require(g_services.threads, "threads"); }
ISettings& settings() { return Require(g_services.settings, "settings"); }
IPreferences& preferences() { return Require(g_services.preferences, "preferences"); }
IFiles& files() { return Require(g_services.files, "files"); }
IDevice& device() { return Require(g_services.device, "device"); }
IInput& input() { return Require(g_services.input, "input"); }
IGui& gui() { return Require(g_services.gui, "gui"); }
IHttp& http() { return Require(g_services.http, "http"); }
IJavaBridge& java() { return Require(g_services.java, "java"); }
IBundles& bundles() { return Require(g_services.bundles, "bundles"); }
IModuleRuntime& modules() { return Require(g_services.modules, "modules"); }
ICrashReporting& crash() { return Require(g_services.crash, "crash"); }
IUi& ui() { return Require(g_services.ui, "ui"); }
IRendering& rendering() { return Require(g_services.rendering, "rendering"); }

void RegisterReset(std::function<void()> reset) {
  auto& r = resets();
  std::lock_guard g(r.lock);
  r.list.push_back(std::move(reset));
}

void ResetAll() {
  std::vector<std::function<void()>> list;
  {
    auto& r = resets();
    std::lock_guard g(r.lock);
    // Copied so that the resets run unlocked: one that calls RegisterReset would otherwise
    // deadlock. The list is kept, so every later ResetAll runs them again.
    list = r.list;
  }
  for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
}

}  // namespace platform
