/*
 * Runs the two worker classes and the hop to the main thread on real threads. Jobs and loop
 * actions write events to a shared journal, tagged with the thread they ran on; the test waits for
 * a number of events, stops the worker and then compares the journal. A one-millisecond sleep lets
 * a worker go through its jobs quickly, while a sleep of a minute holds it after its first job, so
 * that what is left must be run by Stop. Queued main-thread work moves only when the test runs a
 * frame, which makes the moment of a hop exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/QelThreadHandler.h"
#include "core/QelThreadLoopHandler.h"
#include "core/TaskExt.h"
#include "platform/engine.h"
#include "platform/threads.h"
#include "support/host_fixture.h"

using Base::QelThreadHandler;
using Base::QelThreadLoopHandler;
using platform::LogType;

namespace {

// What the workers did, in order. Waits are on its condition; the bound only turns a fault into a
// failure instead of a hang.
class Journal {
 public:
  // The lock is released before the notification, so a woken waiter does not run straight into it.
  void Add(std::string e) {
    {
      std::lock_guard g(lock_);
      events_.push_back(std::move(e));
    }
    changed_.notify_all();
  }
  // True once at least n events exist, counting those added before the call; false when the time
  // runs out.
  bool WaitFor(std::size_t n) {
    std::unique_lock g(lock_);
    return changed_.wait_for(g, std::chrono::seconds(60), [&] { return events_.size() >= n; });
  }
  // Looks through the whole history, so an event that came before the call is found too.
  bool WaitForEvent(const std::string& e) {
    std::unique_lock g(lock_);
    return changed_.wait_for(g, std::chrono::seconds(60),
                             [&] { return std::find(events_.begin(), events_.end(), e) != events_.end(); });
  }
  // Returns a copy, because a worker may still be adding events while the test reads them.
  std::vector<std::string> events() const {
    std::lock_guard g(lock_);
    return events_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// "main", or "w" plus the worker's id, judged by the platform rather than by the code under test.
std::string Where() {
  return platform::threads().IsMainThread() ? "main" : "w" + std::to_string(TaskExt::CurrentThreadId());
}

// The thread is looked up when the job runs, not when it is pushed, so the tag tells who executed
// it. The journal is held by pointer and must outlive the job.
std::function<void(const std::any&)> Note(Journal* j, std::string tag) {
  return [j, tag](const std::any&) { j->Add(tag + "@" + Where()); };
}

// For "a@w7" this gives "w7". Without an @ the search gives npos, npos + 1 wraps to 0 and the
// whole text comes back.
std::string ThreadOf(const std::string& event) { return event.substr(event.find('@') + 1); }

// How many times the handler is in the static list; this can exceed one, since a restart with a
// new thread lists it again.
std::size_t Listed(QelThreadHandler* h) {
  auto list = QelThreadHandler::m_threadList();
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), h));
}

class ThreadsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Makes the test's thread the recorded main thread, which the hops later in this file resume
    // on.
    TaskExt::Init();
  }
  // A fixture member, so it outlives the handlers made in a test body, whose destructors may still
  // run jobs that write to it.
  Journal j;
};

// ---- QelThreadHandler ----

TEST_F(ThreadsTest, JobsRunInPushOrderOnOneWorker) {
  QelThreadHandler h(1);
  for (int i = 0; i < 5; ++i) h.PushHandler(Note(&j, "job" + std::to_string(i)), i);
  // A job may push further jobs: they queue behind the ones already waiting.
  h.PushHandler([&](const std::any& p) { h.PushHandler(Note(&j, "pushed-by-" + std::to_string(std::any_cast<int>(p))), 0); },
                5);
  h.Start(600000);
  // Six events from seven jobs: the sixth job only pushes another one and writes nothing itself.
  // Everything is pushed before Start, so the order does not depend on timing.
  ASSERT_TRUE(j.WaitFor(6));
  h.Stop();

  const auto ev = j.events();
  const std::vector<std::string> tags = {"job0", "job1", "job2", "job3", "job4", "pushed-by-5"};
  ASSERT_EQ(ev.size(), tags.size());
  for (std::size_t i = 0; i < ev.size(); ++i) {
    EXPECT_EQ(ev[i].substr(0, ev[i].find('@')), tags[i]);
    EXPECT_EQ(ThreadOf(ev[i]), ThreadOf(ev[0]));
  }
  EXPECT_NE(ThreadOf(ev[0]), "main");
}

TEST_F(ThreadsTest, OneJobPerWakeUpAndStopDrainsTheRestOnTheCallingThread) {
  QelThreadHandler h(60000);  // the worker sleeps a minute after each wake-up
  h.PushHandler(
      [&](const std::any&) {
        j.Add(std::string("a-free-") + (h.IsFree() ? "yes" : "no"));
        j.Add("a@" + Where());
      },
      {});
  h.PushHandler(Note(&j, "b"), {});
  h.PushHandler(Note(&j, "c"), {});
  EXPECT_TRUE(h.IsFree());  // jobs not yet taken over by the worker are not counted
  h.Start(600000);
  // Both events come from job a; the worker then goes into its one-minute sleep.
  ASSERT_TRUE(j.WaitFor(2));

  // b and c were taken over with a; one job per wake-up, so they wait for the next one.
  EXPECT_FALSE(h.IsFree());
  h.PushHandler(Note(&j, "d"), {});  // pushed during the sleep
  // Runs b and c, which the worker had already taken over, before d, which was still in the push
  // queue, so push order holds across both.
  h.Stop();

  const auto ev = j.events();
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[0], "a-free-no");
  EXPECT_NE(ThreadOf(ev[1]), "main");
  EXPECT_EQ(std::vector<std::string>(ev.begin() + 2, ev.end()), (std::vector<std::string>{"b@main", "c@main", "d@main"}));
  EXPECT_FALSE(h.IsRunning());
  EXPECT_TRUE(h.IsFree());
}

TEST_F(ThreadsTest, NullHandlerAddsNothing) {
  QelThreadHandler h(60000);
  h.PushHandler(nullptr, 1);
  h.PushHandler(Note(&j, "x"), {});
  h.Start(600000);
  // Had the null job been queued, it would have taken the first wake-up and x would wait a minute.
  ASSERT_TRUE(j.WaitFor(1));
  EXPECT_NE(ThreadOf(j.events()[0]), "main");
  h.Stop();
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

TEST_F(ThreadsTest, ThrowingJobsAreLoggedAndTheWorkerLivesOn) {
  QelThreadHandler h(1);
  h.PushHandler([](const std::any&) { throw std::runtime_error("job-boom"); }, {});
  // An int is no std::exception, so there is no message to log and the text "unknown exception"
  // stands in for it.
  h.PushHandler([](const std::any&) { throw 42; }, {});
  h.PushHandler(Note(&j, "after"), {});
  h.Start(600000);
  // The third job can run only if the worker survived both throws.
  ASSERT_TRUE(j.WaitFor(1));
  EXPECT_TRUE(h.IsRunning());
  h.Stop();
  EXPECT_EQ(log().Count(LogType::Error, "job-boom"), 1);
  EXPECT_EQ(log().Count(LogType::Error, "unknown exception"), 1);
}

TEST_F(ThreadsTest, ThrowingJobDuringStopIsLoggedAndTheDrainGoesOn) {
  QelThreadHandler h(60000);
  h.PushHandler(Note(&j, "a"), {});
  h.PushHandler([](const std::any&) { throw std::runtime_error("drain-boom"); }, {});
  h.PushHandler(Note(&j, "c"), {});
  h.Start(600000);
  ASSERT_TRUE(j.WaitFor(1));
  // The throwing job is run here by the test's own thread; the exception must neither leave Stop
  // nor keep c from running.
  h.Stop();
  EXPECT_EQ(j.events().back(), "c@main");
  EXPECT_EQ(log().Count(LogType::Error, "drain-boom"), 1);
}

TEST_F(ThreadsTest, StopFromItsOwnJobLeavesTheRestForTheNextStart) {
  QelThreadHandler h(1);
  h.PushHandler(
      [&](const std::any&) {
        h.Stop();  // would join itself
        j.Add(std::string("stopped-running-") + (h.IsRunning() ? "yes" : "no"));
      },
      {});
  h.PushHandler(Note(&j, "left"), {});
  h.Start(600000);
  ASSERT_TRUE(j.WaitFor(1));
  // Stop clears the running flag at once, even though the worker is still inside the job that
  // called it.
  EXPECT_EQ(j.events()[0], "stopped-running-no");

  h.Stop();  // not running: only waits for the ending worker, runs nothing
  EXPECT_EQ(j.events().size(), 1u);
  EXPECT_EQ(Listed(&h), 1u);

  h.Start(600000);
  // The job left over from the first run is the second event, and it runs on a worker, not in
  // Stop.
  ASSERT_TRUE(j.WaitFor(2));
  EXPECT_NE(ThreadOf(j.events()[1]), "main");
  EXPECT_EQ(Listed(&h), 2u);  // a new thread: listed again
  h.Stop();
}

TEST_F(ThreadsTest, StopThenStartFromItsOwnJobKeepsTheSameWorker) {
  QelThreadHandler h(1);
  h.PushHandler(
      [&](const std::any&) {
        h.Stop();
        // Start comes before the worker has left its job and could see the stop, so the worker
        // goes on and no second thread is made; that is why the list count stays at one.
        h.Start(5);
        j.Add("restart@" + Where());
      },
      {});
  h.PushHandler(Note(&j, "next"), {});
  h.Start(600000);
  ASSERT_TRUE(j.WaitFor(2));
  EXPECT_TRUE(h.IsRunning());
  EXPECT_EQ(ThreadOf(j.events()[0]), ThreadOf(j.events()[1]));
  EXPECT_EQ(Listed(&h), 1u);
  h.Stop();
}

TEST_F(ThreadsTest, StartTwiceMakesOneThreadAndARestartIsListedAgain) {
  QelThreadHandler h(1);
  // The constructor already lists the handler, so the first Start adds no entry.
  EXPECT_EQ(Listed(&h), 1u);
  h.Start(600000);
  h.Start(600000);
  EXPECT_EQ(Listed(&h), 1u);
  h.PushHandler(Note(&j, "first"), {});
  ASSERT_TRUE(j.WaitFor(1));
  h.Stop();
  EXPECT_FALSE(h.IsRunning());
  h.Stop();  // not running: nothing

  h.Start(600000);
  EXPECT_TRUE(h.IsRunning());
  EXPECT_EQ(Listed(&h), 2u);
  h.PushHandler(Note(&j, "second"), {});
  ASSERT_TRUE(j.WaitFor(2));
  EXPECT_NE(ThreadOf(j.events()[1]), "main");
  h.Stop();
}

TEST_F(ThreadsTest, DestructionStopsTheWorkerAndDrainsItsJobs) {
  // The address is kept as a number, since the object is gone by the time the list is searched for
  // it.
  std::uintptr_t was = 0;
  {
    QelThreadHandler h(60000);
    was = reinterpret_cast<std::uintptr_t>(&h);
    h.PushHandler(Note(&j, "a"), {});
    h.PushHandler(Note(&j, "b"), {});
    h.Start(600000);
    ASSERT_TRUE(j.WaitFor(1));
  }
  EXPECT_EQ(j.events().back(), "b@main");
  for (auto* listed : QelThreadHandler::m_threadList()) EXPECT_NE(reinterpret_cast<std::uintptr_t>(listed), was);
}

TEST_F(ThreadsTest, StopAllStopsEveryHandlerAndEmptiesTheLists) {
  QelThreadHandler a(1), b(1);
  QelThreadLoopHandler loop([](const std::any&) {}, 1);
  QelThreadHandler idle(1);  // never started
  a.Start(600000);
  b.Start(600000);
  loop.Start();
  b.PushHandler(Note(&j, "b-job"), {});
  ASSERT_TRUE(j.WaitFor(1));
  // One call also stops the loop handler, a different class with a list of its own, and must cope
  // with a handler that was never started.
  QelThreadHandler::StopAll();
  EXPECT_FALSE(a.IsRunning());
  EXPECT_FALSE(b.IsRunning());
  EXPECT_FALSE(loop.IsRunning());
  EXPECT_TRUE(QelThreadHandler::m_threadList().empty());
  EXPECT_TRUE(QelThreadLoopHandler::m_threadList().empty());
}

TEST_F(ThreadsTest, TheHostResetStopsHandlersThatOutliveIt) {
  auto h = std::make_unique<QelThreadHandler>(60000);
  auto loop = std::make_unique<QelThreadLoopHandler>([](const std::any&) {}, 60000);
  h->PushHandler(Note(&j, "a"), {});
  h->PushHandler(Note(&j, "b"), {});
  h->Start(600000);
  loop->Start();
  ASSERT_TRUE(j.WaitFor(1));
  // The handlers are still alive here. Job b waits behind the one-minute sleep, so it can only
  // have been run by the reset, on the thread that called it.
  host_.reset();
  EXPECT_FALSE(h->IsRunning());
  EXPECT_FALSE(loop->IsRunning());
  EXPECT_EQ(j.events().back(), "b@main");
}

// ---- QelThreadLoopHandler ----

TEST_F(ThreadsTest, LoopCallsItsActionWithTheParamAndSurvivesAThrow) {
  std::atomic<int> calls{0};
  QelThreadLoopHandler loop(
      [&](const std::any& p) {
        // Call 1 writes param-none, call 2 throws before writing, and call 3 writes again, so two
        // events prove that a third call was made.
        const int n = ++calls;
        if (n == 2) throw std::runtime_error("loop-boom");
        j.Add(p.has_value() ? "param-" + std::to_string(std::any_cast<int>(p)) : "param-none");
      },
      1);
  loop.Start();
  EXPECT_TRUE(loop.IsRunning());
  ASSERT_TRUE(j.WaitFor(2));  // calls 1 and 3: the throw of call 2 did not end the loop
  // Set while the loop is running; calls already under way may still write param-none, hence the
  // wait for the exact event.
  loop.SetParam(7);
  ASSERT_TRUE(j.WaitForEvent("param-7"));
  loop.Stop();
  EXPECT_FALSE(loop.IsRunning());

  const auto ev = j.events();
  EXPECT_EQ(ev[0], "param-none");
  EXPECT_EQ(ev.back(), "param-7");
  EXPECT_EQ(log().Count(LogType::Error, "loop-boom"), 1);
}

TEST_F(ThreadsTest, LoopStoppedFromItsOwnActionEndsAndCanStartAgain) {
  std::atomic<int> calls{0};
  // Filled in before Start, so the action finds a valid pointer from its first call on.
  QelThreadLoopHandler* self = nullptr;
  QelThreadLoopHandler loop(
      [&](const std::any&) {
        const int n = ++calls;
        // Stop does not cut the action short: call 3 still writes its event, and the loop ends
        // once the action returns.
        if (n == 3) self->Stop();
        j.Add("call" + std::to_string(n));
      },
      1);
  self = &loop;
  loop.Start();
  ASSERT_TRUE(j.WaitFor(3));
  loop.Stop();  // waits for the ending thread
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(QelThreadLoopHandler::m_threadList().size(), 1u);

  loop.Start();
  ASSERT_TRUE(j.WaitFor(4));
  EXPECT_EQ(QelThreadLoopHandler::m_threadList().size(), 2u);
  loop.Stop();
}

TEST_F(ThreadsTest, LoopNeverStartedOnlyHasItsFlagCleared) {
  QelThreadLoopHandler loop([&](const std::any&) { j.Add("never"); }, 1);
  // There is no thread to wait for, so this returns without running the action.
  loop.Stop();
  EXPECT_FALSE(loop.IsRunning());
  EXPECT_TRUE(j.events().empty());
}

// ---- TaskExt from a worker ----

struct Alive {
  explicit Alive(std::atomic<int>* n) : count(n) { ++*count; }
  ~Alive() { --*count; }
  std::atomic<int>* count;
};

// Runs on the caller's thread up to the await. The last event carries the platform's view of the
// thread, TaskExt's own view and the frame number, so one string checks all three.
TaskExt::Async HopToMain(Journal* j, CancellationToken token, std::atomic<int>* alive) {
  Alive guard(alive);
  j->Add("before@" + Where());
  co_await TaskExt::SwitchToMainThread(token);
  j->Add("after@" + Where() + (TaskExt::IsMainThread() ? "+taskext" : "") + "#" +
         std::to_string(platform::engine().frameCount()));
}

// A coroutine type whose frame belongs to the object it returns: the hop must leave that frame alone.
struct OwnedTask {
  struct promise_type {
    OwnedTask get_return_object() { return OwnedTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_never initial_suspend() noexcept { return {}; }
    // Staying suspended at the end keeps the frame in existence until the owner destroys it, so
    // the handle remains valid for done() and destroy().
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() {}
  };
  explicit OwnedTask(std::coroutine_handle<promise_type> f) : frame(f) {}
  // The source is left with an empty handle, so that only one object destroys the frame.
  OwnedTask(OwnedTask&& o) noexcept : frame(std::exchange(o.frame, {})) {}
  OwnedTask& operator=(OwnedTask&&) = delete;
  ~OwnedTask() {
    if (frame) frame.destroy();
  }
  std::coroutine_handle<promise_type> frame;
};

OwnedTask OwnedHop(Journal* j, CancellationToken token, std::atomic<int>* alive) {
  Alive guard(alive);
  co_await TaskExt::SwitchToMainThread(token);
  j->Add("owned-after");
}

TEST_F(ThreadsTest, RunOnTamberSchedulerFromAWorkerRunsAtTheNextFrame) {
  QelThreadHandler h(1);
  std::atomic<bool> ran{false};
  h.PushHandler(
      [&](const std::any&) {
        TaskExt::RunOnTamberScheduler([&] {
          ran = true;
          j.Add("action@" + Where());
        });
        // The main thread runs no frame until the worker has stopped, so the action cannot have
        // run yet and the answer is certain.
        j.Add(std::string("returned-ran-") + (ran ? "yes" : "no"));
      },
      {});
  h.Start(600000);
  ASSERT_TRUE(j.WaitFor(1));
  h.Stop();
  EXPECT_EQ(j.events()[0], "returned-ran-no");
  frame();
  EXPECT_EQ(j.events().back(), "action@main");
}

TEST_F(ThreadsTest, HopFromAWorkerResumesOnTheMainThreadAtTheNextFrame) {
  std::atomic<int> alive{0};
  QelThreadHandler h(1);
  h.PushHandler(
      [&](const std::any&) {
        EXPECT_FALSE(TaskExt::SwitchToMainThread().GetAwaiter().IsCompleted());
        // Comes back as soon as the coroutine suspends at the hop, so "posted" is written by the
        // worker before the rest of the body has run.
        HopToMain(&j, {}, &alive);
        j.Add("posted");
      },
      {});
  h.Start(600000);
  ASSERT_TRUE(j.WaitForEvent("posted"));
  h.Stop();
  const auto before = j.events();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_NE(ThreadOf(before[0]), "main");
  EXPECT_EQ(alive.load(), 1);  // suspended at the hop

  // The rest of the body must see exactly the next frame: if this is 10, the event ends in #11.
  const int frameBefore = platform::engine().frameCount();
  frame();
  const auto after = j.events();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[2], "after@main+taskext#" + std::to_string(frameBefore + 1));
  EXPECT_EQ(alive.load(), 0);  // the body ended and freed its frame
}

struct CancelCase {
  const char* name;
  bool cancelBeforeAwait;  // else cancelled after the hop was posted, before the frame delivers it
};

class HopCancelTest : public ThreadsTest, public ::testing::WithParamInterface<CancelCase> {};

// Two coroutines wait on the same token. The hop may destroy the frame of the detached one, which
// nobody else holds, but not that of the owned one, since its task object destroys it later and a
// second destroy would be undefined behaviour.
TEST_P(HopCancelTest, ACancelledHopNeverRunsTheRestAndFreesOnlyTheFramesItOwns) {
  const CancelCase c = GetParam();
  std::atomic<int> detachedAlive{0}, ownedAlive{0};
  CancellationTokenSource cts;
  if (c.cancelBeforeAwait) cts.Cancel();
  std::optional<OwnedTask> owned;
  QelThreadHandler h(1);
  h.PushHandler(
      [&](const std::any&) {
        HopToMain(&j, cts.Token(), &detachedAlive);
        owned.emplace(OwnedHop(&j, cts.Token(), &ownedAlive));
        j.Add("posted");
      },
      {});
  h.Start(600000);
  ASSERT_TRUE(j.WaitForEvent("posted"));
  h.Stop();  // joins the worker: `owned` is ours from here
  // Comes after the join, so both hops are certain to be in the queue when the token is cancelled.
  if (!c.cancelBeforeAwait) cts.Cancel();
  frames(3);

  for (const auto& e : j.events()) EXPECT_EQ(e.find("after"), std::string::npos) << e;
  EXPECT_EQ(detachedAlive.load(), 0);  // the hop owned that frame and freed it
  EXPECT_EQ(ownedAlive.load(), 1);     // that one belongs to its task object
  ASSERT_TRUE(owned.has_value());
  // Still suspended at the hop, not at the end of its body.
  EXPECT_FALSE(owned->frame.done());
  owned.reset();
  // Destroying the task destroys the suspended frame and with it the local guard, which brings the
  // count back to 0.
  EXPECT_EQ(ownedAlive.load(), 0);
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

INSTANTIATE_TEST_SUITE_P(When, HopCancelTest,
                         ::testing::Values(CancelCase{"BeforeTheAwait", true}, CancelCase{"AfterThePost", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The worker is stopped first, so the hop is already queued and only the main-thread queue still
// refers to the coroutine. The count falling to 0 shows that its frame was destroyed, and the
// single event shows that its body did not go on.
TEST_F(ThreadsTest, AHopStillQueuedWhenTheHostGoesIsFreedNotRun) {
  std::atomic<int> alive{0};
  QelThreadHandler h(1);
  h.PushHandler([&](const std::any&) { HopToMain(&j, {}, &alive); }, {});
  h.Start(600000);
  ASSERT_TRUE(j.WaitFor(1));
  h.Stop();
  EXPECT_EQ(alive.load(), 1);
  host_.reset();  // drops the main-thread queue unrun
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(j.events().size(), 1u);
}

}  // namespace
