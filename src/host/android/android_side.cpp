/*
 * Plays the Java half of an Android app for native code: it defines Java classes whose methods are
 * lambdas answering from a scripted profile. Replies that come later take one of two paths.
 * Messages to the engine wait in a pending list that Schedule fills and OnFrame drains on the main
 * thread, while SDK results are posted to a looper of their own and invoke the Java callback
 * there. lock_ guards the profile, the pending list and the other changing state, and is released
 * before work is posted, sent or run. After Stop, scheduling and native messages do nothing.
 */
#include "host/android/android_side.h"

#include <cmath>
#include <utility>

#include "host/headless_engine.h"
#include "host/threads.h"
#include "platform/log.h"

namespace host::android {

using platform::JavaException;
using platform::JavaRef;
using platform::JavaType;
using platform::JavaValue;

namespace {

// Marks an entry scheduled off the main thread, whose start frame is not known yet. Such entries
// hold this value or less, so the scheme relies on real frame numbers being zero or more.
constexpr int kUnstamped = -1;

// The number tells one activity from the next after ReplaceActivity; number 3 is described as
// "<class#3>".
class ActivityObject final : public SimObject {
 public:
  ActivityObject(const JavaClass* cls, int number) : SimObject(cls), number_(number) {}
  std::string Describe() const override { return "<" + className() + "#" + std::to_string(number_) + ">"; }

 private:
  int number_;
};

// Holds the values as they were when getPackageInfo ran, so a later Configure does not change an
// object already handed out.
class PackageInfoObject final : public SimObject {
 public:
  PackageInfoObject(const JavaClass* cls, std::string name, std::int32_t versionCode)
      : SimObject(cls), name_(std::move(name)), versionCode_(versionCode) {}
  const std::string& name() const { return name_; }
  std::int32_t versionCode() const { return versionCode_; }

 private:
  std::string name_;
  std::int32_t versionCode_;
};

// The getPath handler casts its receiver to this type unchecked, so an object of class
// java.io.File must be created as a FileObject.
class FileObject final : public SimObject {
 public:
  FileObject(const JavaClass* cls, std::string path) : SimObject(cls), path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  std::string Describe() const override { return "<java.io.File " + path_ + ">"; }

 private:
  std::string path_;
};

// java.util.HashMap as the bridge uses it: a map of strings, shown in the order of its puts.
class HashMapObject final : public SimObject {
 public:
  using SimObject::SimObject;
  // Returns the value that was replaced, or an empty JavaValue for a new key. A replaced entry
  // keeps its first position: putting a=1, b=2, a=3 returns 1 from the last call and shows {a=3,
  // b=2}.
  JavaValue Put(const JavaValue& key, const JavaValue& value) {
    std::lock_guard g(lock_);
    for (auto& [k, v] : entries_)
      if (k == key) return std::exchange(v, value);
    entries_.emplace_back(key, value);
    return {};
  }
  // An absent key gives an empty JavaValue, the same as a key stored with an empty value. The copy
  // is made before the lock is released.
  JavaValue Get(const JavaValue& key) const {
    std::lock_guard g(lock_);
    for (const auto& [k, v] : entries_)
      if (k == key) return v;
    return {};
  }
  std::int32_t Size() const {
    std::lock_guard g(lock_);
    return static_cast<std::int32_t>(entries_.size());
  }
  std::string Describe() const override {
    std::lock_guard g(lock_);
    std::string s = "{";
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (i) s += ", ";
      // Strings are shown bare, and other values go through JavaValueText.
      auto text = [](const JavaValue& v) { return v.isString() ? *v.asString() : JavaValueText(v); };
      s += text(entries_[i].first) + "=" + text(entries_[i].second);
    }
    return s + "}";
  }

 private:
  // Mutable so that the const readers can lock as well.
  mutable std::mutex lock_;
  // A vector keeps the insertion order that Describe shows and needs only equality on the keys;
  // each lookup is a linear scan.
  std::vector<std::pair<JavaValue, JavaValue>> entries_;
};

const JavaParam kString{JavaType::String, {}};
const JavaParam kInt{JavaType::Int, {}};
const JavaParam kActivity{JavaType::Object, "android.app.Activity"};
const JavaParam kRunnable{JavaType::Object, "java.lang.Runnable"};
const JavaParam kMap{JavaType::Object, "java.util.HashMap"};
const JavaParam kAny{JavaType::Object, {}};
// Its class name is what DefineClasses compares to find the SDK methods that end in a callback.
const JavaParam kCallback{JavaType::Object, AndroidSide::kTamberCallback};

}  // namespace

