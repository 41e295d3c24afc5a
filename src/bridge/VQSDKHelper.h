#pragma once
// The one door to the publisher SDK's Java class. Most operations post their work to the Android UI
// thread and return at once; results come back later, on the SDK's own thread, to the one callback that
// the last operation with a callback registered. Members of other platforms' SDKs are Android no-ops.
//
// Records, lists and dictionaries are copied when an operation is called, so the caller may reuse them at
// once. Work posted to the UI thread is guarded: its failure is logged (exception text only) and the UI
// thread goes on. Posting itself (no activity to post to) and the direct operations fail to the caller.
// Nothing here logs a request's payload or a result's data.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/VQSDKRecords.h"
#include "platform/java.h"

class VQSDKHelper {
 public:
  using VQSDKPayInfo = ::VQSDKPayInfo;
  using VQSDKShareContent = ::VQSDKShareContent;
  using VQSDKAdInfo = ::VQSDKAdInfo;
  using VQParam = ::VQParam;
  using VQJsonParam = ::VQJsonParam;
  using VQArrayParam = ::VQArrayParam;
  using VQSDKConst = ::VQSDKConst;
  using VQSDKSharePlatform = ::VQSDKSharePlatform;
  using VQSDKShareType = ::VQSDKShareType;

  // The unit of work posted to the UI thread.
  using Action = std::function<void()>;
  // A string-to-string map; null is passed to Java as null.
  using Dictionary = VQParam::Dictionary;
  using DictionaryRef = std::shared_ptr<const Dictionary>;

  // The receiver of every SDK result, called on the SDK's thread. A null text from Java arrives as "".
  class IVQSDKTamberCallback {
   public:
    virtual ~IVQSDKTamberCallback() = default;
    virtual void onVQSDKResult(std::int32_t requestCode, std::int32_t resultCode, const std::string& resultData) = 0;
    virtual void onVQSDKResult(const std::string& requestCode, std::int32_t resultCode,
                               const std::string& resultData) = 0;
  };
  using Callback = std::shared_ptr<IVQSDKTamberCallback>;

  // Implements the SDK's Java callback interface: each overload forwards to the callback in the slot at
  // that moment (kept alive for the call), or drops the result when the slot is null. A callback's
  // exception is caught and logged, so it never ends the SDK's thread.
  class IVQTamberCallbackProxy {
   public:
    // `object` is the Java object whose two methods call the overloads below.
    explicit IVQTamberCallbackProxy(platform::JavaRef object) : object_(std::move(object)) {}
    void onVQSDKResult(std::int32_t requestCode, std::int32_t resultCode, const std::string& resultData) const;
    void onVQSDKResult(const std::string& requestCode, std::int32_t resultCode, const std::string& resultData) const;
    // The Java object implementing the interface, passed with every request that reports results.
    const platform::JavaRef& javaObject() const { return object_; }

   private:
    platform::JavaRef object_;
  };

  static constexpr float VERSION = 1.31f;
  static constexpr const char* kTamberClass = "com.vqplugin.tamber.VQTamberHelper";
  static constexpr const char* kTamberCallbackInterface = "com.vqplugin.tamber.VQTamberHelper$IVQTamberCallback";

  VQSDKHelper() = default;

  // The state made on first use (each of these makes it): the Java class, the activity read once from the
  // player class (null when it had none; never read again), and the callback proxy. A failed first use
  // throws to its caller and the next use tries again.
  static platform::JavaRef VQTamberHelperProxy();
  static platform::JavaRef ActivityProxy();
  static std::shared_ptr<const IVQTamberCallbackProxy> mCallbackProxy();
  // The callback slot as it is now.
  static Callback mTamberCallback();

  // A new java.util.HashMap with the pairs in order; null gives null.
  static platform::JavaRef dicToMap(const Dictionary* dictionary);
  static platform::JavaRef dicToMap(const DictionaryRef& dictionary) { return dicToMap(dictionary.get()); }

  // ---- posted to the UI thread; `cb` is stored there before the Java call --------------------------------
  static void init(Callback cb);
  static void login(Callback cb);
  static void logout(Callback cb);
  static void link(Callback cb);
  static void link(const std::string& param, Callback cb);
  static void querySkus(const std::vector<std::string>& skusList, Callback cb);
  static void pay(const VQSDKPayInfo& payInfo, Callback cb);
  static void share(const VQSDKShareContent& content, Callback cb);
  static void exit(Callback cb);
  static void exec(const std::string& param, Callback cb);
  static void queryBindPhone(const std::string& param, Callback cb);
  static void querySecurityBindPhone(const std::string& param, Callback cb);
  static void sendSMS(const std::string& param, Callback cb);
  static void bindPhone(const std::string& param, Callback cb);
  static void bindSecurityPhone(const std::string& param, Callback cb);
  static void delegateBindPhone(const std::string& param, Callback cb);
  static void facebookFriends(const std::string& param, Callback cb);
  static void gameInviteBestowal(const DictionaryRef& data, Callback cb);
  static void playAd(const DictionaryRef& adInfo, Callback cb);
  static void openHeartBeat(Callback cb);
  static void getChannelId(Callback cb);
  static void checkRealName(Callback cb);
  static void realNameAuth(Callback cb);

