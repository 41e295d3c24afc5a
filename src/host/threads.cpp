/*
 * Runs a first-in, first-out task pool beside a queue of work for the main thread. Workers share
 * one lock, task queue and busy count, which WaitForTasks reads to tell when the pool is idle.
 * Main-thread work only collects here until TakeMainQueue hands over the whole batch.
 */
#include "host/threads.h"

#include <utility>

namespace host {

HostThreads::HostThreads(unsigned poolSize) : main_(std::this_thread::get_id()) {
  for (unsigned i = 0; i < poolSize; ++i) workers_.emplace_back([this](std::stop_token st) { Worker(st); });
}

HostThreads::~HostThreads() {
  for (auto& w : workers_) w.request_stop();
  poolWake_.notify_all();
  workers_.clear();  // joins
}

void HostThreads::PostToMain(std::function<void()> fn) {
  std::lock_guard g(mainLock_);
  mainQueue_.push_back(std::move(fn));
  mainPosted_.store(true, std::memory_order_release);
}

std::deque<std::function<void()>> HostThreads::TakeMainQueue() {
  std::lock_guard g(mainLock_);
  mainPosted_.store(false, std::memory_order_relaxed);
  return std::exchange(mainQueue_, {});
}

void HostThreads::RunTask(std::function<void()> fn) {
  {
    std::lock_guard g(poolLock_);
    tasks_.push_back(std::move(fn));
  }
  poolWake_.notify_one();
}

void HostThreads::WaitForTasks() {
  std::unique_lock g(poolLock_);
  idle_.wait(g, [this] { return tasks_.empty() && busy_ == 0; });
}

void HostThreads::SetErrorSink(std::function<void(std::exception_ptr)> sink) {
  std::lock_guard g(poolLock_);
  errorSink_ = std::move(sink);
}

void HostThreads::Worker(std::stop_token stop) {
  std::unique_lock g(poolLock_);
  for (;;) {
    // On a stop request this wait returns at once, but the loop ends only when the queue is empty,
    // so tasks queued before destruction still run.
    poolWake_.wait(g, stop, [this] { return !tasks_.empty(); });
    if (tasks_.empty()) return;  // stop requested
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    ++busy_;
    auto sink = errorSink_;
    g.unlock();
    try {
      task();
    } catch (...) {
      if (sink) sink(std::current_exception());
    }
    // Destroys the task's captures outside the lock and before busy_ drops, so WaitForTasks
    // returns only after they are gone.
    task = nullptr;
    g.lock();
    --busy_;
    if (tasks_.empty() && busy_ == 0) idle_.notify_all();
  }
}

}  // namespace host
