/*
 * Passes publisher SDK operations to static methods of one Java class and brings their results
 * back to C++. Init() finds the Java handles once; Post() wraps an operation in a runnable for the
 * activity's UI thread, which sets the callback slot, builds the arguments and calls Java. Results
 * enter through one shared proxy object and go by Deliver() to whatever callback the slot then
 * holds. The direct operations at the end skip the posting and run on the caller's thread.
 */
#include "bridge/VQSDKHelper.h"

#include <exception>
#include <mutex>
#include <type_traits>
#include <utility>

#include "bridge/VQSdkJson.h"
#include "core/QelDebuger.h"
#include "platform/log.h"
#include "platform/platform.h"

using platform::JavaRef;
using platform::JavaType;
using platform::JavaValue;

namespace {

using Callback = VQSDKHelper::Callback;

// Made once, on first use; read on every thread afterwards.
struct Handles {
  JavaRef tamber;
  JavaRef activity;
  // Its Java object is passed as the last argument of operations that take a callback.
  std::shared_ptr<const VQSDKHelper::IVQTamberCallbackProxy> proxy;
};

// The callback slot: one reference, read and written whole from any thread. A reader takes its own
// reference, so the callback it got lives through its call even when the slot changes meanwhile; a
// replaced callback is released outside the lock (its destructor may call the facade).
// Not std::atomic<std::shared_ptr>: this standard library (GCC 12) releases that type's internal lock with
// a relaxed order after a load, so a load can race the next store (reported by ThreadSanitizer; on weakly
// ordered CPUs a reader could pair the new pointer with the old count).
class Slot {
 public:
  Callback load() const {
    std::lock_guard g(lock_);
    return cb_;
  }
  void store(Callback cb) {
    {
      std::lock_guard g(lock_);
      // After the swap the parameter holds the old callback, which dies when the function returns,
      // once the inner block has released the lock.
      cb_.swap(cb);
    }
  }

 private:
  mutable std::mutex lock_;
  Callback cb_;
};

struct State {
  std::mutex lock;  // guards made and handles
  bool made = false;
  Handles handles;
  // Written on the UI thread or the caller's, read on the SDK's.
  Slot slot;
};

State& S() {
  // Built on first use, so code that runs during static initialisation can reach it whatever the
  // order of the source files.
  static State s;
  return s;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] {
    auto& s = S();
    // Emptied before s.lock is taken: releasing the old callback may run a destructor that calls
    // the facade, and Init() locks the same non-recursive mutex.
    s.slot.store(nullptr);
    std::lock_guard g(s.lock);
    s.made = false;
    s.handles = {};
  });
  return 0;
}();

std::string StackText() {
  return platform::IsInstalled() && platform::Installed().log ? platform::log().StackText() : std::string();
}

// The exception's text only: the values travelling with a request or a result may be player data.
void LogFailure(const std::string& where, const std::exception_ptr& e) {
  // Stays as it is when the exception does not derive from std::exception.
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    what = ex.what();
  } catch (...) {
  }
  Base::QelDebuger::Err(where, what, StackText());
}

// Java's null text arrives as "".
std::string Text(const JavaValue& v) { return v.isString() ? *v.asString() : std::string(); }

// Serves both kinds of request code, number and text. An exception from the callback is logged
// here and does not travel back into the Java call that brought the result.
template <class Code>
void Deliver(const Code& requestCode, std::int32_t resultCode, const std::string& resultData) {
  const Callback cb = S().slot.load();
  if (!cb) return;  // nobody registered: dropped
  try {
    cb->onVQSDKResult(requestCode, resultCode, resultData);
  } catch (...) {
    // A text request code comes from Java as it likes: only numbers are written.
    std::string where = "VQSDKHelper.onVQSDKResult ";
    // Must be decided at compile time, since std::to_string has no overload for a string. A
    // numeric request 5 with result 0 is logged as "VQSDKHelper.onVQSDKResult request 5, result
    // 0"; resultData is left out.
    if constexpr (std::is_same_v<Code, std::string>)
      where += "text request";
    else
      where += "request " + std::to_string(requestCode);
    LogFailure(where + ", result " + std::to_string(resultCode), std::current_exception());
  }
}