  // ---- posted, no callback -----------------------------------------------------------------------------
  static void showFAQ(const DictionaryRef& faqParams);
  static void openUserCenter(const std::string& param);
  static void setTrackUserId(const std::string& userId);
  static void setGameUserInfo(const std::string& type, const std::string& gameUserInfo);
  // The map is made here, on the caller's thread.
  static void track(const std::string& eventName, const DictionaryRef& eventParams);
  static void log(const std::string& eventId, const DictionaryRef& logParams);
  // `cb` is not used.
  static void hideFloat(Callback cb);
  static void showFloat(Callback cb);
  static void closeHeartBeat();

  // ---- direct, on the caller's thread; a failure throws to the caller -------------------------------------
  static void setAlias(const std::string& themeId);
  static void delAlias(const std::string& themeId);
  static std::optional<std::string> query(const std::string& key);
  static void tool(const std::string& type, Callback cb);
  static std::optional<std::string> toolExtend(const std::string& type, const DictionaryRef& param, Callback cb);

  // ---- other platforms' members: on Android each returns at once and touches nothing --------------------
  static void setHostPlatformParam(const std::string&) {}
  static void createUserInfoButton(const std::string&, const Callback&) {}
  static void getSetting(const Callback&) {}
  static void getUserInfo(const std::string&, const Callback&) {}
  static void createFeedbackButton(const std::string&, const Callback&) {}
  static void feedbackButtonAction(const std::string&) {}
  static void userInfoButtonAction(const std::string&) {}
  static void UpdateBlockedUserList() {}
  static void CheckNetworkAvailable(const std::any&) {}
  static void showFAQ(const DictionaryRef&, const Callback&) {}
  static void showSurvey(const DictionaryRef&, const Callback&) {}
  static void gameRecord(const std::string&, const Callback&) {}
  static void createGameRecordShareButton(const std::string&, const Callback&) {}
  static void gameRecordShareButtonAction(const std::string&) {}
  static void gameRecordShare(const std::string&, const Callback&) {}
  static void createGameClubButton(const std::string&, const Callback&) {}
  static void gameClubButtonAction(const std::string&) {}
  static void gameClubShare(const std::string&, const Callback&) {}
  static void gameClubPushSeed(const std::string&, const Callback&) {}
  static void gameClubShowActivity(const std::string&, const Callback&) {}
  static void gameClubGetData(const std::string&, const Callback&) {}
  static void videoChannelAction(const std::string&, const Callback&) {}
  static void subscribeAction(const std::string&, const Callback&) {}
  static void scene(const std::string&, const Callback&) {}
  static void showApplicationError(std::uint32_t, const std::string&, const std::string&) {}
  static void inviteFriend() {}
  static void invitePsFriend(std::uint64_t) {}
  static void inviteFriendByMaxCount(std::int32_t) {}
  static void createLobby(const std::string&) {}
  static void leaveLobby() {}
  static void joinFrinedLobby(const std::string&) {}
  static void joinFriendLobbyByInvited() {}
  static void setNintendoEnvironment(const std::string&) {}

  static std::int32_t IsSocialLimit() { return 0; }
  static bool IsUserBlocked(std::uint64_t) { return false; }
  static bool isNetworkAvailable() { return true; }
  static std::int32_t unlockTrophy(std::int32_t) { return 0; }
  static bool getParentalControl() { return true; }
  static bool getParentalControlForTry() { return true; }
  static std::string checkShieldingString(const std::string& checkText, bool) { return checkText; }

 private:
  // Posts `action` to the UI thread through the activity's "runOnUiThread"; `operation` names it in the
  // log when it fails there.
  static void Run(const char* operation, Action action);
  // A posted call of the Java method `method`: stores `cb` first when `stores`, then calls with the
  // arguments `args` makes on the UI thread (and the proxy last when `stores`).
  static void Post(const char* method, bool stores, Callback cb,
                   std::function<std::vector<platform::JavaValue>()> args);
};
