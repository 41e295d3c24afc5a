#pragma once
// The main thread's identity and queue, and the task pool.
#include <functional>

namespace platform {

class IThreads {
 public:
  virtual ~IThreads() = default;
  virtual bool IsMainThread() const = 0;
  // Runs on the main thread at the next frame's delivery step, in posting order.
  virtual void PostToMain(std::function<void()> fn) = 0;
  // Runs on a pool thread; an exception is logged and the pool lives on.
  virtual void RunTask(std::function<void()> fn) = 0;
};

}  // namespace platform