JavaRef NewCallbackObject() {
  using Args = std::vector<JavaValue>;
  // Two overloads of one Java method, told apart by the type of the first parameter. The indices
  // and conversions in each handler must match its type list. The handlers capture nothing and
  // look in the slot at call time, so one object serves every later callback.
  return platform::java().NewProxy(
      VQSDKHelper::kTamberCallbackInterface,
      {{"onVQSDKResult",
        {JavaType::Int, JavaType::Int, JavaType::String},
        [](const Args& a) {
          Deliver(a[0].asInt(), a[1].asInt(), Text(a[2]));
          return JavaValue();
        }},
       {"onVQSDKResult", {JavaType::String, JavaType::Int, JavaType::String}, [](const Args& a) {
          Deliver(Text(a[0]), a[1].asInt(), Text(a[2]));
          return JavaValue();
        }}});
}

// The first use reads everything; a failure leaves nothing behind, so the next use tries again.
const Handles& Init() {
  auto& s = S();
  std::lock_guard g(s.lock);
  if (!s.made) {
    // Filled aside and moved into the state only when whole, so a throw from any lookup leaves
    // made false.
    Handles h;
    h.tamber = platform::java().FindClass(VQSDKHelper::kTamberClass);
    const JavaRef player = platform::java().FindClass(platform::kAndroidPlayerClass);
    h.activity = platform::GetJavaStaticField<JavaRef>(player, platform::kCurrentActivityField);
    h.proxy = std::make_shared<const VQSDKHelper::IVQTamberCallbackProxy>(NewCallbackObject());
    s.handles = std::move(h);
    s.slot.store(nullptr);
    s.made = true;
  }
  // Never changed once made (only a test reset clears them, after the Java threads have ended).
  return s.handles;
}

// A null dictionary stays null and does not turn into an empty one, so dicToMap can still tell
// them apart.
std::shared_ptr<const VQSDKHelper::Dictionary> Copy(const VQSDKHelper::DictionaryRef& d) {
  return d ? std::make_shared<const VQSDKHelper::Dictionary>(*d) : nullptr;
}

}  // namespace

// ---- proxy ---------------------------------------------------------------------------------------------

void VQSDKHelper::IVQTamberCallbackProxy::onVQSDKResult(std::int32_t requestCode, std::int32_t resultCode,
                                                        const std::string& resultData) const {
  // Takes the same path as a result from Java, so a C++ caller reaches the callback now in the
  // slot.
  Deliver(requestCode, resultCode, resultData);
}

void VQSDKHelper::IVQTamberCallbackProxy::onVQSDKResult(const std::string& requestCode, std::int32_t resultCode,
                                                        const std::string& resultData) const {
  Deliver(requestCode, resultCode, resultData);
}

// ---- state ---------------------------------------------------------------------------------------------

JavaRef VQSDKHelper::VQTamberHelperProxy() { return Init().tamber; }

JavaRef VQSDKHelper::ActivityProxy() { return Init().activity; }

std::shared_ptr<const VQSDKHelper::IVQTamberCallbackProxy> VQSDKHelper::mCallbackProxy() { return Init().proxy; }

// Does not go through Init(), so asking for the callback never touches Java; it is null until an
// operation stores one.
VQSDKHelper::Callback VQSDKHelper::mTamberCallback() { return S().slot.load(); }

JavaRef VQSDKHelper::dicToMap(const Dictionary* dictionary) { return platform::NewJavaStringMap(dictionary); }

// ---- posting -------------------------------------------------------------------------------------------

void VQSDKHelper::Run(const char* operation, Action action) {
  // A failure of Init(), of making the runnable or of posting it reaches the caller, while a
  // failure of the work itself is only logged. The operation name is kept as a bare pointer, so it
  // must outlive the runnable; the callers here pass string literals.
  const Handles& h = Init();
  JavaRef runnable = platform::NewJavaRunnable([operation, action = std::move(action)] {
    try {
      action();
    } catch (...) {
      LogFailure(std::string("VQSDKHelper.") + operation, std::current_exception());
    }
  });
  // Android runs the work at once when the caller is already on the UI thread, and queues it
  // otherwise.
  platform::CallJava<void>(h.activity, "runOnUiThread", {std::move(runnable)});
}

