/*
 * Runs the coroutine scheduler on a headless engine whose frames the tests step by hand, so each
 * wait ends at a known frame or time. Small routines note the frame or time at which they run, and
 * the tests compare those notes with the table of live ids, the engine's routine count and a count
 * of living coroutine frames. The later tests run interval timers on the same engine and check
 * when their callbacks fire. The scheduler must exist before any of this, so the fixture adds it
 * to a launcher object during set-up.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "support/host_fixture.h"

using Base::QelCoroutineManager;
using Base::QelFrameSample;
using Base::QelSimpleInterval;
using platform::Routine;

namespace {

class SchedulerTest : public HostTest {
 protected:
  // The base set-up comes first because the engine used on the next line belongs to the host it
  // creates. Adding the component is enough to make it the scheduler that Singleton() returns.
  void SetUp() override {
    HostTest::SetUp();
    launcher = &platform::engine().CreateGameObject("GameLauncher");
    launcher->AddComponent<QelCoroutineManager>();
  }
  // Dereferences the singleton without a check, so it is usable only while a scheduler exists, not
  // after a test has destroyed it.
  QelCoroutineManager& cm() { return *QelCoroutineManager::Singleton(); }
  // The table is keyed by the decimal text of the id, hence the conversion. An id leaves the table
  // when its routine ends or is stopped.
  bool live(std::int64_t id) { return QelCoroutineManager::mCoroutines().count(std::to_string(id)) > 0; }
  // Steps of 0.25 s add up exactly in binary floating point, which lets the timer tests compare
  // times for equality.
  float now() { return platform::engine().time(); }

  platform::GameObject* launcher = nullptr;
  std::vector<std::string> steps;
};

// The tag is taken by value because a coroutine keeps its parameters in its own frame; a reference
// to the caller's temporary would dangle after the first suspension. With 3 frames started at
// frame 0 it writes 0@0, 1@1, 2@2 and end@3, each after the tag.
Routine Record(std::vector<std::string>* out, std::string tag, int frames) {
  for (int i = 0; i < frames; ++i) {
    out->push_back(tag + std::to_string(i) + "@" + std::to_string(platform::engine().frameCount()));
    co_yield platform::NextFrame{};
  }
  out->push_back(tag + "end@" + std::to_string(platform::engine().frameCount()));
}

// Yielding another routine suspends this one until the child has finished.
Routine Parent(std::vector<std::string>* out) {
  out->push_back("parent@" + std::to_string(platform::engine().frameCount()));
  co_yield Record(out, "child", 3);
  out->push_back("parent-after@" + std::to_string(platform::engine().frameCount()));
}

Routine Wait(std::vector<std::string>* out, float seconds) {
  out->push_back("before");
  co_yield platform::WaitForSeconds{seconds};
  out->push_back("after@" + std::to_string(platform::engine().time()));
}

// Placed as a local in a coroutine, it counts coroutine frames that still exist. That shows
// whether a stopped routine was really freed or merely not resumed. The count is static and so
// carries over between tests in one process.
struct Alive {
  static inline int count = 0;
  Alive() { ++count; }
  ~Alive() { --count; }
};

Routine Holds(int* resumed) {
  Alive alive;
  for (;;) {
    co_yield platform::WaitForSeconds{10};
    ++*resumed;
  }
}

// The throw comes after a suspension, so it happens while the engine resumes the routine and not
// inside the starting call.
Routine Throws(std::vector<std::string>* out) {
  out->push_back("thrower");
  co_yield platform::NextFrame{};
  throw std::runtime_error("child broke");
}

Routine ParentOfThrower(std::vector<std::string>* out) {
  co_yield Throws(out);
  out->push_back("parent-goes-on@" + std::to_string(platform::engine().frameCount()));
}

TEST_F(SchedulerTest, IdsCountFromOneAndAnInactiveHostUsesNone) {
  EXPECT_EQ(cm().startCoroutine(Record(&steps, "a", 1)), 1);
  EXPECT_EQ(cm().startCoroutine(Record(&steps, "b", 1)), 2);
  launcher->SetActive(false);
  bool called = false;
  // An inactive host gives -1 and skips the callback, even for a negative delay, which would
  // otherwise call it at once. No id is used up, so the next start below gets 3.
  EXPECT_EQ(cm().delayedCall(-1, [&] { called = true; }), -1);
  EXPECT_FALSE(called);
  launcher->SetActive(true);
  EXPECT_EQ(cm().startCoroutine(Record(&steps, "c", 1)), 3);
}

TEST_F(SchedulerTest, DelayedCallsFireAtTheirTime) {
  struct Case {
    const char* name;
    bool realTime;
    float delay;
    bool calledInside;  // within the call
    int framesUntilCalled;
  };
  // The two kinds differ at zero: the real-time call fires inside the call itself, the scaled one
  // waits for a frame. Half a second takes two frames of 0.25 s in both.
  const Case cases[] = {
      {"negative delay, scaled", false, -1, true, 0},
      {"zero delay, real time", true, 0, true, 0},
      {"zero delay, scaled: a later frame", false, 0, false, 1},
      {"half a second scaled at 0.25 s frames", false, 0.5f, false, 2},
      {"half a second real at 0.25 s frames", true, 0.5f, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    const auto id = c.realTime ? cm().realTimeDelayCall(c.delay, [&] { ++calls; })
                               : cm().delayedCall(c.delay, [&] { ++calls; });
    EXPECT_EQ(calls, c.calledInside ? 1 : 0);
    if (c.calledInside) {
      EXPECT_FALSE(live(id));  // already gone from the table
    }
    int framesRun = 0;
    // The limit of 10 turns a callback that does not come into a failed check instead of an
    // endless loop. Rows that were called inside skip the loop and keep framesRun at 0.
    while (calls == 0 && framesRun < 10) {
      frame(0.25);
      ++framesRun;
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(framesRun, c.framesUntilCalled);
    // Three more frames show that the call is made once and does not repeat.
    frames(3, 0.25);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(live(id));
  }
}

TEST_F(SchedulerTest, DelayedCallWithParamAndNullCallback) {
  std::string got;
  // std::any_cast needs the exact stored type, so the payload is wrapped as std::string; a bare
  // literal would be stored as a const char* and the cast would throw.
  cm().delayedCall(-1, [&](const std::any& p) { got = std::any_cast<std::string>(p); }, std::string("payload"));
  EXPECT_EQ(got, "payload");
  EXPECT_NE(cm().delayedCall(-1, std::function<void()>()), -1);  // a null callback is not called
}

TEST_F(SchedulerTest, RealTimeDelayIgnoresTheTimeScale) {
  platform::engine().timeScale(0);
  int scaled = 0, real = 0;
  cm().delayedCall(0.5f, [&] { ++scaled; });
  cm().realTimeDelayCall(0.5f, [&] { ++real; });
  // One second of real time passes, twice the delay, while scaled time stands still.
  frames(4, 0.25);
  EXPECT_EQ(scaled, 0);
  EXPECT_EQ(real, 1);
}

TEST_F(SchedulerTest, NestedRoutineHandsBackInTheSameFrame) {
  // The child starts in the parent's own frame, 0, and its three waits end at frame 3. The parent
  // goes on in that same frame, so nesting costs no extra frame.
  cm().startCoroutine(Parent(&steps));
  frames(4);
  EXPECT_EQ(steps, (std::vector<std::string>{"parent@0", "child0@0", "child1@1", "child2@2", "childend@3",
                                             "parent-after@3"}));
}

TEST_F(SchedulerTest, PauseHoldsAChainInPlaceAndResumeGoesOn) {
  const auto id = cm().startCoroutine(Wait(&steps, 2));
  cm().pauseCoroutine(id);
  frames(12, 0.25);  // 3 s
  EXPECT_EQ(steps, (std::vector<std::string>{"before"}));
  cm().resumeCoroutine(id);
  // The 2 s wait kept counting during the pause; only the step after it was held back. One frame
  // is therefore enough here, where a frozen wait would have needed eight.
  frame(0.25);
  EXPECT_EQ(steps.size(), 2u);
  EXPECT_FALSE(live(id));
}

TEST_F(SchedulerTest, StopDuringAWaitRunsNoMoreCode) {
  int resumed = 0;
  const auto id = cm().startCoroutine(Holds(&resumed));
  // The body runs up to its first wait inside startCoroutine, so the local exists before any frame
  // has been stepped.
  EXPECT_EQ(Alive::count, 1);
  frames(4, 0.25);
  cm().stopCoroutine(id);
  EXPECT_FALSE(live(id));
  cm().stopCoroutine(id);  // a second stop does nothing
  // Fifteen more seconds go well past the 10 s wait, so a routine that was still scheduled would
  // have resumed by now.
  frames(60, 0.25);
  EXPECT_EQ(resumed, 0);
  EXPECT_EQ(Alive::count, 0);  // the frame and its locals are freed
}

TEST_F(SchedulerTest, UnknownIdsOnPauseAndResumeAreErrors) {
  cm().pauseCoroutine(42);
  cm().resumeCoroutine(42);
  // Both calls log the same message, one each, and neither throws.
  EXPECT_EQ(log().Count(platform::LogType::Error, "coroutine: 42 is not exist!"), 2);
}

TEST_F(SchedulerTest, AThrowingChildIsLoggedOnceAndItsParentGoesOn) {
  cm().startCoroutine(ParentOfThrower(&steps));
  // A child that ends normally hands back in the same frame, as in the nested test above. One that
  // throws costs its parent a frame: the throw comes at frame 1, the parent goes on at frame 2.
  frames(4);
  EXPECT_EQ(log().Count(platform::LogType::Error, "child broke"), 1);
  // It threw at frame 1 after yielding "next frame", so that wait is repeated once.
  EXPECT_EQ(steps, (std::vector<std::string>{"thrower", "parent-goes-on@2"}));
}

TEST_F(SchedulerTest, DestroyingTheSchedulerStopsEverything) {
  int resumed = 0;
  cm().startCoroutine(Holds(&resumed));
  cm().startCoroutine(Holds(&resumed));
  EXPECT_EQ(Alive::count, 2);
  platform::Destroy(*launcher);
  // Destroy takes effect in the destroy step of a frame, so one has to run before the routines and
  // their locals are gone.
  frame();
  EXPECT_EQ(QelCoroutineManager::Singleton(), nullptr);
  EXPECT_TRUE(QelCoroutineManager::mCoroutines().empty());
  EXPECT_EQ(host().engine.liveRoutineCount(), 0u);
  EXPECT_EQ(Alive::count, 0);
}

// The scheduler as a routine sees it between two items of one step: the live one, and only while its
// object is active; a replaced scheduler's end leaves its successor in place.
TEST_F(SchedulerTest, TheLiveSchedulerIsKnownWithoutAReference) {
  auto* first = &cm();
  EXPECT_EQ(QelCoroutineManager::ActiveSingleton(), first);
  auto& parent = platform::engine().CreateGameObject("Parent");
  // With a parent in place, the object can become inactive in two ways: by its own flag or through
  // its parent's.
  launcher->SetParent(&parent, false);
  struct Case {
    const char* name;
    std::function<void(bool)> set;  // false: the scheduler is made unavailable that way; true: undone
  };
  const Case cases[] = {
      {"its object inactive", [&](bool on) { launcher->SetActive(on); }},
      {"its parent inactive", [&](bool on) { parent.SetActive(on); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Being inactive does not take the scheduler out of its slot: Singleton() still returns it and
    // only ActiveSingleton() gives null. Each row undoes its change, so the next starts from an
    // active object.
    c.set(false);
    EXPECT_EQ(QelCoroutineManager::Singleton(), first);
    EXPECT_EQ(QelCoroutineManager::ActiveSingleton(), nullptr);
    c.set(true);
    EXPECT_EQ(QelCoroutineManager::ActiveSingleton(), first);
  }

  // Replaced: the newer one is the scheduler, and stays so when the older goes.
  auto& other = platform::engine().CreateGameObject("OtherLauncher");
  auto* second = other.AddComponent<QelCoroutineManager>();
  EXPECT_EQ(QelCoroutineManager::Singleton(), second);
  EXPECT_EQ(QelCoroutineManager::ActiveSingleton(), second);
  // The older scheduler ends here at once, while the newer one holds the slot. Its clean-up may
  // clear the slot only if the slot is still its own. From here on, first and launcher must not be
  // used.
  platform::DestroyImmediate(*launcher);
  EXPECT_EQ(QelCoroutineManager::ActiveSingleton(), second);

  // Gone from the destroy call on, before the destroy step runs.
  platform::Destroy(*second);
  EXPECT_EQ(QelCoroutineManager::Singleton(), nullptr);
  EXPECT_EQ(QelCoroutineManager::ActiveSingleton(), nullptr);
  frame();
  EXPECT_EQ(QelCoroutineManager::Singleton(), nullptr);

  // One made live and freed without its destroy callback, and one with no object at all.
  {
    auto loose = std::make_shared<QelCoroutineManager>();
    loose->Awake();
    EXPECT_EQ(QelCoroutineManager::Singleton(), loose.get());
    EXPECT_EQ(QelCoroutineManager::ActiveSingleton(), nullptr);
  }
  EXPECT_EQ(QelCoroutineManager::Singleton(), nullptr);
}

TEST_F(SchedulerTest, IntervalWithTimesRunsAtOnceThenOnEachInterval) {
  std::vector<float> at;
  QelSimpleInterval timer(false);
  // The immediate run is not counted among the 3 times, so there are four calls, at 0, 1, 2 and 3
  // s. The 20 frames last 5 s, long enough for a fifth call to show up.
  timer.DoActionWithTimes(1, [&] { at.push_back(now()); }, true, 3);
  EXPECT_TRUE(timer.IsRunning());
  frames(20, 0.25);
  EXPECT_EQ(at, (std::vector<float>{0, 1, 2, 3}));
  EXPECT_FALSE(timer.IsRunning());
}

TEST_F(SchedulerTest, IntervalRestartReplacesItsRoutineAndKillStopsIt) {
  int calls = 0;
  QelSimpleInterval timer(false);
  timer.DoActionWithTimes(1, [&] { ++calls; }, false, 5);
  frames(4, 0.25);
  EXPECT_EQ(calls, 1);
  // Restarting sets the count of executed times back to 0 and drops the old routine. Were the old
  // one still running, the next second would bring calls to 3 instead of 2.
  timer.DoAction(1, [&] { ++calls; }, false);  // no second routine is left running
  EXPECT_EQ(timer.mExcutedTimes(), 0);
  frames(4, 0.25);
  EXPECT_EQ(calls, 2);
  timer.Kill();
  frames(12, 0.25);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(host().engine.liveRoutineCount(), 0u);
}

TEST_F(SchedulerTest, UpdateTimerRunsEveryFrame) {
  int calls = 0;
  QelSimpleInterval every(true);
  every.DoUpdate([&] { ++calls; }, false);
  frames(5);
  EXPECT_EQ(calls, 5);
  every.Kill();
  frames(5);
  EXPECT_EQ(calls, 5);
}

TEST_F(SchedulerTest, ChangeIntervalAppliesFromTheNextWait) {
  std::vector<float> at;
  QelSimpleInterval timer(false);
  timer.DoAction(1, [&] { at.push_back(now()); }, false);
  frames(2, 0.25);
  // Called at 0.5 s, in the middle of the first wait. That wait still ends at 1 s and the
  // following ones take half a second: 1.5, 2 and 2.5, where the tenth frame ends.
  timer.ChangeInterval(0.5f);  // the wait already begun keeps its length
  frames(8, 0.25);
  EXPECT_EQ(at, (std::vector<float>{1, 1.5, 2, 2.5}));
}

TEST_F(SchedulerTest, FrameSampleNeedsElapsedTime) {
  QelFrameSample::BeginSample();
  // No time has passed since the sample began, so there is nothing to divide by and the result is
  // 0. A rate of zero or less means there is no sample yet.
  EXPECT_EQ(QelFrameSample::EndSample(), 0);
  EXPECT_LE(QelFrameSample::FrameRate(), 0);
  frames(30, 0.5);
  EXPECT_FLOAT_EQ(QelFrameSample::EndSample(), 2);
  frames(10, 0.1);
  // A fresh calculation would give 40 frames over 16 s, or 2.5; the stored 2 shows that nothing is
  // recalculated.
  EXPECT_FLOAT_EQ(QelFrameSample::EndSample(), 2);  // a positive result stays until the next begin
}

}  // namespace
