#pragma once
// The registry through which subsystems reach the platform. A host installs its implementations at start;
// tests install the headless host with a manual clock.
#include <functional>

namespace platform {

class IEngine;
class ILog;
class IThreads;
class ISettings;
class IPreferences;
class IFiles;
class IDevice;
class IInput;
class IGui;
class IHttp;
class IJavaBridge;
class IBundles;
class IModuleRuntime;
class ICrashReporting;
class IUi;
class IRendering;

struct Services {
  IEngine* engine = nullptr;
  ILog* log = nullptr;
  IThreads* threads = nullptr;
  ISettings* settings = nullptr;
  IPreferences* preferences = nullptr;
  IFiles* files = nullptr;
  IDevice* device = nullptr;
  IInput* input = nullptr;
  IGui* gui = nullptr;
  IHttp* http = nullptr;
  IJavaBridge* java = nullptr;
  IBundles* bundles = nullptr;
  IModuleRuntime* modules = nullptr;
  ICrashReporting* crash = nullptr;
  IUi* ui = nullptr;  // the retained-mode UI
  IRendering* rendering = nullptr;
};

// Replaces the installed services (pointers are not owned). Installing an empty set uninstalls.
void Install(const Services& services);
const Services& Installed();
bool IsInstalled();

// Each throws std::logic_error when nothing is installed.
IEngine& engine();
ILog& log();
IThreads& threads();
ISettings& settings();
IPreferences& preferences();
IFiles& files();
IDevice& device();
IInput& input();
IGui& gui();
IHttp& http();
IJavaBridge& java();
IBundles& bundles();
IModuleRuntime& modules();
ICrashReporting& crash();
IUi& ui();
IRendering& rendering();

// Every static that holds state registers a reset here; tests call ResetAll between cases, before the
// host is swapped. Resets run newest first.
void RegisterReset(std::function<void()> reset);
void ResetAll();

}  // namespace platform
