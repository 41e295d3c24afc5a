/*
 * Holds the values a caller fills before an SDK call and the codes it compares afterwards. Records
 * are setters over private fields, and toJson() turns them into text; builders collect pairs or
 * items through chained put() calls and hand out a dictionary, a list or text. Builder state is
 * shared and has no lock, so a chain runs Builder(), put() and the final conversion before another
 * of that kind begins.
 */
#pragma once
// The values the publisher SDK facade hands to the Java side: the order, share and ad records, the three
// chaining parameter builders, and the code tables. The facade exposes them as its nested types.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/VQSdkJson.h"
#include "core/OrderedMap.h"

// An order whose account and item setters also write a paired field (uid, uname, price or one of
// the pro fields), but not the other way round. The last call wins: AccountId("7") then Uid("9")
// leaves accountId 7 and uid 9, while the reverse order leaves both at 7.
class VQSDKPayInfo {
 public:
  // Reading and writing share one name, told apart by the argument. The getter returns a reference
  // into the record, so copy the text if it must outlast the record or the next set.
  const std::string& Uid() const { return uid; }
  void Uid(std::string value) { uid = std::move(value); }
  const std::string& Uname() const { return uname; }
  void Uname(std::string value) { uname = std::move(value); }
  const std::string& RoleId() const { return roleId; }
  void RoleId(std::string value) { roleId = std::move(value); }
  const std::string& RoleLevel() const { return roleLevel; }
  void RoleLevel(std::string value) { roleLevel = std::move(value); }
  const std::string& AreaId() const { return areaId; }
  void AreaId(std::string value) { areaId = std::move(value); }
  const std::string& ProId() const { return proId; }
  void ProId(std::string value) { proId = std::move(value); }
  const std::string& ProName() const { return proName; }
  void ProName(std::string value) { proName = std::move(value); }
  const std::string& ProNum() const { return proNum; }
  void ProNum(std::string value) { proNum = std::move(value); }
  const std::string& Price() const { return price; }
  void Price(std::string value) { price = std::move(value); }
  const std::string& Rate() const { return rate; }
  void Rate(std::string value) { rate = std::move(value); }
  const std::string& Memo() const { return memo; }
  void Memo(std::string value) { memo = std::move(value); }
  const std::string& SdkMemo() const { return sdk_memo; }
  void SdkMemo(std::string value) { sdk_memo = std::move(value); }
  const std::string& CPOrderId() const { return cpOrderId; }
  void CPOrderId(std::string value) { cpOrderId = std::move(value); }
  const std::string& Currency() const { return currency; }
  void Currency(std::string value) { currency = std::move(value); }
  const std::string& GameInfo() const { return gameInfo; }
  void GameInfo(std::string value) { gameInfo = std::move(value); }
  const std::string& AccountId() const { return accountId; }
  // The copy into uid comes first, because the move on the line after it may leave value empty.
  // The five setters below keep the same order.
  void AccountId(std::string value) {
    uid = value;
    accountId = std::move(value);
  }
  const std::string& AccountName() const { return accountName; }
  void AccountName(std::string value) {
    uname = value;
    accountName = std::move(value);
  }
  const std::string& ItemId() const { return itemId; }
  void ItemId(std::string value) {
    proId = value;
    itemId = std::move(value);
  }
  const std::string& ItemNum() const { return itemNum; }
  void ItemNum(std::string value) {
    proNum = value;
    itemNum = std::move(value);
  }
  const std::string& ItemPrice() const { return itemPrice; }
  // Prices stay text from end to end: nothing here parses or checks them, so the caller chooses
  // the format.
  void ItemPrice(std::string value) {
    price = value;
    itemPrice = std::move(value);
  }
  const std::string& ItemName() const { return itemName; }
  void ItemName(std::string value) {
    proName = value;
    itemName = std::move(value);
  }
  // Empty fields are left out, so an untouched record yields an object holding memo alone.
  std::string toJson() const;

