/*
 * Turns three text messages into calls on the friend-list component and logs what arrives; a
 * chosen friend's id goes on to the SDK facade, which is asked to join that friend's lobby.
 */
#include "sdk_panels/FriendScrollView.h"

#include "bridge/VQSDKHelper.h"
#include "platform/log.h"
#include "platform/platform.h"

void FriendScrollView::Describe(platform::TypeInfo& type) {
  // The key has to match the text a sender gives to SendMessage letter for letter. The demo panel
  // sends exactly this spelling, so changing it here alone would cut the list off.
  type.messages["handleReresh"] = [](platform::Object& o, const std::string& text) {
    static_cast<FriendScrollView&>(o).handleReresh(text);
  };
  type.messages["updateFriendState"] = [](platform::Object& o, const std::string& text) {
    static_cast<FriendScrollView&>(o).updateFriendState(text);
  };
  type.messages["JoinFriend"] = [](platform::Object& o, const std::string& text) {
    static_cast<FriendScrollView&>(o).JoinFriend(text);
  };
}

void FriendScrollView::handleReresh(const std::string& friendDataJson) {
  platform::log().Write(platform::LogType::Log, friendDataJson.empty() ? "haoyou cachedata is null" : "重刷好友列表");
}

void FriendScrollView::updateFriendState(const std::string&) {}

void FriendScrollView::JoinFriend(const std::string& userID) {
  platform::log().Write(platform::LogType::Log, "JoinFriend clicked " + userID);
  VQSDKHelper::joinFrinedLobby(userID);
}
