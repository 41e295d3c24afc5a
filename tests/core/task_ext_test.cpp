/*
 * Tests how work gets to the main thread, seen from the main thread itself. Init records the
 * calling thread and the platform's queue; after that, actions and awaits made on this thread run
 * inside the call, while a cancelled continuation goes through the queue and is dropped at a later
 * frame. The coroutines write to a shared list of steps, which shows what ran and in which order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TaskExt.h"
#include "platform/engine.h"
#include "platform/threads.h"
#include "support/host_fixture.h"

using platform::LogType;

namespace {

class TaskExtTest : public HostTest {
 protected:
  std::vector<std::string> steps;
};

// The frame number in the last step shows whether the await finished at once or waited for a later
// frame.
TaskExt::Async AwaitOnMain(std::vector<std::string>* steps, CancellationToken token) {
  steps->push_back("before");
  try {
    co_await TaskExt::SwitchToMainThread(token);
  } catch (const OperationCanceledException&) {
    steps->push_back("cancelled");
    co_return;
  }
  steps->push_back("after#" + std::to_string(platform::engine().frameCount()));
}

// On the main thread the await does not suspend, so the throw happens inside the caller's own
// call, yet it must not reach the caller: the coroutine type takes it.
TaskExt::Async Throws(std::vector<std::string>* steps, bool cancellation) {
  co_await TaskExt::SwitchToMainThread();
  steps->push_back("threw");
  if (cancellation) throw OperationCanceledException();
  throw std::runtime_error("async-boom");
}

TEST_F(TaskExtTest, InitRecordsTheMainThreadAndItsQueue) {
  // Before Init the id is 0, which stands for no recorded thread, so even the thread running the
  // test does not count as the main one.
  EXPECT_EQ(TaskExt::mainThreadId(), 0);
  EXPECT_FALSE(TaskExt::IsMainThread());
  EXPECT_EQ(TaskExt::TamberSynchronizationContext(), nullptr);
  TaskExt::Init();
  EXPECT_TRUE(TaskExt::IsMainThread());
  EXPECT_EQ(TaskExt::mainThreadId(), TaskExt::CurrentThreadId());
  EXPECT_GT(TaskExt::mainThreadId(), 0);
  EXPECT_EQ(TaskExt::TamberSynchronizationContext(), &platform::threads());

  host_.reset();  // the reset forgets the record along with the host
  EXPECT_EQ(TaskExt::mainThreadId(), 0);
  EXPECT_EQ(TaskExt::TamberSynchronizationContext(), nullptr);
}

TEST_F(TaskExtTest, RunOnTamberSchedulerOnTheMainThreadRunsInsideTheCall) {
  TaskExt::Init();
  TaskExt::RunOnTamberScheduler([&] { steps.push_back("ran"); });
  EXPECT_EQ(steps, std::vector<std::string>{"ran"});
  TaskExt::RunOnTamberScheduler(nullptr);  // nothing to run
  frame();
  EXPECT_EQ(steps.size(), 1u);
}

TEST_F(TaskExtTest, PostingBeforeInitIsAClearError) {
  // Not recorded yet, so not "the main thread" either: the action would have to be posted.
  EXPECT_THROW(TaskExt::RunOnTamberScheduler([&] { steps.push_back("ran"); }), TaskExtNotInitializedException);
  EXPECT_TRUE(steps.empty());
}

TEST_F(TaskExtTest, AwaitingOnTheMainThreadCompletesWithoutAHop) {
  TaskExt::Init();
  const int now = platform::engine().frameCount();
  AwaitOnMain(&steps, {});
  EXPECT_EQ(steps, (std::vector<std::string>{"before", "after#" + std::to_string(now)}));
}

TEST_F(TaskExtTest, AwaitingOnTheMainThreadWithACancelledTokenThrowsFromGetResult) {
  TaskExt::Init();
  CancellationTokenSource cts;
  cts.Cancel();
  // A cancelled token still counts as completed here, so the coroutine does not suspend and the
  // exception comes out of GetResult, at the co_await, where the body can catch it.
  const auto awaiter = TaskExt::SwitchToMainThread(cts.Token()).GetAwaiter();
  EXPECT_TRUE(awaiter.IsCompleted());
  EXPECT_THROW(awaiter.GetResult(), OperationCanceledException);
  AwaitOnMain(&steps, cts.Token());
  EXPECT_EQ(steps, (std::vector<std::string>{"before", "cancelled"}));
}

TEST_F(TaskExtTest, OnCompletedOnTheMainThread) {
  TaskExt::Init();
  CancellationTokenSource cancelled;
  cancelled.Cancel();
  TaskExt::SwitchToMainThread().GetAwaiter().OnCompleted([&] { steps.push_back("at-once"); });
  EXPECT_EQ(steps, std::vector<std::string>{"at-once"});
  // A cancelled token sends the continuation through the queue, where it is dropped.
  TaskExt::SwitchToMainThread(cancelled.Token()).GetAwaiter().UnsafeOnCompleted([&] { steps.push_back("dropped"); });
  frames(2);
  EXPECT_EQ(steps, std::vector<std::string>{"at-once"});
}

TEST_F(TaskExtTest, AsyncLogsAFailureButEndsQuietlyOnCancellation) {
  TaskExt::Init();
  Throws(&steps, false);
  Throws(&steps, true);
  EXPECT_EQ(steps, (std::vector<std::string>{"threw", "threw"}));
  EXPECT_EQ(log().Count(LogType::Error, "async-boom"), 1);
  // The count without a text covers every error, so it also proves that the cancellation logged
  // nothing.
  EXPECT_EQ(log().Count(LogType::Error), 1);
}

}  // namespace