 private:
  // Declaration order matches the order toJson() writes, so a new field needs a line in both
  // places.
  std::string uid;
  std::string uname;
  std::string roleId;
  std::string roleLevel;
  std::string areaId;
  std::string proId;
  std::string proName;
  std::string proNum;
  std::string price;
  std::string currency;
  // The one text with a starting value; it is written unless Memo("") clears it.
  std::string memo = "memo";
  std::string sdk_memo;
  std::string rate;
  std::string cpOrderId;
  std::string gameInfo;
  std::string accountId;
  std::string accountName;
  std::string itemId;
  std::string itemNum;
  std::string itemPrice;
  std::string itemName;
};

// Share targets and kinds.
struct VQSDKSharePlatform {
  // These numbers are written as text: Platform(Platform_Sina) puts the text 4 under platform. The
  // setter takes a plain integer and does not check it against this list.
  static constexpr std::int32_t Platform_None = 0, Platform_QQ = 1, Platform_Wechat_session = 2,
                                Platform_Wechat_timeline = 3, Platform_Sina = 4, Platform_QZone = 5,
                                Platform_MiniGame = 6;
};
struct VQSDKShareType {
  // The values overlap with the platform numbers: 1 is an image here and QQ there. Both setters
  // take the same integer type, so the compiler cannot catch a mix-up.
  static constexpr std::int32_t shareType_link = 0, shareType_image = 1, shareType_minigame_set = 2,
                                shareType_minigame_share = 3, shareType_minigame_shareImageMenu = 4;
};

// A share request. Text fields that stay empty are left out of the JSON, while platform and type
// are always written, so a fresh record yields just those two, each with the text 0.
class VQSDKShareContent {
 public:
  const std::string& Title() const { return title; }
  void Title(std::string value) { title = std::move(value); }
  const std::string& Desc() const { return desc; }
  void Desc(std::string value) { desc = std::move(value); }
  const std::string& Image() const { return image; }
  void Image(std::string value) { image = std::move(value); }
  const std::string& ImageUrl() const { return imageUrl; }
  void ImageUrl(std::string value) { imageUrl = std::move(value); }
  const std::string& ThumbImage() const { return thumbImage; }
  void ThumbImage(std::string value) { thumbImage = std::move(value); }
  const std::string& ThumbImageUrl() const { return thumbImageUrl; }
  void ThumbImageUrl(std::string value) { thumbImageUrl = std::move(value); }
  const std::string& LinkUrl() const { return linkUrl; }
  void LinkUrl(std::string value) { linkUrl = std::move(value); }
  const std::string& ImageUrlId() const { return imageUrlId; }
  void ImageUrlId(std::string value) { imageUrlId = std::move(value); }
  const std::string& ImagePreviewUrl() const { return imagePreviewUrl; }
  void ImagePreviewUrl(std::string value) { imagePreviewUrl = std::move(value); }
  const std::string& ImagePreviewUrlId() const { return imagePreviewUrlId; }
  void ImagePreviewUrlId(std::string value) { imagePreviewUrlId = std::move(value); }
  const std::string& Path() const { return path; }
  void Path(std::string value) { path = std::move(value); }
  const std::string& Query() const { return query; }
  void Query(std::string value) { query = std::move(value); }
  const std::string& Channel() const { return channel; }
  void Channel(std::string value) { channel = std::move(value); }
  const std::string& Extra() const { return extra; }
  void Extra(std::string value) { extra = std::move(value); }
  const std::string& TemplateId() const { return templateId; }
  void TemplateId(std::string value) { templateId = std::move(value); }
  std::int32_t Platform() const { return platform; }
  void Platform(std::int32_t value) { platform = value; }
  std::int32_t Type() const { return type; }
  void Type(std::int32_t value) { type = value; }
  std::string toJson() const;

 private:
  std::string title;
  std::string desc;
  std::string image;
  std::string imageUrl;
  std::string thumbImage;
  std::string thumbImageUrl;
  std::string linkUrl;
  std::string imageUrlId;
  std::string imagePreviewUrl;
  std::string imagePreviewUrlId;
  std::string path;
  std::string query;
  std::string channel;
  std::string extra;
  std::string templateId;
  std::int32_t platform = VQSDKSharePlatform::Platform_None;
  std::int32_t type = VQSDKShareType::shareType_link;
};

