/*
 * Drives the SDK test panels: buttons call the facade with sample data, and results come back
 * through a receiver. Each result is moved to the scheduler, masked, logged, and announced through
 * the receiver's events, to which a started panel binds its label, friend and room updates. For
 * integer codes a table then picks the log lines, and a few successes have further effects.
 * Receiver, user id, friend data and lobby id are static to each panel flavour and are renewed
 * together by ResetStatics. Start must subscribe before a panel can show results.
 */
#include "sdk_panels/UIMain.h"

#include <string_view>

#include "bridge/VQSdkJson.h"
#include "core/Json.h"
#include "core/TaskExt.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "sdk_panels/SecretMask.h"

namespace SdkPanels {
namespace {

using C = VQSDKConst;

void Log(std::string_view text) { platform::log().Write(platform::LogType::Log, text); }

// One step of a request code's row: a fixed text, a text followed by the data, a text followed by the
// data re-written in the SDK's JSON text form, or the data alone.
struct Step {
  enum Kind { Text, PlusData, PlusJson, Data } kind;
  const char* text = "";
};
// An empty step list means that outcome logs nothing more than the common line. The row still
// counts as known, which ApplyRow needs before it does any follow-up work.
struct Row {
  std::int32_t code;
  std::vector<Step> ok, fail;
  bool demoOnly = false;  // the unified twin has no such row
};

// Built on the first call and shared by both flavours. The order of steps within a row matters: a
// PlusJson step ends the row when the data is not JSON, so REQ_AD still logs "AD:" for such data,
// while REQ_AD_LOAD, with its JSON step first, logs neither step.
const std::vector<Row>& Rows() {
  using S = Step;
  static const std::vector<Row> rows = {
      {C::REQ_INIT, {{S::Text, "初始化成功"}}, {}},
      {C::REQ_LOGIN, {{S::PlusData, "login:"}, {S::PlusJson, "loginJson:"}}, {}},
      {C::REQ_PAY, {}, {}},
      {C::REQ_EXIT, {}, {}},
      {C::REQ_LOGOUT, {{S::Text, "logout success"}}, {}},
      {C::REQ_SHARE, {{S::PlusJson, "shareJson:"}}, {}},
      {C::REQ_CID, {{S::PlusData, "GetChanneIdJson,ChannelID:"}}, {}},
      {C::REQ_AD, {{S::PlusData, "AD:"}, {S::PlusJson, "loginJson:"}}, {{S::PlusJson, "loginJson:"}}},
      {C::REQ_REALNAMEAUTH, {{S::PlusData, "realNameAuth:"}}, {{S::PlusData, "realNameAuth:"}}},
      {C::REQ_AD_READY, {{S::PlusData, "AD ready:"}, {S::PlusJson, "loginJson:"}}, {{S::PlusJson, "loginJson:"}}},
      {C::REQ_CHEKREAL, {{S::PlusData, "checkReal:"}}, {}},
      {C::REQ_INDULGE, {{S::PlusData, "realNameAuth:"}}, {}},
      {C::REQ_FACEBOOK_FRIENDS, {{S::PlusData, "FACEBOOK:"}}, {}},
      {C::REQ_EXEC, {{S::PlusJson, "execJson:"}}, {}, true},
      {C::REQ_QUERY_BIND_PHONE, {{S::PlusData, "EQ_QUERY_BIND_PHONE:"}}, {{S::PlusData, "EQ_QUERY_BIND_PHONE:"}}},
      {C::REQ_SEND_SMS, {{S::PlusData, "REQ_SEND_SMS:"}}, {{S::PlusData, "REQ_SEND_SMS:"}}},
      {C::REQ_BIND_PHONE, {{S::PlusData, "REQ_BIND_PHONE:"}}, {{S::PlusData, "REQ_BIND_PHONE:"}}},
      {C::REQ_TOOL, {{S::PlusData, "REQ_TOOL:"}}, {}},
      {C::REQ_SCREEN_CHANGED, {{S::Text, "屏幕变化"}, {S::PlusData, "屏幕变化:"}}, {}},
      {C::REQ_CREATE_USER_INFO_BUTTON, {{S::PlusData, "user agree:"}, {S::PlusJson, "userInfoJson:"}}, {}},
      {C::REQ_GET_SETTING, {{S::PlusData, "user setting:"}}, {}},
      {C::REQ_GET_USERINFO, {{S::PlusData, "user info:"}}, {}},
      {C::REQ_AD_LOAD, {{S::PlusJson, "loginJson:"}, {S::PlusData, "AD load:"}}, {{S::PlusJson, "loginJson:"}}},
      {C::REQ_CREATE_FEEDBACK_BUTTON, {{S::Text, "创建意见反馈成功，用户点击触发"}, {S::Data}},
       {{S::Text, "创建意见反馈按钮失败"}}},
      {C::REQ_SERVICE, {{S::Text, "打开客服成功"}, {S::Data}}, {{S::Text, "打开客服失败"}}},
      {C::REQ_SURVEY, {{S::Text, "打开问卷调查成功"}, {S::Data}}, {{S::Text, "打开问卷调查失败"}}},
      {C::REQ_GAME_RECORD, {{S::Text, "录制视频操作成功"}, {S::PlusJson, "recordJson:"}},
       {{S::Text, "录制视频失败"}, {S::PlusJson, "recordJson:"}}},
      {C::REQ_GAME_RECORD_SHARE, {{S::Text, "录制视频分享成功"}, {S::PlusJson, "recordJson:"}},
       {{S::Text, "录制视频分享失败"}, {S::PlusJson, "recordJson:"}}},
      {C::REQ_CREATE_GAME_CLUB_BUTTON, {{S::Text, "游戏圈按钮点击打开游戏圈"}, {S::PlusJson, "gameclubJson:"}},
       {{S::Text, "创建游戏圈按钮失败，或者游戏圈按钮点击打开游戏圈失败"}, {S::PlusJson, "gameclubJson:"}}},
      {C::REQ_GAME_CLUB_SHARE, {{S::Text, "游戏圈分享成功"}, {S::PlusJson, "gameclubJson:"}},
       {{S::Text, "游戏圈分享失败"}, {S::PlusJson, "gameclubJson:"}}},
      {C::REQ_GAME_CLUB_PUSH_SEED, {{S::Text, "推送小游戏动态成功"}, {S::PlusJson, "gameclubJson:"}},
       {{S::Text, "推送小游戏动态失败"}, {S::PlusJson, "gameclubJson:"}}},
      {C::REQ_GAME_CLUB_SHOW_ACTIVITY, {{S::Text, "展示R活动成功"}, {S::PlusJson, "gameclubJson:"}},
       {{S::Text, "展示R活动失败"}, {S::PlusJson, "gameclubJson:"}}},
      {C::REQ_GAME_CLUB_GET_DATA, {{S::Text, "获取游戏圈数据成功"}, {S::PlusJson, "gameclubJson:"}},
       {{S::Text, "获取游戏圈数据失败失败"}, {S::PlusJson, "gameclubJson:"}}},
      {C::REQ_CHANNEL_ACTION, {{S::Text, "视频号操作成功"}, {S::PlusJson, "channelJson:"}},
       {{S::Text, "视频号操作失败"}, {S::PlusJson, "channelJson:"}}},
      {C::REQ_SUBSCRIBE_ACTION, {{S::Text, "订阅操作成功"}, {S::PlusJson, "subscribeJson:"}},
       {{S::Text, "订阅操作失败"}, {S::PlusJson, "subscribeJson:"}}},
      {C::REQ_AD_CLOSE, {}, {{S::PlusJson, "loginJson:"}}},
      {C::REQ_SCENE, {{S::PlusJson, "scemeJson:"}}, {{S::PlusJson, "scemeJson:"}}, true},
      {C::REQ_FRIENDS_INFO_CHANGE, {{S::Text, "game receive sdk friend callback"}}, {}},
      {C::REQ_INVITE, {{S::Text, "game invite 打开成功"}}, {{S::Text, "game invite 打开失败"}}},
  };
  return rows;
}

// A demo-only row gives null to the unified flavour, exactly as an unknown code does, so ApplyRow
// needs a single check for both.
const Row* FindRow(std::int32_t code, bool unified) {
  for (const auto& row : Rows())
    if (row.code == code) return unified && row.demoOnly ? nullptr : &row;
  return nullptr;
}

// What the "action" member of a channel or subscribe result logs on success.
const char* ActionText(std::int32_t code, const std::string& action) {
  static const std::pair<const char*, const char*> kChannel[] = {
      {"openUserProfile", "打开视频号主页成功"},        {"openEvent", "打开视频号活动页成功"},
      {"openActivity", "打开视频号视频成功"},           {"openLive", "打开视频号直播成功"},
      {"getLiveNoticeInfo", "获取视频号直播预告信息成功"}, {"getLiveInfo", "获取视频号直播信息成功"},
  };
  static const std::pair<const char*, const char*> kSubscribe[] = {
      {"message", "一次性订阅消息成功"},
      {"systemMessage", "系统订阅消息成功"},
  };
  // Generic because the two tables are arrays of different lengths and so of different types. The
  // comparison is exact and case-sensitive; null means the action has no text, and the caller then
  // logs nothing.
  const auto find = [&](const auto& table) -> const char* {
    for (const auto& [name, text] : table)
      if (action == name) return text;
    return nullptr;
  };
  if (code == C::REQ_CHANNEL_ACTION) return find(kChannel);
  if (code == C::REQ_SUBSCRIBE_ACTION) return find(kSubscribe);
  return nullptr;
}

// A parsed tree in the SDK's JSON text form.
Base::SDK::VQJsonNode ToSdkJson(const Base::JsonNode& node) {
  using Base::SDK::VQJsonNode;
  // Containers are copied by recursion, so the depth of the calls follows the nesting of the data.
  if (node.IsObject()) {
    auto out = VQJsonNode::Object();
    for (const auto& [key, value] : node.MemberList()) out.Set(key, ToSdkJson(value));
    return out;
  }
  if (node.IsArray()) {
    auto out = VQJsonNode::Array();
    for (const auto& item : node.ItemList()) out.Add(ToSdkJson(item));
    return out;
  }
  // Whatever is neither object nor array goes through AsString, so a number or boolean is handed
  // on by its text and not by its JSON kind.
  return VQJsonNode(node.AsString());
}

void AppendMember(std::string& out, std::string_view key, std::string_view value) {
  // The caller has already written the opening brace, so a length of 1 means no member yet and no
  // comma. After the first member the length is above 1 and each further one gets its comma.
  if (out.size() > 1) out += ',';
  Base::AppendJsonString(out, key);
  out += ':';
  Base::AppendJsonString(out, value);
}

void SetActive(const platform::Ref<platform::SceneText>& label, bool active) {
  // An empty reference, or a label without an object, is skipped, so panels with parts left unset
  // in the scene can use the same calls.
  if (auto* l = label.get())
    if (auto* go = l->gameObject()) go->SetActive(active);
}
void SetActive(const platform::Ref<platform::GameObject>& object, bool active) {
  if (auto* go = object.get()) go->SetActive(active);
}
void SetText(const platform::Ref<platform::SceneText>& label, std::string text) {
  if (auto* l = label.get()) l->text(std::move(text));
}

platform::Ref<platform::SceneText> ChildLabel(platform::GameObject& parent, std::string_view name) {
  auto* child = parent.transform().Find(name);
  // A child that is not found gives an empty reference, which SetText and SetActive then pass
  // over.
  return platform::Ref<platform::SceneText>(child ? child->gameObject().GetComponent<platform::SceneText>() : nullptr);
}

// The pairs from "top" to "lineHeight" that the user-info and feedback buttons share.
std::string ButtonStyleText(VQJsonParam& p) {
  // Continues the chain the caller began: its own pairs are already in p, and the returned text
  // covers those and these twelve. A caller must therefore put its pairs before this call.
  return p.put("top", "376")
      .put("left", "100")
      .put("width", "100")
      .put("height", "32")
      .put("backgroundColor", "#07c160")
      .put("borderWidth", "0")
      .put("borderColor", "#07c160")
      .put("borderRadius", "0")
      .put("color", "#ffffff")
      .put("fontSize", "12")
      .put("textAlign", "center")
      .put("lineHeight", "32")
      .toJson();
}

}  // namespace

std::string ExitAdsCommand() {
  // The inner object is finished first and then added as a string value, not as a nested object.
  // AppendJsonString escapes its quotes, so the command carries
  // "jsonstring":"{\"placementId\":...}" and the reader has to parse that member a second time.
  std::string inner = "{";
  AppendMember(inner, "placementId", "3C7E20B46D");
  inner += '}';
  std::string out = "{";
  AppendMember(out, "plugin_type", "tools");
  AppendMember(out, "unionsdk_type", "platform");
  AppendMember(out, "event_type", "ExitAds");
  AppendMember(out, "event_key", "");
  AppendMember(out, "jsonstring", inner);
  out += '}';
  return out;
}

// The guild and creation-time keys are parameters because callers spell them differently; the demo
// flavour passes "userGuild" and "roleCTime". The role data itself is fixed sample data.
std::string GameUserInfoText(const char* guildKey, const char* createTimeKey) {
  return VQJsonParam::Builder()
      .put("areaId", "100")
      .put("areaName", "火烧赤壁")
      .put("roleId", "1000010000")
      .put("roleName", "MESS")
      .put("roleLevel", "1")
      .put("roleVipLevel", "0")
      .put(guildKey, "无")
      .put("roleBalance", "0")
      .put(createTimeKey, "1514881870")
      .toJson();
}

// ---- receiver ------------------------------------------------------------------------------------------

template <PanelFlavour F>
void SdkDemoPanel<F>::VQUnionSdkCallback::onVQSDKResult(std::int32_t requestCode, std::int32_t resultCode,
                                                        const std::string& resultData) {
  // The posted work holds a shared pointer to the receiver and its own copy of the text. Both are
  // needed because ResetStatics may replace the receiver, and the caller's string may be gone,
  // before the work runs.
  TaskExt::RunOnTamberScheduler([self = this->shared_from_this(), requestCode, resultCode, resultData] {
    self->Handle(requestCode, resultCode, resultData);
  });
}

template <PanelFlavour F>
void SdkDemoPanel<F>::VQUnionSdkCallback::onVQSDKResult(const std::string& requestCode, std::int32_t resultCode,
                                                        const std::string& resultData) {
  // Handed over in the same way as an integer code, but it ends in HandleText, which raises only
  // the text event and leaves room, friend and user state alone.
  TaskExt::RunOnTamberScheduler([self = this->shared_from_this(), requestCode, resultCode, resultData] {
    self->HandleText(requestCode, resultCode, resultData);
  });
}

template <PanelFlavour F>
void SdkDemoPanel<F>::VQUnionSdkCallback::Handle(std::int32_t requestCode, std::int32_t resultCode,
                                                 const std::string& data) {
  // Masked once here, and what is logged or put on the result label is built from this copy. The
  // unmasked data goes on only to the room event and the friend data, whose handlers work with the
  // real value.
  const std::string shown = MaskData(data, requestCode);
  const std::string line =
      "request:" + std::to_string(requestCode) + ", result:" + std::to_string(resultCode) + ", Data:" + shown;
  Log(line);
  updateUIText(1, line);
  // Raised for every integer code and result, before the table is consulted, so lobby codes reach
  // updateRoomUI even though they have no row. That handler does its own filtering.
  updateRoomUIAction(requestCode, resultCode, data);
  ApplyRow(requestCode, resultCode, data, shown);
}

template <PanelFlavour F>
void SdkDemoPanel<F>::VQUnionSdkCallback::HandleText(const std::string& requestCode, std::int32_t resultCode,
                                                     const std::string& data) {
  // A text request code names no row; its data may be anything, so text that is not JSON stays hidden.
  const std::string line = "request:" + requestCode + ", result:" + std::to_string(resultCode) +
                           ", Data:" + MaskData(data, true);
  Log(line);
  updateUIText(1, line);
}

template <PanelFlavour F>
void SdkDemoPanel<F>::VQUnionSdkCallback::ApplyRow(std::int32_t requestCode, std::int32_t resultCode,
                                                   const std::string& data, const std::string& shown) {
  // Any other result code has been logged and announced by Handle already and has no steps of its
  // own.
  if (resultCode != C::RET_OK && resultCode != C::RET_FAIL) return;
  const Row* row = FindRow(requestCode, F == PanelFlavour::Unified);
  if (!row) return;
  const bool ok = resultCode == C::RET_OK;
  // Parsed from the masked text, so the re-written form hides what the line hides; parsed once.
  std::optional<Base::JsonParseResult> parsed;
  // Parses on first use and keeps the outcome, a failure included, so a row without a JSON step
  // pays nothing. A login uses the tree twice, for its "loginJson:" step and for the account
  // lookup, yet parses once.
  const auto tree = [&]() -> const Base::JsonNode* {
    if (!parsed) parsed = Base::JsonNode::Parse(shown);
    return parsed->ok() ? &parsed->node : nullptr;
  };
  for (const auto& step : ok ? row->ok : row->fail) {
    switch (step.kind) {
      case Step::Text: Log(step.text); break;
      case Step::PlusData: Log(step.text + shown); break;
      case Step::Data: Log(shown); break;
      case Step::PlusJson: {
        const auto* node = tree();
        // This leaves the whole method, not just the loop, so the follow-up work below is skipped
        // too. A login whose data is not JSON logs its "login:" line and then leaves uid and the
        // user label as they were.
        if (!node) return;  // not JSON: the row ends after what it did so far
        Log(step.text + ToSdkJson(*node).ToString());
        break;
      }
    }
  }
  // A failed result has only its log steps; the state changes below belong to success.
  if (!ok) return;
  switch (requestCode) {
    case C::REQ_LOGIN: {
      const auto* node = tree();
      // The account can be read from the masked tree because "accountId" is not among the hidden
      // names; adding it there would put the mask into uid. Without that member uid becomes empty,
      // and the label and the tracking id receive the empty text as well.
      const auto* account = node ? node->Find("accountId") : nullptr;
      uid = account ? ToSdkJson(*account).ToString() : std::string();
      updateUIText(2, uid);
      VQSDKHelper::setTrackUserId(uid);
      break;
    }
    // The row for this code has no steps but must stay in the table, since without it the method
    // would have returned before reaching Quit.
    case C::REQ_EXIT: platform::device().Quit(); break;
    case C::REQ_LOGOUT: updateUIText(2, ""); break;
    case C::REQ_CHANNEL_ACTION:
    case C::REQ_SUBSCRIBE_ACTION:
      // Logged in addition to the row's general success line. An action outside the tables adds
      // nothing.
      if (const auto* node = tree())
        if (const char* text = ActionText(requestCode, node->GetString("action"))) Log(text);
      break;
    case C::REQ_FRIENDS_INFO_CHANGE:
      // Kept unmasked and stored before the event is raised. The event updates the list now, while
      // the stored copy serves showOrHideFriendList when the list is opened later.
      friendDataJson = data;
      updateFriendUI(data);
      break;
    default: break;
  }
}

// ---- statics -------------------------------------------------------------------------------------------

template <PanelFlavour F>
std::shared_ptr<typename SdkDemoPanel<F>::VQUnionSdkCallback>& SdkDemoPanel<F>::ReceiverSlot() {
  // Never destroyed: panels destroyed at exit still leave it.
  static auto* receiver = new std::shared_ptr<VQUnionSdkCallback>(std::make_shared<VQUnionSdkCallback>());
  // Returned by reference so that ResetStatics can put a new receiver in the slot. The static
  // belongs to one template instance, so the demo and unified panels never share a receiver.
  return *receiver;
}

template <PanelFlavour F>
void SdkDemoPanel<F>::ResetStatics() {
  // A new receiver is made instead of emptying the old one, so handlers bound earlier stay with
  // the old object. Results for calls that were given the old receiver still go there and not to
  // panels started later.
  ReceiverSlot() = std::make_shared<VQUnionSdkCallback>();
  uid.clear();
  friendDataJson.reset();
  currentLobbySessionId.clear();
}

// ---- engine callbacks ----------------------------------------------------------------------------------

template <PanelFlavour F>
void SdkDemoPanel<F>::Awake() {
  if (auto* events = bothInputEventSystem.get()) events->firstSelectedGameObject(StartingSelectedButton.get());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::OnEnable() {
  // Awake only names the default selection; this selects the button again each time the panel is
  // enabled.
  if (auto* events = bothInputEventSystem.get()) events->SetSelectedGameObject(StartingSelectedButton.get());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::Start() {
  // One copy of the pointer is used throughout, so the receiver given to init is the one the
  // handlers are bound to, even if the slot changes in between.
  const auto receiver = mUnionSdkCallback();
  VQSDKHelper::init(receiver);
  AfterInit();
  // Drops bindings from an earlier Start, so that a second run does not make each event arrive
  // twice.
  Unsubscribe();
  // Remembered because the static slot may hold another receiver by the time this panel
  // unsubscribes; the handlers have to be removed from the one they were added to.
  subscribed_ = receiver;
  using Self = SdkDemoPanel<F>;
  receiver->updateUIText.add(decltype(receiver->updateUIText)::Handler::Bind(this, &Self::updateUI));
  receiver->updateFriendUI.add(decltype(receiver->updateFriendUI)::Handler::Bind(this, &Self::syncFriendToGameUI));
  receiver->updateRoomUIAction.add(decltype(receiver->updateRoomUIAction)::Handler::Bind(this, &Self::updateRoomUI));
  // The labels are found by child name, so these names are a contract with the scene. A renamed
  // child leaves its reference empty and its label unchanged, without an error.
  if (auto* room = roomPanel.get()) {
    roomLabel = ChildLabel(*room, "RoomLabel");
    roomMeText = ChildLabel(*room, "Me");
    roomMeHostText = ChildLabel(*room, "MeHost");
    roomTwoText = ChildLabel(*room, "Other");
    roomTwoHostText = ChildLabel(*room, "OtherHost");
    roomThreeText = ChildLabel(*room, "Three");
    roomThreeHostText = ChildLabel(*room, "ThreeHost");
  }
}

template <PanelFlavour F>
void SdkDemoPanel<F>::Unsubscribe() {
  // Emptying the member first makes a repeated call do nothing, while the local pointer keeps the
  // receiver alive until the handlers are off.
  auto receiver = std::exchange(subscribed_, nullptr);
  if (!receiver) return;
  using Self = SdkDemoPanel<F>;
  // Removal builds each handler anew from the same object and method, so it relies on handlers
  // comparing equal by those two. These lines must mirror the ones in Start: an event added there
  // needs its removal here.
  receiver->updateUIText.remove(decltype(receiver->updateUIText)::Handler::Bind(this, &Self::updateUI));
  receiver->updateFriendUI.remove(decltype(receiver->updateFriendUI)::Handler::Bind(this, &Self::syncFriendToGameUI));
  receiver->updateRoomUIAction.remove(
      decltype(receiver->updateRoomUIAction)::Handler::Bind(this, &Self::updateRoomUI));
}

// ---- handlers ------------------------------------------------------------------------------------------

template <PanelFlavour F>
void SdkDemoPanel<F>::login() {
  // As with the other handlers that pass the receiver, nothing is returned here; the outcome comes
  // in through onVQSDKResult.
  VQSDKHelper::login(mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::querySkus() {
  VQSDKHelper::querySkus({"com.vqmobile.aos.a001", "com.vqmobile.aos.a002", "com.morvale.testMax"},
                         mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::share() {
  Log(platform::device().persistentDataPath());
  VQSDKHelper::VQSDKShareContent content;
  content.Desc("Description 1");
  content.Image("/storage/emulated/0/Download/image.jpg");
  content.Type(VQSDKShareType::shareType_image);
  content.Platform(VQSDKSharePlatform::Platform_None);
  VQSDKHelper::share(content, mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::playAd() {
  VQSDKHelper::playAd(
      VQParam::Builder().put("uid", "123456").put("adType", "1").put("event_type", "couldPlayAd").toDictionary(),
      mUnionSdkCallback());
}

// An id that is absent becomes an empty text, which MaskDeviceId leaves empty, so the log still
// tells a missing id from a hidden one.
template <PanelFlavour F>
void SdkDemoPanel<F>::query() {
  // Device ids identify the player: the lines show only their lengths.
  Log("android_id: " + MaskDeviceId(VQSDKHelper::query("android_id").value_or("")));
  Log("Tamber android_id: " + MaskDeviceId(platform::device().deviceUniqueIdentifier()));
}

template <PanelFlavour F>
void SdkDemoPanel<F>::exit() {
  VQSDKHelper::exit(mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::tool() {
  VQSDKHelper::tool("country", mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::bindPhone() {
  VQSDKHelper::delegateBindPhone(VQJsonParam::Builder().put("connect", "connect").toJson(), mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::gameRecord() {
  for (const char* key : {"isFrameSupported", "isSoundSupported", "isVolumeSupported", "isAtempoSupported"})
    VQSDKHelper::query(key);
  const auto text = VQJsonParam::Builder()
                        .put("action", "create")
                        .put("fps", "24")
                        .put("bitrate", "10000")
                        .put("gop", "12")
                        .put("duration", "7200")
                        .put("hookBgm", "true")
                        .toJson();
  VQSDKHelper::gameRecord(text, mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::createUserInfoButton() {
  // Only the pairs particular to this button are put here; ButtonStyleText adds the shared style
  // to the same object and turns it all into text. The feedback button is built in the same way.
  auto& p = VQJsonParam::Builder()
                .put("withCredentials", "true")
                .put("lang", "zh_CN")
                .put("type", "text")
                .put("text", "获取用户信息")
                .put("image", "");
  VQSDKHelper::createUserInfoButton(ButtonStyleText(p), mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::getUserInfo() {
  VQSDKHelper::getUserInfo(VQJsonParam::Builder().put("withCredentials", "true").put("lang", "zh_CN").toJson(),
                           mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::createFeedbackButton() {
  auto& p = VQJsonParam::Builder().put("type", "text").put("text", "").put("image", "");
  VQSDKHelper::createFeedbackButton(ButtonStyleText(p), mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::gameRecordShare() {
  const auto button = VQJsonParam::Builder()
                          .put("icon", "")
                          .put("image", "24")
                          .put("text", "")
                          .put("top", "0")
                          .put("left", "0")
                          .put("height", "40")
                          .put("paddingLeft", "16")
                          .put("paddingRight", "16")
                          .put("color", "#ffffff")
                          .put("fontSize", "17")
                          .put("iconMarginRight", "8")
                          .put("path", "")
                          .put("query", "")
                          .put("bgm", "")
                          .put("timeRange", "")
                          .put("volume", "1")
                          .put("atempo", "1")
                          .put("audioMix", "false")
                          .toJson();
  const auto content = VQJsonParam::Builder()
                           .put("title", "标题")
                           .put("desc", "内容")
                           .put("path", "")
                           .put("query", "")
                           .put("bgm", "")
                           .put("timeRange", "")
                           .put("volume", "1")
                           .put("atempo", "1")
                           .put("audioMix", "false")
                           .toJson();
  VQSDKHelper::createGameRecordShareButton(button, mUnionSdkCallback());
  VQSDKHelper::gameRecordShare(content, mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::getSetting() {
  VQSDKHelper::getSetting(mUnionSdkCallback());
}

template <PanelFlavour F>
void SdkDemoPanel<F>::feedbackButtonAction() {
  VQSDKHelper::feedbackButtonAction("");
}

template <PanelFlavour F>
void SdkDemoPanel<F>::userInfoButtonAction() {
  VQSDKHelper::userInfoButtonAction("");
}

template <PanelFlavour F>
void SdkDemoPanel<F>::invitePsFriend() {
  VQSDKHelper::invitePsFriend(0);
}

template <PanelFlavour F>
void SdkDemoPanel<F>::joinFriendLobbyByInvited() {
  VQSDKHelper::joinFriendLobbyByInvited();
}

template <PanelFlavour F>
void SdkDemoPanel<F>::leaveLobby() {
  // The room display is cleared at once, without waiting for a result. A later REQ_LOBBY_LEAVE
  // result clears it again, which gives the same state.
  VQSDKHelper::leaveLobby();
  clearRoom();
}

// Each member has a name label and a host label, and the pair is switched together; showing the
// host label on its own would need another parameter.
template <PanelFlavour F>
void SdkDemoPanel<F>::ShowRoomMembers(bool me, bool two, bool three) {
  SetActive(roomMeText, me);
  SetActive(roomMeHostText, me);
  SetActive(roomTwoText, two);
  SetActive(roomTwoHostText, two);
  SetActive(roomThreeText, three);
  SetActive(roomThreeHostText, three);
}

template <PanelFlavour F>
void SdkDemoPanel<F>::clearRoom() {
  // Changes the display only: currentLobbySessionId keeps its value.
  SetText(roomLabel, "No Room");
  ShowRoomMembers(false, false, false);
}

template <PanelFlavour F>
void SdkDemoPanel<F>::showOrHideFriendList() {
  // The button's caption is the only record of which view is open, and it names what the next
  // press shows. "ShowFriendsList" leads to the list and becomes "ShowRoom"; any other caption, or
  // no label at all, leads to the room. Translating the captions would therefore break the switch.
  auto* label = switchFriendListAndRoom ? switchFriendListAndRoom->label() : nullptr;
  if (!label || label->text() != "ShowFriendsList") {
    SetActive(roomPanel, true);
    SetActive(friendListView, false);
    if (label) label->text("ShowFriendsList");
    return;
  }
  SetActive(roomPanel, false);
  SetActive(friendListView, true);
  // The label cannot be null here, because a missing one took the branch above and returned.
  label->text("ShowRoom");
  // Sends the last friend data received, or an empty text if none has come yet, which the list
  // logs as missing cache data.
  if (auto* friends = friendListView.get()) friends->SendMessage("handleReresh", friendDataJson.value_or(""));
}

template <PanelFlavour F>
void SdkDemoPanel<F>::showOrHideNormalSDKPanel() {
  showNormalPanel = !showNormalPanel;
  SetActive(normalSDKPanel, showNormalPanel);
  SetActive(gameInvitePanel, !showNormalPanel);
  // The selection moves along with the panels; otherwise it could stay on a button of the panel
  // just hidden, out of reach for keyboard or gamepad users.
  if (auto* events = bothInputEventSystem.get())
    events->SetSelectedGameObject(showNormalPanel ? StartingSelectedButton.get() : InviteDefaultSelectedButton.get());
}

// ---- what the receiver's events call -------------------------------------------------------------------

template <PanelFlavour F>
void SdkDemoPanel<F>::updateUI(std::int32_t type, const std::string& tip) {
  // Checked in each of the three event handlers, so an event that reaches a panel already
  // destroyed touches none of its labels.
  if (destroyed()) return;
  Log("type is :" + std::to_string(type) + ",tip:" + tip);
  // Type 1 carries the result line and type 2 the user id; any other type is logged and shown
  // nowhere.
  if (type == 1) SetText(callbackText, tip);
  if (type == 2) SetText(userIdText, tip);
}

template <PanelFlavour F>
void SdkDemoPanel<F>::syncFriendToGameUI(const std::string& data) {
  if (destroyed()) return;
  Log("handle syncFriendToGameUI");
  if (auto* friends = friendListView.get())
    friends->SendMessage("updateFriendState", data);
  else
    Log("handle syncFriendToGameUI,but friendListView is null");
}

template <PanelFlavour F>
void SdkDemoPanel<F>::updateRoomUI(std::int32_t req, std::int32_t result, const std::string& data) {
  if (destroyed()) return;
  switch (req) {
    case C::REQ_CREATE_LOBBY:
      // Failure returns the panel to "No Room". On success only the local player's pair of labels
      // is shown, since the other two slots are switched off in the same call.
      if (result != C::RET_OK) {
        clearRoom();
        break;
      }
      SetText(roomLabel, "Room " + currentLobbySessionId);
      ShowRoomMembers(true, false, false);
      break;
    case C::REQ_LOBBY_JOINED:
    case C::REQ_MEMBER_JOINED_LOBBY:
    case C::REQ_MEMBER_LEAVE_LOBBY:
    case C::REQ_LOBBY_HOST_CHANGE:
      // For these four codes success leaves the labels as they are, and only a failure changes the
      // display.
      if (result != C::RET_OK) clearRoom();
      break;
    case C::REQ_LOBBY_LEAVE: clearRoom(); break;
    case C::REQ_RECEIVE_FRIEND_INVITE:
      // The data is taken whole as the lobby id, which is why the room event carries it unmasked.
      // The id is static, so the other panels of this flavour see it too.
      if (result == C::RET_OK) currentLobbySessionId = data;
      break;
    default: break;
  }
}

// ---- the demo flavour's own steps ----------------------------------------------------------------------

template <>
void SdkDemoPanel<PanelFlavour::Demo>::AfterInit() {}

template <>
void SdkDemoPanel<PanelFlavour::Demo>::logout() {
  // The demo flavour sends the ExitAds command through the general exec call; the user label is
  // cleared only when a REQ_LOGOUT result arrives.
  VQSDKHelper::exec(ExitAdsCommand(), mUnionSdkCallback());
}

template <>
void SdkDemoPanel<PanelFlavour::Demo>::pay() {
  // A fixed sample order. Number-like fields such as price and count are passed as text too.
  VQSDKHelper::VQSDKPayInfo order;
  order.Uid("9453082");
  order.RoleId("123321");
  order.ProId("53");
  order.ProNum("1");
  order.Price("18");
  order.Currency("CNY");
  order.AreaId("100");
  order.Uname("user name");
  order.ProName("Gold");
  order.Memo("This is gold");
  VQSDKHelper::pay(order, mUnionSdkCallback());
}

template <>
void SdkDemoPanel<PanelFlavour::Demo>::setGameUserInfo() {
  // The key names are this flavour's own spelling of the guild and creation-time members; the
  // other members come from the shared text.
  VQSDKHelper::setGameUserInfo("LOGIN_GAME", GameUserInfoText("userGuild", "roleCTime"));
}

template <>
void SdkDemoPanel<PanelFlavour::Demo>::showFAQView() {
  VQSDKHelper::showFAQ(
      VQParam::Builder().put("nick", "昵称1").put("level", "6").put("role_id", "111231423").toDictionary());
}

// The member templates are defined in this source file, so both flavours are instantiated here for
// other sources to link against. The demo specialisations have to stay above this line, because a
// member may not be specialised after it has been instantiated.
template class SdkDemoPanel<PanelFlavour::Demo>;
template class SdkDemoPanel<PanelFlavour::Unified>;

namespace {
// The lambda runs while statics are initialised, so the reset is registered without anyone calling
// into this code; the stored 0 merely gives the initialiser something to set. A further flavour
// would need its own ResetStatics call in the registered function, or its user id, friend data and
// receiver would survive a reset.
const int kResetRegistered = [] {
  platform::RegisterReset([] {
    SdkDemoPanel<PanelFlavour::Demo>::ResetStatics();
    SdkDemoPanel<PanelFlavour::Unified>::ResetStatics();
  });
  return 0;
}();
}  // namespace

}  // namespace SdkPanels
