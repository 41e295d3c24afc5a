#include "core/TaskExt.h"

#include <exception>
#include <string>
#include <utility>

#include "core/QelDebuger.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/threads.h"

namespace {

constinit std::atomic<std::int32_t> g_mainThreadId{0};
constinit std::atomic<platform::IThreads*> g_context{nullptr};
constinit std::atomic<std::int32_t> g_nextThreadId{1};
thread_local std::int32_t t_threadId = 0;

const int kResetRegistered = [] {
  platform::RegisterReset([] {
    g_mainThreadId = 0;
    g_context = nullptr;
  });
  return 0;
}();

// A suspended frame on its way to the main thread. Whoever ends up with it last either resumes it or,
// when the hop owns the frame and never resumed it (cancelled, or the queue was dropped), frees it.
class HopContinuation {
 public:
  HopContinuation(std::coroutine_handle<> frame, bool ownsFrame) : frame_(frame), ownsFrame_(ownsFrame) {}
  ~HopContinuation() {
    if (frame_ && ownsFrame_) frame_.destroy();
  }
  HopContinuation(const HopContinuation&) = delete;
  HopContinuation& operator=(const HopContinuation&) = delete;

  void Deliver(const CancellationToken& token) {
    auto frame = std::exchange(frame_, {});
    if (!frame) return;
    if (token.IsCancellationRequested()) {
      if (ownsFrame_) frame.destroy();
      return;
    }
    frame.resume();
  }
  // The post failed: the frame goes back to the awaiting code untouched.
  void Release() { frame_ = {}; }

 private:
  std::coroutine_handle<> frame_;
  bool ownsFrame_;
};

}  // namespace

void TaskExt::Init() {
  g_context = platform::Installed().threads;
  g_mainThreadId = CurrentThreadId();
}

bool TaskExt::IsMainThread() { return CurrentThreadId() == g_mainThreadId.load(); }

std::int32_t TaskExt::mainThreadId() { return g_mainThreadId.load(); }

platform::IThreads* TaskExt::TamberSynchronizationContext() { return g_context.load(); }

std::int32_t TaskExt::CurrentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

void TaskExt::Post(std::function<void()> fn) {
  auto* context = g_context.load();
  if (!context) throw TaskExtNotInitializedException();
  context->PostToMain(std::move(fn));
}

void TaskExt::RunOnTamberScheduler(std::function<void()> action) {
  if (!action) return;
  if (IsMainThread()) {
    action();
    return;
  }
  Post(std::move(action));
}

SwitchToMainThreadAwaitable TaskExt::SwitchToMainThread(CancellationToken token) {
  return SwitchToMainThreadAwaitable(std::move(token));
}

void TaskExt::Async::promise_type::unhandled_exception() noexcept {
  try {
    throw;
  } catch (const OperationCanceledException&) {
    // a cancelled hop ends the body quietly
  } catch (...) {
    try {
      auto* log = platform::Installed().log;
      Base::QelDebuger::Err(platform::ExceptionText(std::current_exception()) + "\n  at TaskExt.Async\n" +
                            (log ? log->StackText() : std::string()));
    } catch (...) {
    }
  }
}

bool SwitchToMainThreadAwaitable::Awaiter::IsCompleted() const { return TaskExt::IsMainThread(); }

void SwitchToMainThreadAwaitable::Awaiter::OnCompleted(std::function<void()> continuation) const {
  if (!continuation) return;
  if (TaskExt::IsMainThread() && !cancellationToken.IsCancellationRequested()) {
    continuation();
    return;
  }
  TaskExt::Post([continuation = std::move(continuation), token = cancellationToken] {
    if (!token.IsCancellationRequested()) continuation();
  });
}

void SwitchToMainThreadAwaitable::Awaiter::GetResult() const {
  if (cancellationToken.IsCancellationRequested()) throw OperationCanceledException();
}

bool SwitchToMainThreadAwaitable::Awaiter::Suspend(std::coroutine_handle<> frame, bool ownsFrame) const {
  if (TaskExt::IsMainThread() && !cancellationToken.IsCancellationRequested()) return false;  // resume at once
  auto hop = std::make_shared<HopContinuation>(frame, ownsFrame);
  try {
    TaskExt::Post([hop, token = cancellationToken] { hop->Deliver(token); });
  } catch (...) {
    // Thrown from here, the exception resumes the frame at its await: it must not be freed.
    hop->Release();
    throw;
  }
  return true;
}
