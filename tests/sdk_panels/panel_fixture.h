#pragma once
// A test scene for the SDK demo panels on the headless host with the simulated publisher SDK: the panel
// with every reference of its scene set, built under an inactive root and then activated, as a scene load
// makes it. Results are injected on the SDK's thread and pumped on the test's (main) thread.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "core/TaskExt.h"
#include "host/android/android_side.h"
#include "platform/scene_ui.h"
#include "sdk_panels/FriendScrollView.h"
#include "sdk_panels/UIMain.h"
#include "sdk_panels/UIMainUnifiedVersion.h"
#include "support/host_fixture.h"

namespace panel_test {

using platform::GameObject;
using platform::JavaValue;
using platform::SceneButton;
using platform::SceneEventSystem;
using platform::SceneText;

inline const std::string T = "com.vqplugin.tamber.VQTamberHelper.";
inline const std::string P = "<proxy com.vqplugin.tamber.VQTamberHelper$IVQTamberCallback>";

// What a test scene holds; null where the scene leaves a reference unset.
template <class Panel>
struct Scene {
  GameObject* root = nullptr;
  Panel* panel = nullptr;
  SceneText* callbackText = nullptr;
  SceneText* userIdText = nullptr;
  SceneEventSystem* events = nullptr;
  GameObject* starting = nullptr;
  GameObject* inviteDefault = nullptr;
  GameObject* normalPanel = nullptr;
  GameObject* invitePanel = nullptr;
  GameObject* friendList = nullptr;
  FriendScrollView* friendView = nullptr;
  GameObject* room = nullptr;
  SceneButton* switchButton = nullptr;
  SceneText* switchLabel = nullptr;
  SceneText* roomLabel = nullptr;
  // "Me", "MeHost", "Other", "OtherHost", "Three", "ThreeHost".
  std::vector<SceneText*> members;

  // Which of the six member labels are active, as "110000".
  std::string MembersShown() const {
    std::string out;
    for (auto* m : members) out += m->gameObject()->activeSelf() ? '1' : '0';
    return out;
  }
};

class PanelTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    TaskExt::Init();
    side().Configure([](host::android::AndroidProfile& p) { p.sdkResults.clear(); });  // injected results only
  }

  host::android::AndroidSide& side() { return *host().android; }
  std::size_t PumpUi() { return side().uiThread().Pump(); }
  std::size_t PumpSdk() { return side().sdkThread().Pump(); }
  std::vector<std::string> Calls(const std::string& method) { return side().CallTexts(method); }

  // An injected result, handled once the SDK thread is pumped.
  void Result(JavaValue requestCode, std::int32_t resultCode, std::string data) {
    side().InjectResult({std::move(requestCode), resultCode, std::move(data)});
    PumpSdk();
  }

  // The texts of the information lines logged since the last call, in order.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (const auto& e : log().entries())
      if (e.type == platform::LogType::Log) out.push_back(e.text);
    log().Clear();
    return out;
  }

  GameObject& Make(const char* name, GameObject* parent) {
    auto& go = platform::engine().CreateGameObject(name);
    if (parent) go.SetParent(parent, false);
    return go;
  }
  SceneText* Label(const char* name, GameObject* parent, std::string text = "") {
    auto* label = Make(name, parent).AddComponent<SceneText>();
    label->text(std::move(text));
    return label;
  }

  // The scene with every reference set (or none with `withReferences` false), started: its `init` is
  // posted, run on the UI thread and registered; the log is cleared.
  template <class Panel>
  Scene<Panel> Place(bool withReferences = true) {
    Scene<Panel> s;
    GameObject* root = &Make("Canvas", nullptr);
    root->SetActive(false);
    s.root = root;
    if (withReferences) {
      s.callbackText = Label("CallbackText", root);
      s.userIdText = Label("UserIdText", root);
      s.events = Make("EventSystem", root).AddComponent<SceneEventSystem>();
      GameObject* normal = &Make("NormalSDKPanel", root);
      s.normalPanel = normal;
      s.starting = &Make("LoginButton", normal);
      GameObject* invite = &Make("GameInvitePanel", root);
      invite->SetActive(false);
      s.invitePanel = invite;
      s.inviteDefault = &Make("InviteButton", invite);
      GameObject* friends = &Make("FriendList", root);
      friends->SetActive(false);
      s.friendList = friends;
      s.friendView = friends->AddComponent<FriendScrollView>();
      GameObject* room = &Make("RoomPanel", root);
      s.room = room;
      s.roomLabel = Label("RoomLabel", room, "No Room");
      for (const char* name : {"Me", "MeHost", "Other", "OtherHost", "Three", "ThreeHost"})
        s.members.push_back(Label(name, room));
      auto& button = Make("SwitchButton", root);
      s.switchButton = button.AddComponent<SceneButton>();
      auto& holder = Make("Holder", &button);
      holder.SetActive(false);  // the label sits under an inactive child
      s.switchLabel = Label("Text", &holder, "ShowFriendsList");
    }
    auto& go = Make("UIMain", root);
    s.panel = go.AddComponent<Panel>();
    auto& p = *s.panel;
    p.normalSDKPanel = platform::Ref<GameObject>(s.normalPanel);
    p.gameInvitePanel = platform::Ref<GameObject>(s.invitePanel);
    p.callbackText = platform::Ref<SceneText>(s.callbackText);
    p.userIdText = platform::Ref<SceneText>(s.userIdText);
    p.bothInputEventSystem = platform::Ref<SceneEventSystem>(s.events);
    p.StartingSelectedButton = platform::Ref<GameObject>(s.starting);
    p.InviteDefaultSelectedButton = platform::Ref<GameObject>(s.inviteDefault);
    p.friendListView = platform::Ref<GameObject>(s.friendList);
    p.roomPanel = platform::Ref<GameObject>(s.room);
    p.switchFriendListAndRoom = platform::Ref<SceneButton>(s.switchButton);
    root->SetActive(true);
    frame();  // the panel starts
    PumpUi();
    PumpSdk();
    log().Clear();
    return s;
  }
};

}  // namespace panel_test