// An ad request in record form: adType is written even when it is 0, uid just when it is set.
// VQSDKHelper::playAd takes a dictionary rather than this record.
class VQSDKAdInfo {
 public:
  const std::string& Uid() const { return uid; }
  void Uid(std::string value) { uid = std::move(value); }
  std::int32_t AdType() const { return adType; }
  void AdType(std::int32_t value) { adType = value; }
  std::string toJson() const;

 private:
  std::string uid;
  std::int32_t adType = 0;
};

// String pairs for the SDK's string maps. One shared instance: Builder() gives it a new dictionary (one
// handed out before stays valid) and returns it.
class VQParam {
 public:
  using Dictionary = Base::OrderedMap<std::string, std::string>;
  // Returns a reference to the shared instance, so a reference kept from an earlier chain writes
  // into the new dictionary. A copy of the object keeps its own pointer and stays on the old
  // dictionary.
  static VQParam& Builder();
  // Throws std::invalid_argument when the key is present already; the pair is not added.
  VQParam& put(const std::string& key, const std::string& value);
  // Hands out the live dictionary, not a copy: a later put() in the same chain shows up in it,
  // until the next Builder() puts another in its place.
  std::shared_ptr<Dictionary> toDictionary() const { return paramsDic; }

 private:
  // Set from the start, so that put() has a dictionary to write to on an object that never went
  // through Builder().
  std::shared_ptr<Dictionary> paramsDic = std::make_shared<Dictionary>();
};

// A JSON object of text leaves in the SDK's text form.
class VQJsonParam {
 public:
  static VQJsonParam& Builder();
  VQJsonParam& put(const std::string& key, const std::string& value);
  // Stores the number as text, so put("n", 5) and put("n", "5") give the same leaf.
  VQJsonParam& put(const std::string& key, std::int32_t value);
  std::string toJson() const { return json->ToString(); }

 private:
  std::shared_ptr<Base::SDK::VQJsonNode> json =
      std::make_shared<Base::SDK::VQJsonNode>(Base::SDK::VQJsonNode::Object());
};

// A list of texts written as a JSON array of strings ("" when empty).
class VQArrayParam {
 public:
  static VQArrayParam& Builder();
  // Keeps order, duplicates and empty texts: a list holding one empty text is not an empty list,
  // and toJson() gives [""] for it.
  VQArrayParam& put(const std::string& value);
  std::string toJson() const;
  // The live list, shared with the builder; a later put() adds to it until Builder() starts a new
  // one.
  std::shared_ptr<std::vector<std::string>> toList() const { return list; }

 private:
  std::shared_ptr<std::vector<std::string>> list = std::make_shared<std::vector<std::string>>();
};

