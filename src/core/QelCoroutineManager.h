#pragma once
// The one routine scheduler: ids for every routine, nested routines run inline so that one id stops or
// pauses a whole chain, a throwing routine contained, and delayed calls in scaled and real time.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/engine.h"

namespace Base {

class QelCoroutineManager : public platform::Component {
  QEL_TYPE(QelCoroutineManager, "Base.QelCoroutineManager", platform::Component)

 public:
  // `Running` and `Paused` are read by the engine at every resumption of the task's routine.
  struct CoroutineTask : platform::RoutineGate {
    std::int64_t Id = 0;
  };

  // The scheduler; null before the launcher adds it and after it is destroyed. Main thread.
  static QelCoroutineManager* Singleton();
  // The scheduler while its object is active in the hierarchy, else null: what a routine that goes on
  // to more work within one step checks between items. Main thread; takes no reference.
  static QelCoroutineManager* ActiveSingleton();

  std::int64_t startCoroutine(platform::Routine co);
  void stopCoroutine(std::int64_t id);
  void pauseCoroutine(std::int64_t id);
  void resumeCoroutine(std::int64_t id);
  std::int64_t delayedCall(float delayedTime, std::function<void()> callback);
  std::int64_t delayedCall(float delayedTime, std::function<void(const std::any&)> callback, std::any param);
  std::int64_t realTimeDelayCall(float delayedTime, std::function<void()> callback);
  std::int64_t realTimeDelayCall(float delayedTime, std::function<void(const std::any&)> callback, std::any param);

  // Live tasks by id in decimal.
  static const std::unordered_map<std::string, std::shared_ptr<CoroutineTask>>& mCoroutines();
  std::int64_t curId = 0;

  void Awake() override;
  void OnDestroy() override;
  ~QelCoroutineManager() override;

 private:
  // Its object as seen at Awake, for ActiveSingleton: the handle says whether the object still exists
  // without locking it, the pointer reaches it while it does.
  std::weak_ptr<platform::GameObject> ownerSeen_;
  platform::GameObject* owner_ = nullptr;
};

// A repeating timer on the scheduler.
class QelSimpleInterval {
 public:
  explicit QelSimpleInterval(bool unscaled = false);
  ~QelSimpleInterval();  // stops the timer: its routine must not outlive it
  QelSimpleInterval(const QelSimpleInterval&) = delete;
  QelSimpleInterval& operator=(const QelSimpleInterval&) = delete;

  void DoAction(float intervalTime, std::function<void()> action, bool doImmediately);
  void DoActionWithTimes(float intervalTime, std::function<void()> action, bool doImmediately, int times);
  void DoUpdate(std::function<void()> action, bool doImmediately);
  void ChangeInterval(float intervalTime);
  void Kill();
  bool IsRunning() const;

  std::int64_t mCoroutineID() const;
  float mIntervalTime() const;
  int mTimes() const;
  int mExcutedTimes() const;
  bool doUpdate() const;
  bool unscaled() const;

  struct State;

 private:
  std::shared_ptr<State> s_;
};

// Average frame rate over a span of real time.
class QelFrameSample {
 public:
  static float FrameRate();
  static void BeginSample();
  static float EndSample();
};

}  // namespace Base
