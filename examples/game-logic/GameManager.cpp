// The example app's game-logic module. Its entry logs its build and arguments, loads the resource
// "welcome" through the resource manager, waits for the server list and the notices that the start-up
// fetches, and quits the app once all three have arrived.
#include <memory>
#include <string>

#include "bridge/QelGameSDK.h"
#include "core/BaseEventID.h"
#include "core/GED.h"
#include "platform/assets.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/modules.h"
#include "resource/QelResManager.h"

namespace {

constexpr const char* kResource = "welcome";

struct Waiting {
  bool resource = false;
  bool serverList = false;
  bool notice = false;
};

void Say(const std::string& text) { platform::log().Write(platform::LogType::Log, "[GameLogic] " + text); }

void Arrived(const std::shared_ptr<Waiting>& waiting, bool Waiting::*which, const std::string& what) {
  if ((*waiting).*which) return;
  (*waiting).*which = true;
  Say(what);
  if (waiting->resource && waiting->serverList && waiting->notice) {
    Say("the game has what it needs; quitting");
    Base::SDK::QelGameSDK::Singleton().QuitGame();
  }
}

void Initialize(platform::GameObject* sceneObject, bool debugMode) {
  Say(std::string("GameManager.Initialize build ") + QEL_GAME_LOGIC_BUILD + ", scene object " +
      (sceneObject ? sceneObject->name() : "Null") + ", debugMode " + (debugMode ? "True" : "False"));
  auto waiting = std::make_shared<Waiting>();
  GED::ED().addListener(static_cast<std::int32_t>(Base::BaseEventID::ServerListLoaded),
                        Base::QelEventDispatcher::Callback(
                            [waiting] { Arrived(waiting, &Waiting::serverList, "ServerListLoaded arrived"); }));
  GED::ED().addListener(static_cast<std::int32_t>(Base::BaseEventID::NoticeLoaded),
                        Base::QelEventDispatcher::Callback(
                            [waiting] { Arrived(waiting, &Waiting::notice, "NoticeLoaded arrived"); }));
  auto& resources = Base::Resource::QelResManager::Singleton();
  resources.Request(kResource, [waiting](const std::string& name) {
    auto& manager = Base::Resource::QelResManager::Singleton();
    // Untyped: this module's copies of the type records are not the library's, so the asset is told
    // by the type name its own object reports.
    const auto asset = manager.GetLoadedObj(name);
    std::string shown = "Null";
    if (asset && asset->type().name == "TextAsset")
      shown = "\"" + std::static_pointer_cast<platform::TextAsset>(asset)->text() + "\"";
    if (asset) manager.ReturnObj(name);
    Arrived(waiting, &Waiting::resource, "resource " + name + " loaded: " + shown);
  });
}

}  // namespace

QEL_MODULE_TABLE({"GameManager", "Initialize", &Initialize})
