/*
 * Runs posted closures one at a time in the order they were posted, either on an owned thread or
 * on whichever thread calls Pump(). Post() fills queue_ under lock_; Run() or Pump() takes one
 * item out, releases the lock and hands it to RunOne(), so work is free to post more. Stop() is
 * final: it empties the queue, and later posts are dropped.
 */
#include "host/android/looper.h"

namespace host::android {

Looper::Looper(std::string name, Mode mode, std::function<void(const std::string&, std::exception_ptr)> uncaught)
    : name_(std::move(name)), mode_(mode), uncaught_(std::move(uncaught)) {
  if (mode_ == Mode::Thread) {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    // Nobody can post before the constructor returns, so current_ is set before the first item
    // could ask IsCurrent().
    std::lock_guard g(lock_);
    current_ = thread_.get_id();
  }
}

Looper::~Looper() { Stop(); }

void Looper::Post(std::function<void()> fn) {
  if (!fn) return;
  {
    std::lock_guard g(lock_);
    if (stopped_) return;
    queue_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void Looper::RunOne(std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    if (uncaught_) uncaught_(name_, std::current_exception());
  }
}

std::size_t Looper::Pump(std::size_t limit) {
  if (mode_ == Mode::Thread) {
    WaitIdle();
    return 0;
  }
  std::lock_guard pump(pumpLock_);
  std::size_t ran = 0;
  {
    std::lock_guard g(lock_);
    current_ = std::this_thread::get_id();
  }
  while (ran < limit) {
    std::function<void()> fn;
    {
      std::lock_guard g(lock_);
      if (queue_.empty() || stopped_) break;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    RunOne(fn);
    ++ran;
  }
  std::lock_guard g(lock_);
  current_ = {};
  return ran;
}

void Looper::Run(std::stop_token stop) {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock g(lock_);
      running_ = false;
      if (queue_.empty()) idle_.notify_all();
      if (!wake_.wait(g, stop, [&] { return !queue_.empty(); })) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop, so WaitIdle() cannot see an empty queue while the item
      // just taken has yet to run.
      running_ = true;
    }
    RunOne(fn);
  }
}

void Looper::WaitIdle() {
  if (mode_ == Mode::Manual) {
    Pump();
    return;
  }
  if (IsCurrent()) return;  // waiting on itself would never end
  std::unique_lock g(lock_);
  idle_.wait(g, [&] { return stopped_ || (queue_.empty() && !running_); });
}

bool Looper::IsCurrent() const {
  std::lock_guard g(lock_);
  return current_ == std::this_thread::get_id();
}

std::size_t Looper::pending() const {
  std::lock_guard g(lock_);
  return queue_.size();
}

void Looper::Stop() {
  // Dropped closures are destroyed at the end of the function, outside lock_, because their
  // destructors may call back into this looper.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard g(lock_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  idle_.notify_all();
  if (thread_.joinable()) {
    thread_.request_stop();
    // A thread cannot join itself; when work calls Stop(), the loop ends after that item returns.
    if (thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }
}

}  // namespace host::android