AndroidSide::AndroidSide(HeadlessEngine& engine, HostThreads& threads, platform::ILog& log, AndroidProfile profile,
                         Options options)
    : engine_(engine), threads_(threads), log_(log), profile_(std::move(profile)) {
  // Both loopers share this handler and pass their name, which ends up in the log line.
  auto uncaught = [this](const std::string& looper, std::exception_ptr e) { OnUncaught(looper, std::move(e)); };
  ui_ = std::make_unique<Looper>("android-ui", options.manualUiThread ? Looper::Mode::Manual : Looper::Mode::Thread,
                                 uncaught);
  sdk_ = std::make_unique<Looper>("sdk-callback",
                                  options.manualSdkThread ? Looper::Mode::Manual : Looper::Mode::Thread, uncaught);
  transfers_ = std::make_unique<Transfers>(
      [this](const std::string& object, const std::string& method, const std::string& text) {
        SendNative(object, method, text);
      });
  DefineClasses();
  // The empty edit sends the constructor's profile down the same path as later edits: missing
  // classes and members, throws, and the scheduling of unasked SDK results.
  Configure([](AndroidProfile&) {});
  std::lock_guard g(lock_);
  // Has to follow DefineClasses, because MakeActivity looks up the activity class defined there.
  activity_ = MakeActivity();
}

AndroidSide::~AndroidSide() { Stop(); }

// The flag goes up first, so work still running on the transfers or loopers can no longer schedule
// or send anything. The workers are then stopped without lock_ held, since their tasks take it
// themselves.
void AndroidSide::Stop() {
  {
    std::lock_guard g(lock_);
    stopped_ = true;
  }
  transfers_->Stop();
  ui_->Stop();
  sdk_->Stop();
  // Declared before the guard, so it is destroyed after the lock is released: the dropped
  // closures, and the Java references they hold, are freed outside lock_.
  std::vector<Pending> dropped;
  std::lock_guard g(lock_);
  dropped.swap(pending_);
}

// The edit runs with lock_ held, so code that reads the profile under the lock sees it either
// before or after the whole change. The simulated class faults are set again from the profile each
// time.
void AndroidSide::Configure(const std::function<void(AndroidProfile&)>& edit) {
  std::vector<TimedSdkResult> added;
  {
    std::lock_guard g(lock_);
    edit(profile_);
    SetMissingClasses(profile_.missingClasses);
    SetMissingMembers(profile_.missingMembers);
    SetThrows(profile_.throws);
    // nextUnasked_ counts the unasked results already scheduled, so only the tail is new. With 2
    // scheduled and a list grown to 5, entries 2, 3 and 4 are added. A list cut to 1 lowers the
    // count to 1 and adds nothing, and an entry changed in place is not scheduled again.
    if (nextUnasked_ > profile_.sdkUnasked.size()) nextUnasked_ = profile_.sdkUnasked.size();
    added.assign(profile_.sdkUnasked.begin() + static_cast<std::ptrdiff_t>(nextUnasked_), profile_.sdkUnasked.end());
    nextUnasked_ = profile_.sdkUnasked.size();
  }
  // The time is in seconds on the engine's real clock, not counted from this call: 1.5 becomes
  // 1500000 microseconds. One already past is delivered at the next poll.
  for (auto& t : added)
    Schedule(0, std::llround(t.at * 1e6), [this, r = t.result] { InjectResult(r); });
}

AndroidProfile AndroidSide::profile() const {
  std::lock_guard g(lock_);
  return profile_;
}

// Turning hasActivity off hides the activity without dropping it, so turning it on again gives the
// same object.
JavaRef AndroidSide::currentActivity() const {
  std::lock_guard g(lock_);
  return profile_.hasActivity ? activity_ : nullptr;
}

JavaRef AndroidSide::ReplaceActivity() {
  std::lock_guard g(lock_);
  activity_ = MakeActivity();
  return activity_;
}

// Advances activityCount_, so the caller must hold lock_, as the constructor and ReplaceActivity
// do.
std::shared_ptr<SimObject> AndroidSide::MakeActivity() {
  return std::make_shared<ActivityObject>(FindClassDef(kActivityClass), ++activityCount_);
}

