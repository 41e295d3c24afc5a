/*
 * Brings the application from its launcher component to the game module's entry method. Awake sets
 * up crash reporting, shader lookup and logging, then shows the splash; the splash's callback
 * starts the start-up manager, whose callback starts the launch coroutine, and that runs the
 * module and calls its entry. The outcome of this last part is kept in launch_.
 */
#include "startup/GameLauncher.h"

#include <exception>
#include <string>

#include "bridge/QelGameSDK.h"
#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "core/TaskExt.h"
#include "core/TextureExtension.h"
#include "platform/crash.h"
#include "platform/instantiate.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/timeline.h"
#include "platform/ui.h"
#include "resource/QelBibResources.h"
#include "startup/QelGameSplash.h"
#include "startup/QelOstrelApp.h"
#include "startup/QelStartupManager.h"

using Base::QelDebuger;

namespace {

// The constant exists for its initialiser, which registers the reset during static initialisation;
// the reset itself sets the two static members when the platform runs it.
const int kResetRegistered = [] {
  platform::RegisterReset([] {
    GameLauncher::CompatibleFlag = 1;
    GameLauncher::IsOpenGuideState = true;
  });
  return 0;
}();

}  // namespace

void GameLauncher::Describe(platform::TypeInfo& type) {
  platform::SerializeField(type, "debugMode", &GameLauncher::debugMode, "bool");
  platform::SerializeField(type, "guideState", &GameLauncher::guideState, "bool");
  platform::ReferenceField(type, "pipelineAsset", "RenderPipelineAsset");
}

void GameLauncher::Awake() {
  auto& crash = platform::crash();
  // The configured id is preferred and the built-in one is the fallback. This comes before the
  // other steps so that a crash in them can be reported.
  crash.Start(platform::settings().GetString(kCrashAppIdSetting, kDefaultCrashAppId));
  crash.EnableExceptionHandler();
  TaskExt::Init();
  if (pipelineAsset) platform::rendering().qualityRenderPipeline(pipelineAsset);
  // The UI layer hands over a string_view while FindShader is called with an owned string, hence
  // the wrapper; the getter below takes the function directly.
  platform::ui().shaderSource(
      [](std::string_view name) { return Base::Resource::QelBibResources::FindShader(std::string(name)); });
  RvnRes::shaderGetter() = &Base::Resource::QelBibResources::FindShader;
  QelDebuger::Log(Base::ToLogText(platform::engine().realtimeSinceStartup()) + ">GameLaucher.awake>" +
                  std::to_string(CompatibleFlag));
  QelDebuger::Enabled(true);
  platform::log().AddMessageHook(platform::LogHook::Function(&QelDebuger::OnSystemLog));
  // A helper library that fails here must not keep the launch from starting.
  try {
    Base::SDK::QelGameSDK::Singleton().FullNotchScreen();
  } catch (const std::exception& e) {
    QelDebuger::Err("FullNotchScreen", e.what());
  }
  initManager();
  // The callback can outlive this launcher, so it holds a Ref and checks it when called, where a
  // captured this could dangle. updateRes guards its own callback in the same way.
  const platform::Ref<GameLauncher> self(this);
  QelGameSplash::Show([self] {
    if (auto* launcher = self.get()) launcher->updateRes();
  });
  platform::engine().sleepTimeout(platform::kSleepTimeoutNeverSleep);
  QelDebuger::Log("GameLaucher.awake.end");
}

void GameLauncher::initManager() {
  if (auto* go = gameObject()) go->AddComponent<Base::QelCoroutineManager>();
}

void GameLauncher::updateRes() {
  const platform::Ref<GameLauncher> self(this);
  Base::StartUp::QelStartupManager::Singleton().Start(
      [self] {
        if (auto* launcher = self.get()) launcher->launchGame();
      },
      debugMode);
}

void GameLauncher::launchGame() { StartCoroutine(launchLogic()); }

platform::Routine GameLauncher::launchLogic() {
  platform::log().Write(platform::LogType::Log, Base::ToLogText(platform::engine().realtimeSinceStartup()));
  // A failed source is logged by the loader; without a module the launch stays on this screen.
  if (QelOstrelApp::Run() == 0)
    CallEntry();
  else
    launch_ = Launch::NoModule;
  // The yield makes this function a coroutine, as StartCoroutine needs. The module has been run
  // and launch_ decided before it is reached.
  co_yield platform::NextFrame{};
}

void GameLauncher::CallEntry() {
  // Called only after Run returned 0, which is why the module is used without a null check.
  const auto& module = QelOstrelApp::gameAss;
  // Type and method are looked up separately so that the log tells which one is absent; launch_
  // becomes NoEntryPoint either way.
  if (!module->HasType(kEntryType)) {
    QelDebuger::Err("游戏模块没有入口类型", kEntryType);
    launch_ = Launch::NoEntryPoint;
    return;
  }
  const auto entry = module->FindMethod(kEntryType, kEntryMethod);
  if (!entry) {
    QelDebuger::Err("游戏模块没有入口方法", std::string(kEntryType) + "." + kEntryMethod);
    launch_ = Launch::NoEntryPoint;
    return;
  }
  // Whatever the module throws stays here: it must not reach the start-up step that completed.
  try {
    entry(gameObject(), debugMode);
    // Reached only when the entry returned normally; anything it throws, whether or not it derives
    // from std::exception, ends in InitializeThrew instead.
    launch_ = Launch::Initialized;
  } catch (...) {
    QelDebuger::Err("游戏模块入口出错", std::string(kEntryType) + "." + kEntryMethod,
                    platform::ExceptionText(std::current_exception()), platform::log().StackText());
    launch_ = Launch::InitializeThrew;
  }
}
