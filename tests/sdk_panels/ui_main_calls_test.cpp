// The exact calls each button of the demo panel and of its unified twin sends to the publisher SDK.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace panel_test;
using Lines_ = std::vector<std::string>;
using host::android::JavaCallRecord;

// Extends the panel fixture with a read-and-clear view of the SDK calls, so each button can be
// checked against just the calls it caused.
class CallsTest : public PanelTest {
 protected:
  // The publisher SDK's calls since the last read, as recorded.
  Lines_ SdkCalls() {
    // Calls queued on the UI thread are recorded only once they run, so without this a button's
    // calls would turn up under a later one.
    PumpUi();
    Lines_ out;
    // Other recorded Java activity is skipped; what remains is static calls on the publisher's
    // helper class, in the order they were made.
    for (const auto& c : side().calls())
      if (c.kind == JavaCallRecord::Kind::StaticCall && c.className == host::android::AndroidSide::kTamberClass)
        out.push_back(c.Text());
    // Clearing after each read gives the next button an empty record.
    side().ClearCalls();
    return out;
  }

  // One button of both panels: what each sends. `same` marks a button whose calls do not differ.
  struct Button {
    // Names the button in failure messages, since the table is checked in a loop.
    const char* name;
    std::function<void(UIMain&)> demo;
    std::function<void(UIMainUnifiedVersion&)> unified;
    // Full call texts in the order expected. An empty list is a check too: the button must send
    // nothing.
    Lines_ demoCalls, unifiedCalls;
  };
  template <class Panel>
  void Press(const Scene<Panel>& s, const Button& b) {
    // The branch is chosen at compile time, so the panel type only has to fit the function that is
    // really called. A plain if would need both calls to compile for either panel.
    if constexpr (std::is_same_v<Panel, UIMain>)
      b.demo(*s.panel);
    else
      b.unified(*s.panel);
  }
};

// Expands to two lambdas with a comma between them, which fill the demo and unified fields of a
// Button. It works only for a handler that has the same name in both panels.
#define BOTH(handler) [](UIMain& p) { p.handler(); }, [](UIMainUnifiedVersion& p) { p.handler(); }

// What the demo panel's logout sends: an exec with an ExitAds event, where the twin calls logout.
// The jsonstring member is itself JSON in a string, hence the escaped quotes.
const std::string kExitAds =
    R"({"plugin_type":"tools","unionsdk_type":"platform","event_type":"ExitAds","event_key":"",)"
    R"("jsonstring":"{\"placementId\":\"3C7E20B46D\"}"})";