// The callback of the latest request that takes one, which is null if that request passed null.
JavaRef AndroidSide::sdkCallback() const {
  std::lock_guard g(lock_);
  return sdkCallback_;
}

std::optional<std::string> AndroidSide::clipboard() const {
  std::lock_guard g(lock_);
  return clipboard_;
}

std::vector<std::string> AndroidSide::uncaught() const {
  std::lock_guard g(lock_);
  return uncaught_;
}

bool AndroidSide::WaitForDownloads(std::chrono::milliseconds limit) { return transfers_->WaitIdle(limit); }

std::size_t AndroidSide::activeDownloads() const { return transfers_->active(); }

// Keeps the text for uncaught() and also logs it. The log is written after lock_ is released, so a
// log that calls back into this object finds it free.
void AndroidSide::OnUncaught(const std::string& looper, std::exception_ptr e) {
  const std::string text = platform::ExceptionText(e);
  {
    std::lock_guard g(lock_);
    uncaught_.push_back(text);
  }
  // The exception's text only: results and requests may carry player data.
  log_.Write(platform::LogType::Exception, text, "  at " + looper);
}

// ---- native messages and timed work ---------------------------------------------------------------------

void AndroidSide::SendNative(const std::string& object, const std::string& method, const std::string& text) {
  {
    std::lock_guard g(lock_);
    if (stopped_) return;
  }
  engine_.SendMessage(object, method, text);
}

// Queues work for the main thread, to run once the frame count has passed and the engine's clock
// has reached atMicros; a negative atMicros means no time condition. After Stop the work is
// dropped.
void AndroidSide::Schedule(int frames, std::int64_t atMicros, std::function<void()> run) {
  // The frame count is the main thread's; from elsewhere the count starts when the poll first sees it.
  const int due = threads_.IsMainThread() ? engine_.frameCount() + frames : kUnstamped;
  bool post = false;
  {
    std::lock_guard g(lock_);
    if (stopped_) return;
    // Off the main thread the frame count is folded into the mark: 0 frames is stored as -1, 2
    // frames as -3. OnFrame unfolds it.
    pending_.push_back({due == kUnstamped ? kUnstamped - frames : due, atMicros, std::move(run)});
    // At most one poll is outstanding: only the call that turns the flag from false to true posts
    // one.
    post = !std::exchange(pollPosted_, true);
  }
  if (post) threads_.PostToMain([this] { OnFrame(); });
}

