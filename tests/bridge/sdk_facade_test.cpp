/*
 * Checks the static SDK facade against a scripted Android host with two hand-pumped queues. An
 * operation either posts its work to the UI thread or calls Java directly, and results come back
 * on the SDK thread through one shared proxy to whichever callback sits in a single slot. Tests
 * therefore call, pump the UI queue, pump the SDK queue, and look at the recorded calls, the slot
 * and the Recorder in between. That order matters, because registrations and Java calls of posted
 * operations happen only when the UI queue is pumped.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/SDKReport.h"
#include "bridge/VQSDKHelper.h"
#include "host/android/android_side.h"
#include "support/console_fixture.h"

using host::android::AndroidProfile;
using host::android::AndroidSide;
using platform::JavaException;
using platform::JavaValue;
using platform::LogType;

namespace {

using Callback = VQSDKHelper::Callback;
using Dictionary = VQSDKHelper::Dictionary;

// Notes every result as "code/result/data" (a text request code in single quotes); may be told to throw.
class Recorder : public VQSDKHelper::IVQSDKTamberCallback {
 public:
  void onVQSDKResult(std::int32_t requestCode, std::int32_t resultCode, const std::string& resultData) override {
    Add(std::to_string(requestCode), resultCode, resultData);
  }
  void onVQSDKResult(const std::string& requestCode, std::int32_t resultCode, const std::string& resultData) override {
    Add("'" + requestCode + "'", resultCode, resultData);
  }
  // Returns a copy made under the lock, so a test can compare it without holding anything.
  std::vector<std::string> got() const {
    std::lock_guard g(lock_);
    return got_;
  }
  std::string throws;  // when set, every result throws this text after being noted

 private:
  // Notes the result first and throws afterwards, so a throwing recorder still shows what reached
  // it. The inner block releases the lock before the throw. For example code "1", result 0 and
  // data "a" become "1/0/a".
  void Add(std::string code, std::int32_t result, const std::string& data) {
    {
      std::lock_guard g(lock_);
      got_.push_back(code + "/" + std::to_string(result) + "/" + data);
    }
    if (!throws.empty()) throw std::runtime_error(throws);
  }
  mutable std::mutex lock_;
  std::vector<std::string> got_;
};

std::shared_ptr<Recorder> NewRecorder() { return std::make_shared<Recorder>(); }

// Builds a fresh dictionary for each call. Keys are assigned one by one, so a repeated key would
// keep its last value.
std::shared_ptr<Dictionary> Pairs(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  auto d = std::make_shared<Dictionary>();
  for (const auto& [k, v] : pairs) (*d)[k] = v;
  return d;
}

// Prefix of the recorded calls on the helper class. The same string plus a method name is also the
// key under which a test scripts an exception.
const std::string T = "com.vqplugin.tamber.VQTamberHelper.";
// How the recorder prints the callback proxy when it is passed as an argument.
const std::string P = "<proxy com.vqplugin.tamber.VQTamberHelper$IVQTamberCallback>";

// The host fixture is a template parameter so that the same helpers, and the payload check below,
// run both with and without the console variant.
template <class Host>
class FacadeFixture : public Host {
 protected:
  // The this-> is required because host() comes from a base that depends on the template
  // parameter. Without it the name would not be found.
  AndroidSide& side() { return *this->host().android; }
  // Runs the work queued for the UI thread and returns how many items ran. Until a test calls
  // this, posted work has had no effect.
  std::size_t PumpUi() { return side().uiThread().Pump(); }
  std::size_t PumpSdk() { return side().sdkThread().Pump(); }
  std::vector<std::string> Calls(const std::string& method) { return side().CallTexts(method); }
  // Every logged text: the platform log (texts and stacks) and the console.
  std::vector<std::string> Logged() {
    std::vector<std::string> out;
    for (const auto& e : this->log().entries()) {
      out.push_back(e.text);
      out.push_back(e.stack);
    }
    for (const auto& l : Base::QelDebuger::ConsoleLines()) out.push_back(l);
    return out;
  }
  // Counts matching texts, not log entries: an entry's text and its stack are looked at
  // separately, so one holding the part in both would count twice.
  int LoggedWith(const std::string& part) {
    int n = 0;
    for (const auto& text : Logged()) n += text.find(part) != std::string::npos;
    return n;
  }

  // Every kind of payload fails on the UI thread or reaches a throwing callback; nothing of it is logged.
  void NoPayloadIsLogged() {
    const std::string secret = "S3CRET";
    // Eight Java methods refuse, which sends their arguments down the failure path. Login is left
    // working so that result data takes the path into a throwing callback instead.
    side().Configure([&](AndroidProfile& p) {
      for (const char* m : {"pay", "share", "exec", "playAd", "track", "log", "setUid", "querySkus"})
        p.throws[T + m] = "java.lang.IllegalStateException: refused";
      p.sdkResults["login"] = {{JavaValue(1), 0, std::string(R"({"token":")" + secret + "\"}")}};
    });
    const auto cb = NewRecorder();
    cb->throws = "receiver broke";
    VQSDKHelper::VQSDKPayInfo order;
    // The same marker goes into every payload, so one search through the logged texts covers them
    // all.
    order.Uid(secret);
    VQSDKHelper::VQSDKShareContent content;
    content.Desc(secret);
    const auto map = Pairs({{"token", secret.c_str()}});
    VQSDKHelper::pay(order, cb);
    VQSDKHelper::share(content, cb);
    VQSDKHelper::exec(secret, cb);
    VQSDKHelper::playAd(map, cb);
    VQSDKHelper::track(secret, map);
    VQSDKHelper::log(secret, map);
    VQSDKHelper::setTrackUserId(secret);
    VQSDKHelper::querySkus({secret}, cb);
    VQSDKHelper::login(cb);
    // Nine items ran: the eight that are refused and the login.
    EXPECT_EQ(PumpUi(), 9u);
    // Here the marker is the text request code as well as the data, since either could end up in a
    // message about the failing callback.
    side().InjectResult({JavaValue(secret), 0, secret});
    PumpSdk();
    // The scripted login result and the injected one. Both were delivered although the callback
    // threw each time.
    EXPECT_EQ(cb->got().size(), 2u);
    // These counts guard the search below. If nothing had been logged at all, finding no marker
    // would prove nothing.
    EXPECT_EQ(LoggedWith("refused"), 8);
    EXPECT_EQ(LoggedWith("receiver broke"), 2);
    for (const auto& text : Logged()) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
};
using SdkFacadeTest = FacadeFixture<HostTest>;
using SdkFacadeConsoleTest = FacadeFixture<ConsoleHostTest>;

// Sends each operation through the same steps and compares it with its row: the Java method and
// arguments, whether it is posted or direct, whether it takes over the callback slot, and which
// scripted result comes back.
TEST_F(SdkFacadeTest, EveryOperationCallsItsJavaMethodPostedOrDirect) {
  side().Configure([](AndroidProfile& p) {
    // Login gets empty data here so that its result reads "1/0/", in the one form the check at the
    // end of the loop expects.
    p.sdkResults["login"] = {{JavaValue(1), 0, std::string()}};
    p.sdkToolExtend = {{"country", std::string("CN")}};
  });
  VQSDKHelper::VQSDKPayInfo order;
  // Setting the item price alone also yields a price of "6" in the expected JSON, and a memo
  // appears although none was set.
  order.ItemPrice("6");
  VQSDKHelper::VQSDKShareContent content;
  // Only the title is set, yet platform and type are expected in the JSON as "0".
  content.Title("t");
  const auto map = Pairs({{"k", "v"}, {"n", "1"}});
  // The recorder's text for the Java map made from the two pairs.
  const std::string M = "{k=v, n=1}";

  struct Case {
    const char* op;
    std::function<std::string(const Callback&)> call;  // the result as text ("" for none)
    const char* method;
    std::string args;  // as recorded, without the proxy a stored callback adds
    bool posted;
    bool stores;
    int code;  // of the scripted result that reaches the stored callback; -1 for none
    std::string result = "";
  };
  // Adapts an operation without a result to the table's signature by returning "". The returned
  // lambda copies f, because the parameter is gone once this helper returns.
  auto none = [](std::function<void(const Callback&)> f) {
    return [f](const Callback& cb) {
      f(cb);
      return std::string();
    };
  };
  const Case cases[] = {
      {"init", none([](auto& cb) { VQSDKHelper::init(cb); }), "init", "", true, true, 0},
      {"login", none([](auto& cb) { VQSDKHelper::login(cb); }), "login", "", true, true, 1},
      {"logout", none([](auto& cb) { VQSDKHelper::logout(cb); }), "logout", "", true, true, 4},
      {"link", none([](auto& cb) { VQSDKHelper::link(cb); }), "link", "", true, true, 23},
      {"link(param)", none([](auto& cb) { VQSDKHelper::link("fb", cb); }), "link", R"("fb")", true, true, 23},
      {"querySkus", none([](auto& cb) {
         // The ids are joined into one string with a space inside each bracket and no quotes
         // around the items. An empty list therefore leaves two spaces, as the next row shows.
         VQSDKHelper::querySkus({"a", "b"}, cb);
       }),
       "querySkus", R"("[ a, b ]")", true, true, 20},
      {"querySkus(empty)", none([](auto& cb) { VQSDKHelper::querySkus({}, cb); }), "querySkus", R"("[  ]")", true, true,
       20},
      {"querySkus(escaped)", none([](auto& cb) {
         // The recorder prints inner quotes as they are, as the pay row shows, so the backslash
         // before the quote was put there by querySkus itself.
         VQSDKHelper::querySkus({"a\"b", "c"}, cb);
       }),
       "querySkus", R"("[ a\"b, c ]")", true, true, 20},
      {"pay", none([&](auto& cb) { VQSDKHelper::pay(order, cb); }), "pay",
       R"("{"price":"6", "memo":"memo", "itemPrice":"6"}")", true, true, 2},
      {"share", none([&](auto& cb) { VQSDKHelper::share(content, cb); }), "share",
       R"("{"title":"t", "platform":"0", "type":"0"}")", true, true, 5},
      {"exit", none([](auto& cb) { VQSDKHelper::exit(cb); }), "exit", "", true, true, 3},
      {"exec", none([](auto& cb) { VQSDKHelper::exec("{}", cb); }), "exec", R"("{}")", true, true, 99},
      {"queryBindPhone", none([](auto& cb) { VQSDKHelper::queryBindPhone("q", cb); }), "queryBindPhone", R"("q")", true,
       true, 101},
      {"querySecurityBindPhone", none([](auto& cb) { VQSDKHelper::querySecurityBindPhone("q", cb); }),
       "querySecurityBindPhone", R"("q")", true, true, 107},
      {"sendSMS", none([](auto& cb) { VQSDKHelper::sendSMS("s", cb); }), "sendSMS", R"("s")", true, true, 102},
      {"bindPhone", none([](auto& cb) { VQSDKHelper::bindPhone("b", cb); }), "bindPhone", R"("b")", true, true, 103},
      {"bindSecurityPhone", none([](auto& cb) { VQSDKHelper::bindSecurityPhone("b", cb); }), "bindSecurityPhone",
       R"("b")", true, true, 106},
      {"delegateBindPhone", none([](auto& cb) { VQSDKHelper::delegateBindPhone("d", cb); }), "delegateBindPhone",
       R"("d")", true, true, 103},
      {"facebookFriends", none([](auto& cb) { VQSDKHelper::facebookFriends("f", cb); }), "facebookFriends", R"("f")",
       true, true, 61},
      {"gameInviteBestowal", none([&](auto& cb) { VQSDKHelper::gameInviteBestowal(map, cb); }), "gameInviteBestowal", M,
       true, true, 10009},
      {"playAd", none([&](auto& cb) { VQSDKHelper::playAd(map, cb); }), "playAd", M, true, true, 7},
      {"openHeartBeat", none([](auto& cb) { VQSDKHelper::openHeartBeat(cb); }), "openHeartBeat", "", true, true, 32},
      {"getChannelId", none([](auto& cb) { VQSDKHelper::getChannelId(cb); }), "requireChannelId", "", true, true, 6},
      {"checkRealName", none([](auto& cb) { VQSDKHelper::checkRealName(cb); }), "checkRealName", "", true, true, 31},
      {"realNameAuth", none([](auto& cb) { VQSDKHelper::realNameAuth(cb); }), "realNameAuth", "", true, true, 22},
      {"showFAQ", none([&](auto&) { VQSDKHelper::showFAQ(map); }), "showFaqs", M, true, false, -1},
      {"openUserCenter", none([](auto&) { VQSDKHelper::openUserCenter("u"); }), "openUserCenter", R"("u")", true, false,
       -1},
      {"setTrackUserId", none([](auto&) { VQSDKHelper::setTrackUserId("10001"); }), "setUid", R"("10001")", true, false,
       -1},
      {"setGameUserInfo", none([](auto&) { VQSDKHelper::setGameUserInfo("LOGIN_GAME", "{}"); }), "setGameUserInfo",
       R"("LOGIN_GAME", "{}")", true, false, -1},
      {"track", none([&](auto&) { VQSDKHelper::track("ev", map); }), "track", R"("ev", )" + M, true, false, -1},
      {"log", none([&](auto&) { VQSDKHelper::log("id", map); }), "log", R"("id", )" + M, true, false, -1},
      {"hideFloat", none([](auto& cb) { VQSDKHelper::hideFloat(cb); }), "hideFloat", "", true, false, -1},
      {"showFloat", none([](auto& cb) { VQSDKHelper::showFloat(cb); }), "showFloat", "", true, false, -1},
      {"closeHeartBeat", none([](auto&) { VQSDKHelper::closeHeartBeat(); }), "closeHeartBeat", "", true, false, -1},
      {"setAlias", none([](auto&) { VQSDKHelper::setAlias("th"); }), "setAlias", R"("th")", false, false, -1},
      {"delAlias", none([](auto&) { VQSDKHelper::delAlias("th"); }), "delAlias", R"("th")", false, false, -1},
      {"query", [](auto&) { return VQSDKHelper::query("android_id").value_or("null"); }, "query", R"("android_id")",
       false, false, -1, "a1b2c3d4e5f60718"},
      {"tool", none([](auto& cb) { VQSDKHelper::tool("country", cb); }), "tool", R"("country")", false, true, 104},
      {"toolExtend", [&](auto& cb) { return VQSDKHelper::toolExtend("country", map, cb).value_or("null"); },
       "toolExtend", R"("country", )" + M, false, true, 104, "CN"},
      {"toolExtend(null map)", [](auto& cb) { return VQSDKHelper::toolExtend("other", nullptr, cb).value_or("null"); },
       "toolExtend", R"("other", null)", false, true, 104, "null"},
  };

  // The callback that holds the slot when a case starts. It makes visible both who replaced it and
  // whether a result went to the wrong receiver.
  const auto before = NewRecorder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // Puts every case in the same starting state. Both queues are drained so that init's own
    // result reaches this recorder and not the case's, and the records are then cleared so that
    // the counts below concern the case alone.
    VQSDKHelper::init(before);
    PumpUi();
    PumpSdk();
    side().ClearCalls();

    const auto cb = NewRecorder();
    EXPECT_EQ(c.call(cb), c.result);
    // Builds the expected call, adding the proxy last when the operation stores a callback. The
    // row "link(param)" gives link("fb", proxy), while "init" has no arguments and gives
    // init(proxy) without a comma.
    const std::string text = T + c.method + "(" + c.args + (c.stores ? (c.args.empty() ? P : ", " + P) : "") + ")";
    if (c.posted) {
      EXPECT_TRUE(Calls(c.method).empty());  // not before the UI thread runs the work
      EXPECT_EQ(Calls("runOnUiThread").size(), 1u);
      // The slot is written by the posted work, not by the call, so the earlier callback must
      // still be there.
      EXPECT_EQ(VQSDKHelper::mTamberCallback(), before);
      EXPECT_EQ(PumpUi(), 1u);
    } else {
      // A direct operation has already reached Java when it returns, so nothing may be left in the
      // UI queue.
      EXPECT_TRUE(Calls("runOnUiThread").empty());
      EXPECT_EQ(PumpUi(), 0u);
    }
    EXPECT_EQ(Calls(c.method), std::vector<std::string>{text});
    // Operations that do not store must leave the earlier callback in place.
    EXPECT_EQ(VQSDKHelper::mTamberCallback(), c.stores ? Callback(cb) : Callback(before));

    PumpSdk();
    // A code of -1 means that no result is expected. Otherwise the text is the code followed by
    // "/0/", so pay with code 2 gives "2/0/".
    EXPECT_EQ(cb->got(),
              c.code < 0 ? std::vector<std::string>{} : std::vector<std::string>{std::to_string(c.code) + "/0/"});
  }
  // Each init's own result only: no case's result went to the callback it replaced.
  EXPECT_EQ(before->got(), std::vector<std::string>(std::size(cases), "0/0/"));
  EXPECT_TRUE(side().uncaught().empty());
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

TEST_F(SdkFacadeTest, ResultsOfBothFormsReachTheCallbackInTheSlot) {
  // One login is scripted with two results: a numeric code with data, and a text code without
  // data. The missing data arrives at the callback as an empty string.
  side().Configure([](AndroidProfile& p) {
    p.sdkResults["login"] = {{JavaValue(1), 0, std::string(R"({"accountId":"7"})")},
                             {JavaValue("login_extra"), 1, std::nullopt}};
  });
  const auto cb = NewRecorder();
  VQSDKHelper::login(cb);
  PumpUi();
  EXPECT_TRUE(cb->got().empty());  // results come on the SDK's thread
  PumpSdk();
  EXPECT_EQ(cb->got(), (std::vector<std::string>{R"(1/0/{"accountId":"7"})", "'login_extra'/1/"}));

  // Unasked results, and the proxy called directly.
  side().InjectResult({JavaValue(10000), 0, std::string("[]")});
  // An empty request code is still the text form, so it is noted as '' and not as a number.
  side().InjectResult({JavaValue(std::string()), 1, std::string("x")});
  PumpSdk();
  // Calls on the proxy itself arrive at once, without a pump of the SDK thread. They are also
  // absent from the recorded calls, which hold just the two login results and the two injected
  // ones.
  VQSDKHelper::mCallbackProxy()->onVQSDKResult(105, 0, "landscape");
  VQSDKHelper::mCallbackProxy()->onVQSDKResult("lobby", 0, "");
  EXPECT_EQ(cb->got(), (std::vector<std::string>{R"(1/0/{"accountId":"7"})", "'login_extra'/1/", "10000/0/[]", "''/1/x",
                                                 "105/0/landscape", "'lobby'/0/"}));
  // One proxy for every request.
  EXPECT_EQ(Calls("onVQSDKResult").size(), 4u);
  // The host holds the same Java object that the facade's proxy wraps, so no second proxy was
  // handed over.
  EXPECT_EQ(side().sdkCallback(), VQSDKHelper::mCallbackProxy()->javaObject());
}

TEST_F(SdkFacadeTest, AResultGoesToTheCallbackRegisteredLast) {
  side().Configure([](AndroidProfile& p) {
    p.sdkResults["login"] = {{JavaValue(1), 0, std::string("acct")}};
    // With no result for pay, whatever the second recorder receives must come from the login.
    p.sdkResults["pay"] = {};
  });
  const auto a = NewRecorder(), b = NewRecorder();
  VQSDKHelper::login(a);
  VQSDKHelper::pay(VQSDKHelper::VQSDKPayInfo(), b);
  // The login's work puts the first recorder in the slot, then the pay's work overwrites it. The
  // request does not remember its callback, so the login result goes to the second recorder.
  EXPECT_EQ(PumpUi(), 2u);
  PumpSdk();  // the log-in result arrives after the pay work has run
  EXPECT_TRUE(a->got().empty());
  EXPECT_EQ(b->got(), std::vector<std::string>{"1/0/acct"});
}

TEST_F(SdkFacadeTest, ANullSlotDropsResultsUntilTheNextRegistration) {
  // Null is a valid registration: it fills the slot with nothing, while the proxy still goes to
  // Java.
  VQSDKHelper::init(nullptr);
  PumpUi();
  side().InjectResult({JavaValue(105), 0, std::string("l")});
  // Both results were delivered and dropped quietly, with no exception on the SDK thread and
  // nothing in the error log.
  EXPECT_EQ(PumpSdk(), 2u);  // init's own result and the unasked one
  EXPECT_EQ(VQSDKHelper::mTamberCallback(), nullptr);
  EXPECT_TRUE(side().uncaught().empty());
  EXPECT_EQ(log().Count(LogType::Error), 0);

  const auto cb = NewRecorder();
  // A direct call fills the slot immediately, so only the SDK queue has to be pumped before its
  // result arrives.
  VQSDKHelper::tool("country", cb);
  PumpSdk();
  EXPECT_EQ(cb->got(), std::vector<std::string>{"104/0/"});
}

// Calls the operations that do nothing on this platform, then shows that none of them reached
// Java, queued work or touched the slot.
TEST_F(SdkFacadeTest, NoOpsTouchNothingAndFixedResultsHold) {
  const auto cb = NewRecorder();
  const auto map = Pairs({{"nick", "n"}});
  VQSDKHelper::setHostPlatformParam("p");
  VQSDKHelper::createUserInfoButton("p", cb);
  VQSDKHelper::getSetting(cb);
  VQSDKHelper::getUserInfo("p", cb);
  VQSDKHelper::createFeedbackButton("p", cb);
  VQSDKHelper::feedbackButtonAction("p");
  VQSDKHelper::userInfoButtonAction("p");
  VQSDKHelper::UpdateBlockedUserList();
  VQSDKHelper::CheckNetworkAvailable(cb);
  VQSDKHelper::showFAQ(map, cb);  // the two-argument form
  VQSDKHelper::showSurvey(map, cb);
  VQSDKHelper::gameRecord("p", cb);
  VQSDKHelper::createGameRecordShareButton("p", cb);
  VQSDKHelper::gameRecordShareButtonAction("p");
  VQSDKHelper::gameRecordShare("p", cb);
  VQSDKHelper::createGameClubButton("p", cb);
  VQSDKHelper::gameClubButtonAction("p");
  VQSDKHelper::gameClubShare("p", cb);
  VQSDKHelper::gameClubPushSeed("p", cb);
  VQSDKHelper::gameClubShowActivity("p", cb);
  VQSDKHelper::gameClubGetData("p", cb);
  VQSDKHelper::videoChannelAction("p", cb);
  VQSDKHelper::subscribeAction("p", cb);
  VQSDKHelper::scene("p", cb);
  VQSDKHelper::showApplicationError(7u, "d", "f");
  VQSDKHelper::inviteFriend();
  VQSDKHelper::invitePsFriend(42u);
  VQSDKHelper::inviteFriendByMaxCount(3);
  VQSDKHelper::createLobby("{}");
  VQSDKHelper::leaveLobby();
  VQSDKHelper::joinFrinedLobby("u");
  VQSDKHelper::joinFriendLobbyByInvited();
  VQSDKHelper::setNintendoEnvironment("dev");
  EXPECT_EQ(VQSDKHelper::IsSocialLimit(), 0);
  EXPECT_FALSE(VQSDKHelper::IsUserBlocked(42u));
  EXPECT_TRUE(VQSDKHelper::isNetworkAvailable());
  EXPECT_EQ(VQSDKHelper::unlockTrophy(5), 0);
  EXPECT_TRUE(VQSDKHelper::getParentalControl());
  EXPECT_TRUE(VQSDKHelper::getParentalControlForTry());
  // The text comes back unchanged.
  EXPECT_EQ(VQSDKHelper::checkShieldingString("坏词 text", true), "坏词 text");
  // The list also records class lookups, so this shows that the calls above did not even look up
  // the helper class.
  EXPECT_TRUE(side().calls().empty());
  EXPECT_EQ(PumpUi(), 0u);
  // Many of the calls above were given a callback, and the empty slot proves that none of them
  // stored it.
  EXPECT_EQ(VQSDKHelper::mTamberCallback(), nullptr);

  VQSDKHelper::showFAQ(map);  // the one-argument form posts
  PumpUi();
  EXPECT_EQ(Calls("showFaqs"), std::vector<std::string>{T + "showFaqs({nick=n})"});
}

TEST_F(SdkFacadeTest, ArgumentsAreTakenWhenTheCallIsMade) {
  // Without scripted results the test looks at arguments alone.
  side().Configure([](AndroidProfile& p) { p.sdkResults.clear(); });
  const auto cb = NewRecorder();
  auto d = Pairs({{"k", "v"}});
  VQSDKHelper::VQSDKPayInfo order;
  order.Uid("u1");
  VQSDKHelper::VQSDKShareContent content;
  content.Title("t1");
  std::vector<std::string> ids{"a"};
  auto& builder = VQSDKHelper::VQParam::Builder().put("b", "1");

  VQSDKHelper::track("ev", d);
  // Taken right after the first track call to show when its Java map is created. The null maps
  // further down create none, so the count is still 1 before the queue runs.
  const std::size_t mapsAtCall = side().CallsOf("<init>").size();
  VQSDKHelper::log("id", d);
  VQSDKHelper::showFAQ(d);
  VQSDKHelper::playAd(d, cb);
  // The builder's dictionary is handed over here with b=1 only. The puts made further down must
  // not show in what is sent.
  VQSDKHelper::gameInviteBestowal(builder.toDictionary(), cb);
  VQSDKHelper::pay(order, cb);
  VQSDKHelper::share(content, cb);
  VQSDKHelper::querySkus(ids, cb);
  VQSDKHelper::playAd(nullptr, cb);
  VQSDKHelper::track("ev2", nullptr);
  EXPECT_EQ(mapsAtCall, 1u);                       // track's map is made at the call
  EXPECT_EQ(side().CallsOf("<init>").size(), 1u);  // the others' when the work runs

  // The caller reuses everything before the UI thread runs.
  (*d)["k"] = "changed";
  (*d)["x"] = "y";
  // From here on each source object is changed while the work is still queued. A posted operation
  // that kept a reference instead of its own copy would send these later values.
  VQSDKHelper::VQParam::Builder().put("b", "2");
  builder.put("c", "3");
  order.Uid("u2");
  content.Title("t2");
  ids.push_back("b");
  // Ten operations were posted, with playAd and track called twice each.
  EXPECT_EQ(PumpUi(), 10u);

  const std::vector<std::pair<std::string, std::string>> sent = {
      {"log", R"(log("id", {k=v}))"},
      {"showFaqs", R"(showFaqs({k=v}))"},
      {"gameInviteBestowal", R"(gameInviteBestowal({b=1}, )" + P + ")"},
      {"pay", R"(pay("{"uid":"u1", "memo":"memo"}", )" + P + ")"},
      {"share", R"(share("{"title":"t1", "platform":"0", "type":"0"}", )" + P + ")"},
      {"querySkus", R"(querySkus("[ a ]", )" + P + ")"},
  };
  // Every expected text holds the values from before the changes, such as uid u1 and not u2, and
  // one id and not two.
  for (const auto& [method, text] : sent) EXPECT_EQ(Calls(method), std::vector<std::string>{T + text});
  EXPECT_EQ(Calls("playAd"), (std::vector<std::string>{T + "playAd({k=v}, " + P + ")", T + "playAd(null, " + P + ")"}));
  EXPECT_EQ(Calls("track"), (std::vector<std::string>{T + R"(track("ev", {k=v}))", T + R"(track("ev2", null))"}));

  EXPECT_EQ(VQSDKHelper::dicToMap(nullptr), nullptr);
  // The dictionary now holds the changed k and the added x, so a conversion made at this point
  // sees two entries.
  EXPECT_EQ(platform::CallJava<std::int32_t>(VQSDKHelper::dicToMap(d), "size"), 2);
}

TEST_F(SdkFacadeTest, TheActivityIsReadOnceAndNeverRefreshed) {
  // Asking the host directly is not recorded as a Java call, so it does not disturb the count of
  // reads checked at the end.
  const auto first = side().currentActivity();
  VQSDKHelper::closeHeartBeat();
  side().ReplaceActivity();
  // Posted after the host has switched activities, and still sent through the activity read by the
  // first call.
  VQSDKHelper::closeHeartBeat();
  EXPECT_EQ(PumpUi(), 2u);
  EXPECT_EQ(VQSDKHelper::ActivityProxy(), first);
  // Confirms that the host really did switch, as the comparison above would otherwise hold
  // trivially.
  EXPECT_NE(side().currentActivity(), first);
  EXPECT_EQ(side().CallsOf("currentActivity").size(), 1u);
  EXPECT_EQ(Calls("closeHeartBeat").size(), 2u);
}

TEST_F(SdkFacadeTest, WithoutAnActivityPostingFailsToTheCallerAndDirectCallsStillWork) {
  side().Configure([](AndroidProfile& p) { p.hasActivity = false; });
  const auto cb = NewRecorder();
  // Posting goes through the activity, so without one the exception reaches the caller at once
  // instead of the log.
  EXPECT_THROW(VQSDKHelper::login(cb), JavaException);
  EXPECT_THROW(SDKReport::ReportUpdateStart(), JavaException);
  EXPECT_EQ(VQSDKHelper::ActivityProxy(), nullptr);
  EXPECT_EQ(PumpUi(), 0u);
  EXPECT_EQ(VQSDKHelper::mTamberCallback(), nullptr);  // the work never ran
  // A direct call needs no activity and gets through to Java as usual.
  VQSDKHelper::setAlias("th");
  EXPECT_EQ(Calls("setAlias").size(), 1u);

  side().Configure([](AndroidProfile& p) { p.hasActivity = true; });
  EXPECT_THROW(VQSDKHelper::login(cb), JavaException);  // read once: still none
  // The null was kept from the first read, so the three failed posts together asked for the
  // activity just once.
  EXPECT_EQ(side().CallsOf("currentActivity").size(), 1u);
}

// In contrast to the activity, a failed class lookup is not remembered, so the facade recovers
// once the class can be found.
TEST_F(SdkFacadeTest, AFailedFirstUseIsTriedAgainByTheNext) {
  side().Configure([](AndroidProfile& p) { p.missingClasses = {VQSDKHelper::kTamberClass}; });
  EXPECT_THROW(VQSDKHelper::query("android_id"), JavaException);
  // A posted operation needs the class too, and the failure shows at the call instead of later on
  // the UI thread.
  EXPECT_THROW(VQSDKHelper::closeHeartBeat(), JavaException);
  side().Configure([](AndroidProfile& p) { p.missingClasses.clear(); });
  EXPECT_EQ(VQSDKHelper::query("android_id"), "a1b2c3d4e5f60718");
  EXPECT_NE(VQSDKHelper::VQTamberHelperProxy(), nullptr);
}

// Covers the five operations that call Java without posting. Their exceptions pass straight
// through, and the callback registration made before the call stays in force.
TEST_F(SdkFacadeTest, DirectFailuresReachTheCaller) {
  side().Configure([](AndroidProfile& p) {
    for (const char* m : {"setAlias", "delAlias", "query", "tool", "toolExtend"})
      p.throws[T + m] = "java.lang.IllegalStateException: refused";
  });
  const auto cb = NewRecorder();
  EXPECT_THROW(VQSDKHelper::setAlias("t"), JavaException);
  EXPECT_THROW(VQSDKHelper::delAlias("t"), JavaException);
  EXPECT_THROW(VQSDKHelper::query("k"), JavaException);
  EXPECT_THROW(VQSDKHelper::tool("t", cb), JavaException);
  EXPECT_EQ(VQSDKHelper::mTamberCallback(), cb);  // stored before the call
  EXPECT_THROW(VQSDKHelper::toolExtend("t", nullptr, nullptr), JavaException);
  // The null callback was stored before the throw as well, replacing the recorder left by the tool
  // call.
  EXPECT_EQ(VQSDKHelper::mTamberCallback(), nullptr);
}

TEST_F(SdkFacadeTest, AFailureOfPostedWorkIsLoggedAndTheUiThreadGoesOn) {
  side().Configure([](AndroidProfile& p) { p.throws[T + "pay"] = "java.lang.IllegalStateException: pay refused"; });
  const auto a = NewRecorder(), b = NewRecorder();
  VQSDKHelper::pay(VQSDKHelper::VQSDKPayInfo(), a);  // returns: the failure comes later
  VQSDKHelper::login(b);
  EXPECT_EQ(PumpUi(), 2u);
  EXPECT_TRUE(side().uncaught().empty());  // nothing escaped the work
  EXPECT_EQ(log().Count(LogType::Error, "pay refused"), 1);
  // The log entry also names the operation, because the caller has long returned and the failure
  // could not be traced otherwise.
  EXPECT_EQ(log().Count(LogType::Error, "VQSDKHelper.pay"), 1);
  EXPECT_EQ(Calls("login").size(), 1u);
  // The login queued behind the failed pay still ran and took over the slot.
  EXPECT_EQ(VQSDKHelper::mTamberCallback(), b);
}

TEST_F(SdkFacadeTest, ACallbackExceptionIsCaughtAndLaterResultsStillArrive) {
  side().Configure([](AndroidProfile& p) {
    p.sdkResults["login"] = {{JavaValue(1), 0, std::string("a")}, {JavaValue("extra"), 0, std::string("b")}};
  });
  const auto cb = NewRecorder();
  cb->throws = "receiver broke";
  VQSDKHelper::login(cb);
  PumpUi();
  // Both results were processed, so the throw on the first did not end the SDK thread's work.
  EXPECT_EQ(PumpSdk(), 2u);
  EXPECT_EQ(cb->got(), (std::vector<std::string>{"1/0/a", "'extra'/0/b"}));
  EXPECT_TRUE(side().uncaught().empty());
  EXPECT_EQ(log().Count(LogType::Error, "receiver broke"), 2);
  EXPECT_EQ(log().Count(LogType::Error, "VQSDKHelper.onVQSDKResult request 1, result 0"), 1);
  // A numeric request code is logged as it is, whereas a text code is replaced by fixed words. The
  // payload tests depend on this, since they inject a marker as the text code.
  EXPECT_EQ(log().Count(LogType::Error, "VQSDKHelper.onVQSDKResult text request, result 0"), 1);
}

TEST_F(SdkFacadeTest, NoPayloadOrResultDataReachesThePlatformLog) { NoPayloadIsLogged(); }

// Repeats the check on the fixture with the console, whose lines Logged() adds to the platform
// log's texts.
TEST_F(SdkFacadeConsoleTest, NoPayloadOrResultDataReachesTheConsole) { NoPayloadIsLogged(); }

// The report goes out as an ordinary posted track event, so nothing is recorded until the UI queue
// is pumped.
TEST_F(SdkFacadeTest, ReportUpdateStartPostsItsTrackEvent) {
  SDKReport::ReportUpdateStart();
  EXPECT_TRUE(Calls("track").empty());
  PumpUi();
  EXPECT_EQ(Calls("track"),
            std::vector<std::string>{
                T + R"(track("310000::GAME_CLIENT_UPDATE", {trackPlatform=log, logLevel=d, logContent=test}))"});
}

}  // namespace
