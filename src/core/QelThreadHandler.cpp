#include "core/QelThreadHandler.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "core/HandlerList.h"
#include "core/QelDebuger.h"
#include "core/QelThreadLoopHandler.h"
#include "platform/log.h"
#include "platform/platform.h"

namespace Base {

namespace {

detail::HandlerList<QelThreadHandler>& L() { return detail::HandlerList<QelThreadHandler>::Instance(); }

thread_local QelThreadHandler* t_worker = nullptr;  // the handler whose worker this thread is

const int kResetRegistered = [] {
  platform::RegisterReset([] { QelThreadHandler::StopAll(); });
  return 0;
}();

void LogJobFailure(std::exception_ptr e) {
  auto* log = platform::Installed().log;
  QelDebuger::Err(platform::ExceptionText(e) + "\n  at QelThreadHandler\n" + (log ? log->StackText() : std::string()));
}

}  // namespace

QelThreadHandler::QelThreadHandler(std::int32_t sleepSpace) : sleepTime(sleepSpace) {
  L().Add(this);
}

QelThreadHandler::~QelThreadHandler() {
  L().Remove(this);
  Stop();
  JoinFinishedWorker();
}

void QelThreadHandler::Start(std::int64_t freeAutoStopTimeout) {
  if (m_running) return;
  m_freeAutoStopTimeout = freeAutoStopTimeout;
  if (t_worker == this) {
    // Restarted from its own job after a Stop there: the same worker simply goes on.
    m_running = true;
    return;
  }
  JoinFinishedWorker();
  m_running = true;
  if (!m_threadMade) {
    L().Add(this);
  }
  m_threadMade = true;
  m_thread = std::thread([this] { Work(); });
}

void QelThreadHandler::Stop() {
  if (t_worker == this) {
    // A thread cannot join itself: the worker ends after this job.
    m_running = false;
    return;
  }
  bool was;
  {
    std::lock_guard g(m_addLock);
    was = m_running.exchange(false);
  }
  m_wake.notify_all();
  if (!was) {
    JoinFinishedWorker();
    return;
  }
  if (m_thread.joinable()) m_thread.join();
  // Dropped before the drain, so that a drained job may start the handler again.
  m_thread = std::thread();
  m_threadMade = false;

  m_doing = true;
  std::deque<Handler> left = std::exchange(m_queue, {});
  m_queueCount = 0;
  for (auto& job : left) RunJob(job);
  std::deque<Handler> pushed;
  {
    std::lock_guard g(m_addLock);
    pushed = std::exchange(m_addQueue, {});
  }
  for (auto& job : pushed) RunJob(job);
  m_doing = false;
}

void QelThreadHandler::JoinFinishedWorker() {
  // Only a worker that stopped itself from its own job is left to join here; it is ending.
  if (!m_thread.joinable()) return;
  m_thread.join();
  m_thread = std::thread();
  m_threadMade = false;
}

void QelThreadHandler::PushHandler(std::function<void(const std::any&)> handler, std::any param) {
  if (!handler) return;
  std::lock_guard g(m_addLock);
  m_addQueue.push_back({std::move(handler), std::move(param)});
}

void QelThreadHandler::RunJob(Handler& job) {
  m_freeTime = 0;
  try {
    job.action(job.param);
  } catch (...) {
    LogJobFailure(std::current_exception());
  }
}

void QelThreadHandler::Work() {
  t_worker = this;
  std::unique_lock g(m_addLock);
  while (m_running) {
    while (!m_addQueue.empty()) {
      m_queue.push_back(std::move(m_addQueue.front()));
      m_addQueue.pop_front();
    }
    m_queueCount = m_queue.size();
    g.unlock();

    if (!m_queue.empty()) {
      m_doing = true;  // before the count drops, so IsFree never sees a job in hand as free
      Handler job = std::move(m_queue.front());
      m_queue.pop_front();
      m_queueCount = m_queue.size();
      RunJob(job);
      m_doing = false;
    }

    g.lock();
    detail::SleepAfterWakeUp(g, m_wake, sleepTime, [this] { return !m_running; });
  }
  t_worker = nullptr;
}

void QelThreadHandler::StopAll() {
  L().StopAll();
  QelThreadLoopHandler::StopAll();
}

std::vector<QelThreadHandler*> QelThreadHandler::m_threadList() {
  return L().Snapshot();
}

}  // namespace Base
