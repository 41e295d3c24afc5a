#pragma once
// One pending asynchronous bundle load, and the request pattern that the bundle loaders share: pending
// loads by lookup key with merged callbacks, a priority that callers raise until the engine open starts,
// and a first-in first-out queue served by at most `maxCoroutineNum` worker routines.
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/BlockPool.h"
#include "platform/bundles.h"
#include "platform/delegate.h"
#include "platform/routine.h"
#include "resource/ResPriority.h"

namespace platform {
struct RoutineGate;
}

namespace Base::Resource {

using BundlePtr = std::shared_ptr<platform::AssetBundle>;
// (the name the caller passed, the bundle or null)
using ABCallback = platform::Delegate<void(const std::string& resName, const BundlePtr& bundle)>;

class QelABRequest {
 public:
  // Recycled blocks: a request is made per queued load, with many queued at once.
  using Callbacks = std::vector<ABCallback, Base::PoolAllocator<ABCallback>>;
  Callbacks callBack;  // each callback once, in the order of its latest merge
  std::shared_ptr<platform::AssetBundleCreateRequest> request;  // null until a worker starts the open
  ResPriority priority = ResPriority::Async;
  bool completed = false;

  // Removes an earlier copy of the callback and appends it; a null callback adds nothing.
  void AddCallBack(const ABCallback& onCmp);
  // Calls each callback in turn; an exception from one is logged (message and stack) and the rest are
  // still called.
  static void Invoke(std::span<const ABCallback> callbacks, const std::string& resName, const BundlePtr& bundle);
};

class QelABLoaderBase : public std::enable_shared_from_this<QelABLoaderBase> {
 public:
  static constexpr int maxCoroutineNum = 13;

  // A key with its hash, so that the pending table is searched again for a queued load without hashing
  // the key again.
  struct HashedKey {
    std::string_view key;
    std::size_t hash;
  };
  // Keys are short paths ("english/hero.9"): eight bytes a step with a multiply, a few instructions
  // where the general string hash takes about a hundred. Not noexcept, so that the standard library keeps
  // each node's hash (it compares those first, and never hashes a stored key again).
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const;
    std::size_t operator()(const HashedKey& k) const { return k.hash; }
  };
  struct KeyEqual {
    using is_transparent = void;
    static std::string_view View(std::string_view key) { return key; }
    static std::string_view View(const HashedKey& k) { return k.key; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return View(a) == View(b);
    }
  };

  struct QueuedLoad {
    std::string resName;  // as the caller gave it
    std::string key;      // the lookup key when it was queued
    std::size_t keyHash;
    // The request queued with it, which stays in the pending table under the key until it completes.
    std::shared_ptr<QelABRequest> request;
  };

  virtual ~QelABLoaderBase() = default;

  int nowCoroutineNum = 0;
  // Recycled nodes, as with the requests they hold.
  std::unordered_map<std::string, std::shared_ptr<QelABRequest>, KeyHash, KeyEqual,
                     Base::PoolAllocator<std::pair<const std::string, std::shared_ptr<QelABRequest>>>>
      loadingMap;
  std::deque<QueuedLoad> toLoadList;

 protected:
  // The source of the loader: open now, or start an asynchronous open (null when there is nothing to
  // open under the key).
  virtual BundlePtr OpenNow(const std::string& resName, const std::string& key) = 0;
  virtual std::shared_ptr<platform::AssetBundleCreateRequest> OpenAsync(const std::string& resName, const std::string& key) = 0;
  virtual std::string NoCallbackMessage(const std::string& resName, const std::string& key) const = 0;

  // Serves the name now: takes over a pending load of the key (its merged callbacks and, when its open
  // has started, its bundle), else opens it, and calls back before returning.
  void ServeNow(const std::string& resName, const std::string& key, const ABCallback& onCmp);
  // The same with the loader's own test of whether to open when nothing was taken over.
  void ServeNow(const std::string& resName, const std::string& key, const ABCallback& onCmp,
                const std::function<BundlePtr()>& openNow);
  // Queues a load of the key, or merges into the pending one (raising its priority).
  void Enqueue(const std::string& resName, const std::string& key, const ABCallback& onCmp, ResPriority priority);

 private:
  // `task` is the worker's task on the scheduler, once its start has returned.
  static platform::Routine loadABAsyncLimited(std::shared_ptr<QelABLoaderBase> self,
                                              std::shared_ptr<std::weak_ptr<platform::RoutineGate>> task);
};

// Logs the exception being handled as QelDebuger.Err(message, stack trace).
void LogCaughtError();

}  // namespace Base::Resource
