#pragma once
// The SDK demo panel: one public handler per test button, each calling one operation of the publisher
// SDK facade with fixed test values, and the receiver that writes every result to the platform log and
// onto the panel. A test scene places the panel, binds its buttons and sets its references; nothing else
// makes it. UIMainUnifiedVersion is its twin for the unified payment fields and role keys; the two share
// code here but no state.
//
// Results arrive on the SDK's thread and are handed to the main thread in arrival order; everything else
// runs on the main thread. Lines and labels never show credentials or personal data (SecretMask.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/VQSDKHelper.h"
#include "platform/delegate.h"
#include "platform/engine.h"
#include "platform/scene_ui.h"

namespace SdkPanels {

// A multicast event: handlers with identity, raised in the order they were added; removing one takes
// away its last occurrence.
template <class... Args>
class PanelEvent {
 public:
  using Handler = platform::Delegate<void(Args...)>;
  void add(Handler handler) { handlers_.push_back(std::move(handler)); }
  void remove(const Handler& handler) {
    for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it)
      if (*it == handler) {
        handlers_.erase(std::next(it).base());
        return;
      }
  }
  void operator()(Args... args) const {
    for (const auto& h : std::vector(handlers_)) h(args...);
  }
  std::size_t count() const { return handlers_.size(); }

 private:
  std::vector<Handler> handlers_;
};

enum class PanelFlavour { Demo, Unified };

// The SDK request text of the demo panel's `logout`: the exit-ads command.
std::string ExitAdsCommand();
// The role text of `setGameUserInfo`; the flavours name two of its keys differently.
std::string GameUserInfoText(const char* guildKey, const char* createTimeKey);

// The panel's behaviour; each flavour is its own instantiation, so each has statics of its own.
template <PanelFlavour Flavour>
class SdkDemoPanel : public platform::Component {
 public:
  // The receiver of this panel class: registered with the facade by each panel's start, shared by all of
  // them. It hands every result to the main thread and handles it there.
  class VQUnionSdkCallback : public VQSDKHelper::IVQSDKTamberCallback,
                             public std::enable_shared_from_this<VQUnionSdkCallback> {
   public:
    void onVQSDKResult(std::int32_t requestCode, std::int32_t resultCode, const std::string& resultData) override;
    void onVQSDKResult(const std::string& requestCode, std::int32_t resultCode,
                       const std::string& resultData) override;

    PanelEvent<std::int32_t, const std::string&> updateUIText;
    PanelEvent<const std::string&> updateFriendUI;
    PanelEvent<std::int32_t, std::int32_t, const std::string&> updateRoomUIAction;

   private:
    void Handle(std::int32_t requestCode, std::int32_t resultCode, const std::string& data);
    void HandleText(const std::string& requestCode, std::int32_t resultCode, const std::string& data);
    // The row of the request code, given the data as lines show it; it ends early where that is not JSON.
    void ApplyRow(std::int32_t requestCode, std::int32_t resultCode, const std::string& data,
                  const std::string& shown);
  };

  // ---- statics: made on first use, kept for the process -------------------------------------------------
  static const std::shared_ptr<VQUnionSdkCallback>& mUnionSdkCallback() { return ReceiverSlot(); }
  static inline std::string uid;                                 // account id of the last log-in
  static inline std::optional<std::string> friendDataJson;       // data of the last friend-list result
  static inline std::string currentLobbySessionId;               // lobby of the last friend invitation
  // Tests only: a fresh receiver and the initial values.
  static void ResetStatics();

  // ---- references set in the scene; an unset one is skipped --------------------------------------------
  platform::Ref<platform::GameObject> normalSDKPanel;
  platform::Ref<platform::GameObject> gameInvitePanel;
  platform::Ref<platform::SceneText> callbackText;
  platform::Ref<platform::SceneText> userIdText;
  platform::Ref<platform::SceneEventSystem> bothInputEventSystem;
  platform::Ref<platform::GameObject> StartingSelectedButton;
  platform::Ref<platform::GameObject> InviteDefaultSelectedButton;
  platform::Ref<platform::GameObject> friendListView;
  platform::Ref<platform::GameObject> roomPanel;
  platform::Ref<platform::SceneButton> switchFriendListAndRoom;

  bool showNormalPanel = true;
  // Found under `roomPanel` when the panel starts.
  platform::Ref<platform::SceneText> roomLabel, roomMeText, roomMeHostText, roomTwoText, roomTwoHostText,
      roomThreeText, roomThreeHostText;

  ~SdkDemoPanel() override { Unsubscribe(); }

  void Awake() override;
  void OnEnable() override;
  void Start() override;
  void OnDestroy() override { Unsubscribe(); }

  // ---- button handlers ----------------------------------------------------------------------------------
  void login();
  void logout();
  void pay();
  void querySkus();
  void setGameUserInfo();
  void share();
  void playAd();
  void query();
  void exit();
  void tool();
  void bindPhone();
  void showFAQView();
  void gameRecord();
  void createUserInfoButton();
  void getUserInfo();
  void createFeedbackButton();
  void gameRecordShare();
  void getSetting();
  void feedbackButtonAction();
  void userInfoButtonAction();
  void invitePsFriend();
  void joinFriendLobbyByInvited();
  void leaveLobby();
  void clearRoom();
  void showOrHideFriendList();
  void showOrHideNormalSDKPanel();
  void track() {}
  void exec() {}
  void log() {}
  void GameClub() {}
  void gameClubShare() {}
  void gameClubPushSeed() {}
  void gameClubShowActivity() {}
  void gameClubGetData() {}
  void ChannelAction() {}
  void SubscribeAction() {}
  void inviteFriend() {}
  void createLobby() {}

  // ---- what the receiver's events call ---------------------------------------------------------------
  void syncFriendToGameUI(const std::string& data);
  void updateRoomUI(std::int32_t req, std::int32_t result, const std::string& data);
  void updateUI(std::int32_t type, const std::string& tip);

 private:
  // What this flavour does after `init` when the panel starts.
  void AfterInit();
  void Unsubscribe();
  void ShowRoomMembers(bool me, bool two, bool three);
  static std::shared_ptr<VQUnionSdkCallback>& ReceiverSlot();

  // The receiver this panel subscribed to (kept, so the handlers leave the right one).
  std::shared_ptr<VQUnionSdkCallback> subscribed_;
};

// The flavour's own steps, defined with each panel class.
template <>
void SdkDemoPanel<PanelFlavour::Demo>::AfterInit();
template <>
void SdkDemoPanel<PanelFlavour::Demo>::logout();
template <>
void SdkDemoPanel<PanelFlavour::Demo>::pay();
template <>
void SdkDemoPanel<PanelFlavour::Demo>::setGameUserInfo();
template <>
void SdkDemoPanel<PanelFlavour::Demo>::showFAQView();
template <>
void SdkDemoPanel<PanelFlavour::Unified>::AfterInit();
template <>
void SdkDemoPanel<PanelFlavour::Unified>::logout();
template <>
void SdkDemoPanel<PanelFlavour::Unified>::pay();
template <>
void SdkDemoPanel<PanelFlavour::Unified>::setGameUserInfo();
template <>
void SdkDemoPanel<PanelFlavour::Unified>::showFAQView();

extern template class SdkDemoPanel<PanelFlavour::Demo>;
extern template class SdkDemoPanel<PanelFlavour::Unified>;

}  // namespace SdkPanels

class UIMain : public SdkPanels::SdkDemoPanel<SdkPanels::PanelFlavour::Demo> {
  QEL_TYPE(UIMain, "UIMain", platform::Component)

 public:
  void scene() {}
};