// Turns one operation into work for the UI thread. With stores set, the callback goes into the
// slot, even a null one, and the proxy is added to the arguments. The arguments come from a
// function so that they are built on the UI thread, where a failure is logged under the method's
// name.
void VQSDKHelper::Post(const char* method, bool stores, Callback cb, std::function<std::vector<JavaValue>()> args) {
  const Handles& h = Init();
  // The class and proxy references are copied into the work, so it does not depend on the shared
  // handles when it runs.
  Run(method,
      [method, stores, cb = std::move(cb), args = std::move(args), tamber = h.tamber, proxy = h.proxy->javaObject()] {
        // Stored before the Java call, so a result that arrives during the call finds the new
        // callback. There is one slot for all operations: if login(a) and then pay(b) have run, a
        // late login result goes to b.
        if (stores) S().slot.store(cb);
        std::vector<JavaValue> values = args ? args() : std::vector<JavaValue>{};
        // The proxy comes last: link(param, cb) calls Java with (param, proxy), and link(cb) with
        // (proxy) alone.
        if (stores) values.emplace_back(proxy);
        platform::CallJavaStatic<void>(tamber, method, std::move(values));
      });
}

// ---- posted operations ---------------------------------------------------------------------------------

namespace {

using Args = std::function<std::vector<JavaValue>()>;

// The closure owns the texts, so the caller's strings may go away before the work runs.
Args Texts(std::vector<std::string> texts) {
  return [texts = std::move(texts)] { return std::vector<JavaValue>(texts.begin(), texts.end()); };
}

// The map is made when the work runs, from a copy taken now.
Args MapOf(const VQSDKHelper::DictionaryRef& d, std::optional<std::string> before = std::nullopt) {
  return [d = Copy(d), before = std::move(before)] {
    std::vector<JavaValue> out;
    // The optional text goes ahead of the map, so log(eventId, params) calls Java with (eventId,
    // map).
    if (before) out.emplace_back(*before);
    out.emplace_back(VQSDKHelper::dicToMap(d));
    return out;
  };
}

}  // namespace

// Passing a null callback here still clears the slot, and later results are dropped until another
// operation stores one.
void VQSDKHelper::init(Callback cb) { Post("init", true, std::move(cb), nullptr); }
void VQSDKHelper::login(Callback cb) { Post("login", true, std::move(cb), nullptr); }
void VQSDKHelper::logout(Callback cb) { Post("logout", true, std::move(cb), nullptr); }
void VQSDKHelper::link(Callback cb) { Post("link", true, std::move(cb), nullptr); }
void VQSDKHelper::link(const std::string& param, Callback cb) { Post("link", true, std::move(cb), Texts({param})); }

void VQSDKHelper::querySkus(const std::vector<std::string>& skusList, Callback cb) {
  // The ids travel as one JSON array text, not as separate arguments. The list is copied now, so
  // later changes by the caller have no effect.
  Post("querySkus", true, std::move(cb), [ids = skusList] {
    auto array = Base::SDK::VQJsonNode::Array();
    for (const auto& id : ids) array.Add(Base::SDK::VQJsonNode(id));
    return std::vector<JavaValue>{JavaValue(array.ToString())};
  });
}

void VQSDKHelper::pay(const VQSDKPayInfo& payInfo, Callback cb) {
  // Works on a copy of the caller's object; toJson() runs on the UI thread, so an exception from
  // it is logged and not thrown to the caller.
  Post("pay", true, std::move(cb), [info = payInfo] { return std::vector<JavaValue>{JavaValue(info.toJson())}; });
}

void VQSDKHelper::share(const VQSDKShareContent& content, Callback cb) {
  Post("share", true, std::move(cb), [c = content] { return std::vector<JavaValue>{JavaValue(c.toJson())}; });
}

void VQSDKHelper::exit(Callback cb) { Post("exit", true, std::move(cb), nullptr); }
void VQSDKHelper::exec(const std::string& param, Callback cb) { Post("exec", true, std::move(cb), Texts({param})); }

void VQSDKHelper::queryBindPhone(const std::string& param, Callback cb) {
  Post("queryBindPhone", true, std::move(cb), Texts({param}));
}

void VQSDKHelper::querySecurityBindPhone(const std::string& param, Callback cb) {
  Post("querySecurityBindPhone", true, std::move(cb), Texts({param}));
}

void VQSDKHelper::sendSMS(const std::string& param, Callback cb) {
  Post("sendSMS", true, std::move(cb), Texts({param}));
}

void VQSDKHelper::bindPhone(const std::string& param, Callback cb) {
  Post("bindPhone", true, std::move(cb), Texts({param}));
}

void VQSDKHelper::bindSecurityPhone(const std::string& param, Callback cb) {
  Post("bindSecurityPhone", true, std::move(cb), Texts({param}));
}

void VQSDKHelper::delegateBindPhone(const std::string& param, Callback cb) {
  Post("delegateBindPhone", true, std::move(cb), Texts({param}));
}

