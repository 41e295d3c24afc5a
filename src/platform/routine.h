#pragma once
// Resumable routines: C++20 coroutines that yield what they wait for. A routine yields nothing (the next
// frame), scaled seconds, the end of the frame, an asynchronous operation, or another routine.
#include <coroutine>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform {

// Something the engine finishes on a later frame; a routine can wait on it.
class AsyncOperation {
 public:
  virtual ~AsyncOperation() = default;
  virtual bool isDone() const = 0;
  virtual float progress() const { return isDone() ? 1.f : 0.f; }
  virtual int priority() const { return 0; }
  virtual void priority(int) {}
};

struct NextFrame {};
struct WaitForSeconds {
  float seconds = 0;
};
struct WaitForEndOfFrame {};

class Routine;

// One yielded value.
struct Yield {
  enum class Kind { NextFrame, Seconds, EndOfFrame, Operation, Nested };
  Kind kind = Kind::NextFrame;
  float seconds = 0;
  std::shared_ptr<AsyncOperation> operation;
  std::shared_ptr<Routine> nested;

  Yield() = default;
  Yield(NextFrame) {}
  Yield(WaitForSeconds w) : kind(Kind::Seconds), seconds(w.seconds) {}
  Yield(WaitForEndOfFrame) : kind(Kind::EndOfFrame) {}
  template <class Op>
    requires std::is_base_of_v<AsyncOperation, Op>
  Yield(std::shared_ptr<Op> op) : kind(Kind::Operation), operation(std::move(op)) {}
  inline Yield(Routine&& r);
};

class Routine {
 public:
  struct promise_type {
    Yield current;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    std::suspend_always yield_value(Yield y) {
      current = std::move(y);
      return {};
    }
    // A frame wait, the common case, touches no shared pointer.
    std::suspend_always yield_value(NextFrame) {
      current.kind = Yield::Kind::NextFrame;
      current.seconds = 0;
      if (current.operation) current.operation.reset();
      if (current.nested) current.nested.reset();
      return {};
    }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(std::nullptr_t) {}
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Routine() { reset(); }

  // A routine that was never given a body ("a null routine").
  bool null() const { return !h_; }
  explicit operator bool() const { return static_cast<bool>(h_); }
  bool done() const { return !h_ || h_.done(); }

  // Runs one step. True when the routine yielded (see Current), false when it has finished; an exception
  // thrown by the step is rethrown here and the routine counts as finished.
  bool MoveNext() {
    if (done()) return false;
    h_.resume();
    return Resumed();
  }
  // The second half of MoveNext, for a scheduler that resumed the frame itself through its address.
  bool Resumed() {
    if (h_.promise().error) [[unlikely]]
      std::rethrow_exception(std::exchange(h_.promise().error, nullptr));
    return !h_.done();
  }
  void* address() const { return h_ ? h_.address() : nullptr; }
  const Yield& Current() const { return h_.promise().current; }

 private:
  explicit Routine(Handle h) : h_(h) {}
  void reset() {
    if (h_) std::exchange(h_, {}).destroy();
  }
  Handle h_;
};

inline Yield::Yield(Routine&& r) : kind(Kind::Nested), nested(std::make_shared<Routine>(std::move(r))) {}

}  // namespace platform
