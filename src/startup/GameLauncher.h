#pragma once
// The start component. The engine creates it in the start scene (an inactive "GameLauncher" object given
// the component and its scene values, then activated); its creation step wires the core services, shows
// the splash, and hands the start-up sequence a completion that loads the game-logic module and calls its
// entry `GameManager.Initialize`. Main thread only.
#include <memory>

#include "platform/engine.h"
#include "platform/rendering.h"
#include "platform/routine.h"

class GameLauncher : public platform::Component {
  QEL_TYPE(GameLauncher, "GameLauncher", platform::Component)

 public:
  // The crash-reporting service's app id is a setting with this default.
  static constexpr const char* kCrashAppIdSetting = "crash_app_id";
  static constexpr const char* kDefaultCrashAppId = "7f5d19b84c";
  static constexpr const char* kEntryType = "GameManager";
  static constexpr const char* kEntryMethod = "Initialize";

  // How far the launch routine got.
  enum class Launch {
    Waiting,          // the routine has not run
    Initialized,      // the entry ran and returned
    InitializeThrew,  // the entry ran and threw (logged)
    NoModule,         // no source gave a module
    NoEntryPoint,     // the module has no GameManager.Initialize
  };

  // Serialised fields, in this order: debugMode, guideState, pipelineAsset.
  static void Describe(platform::TypeInfo& type);

  // Passed to the start-up sequence and to the entry point; with it the sequence fetches nothing.
  bool debugMode = false;
  // Kept for the game-logic module; nothing here reads it.
  bool guideState = true;
  // Installed as the render pipeline of the quality settings when set.
  std::shared_ptr<platform::RenderPipelineAsset> pipelineAsset;

  // Read by the game-logic module; CompatibleFlag also goes into the first log line.
  static inline int CompatibleFlag = 1;
  static inline bool IsOpenGuideState = true;

  // The creation step.
  void Awake() override;

  // Adds the scheduler to the launcher's own object.
  void initManager();
  // The splash's completion: starts the start-up sequence, whose completion starts launchLogic.
  void updateRes();
  // Starts launchLogic directly (for the game-logic module).
  void launchGame();
  // The launch routine: the module, its metadata images, then the entry point; ends a frame later.
  platform::Routine launchLogic();

  Launch launch() const { return launch_; }

 private:
  void CallEntry();

  Launch launch_ = Launch::Waiting;
};