TEST_F(CallsTest, EachButtonSendsItsFixedValues) {
  // The part of the role data both panels share. It ends with an opening quote, so each expected
  // text goes on with the rest of its own key: userGuild for the demo panel, partyName for the
  // twin.
  const std::string userInfo = R"({"areaId":"100", "areaName":"火烧赤壁", "roleId":"1000010000", "roleName":"MESS", )"
                               R"("roleLevel":"1", "roleVipLevel":"0", ")";
  // The panels differ in four rows: logout, pay, setGameUserInfo and showFAQView. In pay the twin
  // sends another uid and role and adds account and item members. In showFAQView it renames the
  // keys and adds areaId.
  const Button buttons[] = {
      {"login", BOTH(login), {T + "login(" + P + ")"}, {T + "login(" + P + ")"}},
      {"logout", BOTH(logout), {T + "exec(\"" + kExitAds + "\", " + P + ")"}, {T + "logout(" + P + ")"}},
      {"pay",
       BOTH(pay),
       {T + R"(pay("{"uid":"9453082", "uname":"user name", "roleId":"123321", "areaId":"100", "proId":"53", )"
            R"("proName":"Gold", "proNum":"1", "price":"18", "currency":"CNY", "memo":"This is gold"}", )" +
        P + ")"},
       {T + R"(pay("{"uid":"123123123", "uname":"user name", "roleId":"0", "areaId":"100", "proId":"53", )"
            R"("proName":"Gold", "proNum":"1", "price":"18", "currency":"CNY", "memo":"This is gold", )"
            R"("accountId":"123123123", "accountName":"user name", "itemId":"53", "itemNum":"1", "itemPrice":"18", )"
            R"("itemName":"Gold"}", )" +
        P + ")"}},
      {"querySkus",
       BOTH(querySkus),
       {T + "querySkus(\"[ com.vqmobile.aos.a001, com.vqmobile.aos.a002, com.morvale.testMax ]\", " + P + ")"},
       {T + "querySkus(\"[ com.vqmobile.aos.a001, com.vqmobile.aos.a002, com.morvale.testMax ]\", " + P + ")"}},
      {"setGameUserInfo",
       BOTH(setGameUserInfo),
       {T + "setGameUserInfo(\"LOGIN_GAME\", \"" + userInfo +
        R"(userGuild":"无", "roleBalance":"0", "roleCTime":"1514881870"}"))"},
       {T + "setGameUserInfo(\"LOGIN_GAME\", \"" + userInfo +
        R"(partyName":"无", "roleBalance":"0", "roleCreateTime":"1514881870"}"))"}},
      {"share",
       BOTH(share),
       {T + R"(share("{"desc":"Description 1", "image":"/storage/emulated/0/Download/image.jpg", "platform":"0", )"
            R"("type":"1"}", )" +
        P + ")"},
       {T + R"(share("{"desc":"Description 1", "image":"/storage/emulated/0/Download/image.jpg", "platform":"0", )"
            R"("type":"1"}", )" +
        P + ")"}},
      {"playAd",
       BOTH(playAd),
       {T + "playAd({uid=123456, adType=1, event_type=couldPlayAd}, " + P + ")"},
       {T + "playAd({uid=123456, adType=1, event_type=couldPlayAd}, " + P + ")"}},
      {"query", BOTH(query), {T + "query(\"android_id\")"}, {T + "query(\"android_id\")"}},
      {"exit", BOTH(exit), {T + "exit(" + P + ")"}, {T + "exit(" + P + ")"}},
      {"tool", BOTH(tool), {T + "tool(\"country\", " + P + ")"}, {T + "tool(\"country\", " + P + ")"}},
      {"bindPhone",
       BOTH(bindPhone),
       {T + "delegateBindPhone(\"{\"connect\":\"connect\"}\", " + P + ")"},
       {T + "delegateBindPhone(\"{\"connect\":\"connect\"}\", " + P + ")"}},
      {"showFAQView",
       BOTH(showFAQView),
       {T + "showFaqs({nick=昵称1, level=6, role_id=111231423})"},
       {T + "showFaqs({roleName=昵称1, roleLevel=6, roleId=111231423, areaId=0})"}},
      {"gameRecord",
       BOTH(gameRecord),
       {T + "query(\"isFrameSupported\")", T + "query(\"isSoundSupported\")", T + "query(\"isVolumeSupported\")",
        T + "query(\"isAtempoSupported\")"},
       {T + "query(\"isFrameSupported\")", T + "query(\"isSoundSupported\")", T + "query(\"isVolumeSupported\")",
        T + "query(\"isAtempoSupported\")"}},
      // Other platforms' members: on Android these buttons only build their texts.
      {"createUserInfoButton", BOTH(createUserInfoButton), {}, {}},
      {"getUserInfo", BOTH(getUserInfo), {}, {}},
      {"createFeedbackButton", BOTH(createFeedbackButton), {}, {}},
      {"gameRecordShare", BOTH(gameRecordShare), {}, {}},
      {"getSetting", BOTH(getSetting), {}, {}},
      {"feedbackButtonAction", BOTH(feedbackButtonAction), {}, {}},
      {"userInfoButtonAction", BOTH(userInfoButtonAction), {}, {}},
      {"invitePsFriend", BOTH(invitePsFriend), {}, {}},
      {"joinFriendLobbyByInvited", BOTH(joinFriendLobbyByInvited), {}, {}},
      {"leaveLobby", BOTH(leaveLobby), {}, {}},
      {"clearRoom", BOTH(clearRoom), {}, {}},
      {"the buttons that do nothing",
       [](UIMain& p) {
         // The whole chain is checked as one row, so a call from any of these handlers fails it
         // under the shared name.
         p.scene(), p.track(), p.exec(), p.log(), p.GameClub(), p.gameClubShare(), p.gameClubPushSeed();
         p.gameClubShowActivity(), p.gameClubGetData(), p.ChannelAction(), p.SubscribeAction(), p.inviteFriend();
         p.createLobby();
       },
       [](UIMainUnifiedVersion& p) {
         // The same chain as for the demo panel, except that scene is not pressed here.
         p.track(), p.exec(), p.log(), p.GameClub(), p.gameClubShare(), p.gameClubPushSeed();
         p.gameClubShowActivity(), p.gameClubGetData(), p.ChannelAction(), p.SubscribeAction(), p.inviteFriend();
         p.createLobby();
       },
       {},
       {}},
  };
  const auto demo = Place<UIMain>();
  // Placing a panel already sends init. Without this the login row would receive that call as
  // well.
  side().ClearCalls();
  for (const auto& b : buttons) {
    Press(demo, b);
    EXPECT_EQ(SdkCalls(), b.demoCalls) << "UIMain." << b.name;
  }
  EXPECT_EQ(log().Count(platform::LogType::Log, host().dataDir()), 1) << "share logs the data folder's path";
  const auto unified = Place<UIMainUnifiedVersion>();
  // The twin's start sends init and a playAd that creates an advert; both have to go before the
  // first button is pressed.
  side().ClearCalls();
  for (const auto& b : buttons) {
    Press(unified, b);
    EXPECT_EQ(SdkCalls(), b.unifiedCalls) << "UIMainUnifiedVersion." << b.name;
  }
  EXPECT_EQ(log().Count(platform::LogType::Log, host().dataDir()), 1);
}