// Request codes that results carry, and the two result codes.
struct VQSDKConst {
  // The codes have gaps (7 is followed by 20, 32 by 61), so compare them by name rather than use
  // them as an index or a range.
  static constexpr std::int32_t REQ_INIT = 0;
  static constexpr std::int32_t REQ_LOGIN = 1;
  static constexpr std::int32_t REQ_PAY = 2;
  static constexpr std::int32_t REQ_EXIT = 3;
  static constexpr std::int32_t REQ_LOGOUT = 4;
  static constexpr std::int32_t REQ_SHARE = 5;
  static constexpr std::int32_t REQ_CID = 6;
  static constexpr std::int32_t REQ_AD = 7;
  static constexpr std::int32_t REQ_SKUS = 20;
  static constexpr std::int32_t REQ_QUERY = 21;
  static constexpr std::int32_t REQ_REALNAMEAUTH = 22;
  static constexpr std::int32_t REQ_LINK = 23;
  static constexpr std::int32_t REQ_LINK_INFO = 24;
  static constexpr std::int32_t REQ_AD_READY = 25;
  static constexpr std::int32_t REQ_CHEKREAL = 31;
  static constexpr std::int32_t REQ_INDULGE = 32;
  static constexpr std::int32_t REQ_FACEBOOK_FRIENDS = 61;
  static constexpr std::int32_t REQ_EXEC = 99;
  static constexpr std::int32_t REQ_QUERY_BIND_PHONE = 101;
  static constexpr std::int32_t REQ_SEND_SMS = 102;
  static constexpr std::int32_t REQ_BIND_PHONE = 103;
  static constexpr std::int32_t REQ_TOOL = 104;
  static constexpr std::int32_t REQ_SCREEN_CHANGED = 105;
  static constexpr std::int32_t REQ_BIND_SECURITY_PHONE = 106;
  static constexpr std::int32_t REQ_QUERY_BIND_SECURITY_PHONE = 107;
  static constexpr std::int32_t REQ_CREATE_USER_INFO_BUTTON = 108;
  static constexpr std::int32_t REQ_GET_SETTING = 109;
  static constexpr std::int32_t REQ_GET_USERINFO = 110;
  static constexpr std::int32_t REQ_AD_LOAD = 111;
  static constexpr std::int32_t REQ_CREATE_FEEDBACK_BUTTON = 112;
  static constexpr std::int32_t REQ_SERVICE = 113;
  static constexpr std::int32_t REQ_SURVEY = 114;
  static constexpr std::int32_t REQ_GAME_RECORD = 115;
  static constexpr std::int32_t REQ_GAME_RECORD_SHARE = 116;
  static constexpr std::int32_t REQ_CREATE_GAME_CLUB_BUTTON = 117;
  static constexpr std::int32_t REQ_GAME_CLUB_SHARE = 118;
  static constexpr std::int32_t REQ_GAME_CLUB_PUSH_SEED = 119;
  static constexpr std::int32_t REQ_GAME_CLUB_SHOW_ACTIVITY = 120;
  static constexpr std::int32_t REQ_GAME_CLUB_GET_DATA = 121;
  static constexpr std::int32_t REQ_CHANNEL_ACTION = 122;
  static constexpr std::int32_t REQ_SUBSCRIBE_ACTION = 123;
  static constexpr std::int32_t REQ_AD_CLOSE = 124;
  static constexpr std::int32_t REQ_CREATE_USER_INFO_BUTTON_SUCCESS = 125;
  static constexpr std::int32_t REQ_CREATE_FEEDBACK_BUTTON_SUCCESS = 126;
  static constexpr std::int32_t REQ_CREATE_GAME_CLUB_BUTTON_SUCCESS = 127;
  static constexpr std::int32_t REQ_PRIVACY_AUTHORIZE = 128;
  static constexpr std::int32_t REQ_SCENE = 129;
  // The facade's createLobby, leaveLobby and inviteFriend have empty bodies on Android, so code
  // there must not wait for a lobby result after calling them.
  static constexpr std::int32_t REQ_FRIENDS_INFO_CHANGE = 10000;
  static constexpr std::int32_t REQ_CREATE_LOBBY = 10001;
  static constexpr std::int32_t REQ_LOBBY_JOINED = 10002;
  static constexpr std::int32_t REQ_LOBBY_LEAVE = 10003;
  static constexpr std::int32_t REQ_RECEIVE_FRIEND_INVITE = 10004;
  static constexpr std::int32_t REQ_MEMBER_JOINED_LOBBY = 10005;
  static constexpr std::int32_t REQ_MEMBER_LEAVE_LOBBY = 10006;
  static constexpr std::int32_t REQ_LOBBY_HOST_CHANGE = 10007;
  static constexpr std::int32_t REQ_DELETE_LOBBY = 10008;
  static constexpr std::int32_t REQ_INVITE = 10009;
  static constexpr std::int32_t REQ_NETWORK_STATE = 10010;
  // Result codes reuse request numbers: RET_OK equals REQ_INIT and RET_FAIL equals REQ_LOGIN.
  // onVQSDKResult takes the request code first and the result code second, both as integers in one
  // overload, so a swapped pair still compiles.
  static constexpr std::int32_t RET_OK = 0;
  static constexpr std::int32_t RET_FAIL = 1;
};
