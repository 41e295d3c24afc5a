#pragma once
// A worker thread with a locked job queue: one job per wake-up, then a fixed sleep. Jobs run outside the
// lock, so a job may push further jobs; a throwing job is logged and the worker goes on.
#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Base {

class QelThreadHandler {
 public:
  struct Handler {
    std::function<void(const std::any&)> action;
    std::any param;
  };

  explicit QelThreadHandler(std::int32_t sleepSpace);
  // Stops the worker (leftover jobs run on the destroying thread, as with Stop). Must not run on the
  // handler's own worker.
  ~QelThreadHandler();
  QelThreadHandler(const QelThreadHandler&) = delete;
  QelThreadHandler& operator=(const QelThreadHandler&) = delete;

  // Start and Stop come from one controlling thread at a time, or from the handler's own jobs.
  void Start(std::int64_t freeAutoStopTimeout);
  // From the worker's own job: clears the running flag and returns; the worker ends after that job and
  // the jobs left wait for the next Start. From any other thread: joins the worker, then runs the jobs
  // left on the calling thread, in order.
  void Stop();
  // Any thread, before or after Start. A null handler adds nothing.
  void PushHandler(std::function<void(const std::any&)> handler, std::any param);
  bool IsRunning() const { return m_running.load(); }
  // Jobs pushed since the worker's last wake-up are not counted.
  bool IsFree() const { return m_queueCount.load() == 0 && !m_doing.load(); }

  // Stops every listed running handler in list order and empties the list; then the loop handlers.
  static void StopAll();
  // Every handler made or restarted, in that order (a restarted handler appears again).
  static std::vector<QelThreadHandler*> m_threadList();

  const std::int32_t sleepTime;

 private:
  void Work();
  void RunJob(Handler& job);
  void JoinFinishedWorker();

  std::atomic<bool> m_running{false};
  std::thread m_thread;
  bool m_threadMade = true;  // the first thread counts as made with the handler; Stop drops it
  std::deque<Handler> m_queue;
  std::atomic<std::size_t> m_queueCount{0};  // the size of m_queue, for IsFree on other threads
  std::deque<Handler> m_addQueue;
  std::mutex m_addLock;                // guards m_addQueue; also the worker's sleep, so Stop can cut it short
  std::condition_variable m_wake;
  std::atomic<std::int64_t> m_freeAutoStopTimeout{0};
  std::atomic<std::int64_t> m_freeTime{0};
  std::atomic<bool> m_doing{false};
};

}  // namespace Base
