#pragma once
// A thread that calls one action over and over with a sleep between calls. A throwing action is logged
// and the loop goes on.
#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Base {

class QelThreadLoopHandler {
 public:
  QelThreadLoopHandler(std::function<void(const std::any&)> handler, std::int32_t sleepSpace);
  // Stops the thread. Must not run on the handler's own thread.
  ~QelThreadLoopHandler();
  QelThreadLoopHandler(const QelThreadLoopHandler&) = delete;
  QelThreadLoopHandler& operator=(const QelThreadLoopHandler&) = delete;

  // Start and Stop come from one controlling thread at a time, or from the action itself.
  void Start();
  // From the action itself: clears the running flag and returns; the loop ends after that call.
  void Stop();
  // The object passed to the action from its next call on. Any thread.
  void SetParam(std::any p);
  bool IsRunning() const { return m_running.load(); }

  static void StopAll();
  static std::vector<QelThreadLoopHandler*> m_threadList();

  const std::int32_t sleepTime;

 private:
  void Loop();

  std::atomic<bool> m_running{false};
  std::thread m_thread;
  bool m_threadMade = true;
  std::mutex m_lock;  // guards param; also the sleep, so Stop can cut it short
  std::condition_variable m_wake;
  std::shared_ptr<const std::any> param = std::make_shared<const std::any>();
  const std::function<void(const std::any&)> action;
};

}  // namespace Base
