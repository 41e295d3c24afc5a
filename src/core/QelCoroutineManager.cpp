/*
 * Runs routines under numeric ids, builds delayed calls and repeating timers on them, and samples
 * the frame rate. A started routine gets a task in a shared table, keyed by its id, and goes to
 * the engine together with that task; stopping and pausing work through the task's flags, and a
 * routine that ends takes its task out again. Timers number each start, so a routine from an
 * earlier start sees that it is outdated and quits. A scheduler must have run Awake before timers
 * can find it.
 */
#include "core/QelCoroutineManager.h"

#include "core/QelDebuger.h"
#include "platform/log.h"

namespace Base {

using platform::Routine;

namespace {

// The live scheduler, or null. Set by Awake and cleared by OnDestroy and by the destructor of the one it
// names (a scheduler freed without its destroy callback), so that reading it takes no reference; whether
// it is destroyed is read from the scheduler itself. Plain data, so that a scheduler freed at exit after
// the statics below may still clear it.
QelCoroutineManager* gLive = nullptr;

// Each Awake puts a fresh table here. The ids of a new scheduler start at 1 again, so a task left
// over from an earlier one must look in its own table and not erase a new entry with the same id.
struct SchedulerStatics {
  std::shared_ptr<std::unordered_map<std::string, std::shared_ptr<QelCoroutineManager::CoroutineTask>>> table =
      std::make_shared<std::unordered_map<std::string, std::shared_ptr<QelCoroutineManager::CoroutineTask>>>();
  float frameRate = -1;
  int startFrame = 0;
  float startTime = 0;
};

SchedulerStatics& S() {
  static SchedulerStatics s;
  return s;
}

const int kResetRegistered = [] {
  platform::RegisterReset([] {
    S() = SchedulerStatics{};
    gLive = nullptr;
  });
  return 0;
}();

using Table = std::unordered_map<std::string, std::shared_ptr<QelCoroutineManager::CoroutineTask>>;

// A task leaves the table it was started in when its routine ends.
struct Task final : QelCoroutineManager::CoroutineTask {
  std::weak_ptr<Table> table;
  void Ended() override {
    if (auto t = table.lock()) t->erase(std::to_string(Id));
  }
};

// The parameters are taken by value because the routine outlives the call that made it; references
// would dangle once the wait is over. A negative delay runs the callback without waiting, while 0
// still goes through one wait.
Routine DelayedRoutine(float delay, bool realTime, std::function<void()> callback) {
  if (delay >= 0) {
    if (realTime)
      co_yield platform::WaitForSecondsRealtime(delay);
    else
      co_yield platform::WaitForSeconds{delay};
  }
  if (callback) callback();
}

// An empty callback stays empty, so that DelayedRoutine can skip it; wrapped in the lambda it
// would look callable and throw when run.
std::function<void()> WithParam(std::function<void(const std::any&)> callback, std::any param) {
  if (!callback) return nullptr;
  return [callback = std::move(callback), param = std::move(param)] { callback(param); };
}

}  // namespace

QelCoroutineManager* QelCoroutineManager::Singleton() { return gLive && !gLive->destroyed() ? gLive : nullptr; }

QelCoroutineManager* QelCoroutineManager::ActiveSingleton() {
  auto* s = Singleton();
  // The handle is asked first, since owner_ is a raw pointer that may be followed only while the
  // object exists.
  if (!s || s->ownerSeen_.expired() || !s->owner_->activeInHierarchy()) return nullptr;
  return s;
}

QelCoroutineManager::~QelCoroutineManager() {
  // Another scheduler may have put itself here in its own Awake, and that one must stay reachable.
  if (gLive == this) gLive = nullptr;
}

const Table& QelCoroutineManager::mCoroutines() { return *S().table; }

void QelCoroutineManager::Awake() {
  owner_ = gameObject();
  ownerSeen_ = owner_ ? std::static_pointer_cast<platform::GameObject>(owner_->shared_from_this()) : nullptr;
  gLive = this;
  S().table = std::make_shared<Table>();
}

void QelCoroutineManager::OnDestroy() {
  auto& s = S();
  for (auto& [id, task] : *s.table) task->Running = false;
  s.table->clear();
  if (gLive == this) gLive = nullptr;
}

// Returns the new id, or -1 when nothing was started. With curId at 4 the routine becomes 5; if
// the engine refuses it, curId goes back to 4 and the next start tries 5 again.
std::int64_t QelCoroutineManager::startCoroutine(Routine co) {
  auto* go = gameObject();
  if (!go || !go->activeSelf() || destroyed()) return -1;
  const std::int64_t id = curId + 1;
  auto task = std::make_shared<Task>();
  task->Id = id;
  auto table = S().table;
  task->table = table;
  (*table)[std::to_string(id)] = task;
  // Table entry and curId are both in place before the engine gets the routine, so whatever runs
  // inside that call can already find this task and takes a higher id.
  curId = id;
  if (platform::engine().StartRoutine(*this, std::move(co), task) == 0) {
    // The engine refused it (a parent is inactive): nothing started, no id used.
    table->erase(std::to_string(id));
    curId = id - 1;
    return -1;
  }
  return id;
}

// Unknown ids, among them -1 and routines that have ended, are ignored. A routine that stops
// itself still finishes its current step, because the flag is read at the next resumption.
void QelCoroutineManager::stopCoroutine(std::int64_t id) {
  auto& table = *S().table;
  auto it = table.find(std::to_string(id));
  if (it == table.end()) return;
  it->second->Running = false;
  table.erase(it);
}

void QelCoroutineManager::pauseCoroutine(std::int64_t id) {
  auto& table = *S().table;
  auto it = table.find(std::to_string(id));
  if (it == table.end()) {
    platform::log().Write(platform::LogType::Error, "coroutine: " + std::to_string(id) + " is not exist!");
    return;
  }
  it->second->Paused = true;
}

void QelCoroutineManager::resumeCoroutine(std::int64_t id) {
  auto& table = *S().table;
  auto it = table.find(std::to_string(id));
  if (it == table.end()) {
    platform::log().Write(platform::LogType::Error, "coroutine: " + std::to_string(id) + " is not exist!");
    return;
  }
  it->second->Paused = false;
}

std::int64_t QelCoroutineManager::delayedCall(float t, std::function<void()> callback) {
  return startCoroutine(DelayedRoutine(t, false, std::move(callback)));
}

std::int64_t QelCoroutineManager::delayedCall(float t, std::function<void(const std::any&)> callback, std::any param) {
  return startCoroutine(DelayedRoutine(t, false, WithParam(std::move(callback), std::move(param))));
}

std::int64_t QelCoroutineManager::realTimeDelayCall(float t, std::function<void()> callback) {
  return startCoroutine(DelayedRoutine(t, true, std::move(callback)));
}

std::int64_t QelCoroutineManager::realTimeDelayCall(float t, std::function<void(const std::any&)> callback,
                                                    std::any param) {
  return startCoroutine(DelayedRoutine(t, true, WithParam(std::move(callback), std::move(param))));
}

// ---- QelSimpleInterval ----------------------------------------------------------------------------

struct QelSimpleInterval::State {
  std::int64_t mCoroutineID = 0;
  float mIntervalTime = 0;
  std::function<void()> mRunAction;
  int mTimes = -1;
  int mExcutedTimes = 0;
  bool doUpdate = false;
  bool unscaled = false;
  bool IsRunning = false;
  std::uint64_t generation = 0;  // which routine is the timer's own; older ones stop after their step
};

namespace {
// Does nothing for a timer that is not running. Raising the generation retires the routine even
// when no scheduler is there to stop it.
void KillState(QelSimpleInterval::State& s) {
  if (!s.IsRunning) return;
  s.doUpdate = false;
  s.mIntervalTime = 0;
  s.mRunAction = nullptr;
  s.IsRunning = false;
  s.mTimes = -1;
  s.mExcutedTimes = 0;
  ++s.generation;
  if (auto* scheduler = QelCoroutineManager::Singleton()) scheduler->stopCoroutine(s.mCoroutineID);
}

// Holds the state by shared pointer, so an action may destroy the QelSimpleInterval it belongs to.
// The interval is read anew in each round, so ChangeInterval affects the next wait, not the
// current one.
Routine TimerRoutine(std::shared_ptr<QelSimpleInterval::State> s, std::uint64_t generation) {
  for (;;) {
    if (s->doUpdate)
      co_yield platform::NextFrame{};
    else if (s->unscaled)
      co_yield platform::WaitForSecondsRealtime(s->mIntervalTime);
    else
      co_yield platform::WaitForSeconds{s->mIntervalTime};
    if (s->generation != generation) co_return;
    // Runs a copy, since Kill or a restart inside the action replaces mRunAction and would destroy
    // the function while it executes.
    if (auto action = s->mRunAction) action();
    if (s->generation != generation) co_return;  // the action killed or restarted the timer
    // With mTimes 3 the count goes 1, 2, 3 and the third run kills the timer. The run made by
    // doImmediately is not counted.
    if (s->mTimes > 0 && ++s->mExcutedTimes >= s->mTimes) KillState(*s);
  }
}
}  // namespace

QelSimpleInterval::QelSimpleInterval(bool unscaled) : s_(std::make_shared<State>()) { s_->unscaled = unscaled; }

QelSimpleInterval::~QelSimpleInterval() { Kill(); }

void QelSimpleInterval::DoAction(float intervalTime, std::function<void()> action, bool doImmediately) {
  auto& s = *s_;
  // A restart replaces the running routine, so no timer is ever left that Kill cannot reach.
  if (s.IsRunning) {
    if (auto* scheduler = QelCoroutineManager::Singleton()) scheduler->stopCoroutine(s.mCoroutineID);
    s.mExcutedTimes = 0;
  }
  // Taken before the immediate run, so that a restart from inside the action is noticed by the
  // comparison after it.
  const std::uint64_t generation = ++s.generation;
  s.mIntervalTime = intervalTime;
  s.mRunAction = std::move(action);
  if (s.mRunAction && doImmediately) {
    auto run = s.mRunAction;
    run();
    if (s.generation != generation) return;  // the action restarted or killed the timer itself
  }
  s.IsRunning = true;
  auto* scheduler = QelCoroutineManager::Singleton();
  if (!scheduler) {
    QelDebuger::Err("QelSimpleInterval: no QelCoroutineManager");
    s.mCoroutineID = -1;
    return;
  }
  s.mCoroutineID = scheduler->startCoroutine(TimerRoutine(s_, generation));
}

void QelSimpleInterval::DoActionWithTimes(float intervalTime, std::function<void()> action, bool doImmediately, int times) {
  s_->mTimes = times;
  DoAction(intervalTime, std::move(action), doImmediately);
}

void QelSimpleInterval::DoUpdate(std::function<void()> action, bool doImmediately) {
  s_->doUpdate = true;
  DoAction(platform::engine().deltaTime(), std::move(action), doImmediately);
}

void QelSimpleInterval::ChangeInterval(float intervalTime) { s_->mIntervalTime = intervalTime; }
void QelSimpleInterval::Kill() { KillState(*s_); }
bool QelSimpleInterval::IsRunning() const { return s_->IsRunning; }
std::int64_t QelSimpleInterval::mCoroutineID() const { return s_->mCoroutineID; }
float QelSimpleInterval::mIntervalTime() const { return s_->mIntervalTime; }
int QelSimpleInterval::mTimes() const { return s_->mTimes; }
int QelSimpleInterval::mExcutedTimes() const { return s_->mExcutedTimes; }
bool QelSimpleInterval::doUpdate() const { return s_->doUpdate; }
bool QelSimpleInterval::unscaled() const { return s_->unscaled; }

// ---- QelFrameSample -------------------------------------------------------------------------------

float QelFrameSample::FrameRate() { return S().frameRate; }

void QelFrameSample::BeginSample() {
  auto& s = S();
  s.frameRate = -1;
  s.startFrame = platform::engine().frameCount();
  s.startTime = platform::engine().realtimeSinceStartup();
}

float QelFrameSample::EndSample() {
  auto& s = S();
  // A finished rate is kept until the next BeginSample, so repeated calls agree; 120 frames in 2
  // seconds give 60.
  if (s.frameRate > 0) return s.frameRate;
  const float elapsed = platform::engine().realtimeSinceStartup() - s.startTime;
  // No real time yet: no rate either, and the next call computes again.
  if (elapsed <= 0) {
    s.frameRate = 0;
    return 0;
  }
  s.frameRate = static_cast<float>(platform::engine().frameCount() - s.startFrame) / elapsed;
  return s.frameRate;
}

}  // namespace Base
