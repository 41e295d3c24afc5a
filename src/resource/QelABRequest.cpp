#include "resource/QelABRequest.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/BlockPool.h"
#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "platform/log.h"
#include "platform/platform.h"

namespace Base::Resource {

void LogCaughtError() {
  std::string message;
  try {
    throw;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown exception";
  }
  const auto& s = platform::Installed();
  QelDebuger::Err(message, s.log ? s.log->StackText() : std::string());
}

std::size_t QelABLoaderBase::KeyHash::operator()(std::string_view key) const {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15u;
  const char* p = key.data();
  const std::size_t n = key.size();
  std::uint64_t h = n * kMul;
  auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  };
  if (n >= 8) {
    std::uint64_t w;
    std::size_t at = 0;
    for (; at + 8 <= n; at += 8) {
      std::memcpy(&w, p + at, 8);
      mix(w);
    }
    if (at < n) {  // the last eight bytes, overlapping the ones before
      std::memcpy(&w, p + n - 8, 8);
      mix(w);
    }
  } else {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    mix(w);
  }
  // The table takes the hash modulo its bucket count: every bit of the key reaches the low bits.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDu;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}

void QelABRequest::AddCallBack(const ABCallback& onCmp) {
  if (!onCmp) return;
  std::erase(callBack, onCmp);
  callBack.push_back(onCmp);
}

void QelABRequest::Invoke(std::span<const ABCallback> callbacks, const std::string& resName, const BundlePtr& bundle) {
  for (const auto& cb : callbacks) {
    if (!cb) continue;
    try {
      cb(resName, bundle);
    } catch (...) {
      LogCaughtError();
    }
  }
}

void QelABLoaderBase::ServeNow(const std::string& resName, const std::string& key, const ABCallback& onCmp) {
  ServeNow(resName, key, onCmp, [&] { return OpenNow(resName, key); });
}

void QelABLoaderBase::ServeNow(const std::string& resName, const std::string& key, const ABCallback& onCmp,
                               const std::function<BundlePtr()>& openNow) {
  QelABRequest::Callbacks callbacks;
  if (onCmp) callbacks.push_back(onCmp);
  BundlePtr bundle;
  if (auto it = loadingMap.find(key); it != loadingMap.end()) {
    auto req = it->second;
    loadingMap.erase(it);
    req->AddCallBack(onCmp);
    callbacks = req->callBack;
    if (req->request) bundle = req->request->assetBundle();  // finishes the open now
    req->completed = true;
  }
  if (!bundle) bundle = openNow();
  QelABRequest::Invoke(callbacks, resName, bundle);
}

void QelABLoaderBase::Enqueue(const std::string& resName, const std::string& key, const ABCallback& onCmp,
                              ResPriority priority) {
  // One lookup of the key, whether it is pending already or not.
  auto [it, added] = loadingMap.try_emplace(key);
  if (!added) {
    auto& req = *it->second;
    req.AddCallBack(onCmp);
    if (static_cast<int>(priority) > static_cast<int>(req.priority)) req.priority = priority;
    return;
  }
  try {
    auto req = std::allocate_shared<QelABRequest>(Base::PoolAllocator<QelABRequest>());
    req->priority = priority;
    req->AddCallBack(onCmp);
    toLoadList.push_back({resName, key, loadingMap.hash_function()(key), req});
    it->second = std::move(req);
  } catch (...) {
    loadingMap.erase(it);
    throw;
  }
  if (nowCoroutineNum < maxCoroutineNum && static_cast<std::size_t>(nowCoroutineNum) < toLoadList.size()) {
    auto* scheduler = QelCoroutineManager::Singleton();
    if (!scheduler) {
      QelDebuger::Err("bundle load queued without a QelCoroutineManager", key);
      return;
    }
    auto task = std::make_shared<std::weak_ptr<platform::RoutineGate>>();
    const auto id = scheduler->startCoroutine(loadABAsyncLimited(shared_from_this(), task));
    const auto& tasks = QelCoroutineManager::mCoroutines();
    if (auto t = tasks.find(std::to_string(id)); t != tasks.end()) *task = t->second;
  }
}

namespace {

// Whether a worker may start its next load within the step that finished the last one. Between two loads
// the scheduler would see a stop, a pause or the end of its component before the worker went on; a
// worker that sees one of them waits for a frame and lets the scheduler act on it there.
// `gate` is the task's gate once seen: the task is set once, so while it lives it is that gate, and
// looking whether it lives takes no reference.
bool MayGoOn(const std::weak_ptr<platform::RoutineGate>& task, const platform::RoutineGate*& gate) {
  if (!QelCoroutineManager::ActiveSingleton()) return false;
  if (task.expired()) return true;  // unknown only during the worker's first step
  if (!gate) gate = task.lock().get();
  return gate->Running && !gate->Paused;
}

// A load that threw is logged as the scheduler logs a failed step.
void LogFailedLoad() {
  const auto& s = platform::Installed();
  if (s.log) platform::WriteCaughtError(*s.log);
}

}  // namespace

// Each load runs in the worker's own frame rather than in a routine of its own: it waits on the same
// operation and takes the same frames, without a routine made and freed per load.
platform::Routine QelABLoaderBase::loadABAsyncLimited(std::shared_ptr<QelABLoaderBase> self,
                                                       std::shared_ptr<std::weak_ptr<platform::RoutineGate>> task) {
  ++self->nowCoroutineNum;
  const platform::RoutineGate* gate = nullptr;
  for (;;) {
    if (self->toLoadList.empty()) {
      --self->nowCoroutineNum;
      co_return;
    }
    QueuedLoad load = std::move(self->toLoadList.front());
    self->toLoadList.pop_front();
    bool failed = false;
    try {
      const HashedKey key{load.key, load.keyHash};
      // The request queued with the load is the key's pending one until it completes. A completed one was
      // taken over by a synchronous load, and the key may have been asked for again since: then the
      // table's request is served, as it stands, or none.
      std::shared_ptr<QelABRequest> req = std::move(load.request);
      if (req->completed) {
        const auto it = self->loadingMap.find(key);
        req = it == self->loadingMap.end() ? nullptr : it->second;
      }
      if (req) {
        BundlePtr bundle;
        if (auto op = self->OpenAsync(load.resName, load.key)) {
          op->priority(static_cast<int>(req->priority));
          // The request holds the open and the wait takes its own reference: no third one is kept here.
          req->request = std::move(op);
          co_yield req->request;
          bundle = req->request->assetBundle();
        }
        // Only the request this worker served leaves the table: a newer request of the key stays queued.
        // It leaves before the callbacks run, so a callback that asks for the key again starts a new load.
        if (auto at = self->loadingMap.find(key); at != self->loadingMap.end() && at->second == req)
          self->loadingMap.erase(at);
        if (!req->completed) {
          req->completed = true;
          if (req->callBack.empty())
            QelDebuger::Err(self->NoCallbackMessage(load.resName, load.key));
          else
            QelABRequest::Invoke(req->callBack, load.resName, bundle);
        }
      }
    } catch (...) {
      LogFailedLoad();
      failed = true;
    }
    // A failed load, like a failed routine, holds the worker for a frame.
    if (failed || !MayGoOn(*task, gate)) co_yield platform::NextFrame{};
  }
}

}  // namespace Base::Resource