// The poll behind Schedule. It keeps posting itself while entries remain and falls silent when the
// list is empty, until the next Schedule starts it again.
void AndroidSide::OnFrame() {
  std::vector<std::function<void()>> due;
  bool repost = false;
  {
    std::lock_guard g(lock_);
    pollPosted_ = false;
    if (stopped_) return;
    const int frame = engine_.frameCount();
    const std::int64_t now = engine_.realMicros();
    // Entries due together run in the order they were scheduled. With the poll at frame 10, a
    // stored -3 (2 frames) becomes 10 + 2 - 1 = 11 and waits one more frame, while a stored -2 (1
    // frame) becomes 10 and is due now.
    for (auto it = pending_.begin(); it != pending_.end();) {
      // An unstamped entry holds kUnstamped - frames: this delivery step counts as its first frame.
      if (it->dueFrame <= kUnstamped) it->dueFrame = frame + (kUnstamped - it->dueFrame) - 1;
      // Both conditions must hold, so an entry whose time has come still waits for its frame.
      if (frame >= it->dueFrame && (it->dueMicros < 0 || now >= it->dueMicros)) {
        due.push_back(std::move(it->run));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    // Flag and repost are set together under the lock. If nothing is left the flag stays false,
    // and a Schedule made by one of the due entries posts the next poll itself.
    repost = pollPosted_ = !pending_.empty();
  }
  if (repost) threads_.PostToMain([this] { OnFrame(); });
  // Runs without lock_, because these closures call Schedule and SendNative, which take it. The
  // next poll is already posted, so an entry that throws does not end the polling.
  for (auto& run : due) run();
}

// ---- publisher SDK ----------------------------------------------------------------------------------------

void AndroidSide::Deliver(const JavaRef& callback, const SdkResult& result) {
  if (!callback) return;  // the SDK has no callback object: the result goes nowhere
  InvokeFromJava(callback, kTamberCallbackMethod, {result.requestCode, JavaValue(result.resultCode), JavaValue(result.data)});
}

void AndroidSide::InjectResult(SdkResult result, JavaRef callback) {
  // When no callback is given, the current one is looked up as the task runs on the SDK looper,
  // not when it is posted, so a request made in between changes who gets the result.
  sdk_->Post([this, result = std::move(result), callback = std::move(callback)] {
    Deliver(callback ? callback : sdkCallback(), result);
  });
}

void AndroidSide::SdkRequest(const std::string& method, const JavaRef& callback) {
  std::vector<SdkResult> results;
  {
    std::lock_guard g(lock_);
    // Remembered even when the method has no scripted results, so that results injected later have
    // a receiver.
    sdkCallback_ = callback;
    if (auto it = profile_.sdkResults.find(method); it != profile_.sdkResults.end()) results = it->second;
  }
  // Posted in script order and bound to this request's callback, so a later request does not
  // divert them. A method without an entry in the script gets no reply.
  for (auto& r : results) sdk_->Post([this, callback, r = std::move(r)] { Deliver(callback, r); });
}

// ---- classes ----------------------------------------------------------------------------------------------

void AndroidSide::RequireActivity(const JavaValue& activity, const char* method) {
  // The methods that take an activity call this before anything else, so a null one fails like a
  // Java null dereference and leaves no download started and no clipboard changed.
  if (activity.isNull())
    throw JavaException("java.lang.NullPointerException",
                        std::string("Attempt to invoke virtual method 'android.content.Context "
                                    "android.app.Activity.getApplicationContext()' on a null object reference in ") +
                            method);
}

// Handlers read the profile when they are called, so a later Configure changes their answers
// without defining the classes again.
void AndroidSide::DefineClasses() {
  AddClass("java.lang.CharSequence", {}, true);
  AddClass("java.util.Map", {}, true);
  AddClass("android.content.Context", {"java.lang.Object"});
  AddClass("android.app.Activity", {"android.content.Context", "java.lang.Object"});

  // The engine's player class.
  auto& player = AddClass(platform::kAndroidPlayerClass, {"android.app.Activity", "android.content.Context"});
  // A getter rather than a stored value, so each read reflects ReplaceActivity and hasActivity.
  player.staticFields[platform::kCurrentActivityField] = {JavaType::Object,
                                                          [this](SimObject*) { return JavaValue(currentActivity()); }};

  // The host activity.
  auto& activity = AddClass(kActivityClass, {"android.app.Activity", "android.content.Context", "java.lang.Object"});
  activity
      .Method("WaitSplash", {kString}, JavaType::Void,
              [this](Invocation& inv) {
                const std::string object = inv.args[0].asString().value_or("");
                // One copy serves the whole exchange: a Configure made before the reply is due
                // does not alter it.
                const AndroidProfile p = profile();
                if (p.splashReply == SplashReply::Never) return JavaValue();
                // Zero and below count as 1. A negative count would also break the mark in
                // Schedule: -2 frames would be stored as 1 and read as a real frame number.
                const int after = p.splashAfterFrames < 1 ? 1 : p.splashAfterFrames;
                Schedule(after, -1, [this, object, p] {
                  if (p.underMark && p.underMarkFirst) SendNative(object, "DoUnderMark", *p.underMark);
                  SendNative(object, "DoSplash", p.splashText);
                  if (p.underMark && !p.underMarkFirst) SendNative(object, "DoUnderMark", *p.underMark);
                });
                // The repeat comes one frame later and carries the splash text only. Called on the
                // main thread with after = 3, the replies fall due 3 and 4 frames on.
                if (p.splashReply == SplashReply::Twice)
                  Schedule(after + 1, -1, [this, object, p] { SendNative(object, "DoSplash", p.splashText); });
                return JavaValue();
              })
      .Method("GetSDKChannel", {}, JavaType::String, [this](Invocation&) { return JavaValue(profile().sdkChannel); })
      .Method("reportData", {kString}, JavaType::Void, [](Invocation&) { return JavaValue(); })
      .Method("doRecordUeserInfo", {kString}, JavaType::Void, [](Invocation&) { return JavaValue(); })
      .Method("runOnUiThread", {kRunnable}, JavaType::Void,
              [this](Invocation& inv) {
                const JavaRef runnable = inv.args[0].asObject();
                if (!runnable) throw JavaException("java.lang.NullPointerException", "runOnUiThread(null)");
                // Handed to the UI looper whichever thread calls; the closure keeps the runnable
                // alive until then.
                ui_->Post([this, runnable] { InvokeFromJava(runnable, "run", {}); });
                return JavaValue();
              })
      .Method("getPackageName", {}, JavaType::String, [this](Invocation&) { return JavaValue(profile().packageName); })
      .Method("getPackageManager", {}, JavaType::Object, [this](Invocation&) {
        return JavaValue(std::make_shared<SimObject>(FindClassDef("android.content.pm.PackageManager")));
      });

  // Storage facts.
  auto& packageInfo = AddClass("android.content.pm.PackageInfo", {"java.lang.Object"});
  // The casts here rely on objects of this class being made only as PackageInfoObject, as
  // getPackageInfo does.
  packageInfo.fields["versionCode"] = {JavaType::Int, [](SimObject* self) {
                                         return JavaValue(static_cast<PackageInfoObject*>(self)->versionCode());
                                       }};
  packageInfo.fields["packageName"] = {JavaType::String, [](SimObject* self) {
                                         return JavaValue(static_cast<PackageInfoObject*>(self)->name());
                                       }};
  AddClass("android.content.pm.PackageManager", {"java.lang.Object"})
      .Method("getPackageInfo", {kString, kInt}, JavaType::Object, [this](Invocation& inv) {
        // The name check and the version code come from the same copy of the profile. Only the
        // app's own package is known; another name, or a null one, throws.
        const AndroidProfile p = profile();
        const auto name = inv.args[0].asString();
        if (!name || *name != p.packageName)
          throw JavaException("android.content.pm.PackageManager$NameNotFoundException", name.value_or("null"));
        return JavaValue(std::make_shared<PackageInfoObject>(FindClassDef("android.content.pm.PackageInfo"), *name,
                                                             p.versionCode));
      });
  AddClass("java.io.File", {"java.lang.Object"})
      .Method("getPath", {}, JavaType::String,
              [](Invocation& inv) { return JavaValue(static_cast<FileObject&>(*inv.self).path()); });
  AddClass(kEnvironmentClass, {"java.lang.Object"})
      .Static("getExternalStorageState", {}, JavaType::String,
              [this](Invocation&) { return JavaValue(profile().externalStorageState); })
      .Static("getExternalStorageDirectory", {}, JavaType::Object, [this](Invocation&) {
        return JavaValue(std::make_shared<FileObject>(FindClassDef("java.io.File"), profile().externalStorageDirectory));
      });

  // java.util.HashMap.
  auto& hashMap = AddClass("java.util.HashMap", {"java.util.Map", "java.lang.Object"});
  hashMap
      .Constructor({}, [](Invocation& inv) {
        // Builds the type that put, get and size cast their receiver to.
        return JavaValue(std::make_shared<HashMapObject>(inv.vm.FindClassDef("java.util.HashMap")));
      })
      .Method("put", {kAny, kAny}, JavaType::Object,
              [](Invocation& inv) { return static_cast<HashMapObject&>(*inv.self).Put(inv.args[0], inv.args[1]); })
      .Method("get", {kAny}, JavaType::Object,
              [](Invocation& inv) { return static_cast<HashMapObject&>(*inv.self).Get(inv.args[0]); })
      .Method("size", {}, JavaType::Int,
              [](Invocation& inv) { return JavaValue(static_cast<HashMapObject&>(*inv.self).Size()); });

  // The maker's helper library.
  AddClass(kDownloaderClass, {"java.lang.Object"})
      .Static("Download", {kActivity, kString, kString, kString, kString}, JavaType::Void,
              [this](Invocation& inv) {
                RequireActivity(inv.args[0], "Download");
                const std::string url = inv.args[1].asString().value_or("");
                // Stays empty when the profile has no script for this URL, and Start is given that
                // empty value.
                std::optional<ScriptedDownload> scripted;
                {
                  std::lock_guard g(lock_);
                  if (auto it = profile_.downloads.find(url); it != profile_.downloads.end()) scripted = it->second;
                }
                transfers_->Start(url, inv.args[2].asString().value_or(""), inv.args[3].asString().value_or(""),
                                  inv.args[4].asString().value_or(""), std::move(scripted));
                return JavaValue();
              })
      .Static("GetURLFileSize", {kString}, JavaType::Int, [this](Invocation& inv) {
        const std::string url = inv.args[0].asString().value_or("");
        int timeout = 10;
        {
          std::lock_guard g(lock_);
          // A scripted size wins, and no request is made for that URL.
          if (auto it = profile_.fileSizes.find(url); it != profile_.fileSizes.end()) return JavaValue(it->second);
          timeout = profile_.headTimeoutSeconds;
        }
        // Runs on the calling thread with lock_ already released, so a slow request does not hold
        // up other users of the profile.
        return JavaValue(Transfers::HeadSize(url, timeout));
      });

  auto& global = AddClass(kGlobalClass, {"java.lang.Object"});
  global
      .Static("InstallApp", {kActivity, kString}, JavaType::Void,
              [this](Invocation& inv) {
                RequireActivity(inv.args[0], "InstallApp");
                const AndroidProfile p = profile();
                // Nothing is installed: the visible effect is the app pausing and resuming, and
                // without this setting the call does nothing more.
                if (p.installPausesApp) {
                  const std::int64_t after = std::llround(p.installResumeAfterSeconds * 1e6);
                  Schedule(1, -1, [this, after] {
                    engine_.SetApplicationPaused(true);
                    // The delay counts from the pause, as the clock is read inside the first
                    // closure: 2.5 seconds resumes 2500000 microseconds later. The extra frame
                    // keeps pause and resume in separate frames even with a delay of 0.
                    Schedule(1, engine_.realMicros() + after, [this] { engine_.SetApplicationPaused(false); });
                  });
                }
                return JavaValue();
              })
      .Static("FullNotchScreen", {kActivity}, JavaType::Void,
              [this](Invocation& inv) {
                RequireActivity(inv.args[0], "FullNotchScreen");
                return JavaValue();
              })
      .Static("JoinQQGroup", {kActivity, kString}, JavaType::Bool,
              [this](Invocation& inv) {
                RequireActivity(inv.args[0], "JoinQQGroup");
                return JavaValue(profile().joinQQGroup);
              })
      .Static("GoComment", {kActivity}, JavaType::Void,
              [this](Invocation& inv) {
                RequireActivity(inv.args[0], "GoComment");
                return JavaValue();
              })
      .Static("SetClipBoardText", {kActivity, kString}, JavaType::Bool,
              [this](Invocation& inv) {
                RequireActivity(inv.args[0], "SetClipBoardText");
                std::lock_guard g(lock_);
                // A refusal leaves the earlier clipboard text in place.
                if (!profile_.setClipBoardText) return JavaValue(false);
                clipboard_ = inv.args[1].asString();
                return JavaValue(true);
              })
      .Static("GetMetaValue", {kActivity, kString, kString}, JavaType::String,
              [this](Invocation& inv) {
                RequireActivity(inv.args[0], "GetMetaValue");
                std::lock_guard g(lock_);
                // The second argument is the key; an unknown one gives an empty JavaValue, not an
                // empty string.
                auto it = profile_.metaValues.find(inv.args[1].asString().value_or(""));
                return it == profile_.metaValues.end() ? JavaValue() : JavaValue(it->second);
              })
      .Static("GetStringValue", {kActivity, kString, kString}, JavaType::String,
              [this](Invocation& inv) {
                RequireActivity(inv.args[0], "GetStringValue");
                std::lock_guard g(lock_);
                // Looked up like GetMetaValue, but in a table of its own.
                auto it = profile_.stringValues.find(inv.args[1].asString().value_or(""));
                return it == profile_.stringValues.end() ? JavaValue() : JavaValue(it->second);
              })
      .Static("JumpToAppStore", {kActivity}, JavaType::Bool,
              [this](Invocation& inv) {
                RequireActivity(inv.args[0], "JumpToAppStore");
                return JavaValue(profile().jumpToAppStore);
              })
      .Static("GetAvailbaleMemory", {kActivity}, JavaType::Long,
              [this](Invocation& inv) {
                RequireActivity(inv.args[0], "GetAvailbaleMemory");
                return JavaValue(profile().availableMemory);
              })
      .Static("getCountry", {kActivity}, JavaType::String, [this](Invocation& inv) {
        RequireActivity(inv.args[0], "getCountry");
        return JavaValue(profile().country);
      });

  AddClass(kNotifyClass, {"java.lang.Object"})
      .Static("Init", {kActivity, kString}, JavaType::Void, [this](Invocation& inv) {
        // The null check is the only effect of this call.
        RequireActivity(inv.args[0], "Init");
        return JavaValue();
      });

  // The publisher SDK.
  AddClass(kTamberCallback, {}, true);
  auto& tamber = AddClass(kTamberClass, {"java.lang.Object"});
  struct Row {
    const char* name;
    std::vector<JavaParam> params;
    JavaType result;
  };
  // One row per overload, with the callback last where there is one. The two "link" rows share a
  // name and so the same scripted results.
  const Row rows[] = {
      {"init", {kCallback}, JavaType::Void},
      {"login", {kCallback}, JavaType::Void},
      {"logout", {kCallback}, JavaType::Void},
      {"link", {kCallback}, JavaType::Void},
      {"link", {kString, kCallback}, JavaType::Void},
      {"querySkus", {kString, kCallback}, JavaType::Void},
      {"pay", {kString, kCallback}, JavaType::Void},
      {"share", {kString, kCallback}, JavaType::Void},
      {"exit", {kCallback}, JavaType::Void},
      {"exec", {kString, kCallback}, JavaType::Void},
      {"queryBindPhone", {kString, kCallback}, JavaType::Void},
      {"querySecurityBindPhone", {kString, kCallback}, JavaType::Void},
      {"sendSMS", {kString, kCallback}, JavaType::Void},
      {"bindPhone", {kString, kCallback}, JavaType::Void},
      {"bindSecurityPhone", {kString, kCallback}, JavaType::Void},
      {"delegateBindPhone", {kString, kCallback}, JavaType::Void},
      {"facebookFriends", {kString, kCallback}, JavaType::Void},
      {"gameInviteBestowal", {kMap, kCallback}, JavaType::Void},
      {"playAd", {kMap, kCallback}, JavaType::Void},
      {"openHeartBeat", {kCallback}, JavaType::Void},
      {"requireChannelId", {kCallback}, JavaType::Void},
      {"checkRealName", {kCallback}, JavaType::Void},
      {"realNameAuth", {kCallback}, JavaType::Void},
      {"showFaqs", {kMap}, JavaType::Void},
      {"openUserCenter", {kString}, JavaType::Void},
      {"setUid", {kString}, JavaType::Void},
      {"setGameUserInfo", {kString, kString}, JavaType::Void},
      {"track", {kString, kMap}, JavaType::Void},
      {"log", {kString, kMap}, JavaType::Void},
      {"hideFloat", {}, JavaType::Void},
      {"showFloat", {}, JavaType::Void},
      {"closeHeartBeat", {}, JavaType::Void},
      {"setAlias", {kString}, JavaType::Void},
      {"delAlias", {kString}, JavaType::Void},
      {"query", {kString}, JavaType::String},
      {"tool", {kString, kCallback}, JavaType::Void},
      {"toolExtend", {kString, kMap, kCallback}, JavaType::String},
  };
  for (const auto& row : rows) {
    // The empty test guards back() for methods without parameters, such as hideFloat.
    const bool takesCallback = !row.params.empty() && row.params.back().className == kTamberCallback;
    std::string name = row.name;
    // The closure copies the name and the flag, since the rows are gone once DefineClasses
    // returns.
    tamber.Static(name, row.params, row.result, [this, name, takesCallback](Invocation& inv) {
      // Comes before the lookup below, which holds lock_, because SdkRequest takes that lock
      // itself. For toolExtend both happen: results are posted to the callback and a string is
      // returned at once.
      if (takesCallback) SdkRequest(name, inv.args.back().asObject());
      if (name == "query" || name == "toolExtend") {
        std::lock_guard g(lock_);
        const auto& table = name == "query" ? profile_.sdkQuery : profile_.sdkToolExtend;
        auto it = table.find(inv.args[0].asString().value_or(""));
        // The first argument is the key, and one that is not scripted gives an empty JavaValue.
        return it == table.end() ? JavaValue() : JavaValue(it->second);
      }
      return JavaValue();
    });
  }
}

}  // namespace host::android
