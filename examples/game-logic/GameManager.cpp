// The example app's game-logic module. Its entry logs its build and arguments, then waits for the server
// list and the notices that the start-up fetches, and quits the app once both have arrived.
#include <memory>
#include <string>

#include "bridge/QelGameSDK.h"
#include "core/BaseEventID.h"
#include "core/GED.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/modules.h"

namespace {

struct Waiting {
  bool serverList = false;
  bool notice = false;
};

void Say(const std::string& text) { platform::log().Write(platform::LogType::Log, "[GameLogic] " + text); }

void Initialize(platform::GameObject* sceneObject, bool debugMode) {
  Say(std::string("GameManager.Initialize build ") + QEL_GAME_LOGIC_BUILD + ", scene object " +
      (sceneObject ? sceneObject->name() : "Null") + ", debugMode " + (debugMode ? "True" : "False"));
  auto waiting = std::make_shared<Waiting>();
  auto arrived = [waiting](bool Waiting::*which, const char* what) {
    return [waiting, which, what] {
      if ((*waiting).*which) return;
      (*waiting).*which = true;
      Say(std::string(what) + " arrived");
      if (waiting->serverList && waiting->notice) {
        Say("the game has what it needs; quitting");
        Base::SDK::QelGameSDK::Singleton().QuitGame();
      }
    };
  };
  GED::ED().addListener(static_cast<std::int32_t>(Base::BaseEventID::ServerListLoaded),
                        Base::QelEventDispatcher::Callback(arrived(&Waiting::serverList, "ServerListLoaded")));
  GED::ED().addListener(static_cast<std::int32_t>(Base::BaseEventID::NoticeLoaded),
                        Base::QelEventDispatcher::Callback(arrived(&Waiting::notice, "NoticeLoaded")));
}

}  // namespace

QEL_MODULE_TABLE({"GameManager", "Initialize", &Initialize})
