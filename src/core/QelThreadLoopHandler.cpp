#include "core/QelThreadLoopHandler.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "core/HandlerList.h"
#include "core/QelDebuger.h"
#include "platform/log.h"
#include "platform/platform.h"

namespace Base {

namespace {

detail::HandlerList<QelThreadLoopHandler>& L() { return detail::HandlerList<QelThreadLoopHandler>::Instance(); }

thread_local QelThreadLoopHandler* t_loop = nullptr;

const int kResetRegistered = [] {
  platform::RegisterReset([] { QelThreadLoopHandler::StopAll(); });
  return 0;
}();

void LogActionFailure(std::exception_ptr e) {
  auto* log = platform::Installed().log;
  QelDebuger::Err(platform::ExceptionText(e) + "\n  at QelThreadLoopHandler\n" +
                  (log ? log->StackText() : std::string()));
}

}  // namespace

QelThreadLoopHandler::QelThreadLoopHandler(std::function<void(const std::any&)> handler, std::int32_t sleepSpace)
    : sleepTime(sleepSpace), action(std::move(handler)) {
  L().Add(this);
}

QelThreadLoopHandler::~QelThreadLoopHandler() {
  L().Remove(this);
  Stop();
}

void QelThreadLoopHandler::Start() {
  if (m_running) return;
  if (t_loop == this) {
    m_running = true;  // restarted from its own action after a Stop there: the same thread goes on
    return;
  }
  if (m_thread.joinable()) {
    // The thread stopped itself from its action and is ending.
    m_thread.join();
    m_thread = std::thread();
    m_threadMade = false;
  }
  m_running = true;
  if (!m_threadMade) {
    L().Add(this);
  }
  m_threadMade = true;
  m_thread = std::thread([this] { Loop(); });
}

void QelThreadLoopHandler::Stop() {
  {
    std::lock_guard g(m_lock);
    m_running = false;
  }
  if (t_loop == this) return;  // a thread cannot join itself: the loop ends after this call
  m_wake.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
    m_thread = std::thread();
    m_threadMade = false;
  }
}

void QelThreadLoopHandler::SetParam(std::any p) {
  auto next = std::make_shared<const std::any>(std::move(p));
  std::lock_guard g(m_lock);
  param = std::move(next);
}

void QelThreadLoopHandler::Loop() {
  t_loop = this;
  std::unique_lock g(m_lock);
  while (m_running) {
    if (action) {
      const auto p = param;  // the action runs outside the lock, with the object set before this call
      g.unlock();
      try {
        action(*p);
      } catch (...) {
        LogActionFailure(std::current_exception());
      }
      g.lock();
    }
    detail::SleepAfterWakeUp(g, m_wake, sleepTime, [this] { return !m_running; });
  }
  t_loop = nullptr;
}

void QelThreadLoopHandler::StopAll() {
  L().StopAll();
}

std::vector<QelThreadLoopHandler*> QelThreadLoopHandler::m_threadList() {
  return L().Snapshot();
}

}  // namespace Base
