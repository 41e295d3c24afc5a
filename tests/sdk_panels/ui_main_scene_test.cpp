// The demo panel's views: the room, the friend list, the two button panels, and a panel that is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace panel_test;
using Lines_ = std::vector<std::string>;

class SceneTest : public PanelTest {};

TEST_F(SceneTest, TheRoomFollowsInviteCreateAndLeave) {
  auto s = Place<UIMain>();
  Result(JavaValue(10004), 0, "lobby-7");
  EXPECT_EQ(UIMain::currentLobbySessionId, "lobby-7");
  Result(JavaValue(10001), 0, "");
  EXPECT_EQ(s.roomLabel->text(), "Room lobby-7");
  EXPECT_EQ(s.MembersShown(), "110000");

  // Members joining or the host changing keep the room; a failure clears it.
  for (int code : {10002, 10005, 10006, 10007}) {
    Result(JavaValue(code), 0, "");
    EXPECT_EQ(s.roomLabel->text(), "Room lobby-7") << code;
  }
  Result(JavaValue(10005), 1, "");
  EXPECT_EQ(s.roomLabel->text(), "No Room");
  EXPECT_EQ(s.MembersShown(), "000000");

  Result(JavaValue(10001), 0, "");
  Result(JavaValue(10003), 1, "");  // leaving clears whatever the result
  EXPECT_EQ(s.roomLabel->text(), "No Room");
  EXPECT_EQ(s.MembersShown(), "000000");

  // A failed invitation keeps the last lobby; a failed creation clears the room.
  Result(JavaValue(10004), 1, "lobby-8");
  Result(JavaValue(10001), 0, "");
  EXPECT_EQ(s.roomLabel->text(), "Room lobby-7");
  Result(JavaValue(10001), 1, "");
  EXPECT_EQ(s.roomLabel->text(), "No Room");

  // The leave button asks the facade (nothing on Android) and clears the room at once.
  Result(JavaValue(10001), 0, "");
  s.panel->leaveLobby();
  EXPECT_EQ(s.roomLabel->text(), "No Room");
  EXPECT_EQ(s.MembersShown(), "000000");
}

TEST_F(SceneTest, TheSwitchTogglesFriendListAndRoom) {
  auto s = Place<UIMain>();
  s.switchButton->AddListener([p = s.panel] { p->showOrHideFriendList(); });
  ASSERT_TRUE(s.switchButton->Click());
  EXPECT_TRUE(s.friendList->activeSelf());
  EXPECT_FALSE(s.room->activeSelf());
  EXPECT_EQ(s.switchLabel->text(), "ShowRoom");
  EXPECT_EQ(Lines(), (Lines_{"haoyou cachedata is null"}));  // no friend data yet

  ASSERT_TRUE(s.switchButton->Click());
  EXPECT_FALSE(s.friendList->activeSelf());
  EXPECT_TRUE(s.room->activeSelf());
  EXPECT_EQ(s.switchLabel->text(), "ShowFriendsList");
  EXPECT_TRUE(Lines().empty());

  // A friend result is kept and handed to the list when it is shown.
  Result(JavaValue(10000), 0, R"([{"id":"u1"}])");
  EXPECT_EQ(UIMain::friendDataJson, R"([{"id":"u1"}])");
  ASSERT_TRUE(s.switchButton->Click());
  const auto lines = Lines();
  EXPECT_EQ(lines.back(), "重刷好友列表");

  // The friend list's own members.
  s.friendList->SendMessage("JoinFriend", "u1");
  EXPECT_EQ(Lines(), (Lines_{"JoinFriend clicked u1"}));
}

TEST_F(SceneTest, AFriendResultReachesTheFriendList) {
  auto s = Place<UIMain>();
  s.friendList->SetActive(true);
  Result(JavaValue(10000), 0, R"({"friends":[]})");
  auto lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Lines_(lines.end() - 2, lines.end()),
            (Lines_{"game receive sdk friend callback", "handle syncFriendToGameUI"}));
  EXPECT_EQ(log().Count(platform::LogType::Warning), 0) << "the list takes \"updateFriendState\"";
  Result(JavaValue(10000), 1, "x");  // a failure changes nothing
  EXPECT_EQ(UIMain::friendDataJson, R"({"friends":[]})");
}

TEST_F(SceneTest, TwoPressesOfThePanelSwitchReturnToTheSdkPanel) {
  auto s = Place<UIMain>();
  EXPECT_EQ(s.events->firstSelectedGameObject(), s.starting);
  EXPECT_EQ(s.events->currentSelectedGameObject(), s.starting);
  s.panel->showOrHideNormalSDKPanel();
  EXPECT_FALSE(s.panel->showNormalPanel);
  EXPECT_FALSE(s.normalPanel->activeSelf());
  EXPECT_TRUE(s.invitePanel->activeSelf());
  EXPECT_EQ(s.events->currentSelectedGameObject(), s.inviteDefault);
  s.panel->showOrHideNormalSDKPanel();
  EXPECT_TRUE(s.panel->showNormalPanel);
  EXPECT_TRUE(s.normalPanel->activeSelf());
  EXPECT_FALSE(s.invitePanel->activeSelf());
  EXPECT_EQ(s.events->currentSelectedGameObject(), s.starting);

  // Enabling the panel again selects the SDK panel's button.
  s.events->SetSelectedGameObject(s.inviteDefault);
  s.panel->enabled(false);
  s.panel->enabled(true);
  EXPECT_EQ(s.events->currentSelectedGameObject(), s.starting);
}

TEST_F(SceneTest, ADestroyedPanelGetsNoResult) {
  auto kept = Place<UIMain>();
  auto gone = Place<UIMain>();
  EXPECT_EQ(UIMain::mUnionSdkCallback()->updateUIText.count(), 2u);
  platform::Destroy(*gone.panel->gameObject());
  Result(JavaValue(104), 0, "before the destroy step");  // handled while the panel is only marked
  EXPECT_EQ(gone.callbackText->text(), "");
  frame();
  EXPECT_EQ(UIMain::mUnionSdkCallback()->updateUIText.count(), 1u);
  EXPECT_EQ(UIMain::mUnionSdkCallback()->updateFriendUI.count(), 1u);
  EXPECT_EQ(UIMain::mUnionSdkCallback()->updateRoomUIAction.count(), 1u);
  log().Clear();
  Result(JavaValue(10001), 0, "");
  Result(JavaValue(104), 0, "after");
  EXPECT_EQ(gone.callbackText->text(), "");
  EXPECT_EQ(gone.roomLabel->text(), "No Room");
  EXPECT_EQ(kept.callbackText->text(), "request:104, result:0, Data:after");
  EXPECT_EQ(log().Count(platform::LogType::Log, "type is :1"), 2) << "one panel handles each result";
}

TEST_F(SceneTest, UnsetReferencesAreSkipped) {
  auto s = Place<UIMain>(false);
  Result(JavaValue(1), 0, R"({"accountId":5})");
  Result(JavaValue(10004), 0, "l");
  Result(JavaValue(10001), 0, "");
  Result(JavaValue(10003), 0, "");
  Result(JavaValue(10000), 0, "[]");
  s.panel->showOrHideFriendList();
  s.panel->showOrHideNormalSDKPanel();
  s.panel->clearRoom();
  EXPECT_EQ(UIMain::uid, "5");
  const auto lines = Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "handle syncFriendToGameUI,but friendListView is null"), lines.end());
  EXPECT_EQ(log().Count(platform::LogType::Exception), 0);
}

}  // namespace