void VQSDKHelper::facebookFriends(const std::string& param, Callback cb) {
  Post("facebookFriends", true, std::move(cb), Texts({param}));
}

void VQSDKHelper::gameInviteBestowal(const DictionaryRef& data, Callback cb) {
  Post("gameInviteBestowal", true, std::move(cb), MapOf(data));
}

void VQSDKHelper::playAd(const DictionaryRef& adInfo, Callback cb) {
  Post("playAd", true, std::move(cb), MapOf(adInfo));
}

void VQSDKHelper::openHeartBeat(Callback cb) { Post("openHeartBeat", true, std::move(cb), nullptr); }
// The Java method has a different name from this one, and a logged failure shows the Java name.
void VQSDKHelper::getChannelId(Callback cb) { Post("requireChannelId", true, std::move(cb), nullptr); }
void VQSDKHelper::checkRealName(Callback cb) { Post("checkRealName", true, std::move(cb), nullptr); }
void VQSDKHelper::realNameAuth(Callback cb) { Post("realNameAuth", true, std::move(cb), nullptr); }

// With stores false the slot keeps its callback and Java gets no proxy, so this and the next
// operations do not disturb a result still awaited.
void VQSDKHelper::showFAQ(const DictionaryRef& faqParams) { Post("showFaqs", false, nullptr, MapOf(faqParams)); }
void VQSDKHelper::openUserCenter(const std::string& param) { Post("openUserCenter", false, nullptr, Texts({param})); }
void VQSDKHelper::setTrackUserId(const std::string& userId) { Post("setUid", false, nullptr, Texts({userId})); }

void VQSDKHelper::setGameUserInfo(const std::string& type, const std::string& gameUserInfo) {
  Post("setGameUserInfo", false, nullptr, Texts({type, gameUserInfo}));
}

void VQSDKHelper::track(const std::string& eventName, const DictionaryRef& eventParams) {
  // Unlike log(), the Java map is made now, on the caller's thread: a failure to make it reaches
  // the caller, and no copy of the dictionary is needed.
  JavaRef map = dicToMap(eventParams);
  Post("track", false, nullptr, [eventName, map = std::move(map)] {
    return std::vector<JavaValue>{JavaValue(eventName), JavaValue(map)};
  });
}

void VQSDKHelper::log(const std::string& eventId, const DictionaryRef& logParams) {
  Post("log", false, nullptr, MapOf(logParams, eventId));
}

// The callback parameter is ignored, here and in showFloat: it is neither stored nor called.
void VQSDKHelper::hideFloat(Callback) { Post("hideFloat", false, nullptr, nullptr); }
void VQSDKHelper::showFloat(Callback) { Post("showFloat", false, nullptr, nullptr); }
void VQSDKHelper::closeHeartBeat() { Post("closeHeartBeat", false, nullptr, nullptr); }

// ---- direct operations ---------------------------------------------------------------------------------

void VQSDKHelper::setAlias(const std::string& themeId) {
  // Runs on the calling thread with no guard, so a Java exception reaches the caller, as in the
  // other direct operations.
  platform::CallJavaStatic<void>(Init().tamber, "setAlias", {themeId});
}

void VQSDKHelper::delAlias(const std::string& themeId) {
  platform::CallJavaStatic<void>(Init().tamber, "delAlias", {themeId});
}

std::optional<std::string> VQSDKHelper::query(const std::string& key) {
  // Java null comes back as an empty optional, distinct from an empty text.
  return platform::CallJavaStatic<std::optional<std::string>>(Init().tamber, "query", {key});
}

void VQSDKHelper::tool(const std::string& type, Callback cb) {
  // Must come before the store: the first Init() empties the slot and would drop the callback just
  // put there.
  const Handles& h = Init();
  S().slot.store(std::move(cb));
  platform::CallJavaStatic<void>(h.tamber, "tool", {type, h.proxy->javaObject()});
}

std::optional<std::string> VQSDKHelper::toolExtend(const std::string& type, const DictionaryRef& param, Callback cb) {
  const Handles& h = Init();
  // The slot changes before the map is made and Java is called, so the new callback stays in place
  // even if either of them throws.
  S().slot.store(std::move(cb));
  JavaRef map = dicToMap(param);
  return platform::CallJavaStatic<std::optional<std::string>>(h.tamber, "toolExtend",
                                                              {type, std::move(map), h.proxy->javaObject()});
}
