#pragma once
// The main thread's identity and the hand-over of work to it: at once when already there, else through
// the main thread's queue, which the platform drains between frames. Asynchronous code hops back with
// `co_await TaskExt::SwitchToMainThread(token)`.
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {
class IThreads;
}

// Thrown by an awaiter whose token was cancelled.
class OperationCanceledException : public std::runtime_error {
 public:
  OperationCanceledException() : std::runtime_error("The operation was canceled.") {}
};

// Posting to the main thread before TaskExt::Init recorded its queue.
class TaskExtNotInitializedException : public std::logic_error {
 public:
  TaskExtNotInitializedException() : std::logic_error("TaskExt.Init has not run: no main-thread queue to post to") {}
};

class CancellationToken {
 public:
  CancellationToken() = default;  // never cancelled
  static CancellationToken None() { return {}; }
  bool IsCancellationRequested() const { return state_ && state_->load(std::memory_order_acquire); }
  bool CanBeCanceled() const { return static_cast<bool>(state_); }

 private:
  friend class CancellationTokenSource;
  explicit CancellationToken(std::shared_ptr<const std::atomic<bool>> s) : state_(std::move(s)) {}
  std::shared_ptr<const std::atomic<bool>> state_;
};

// Cancels its tokens from any thread.
class CancellationTokenSource {
 public:
  void Cancel() { state_->store(true, std::memory_order_release); }
  bool IsCancellationRequested() const { return state_->load(std::memory_order_acquire); }
  CancellationToken Token() const { return CancellationToken(state_); }

 private:
  std::shared_ptr<std::atomic<bool>> state_ = std::make_shared<std::atomic<bool>>(false);
};

// A coroutine type whose promise sets `hopOwnsFrame` leaves its frame to whoever holds it while it is
// suspended; a hop that drops a cancelled continuation then destroys that frame. Any other frame has an
// owner elsewhere and is only left suspended.
template <class P>
constexpr bool HopOwnsFrame() {
  if constexpr (requires { P::hopOwnsFrame; })
    return static_cast<bool>(P::hopOwnsFrame);
  else
    return false;
}

class SwitchToMainThreadAwaitable {
 public:
  class Awaiter {
   public:
    explicit Awaiter(CancellationToken token) : cancellationToken(std::move(token)) {}

    // Awaiting on the main thread completes at once, without a hop.
    bool IsCompleted() const;
    // At once when on the main thread and not cancelled; else posted to the main thread, where it is
    // dropped when the token has been cancelled by then.
    void OnCompleted(std::function<void()> continuation) const;
    void UnsafeOnCompleted(std::function<void()> continuation) const { OnCompleted(std::move(continuation)); }
    // Throws OperationCanceledException when the token is cancelled.
    void GetResult() const;

    bool await_ready() const { return IsCompleted(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> frame) const {
      return Suspend(frame, HopOwnsFrame<P>());
    }
    void await_resume() const { GetResult(); }

    CancellationToken cancellationToken;

   private:
    bool Suspend(std::coroutine_handle<> frame, bool ownsFrame) const;
  };

  explicit SwitchToMainThreadAwaitable(CancellationToken token) : cancellationToken(std::move(token)) {}
  Awaiter GetAwaiter() const { return Awaiter(cancellationToken); }
  Awaiter operator co_await() const { return GetAwaiter(); }

  CancellationToken cancellationToken;
};

class TaskExt {
 public:
  TaskExt() = delete;

  // Records the calling thread as the main thread and the platform's main-thread queue.
  static void Init();
  static bool IsMainThread();
  // On the main thread: runs the action inside this call. Elsewhere: posts it and returns at once; it
  // runs on the main thread at the next frame. A null action does nothing. Throws
  // TaskExtNotInitializedException when there is nothing to post to.
  static void RunOnTamberScheduler(std::function<void()> action);
  static SwitchToMainThreadAwaitable SwitchToMainThread(CancellationToken token = {});

  // 0 until Init.
  static std::int32_t mainThreadId();
  // Null until Init, or when Init ran with no platform installed.
  static platform::IThreads* TamberSynchronizationContext();
  // The calling thread's id: positive, unique for the process's life.
  static std::int32_t CurrentThreadId();

  // Fire-and-forget coroutine for code that awaits the hop: it runs inside the call up to its first
  // suspension. Its frame owns itself: freed when the body ends, or by the hop that drops it when its
  // token is cancelled (nothing after that await runs). An exception from the body is logged, except a
  // cancellation, which just ends it.
  struct Async {
    struct promise_type {
      static constexpr bool hopOwnsFrame = true;
      Async get_return_object() noexcept { return {}; }
      std::suspend_never initial_suspend() noexcept { return {}; }
      std::suspend_never final_suspend() noexcept { return {}; }
      void return_void() noexcept {}
      void unhandled_exception() noexcept;
    };
  };

 private:
  friend class SwitchToMainThreadAwaitable::Awaiter;
  static void Post(std::function<void()> fn);
};
