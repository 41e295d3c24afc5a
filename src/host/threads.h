#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace host {

// The main-thread queue and a small task pool. The thread that makes it is the main thread.
class HostThreads final : public platform::IThreads {
 public:
  explicit HostThreads(unsigned poolSize = 4);
  ~HostThreads() override;

  bool IsMainThread() const override { return std::this_thread::get_id() == main_; }
  void PostToMain(std::function<void()> fn) override;
  void RunTask(std::function<void()> fn) override;

  // Takes the queued main-thread work, in order (the engine runs it, guarded).
  std::deque<std::function<void()>> TakeMainQueue();
  // Whether work was posted since the last take: most frames have none, and a take makes a new queue.
  bool HasMainPosts() const { return mainPosted_.load(std::memory_order_acquire); }
  // Blocks until every task given to the pool so far has finished.
  void WaitForTasks();
  // Lets the pool's exceptions be reported (set by the host once the log exists).
  void SetErrorSink(std::function<void(std::exception_ptr)> sink);

 private:
  void Worker(std::stop_token stop);

  std::thread::id main_;
  std::mutex mainLock_;
  std::deque<std::function<void()>> mainQueue_;
  std::atomic<bool> mainPosted_{false};

  std::mutex poolLock_;
  std::condition_variable_any poolWake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  int busy_ = 0;
  std::function<void(std::exception_ptr)> errorSink_;
  std::vector<std::jthread> workers_;
};

}  // namespace host