TEST_F(CallsTest, EachPanelRegistersItsReceiverWhenItStarts) {
  // Leaves only the calls made by the panel's own start.
  side().ClearCalls();
  Place<UIMain>();
  EXPECT_EQ(Calls("init"), (Lines_{T + "init(" + P + ")"}));
  EXPECT_EQ(VQSDKHelper::mTamberCallback(), UIMain::mUnionSdkCallback());
  // Removes the demo panel's init, since the next check compares the full list of calls and not
  // just one method.
  side().ClearCalls();
  // The twin also creates an advert; the last start owns the callback slot.
  Place<UIMainUnifiedVersion>();
  // The full list fixes the order too: the receiver is registered before the advert is created.
  // The advert's platform and position are sent as empty values.
  EXPECT_EQ(SdkCalls(), (Lines_{T + "init(" + P + ")",
                                T + "playAd({adUnitId=adunit-5d02e7b19c84a36f, multiton=true, event_type=createAd, "
                                    "advertPlatform=, advertPosition=}, " +
                                    P + ")"}));
  EXPECT_EQ(VQSDKHelper::mTamberCallback(), UIMainUnifiedVersion::mUnionSdkCallback());
}

// Both panels stay alive while the callback slot moves between them. Each result must reach only
// the current holder's labels, log rows and account.
TEST_F(CallsTest, TheTwinsReceiverHasItsOwnStateAndFewerRows) {
  auto demo = Place<UIMain>();
  auto unified = Place<UIMainUnifiedVersion>();  // its receiver now holds the slot
  const std::string D = R"({"a":1})";
  struct Case {
    int code;
    // Codes 129 and 99 have a row in the demo receiver only. Code 5 has the same row in both,
    // which shows that the twin does receive results.
    Lines_ demo, unified;  // lines after the common ones
  } cases[] = {
      {129, {R"(scemeJson:{"a":"1"})"}, {}},
      {99, {R"(execJson:{"a":"1"})"}, {}},
      {5, {R"(shareJson:{"a":"1"})"}, {R"(shareJson:{"a":"1"})"}},
  };
  // Removes the lines every result produces, leaving the row's own. rfind with position 0 tests
  // for a prefix, and the list is taken by value so it can be edited.
  const auto rowLines = [&](Lines_ lines) {
    std::erase_if(lines, [](const std::string& l) { return l.rfind("request:", 0) == 0 || l.rfind("type is :", 0) == 0; });
    return lines;
  };
  for (const auto& c : cases) {
    Result(JavaValue(c.code), 0, D);
    EXPECT_EQ(rowLines(Lines()), c.unified) << c.code;
    EXPECT_EQ(unified.callbackText->text(), "request:" + std::to_string(c.code) + ", result:0, Data:" + D);
    // The demo label stays empty through the whole loop, so no result reached it.
    EXPECT_EQ(demo.callbackText->text(), "") << "the demo panel's receiver does not hold the slot";
  }
  Result(JavaValue(1), 0, R"({"accountId":9})");
  // Each panel class keeps its own account: the log-in sets the twin's uid to 9 and leaves the
  // demo's empty.
  EXPECT_EQ(UIMainUnifiedVersion::uid, "9");
  EXPECT_EQ(UIMain::uid, "");
  // Reads and drops the log-in's lines, which would otherwise be counted with the first case
  // below.
  Lines();

  // A demo button with a receiver takes the slot back.
  demo.panel->tool();
  // The same results again, now compared with the demo column: 129 and 99 log their rows this
  // time.
  for (const auto& c : cases) {
    Result(JavaValue(c.code), 0, D);
    EXPECT_EQ(rowLines(Lines()), c.demo) << c.code;
  }
  // The twin's label still holds the log-in, the last result it got before losing the slot.
  EXPECT_EQ(unified.callbackText->text(), "request:1, result:0, Data:{\"accountId\":9}");
}

}  // namespace
