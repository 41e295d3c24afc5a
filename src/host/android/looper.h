#pragma once
// A Java-side thread that runs posted work in order: the Android UI thread and the SDK's callback thread.
// In manual mode nothing runs until a test pumps it (on the pumping thread); in thread mode its own thread
// runs the work as it comes.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host::android {

class Looper {
 public:
  enum class Mode { Manual, Thread };
  // `uncaught` sees the exceptions that escape posted work (Java would end the app; here the thread goes on).
  Looper(std::string name, Mode mode, std::function<void(const std::string& looper, std::exception_ptr)> uncaught);
  ~Looper();
  Looper(const Looper&) = delete;
  Looper& operator=(const Looper&) = delete;

  const std::string& name() const { return name_; }
  Mode mode() const { return mode_; }

  // From any thread. Dropped once stopped.
  void Post(std::function<void()> fn);
  // Manual mode: runs queued work on the calling thread, also what that work posts, up to `limit` items;
  // returns how many ran. Thread mode: waits until idle and returns 0.
  std::size_t Pump(std::size_t limit = std::numeric_limits<std::size_t>::max());
  // Thread mode: blocks until the queue is empty and nothing runs. Manual mode: pumps.
  void WaitIdle();
  // The calling thread is this looper's thread (or is pumping it).
  bool IsCurrent() const;
  std::size_t pending() const;
  // Drops queued work and ends the thread; later posts are dropped.
  void Stop();

 private:
  void Run(std::stop_token stop);
  void RunOne(std::function<void()>& fn);

  std::string name_;
  Mode mode_;
  std::function<void(const std::string&, std::exception_ptr)> uncaught_;
  mutable std::mutex lock_;
  std::condition_variable_any wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool stopped_ = false;
  std::thread::id current_;
  std::mutex pumpLock_;  // one pumping thread at a time
  std::jthread thread_;
};

}  // namespace host::android
