#pragma once
// What the two worker handler kinds share: the list of every handler of a kind, so that all of them can
// be stopped together, and the pause after each wake-up.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Base::detail {

template <class H>
class HandlerList {
 public:
  // Never destroyed: handlers owned by statics may be destroyed after this file's statics at exit.
  static HandlerList& Instance() {
    static auto* l = new HandlerList;
    return *l;
  }

  void Add(H* h) {
    std::lock_guard g(lock_);
    list_.push_back(h);
  }
  // Takes the handler off the list, once no StopAll is busy with it.
  void Remove(H* h) {
    std::unique_lock g(lock_);
    std::erase(list_, h);
    released_.wait(g, [&] { return busy_.find(h) == busy_.end(); });
  }
  std::vector<H*> Snapshot() {
    std::lock_guard g(lock_);
    return list_;
  }
  // Stops every listed handler, outside the lock: drained jobs may make or start handlers.
  void StopAll() {
    std::vector<H*> list;
    {
      std::lock_guard g(lock_);
      list = std::exchange(list_, {});
      for (auto* h : list) ++busy_[h];
    }
    for (auto* h : list) {
      h->Stop();
      {
        std::lock_guard g(lock_);
        if (--busy_[h] == 0) busy_.erase(h);
      }
      released_.notify_all();
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable released_;
  std::vector<H*> list_;
  std::map<H*, int> busy_;  // StopAll calls in progress per handler
};

// Sleeps `ms` milliseconds or until `stopped()`, with `g` held on entry and exit; yields when ms <= 0.
template <class Stopped>
void SleepAfterWakeUp(std::unique_lock<std::mutex>& g, std::condition_variable& wake, int ms, Stopped stopped) {
  if (ms > 0) {
    wake.wait_for(g, std::chrono::milliseconds(ms), stopped);
  } else {
    g.unlock();
    std::this_thread::yield();
    g.lock();
  }
}

}  // namespace Base::detail
