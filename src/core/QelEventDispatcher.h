#pragma once
// Synchronous publish-subscribe keyed by integer event ids. Per id there are two chains, callbacks without
// arguments and callbacks taking the Event; the first chain runs before the second. Chains are immutable
// lists swapped on every change, so a dispatch runs the chain it took to its end whatever its callbacks
// add or remove. Main thread only.
#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/BaseEventID.h"
#include "core/Event.h"
#include "platform/delegate.h"

namespace Base {

class QelEventDispatcher {
 public:
  // Listeners are removed by identity: keep the delegate that was added (or bind the same object and
  // member function again) to remove it.
  using Callback = platform::Delegate<void()>;
  using EventCallback = platform::Delegate<void(const Event&)>;

  struct EvtHandInfo {
    std::shared_ptr<const std::vector<Callback>> handler1;       // null when none
    std::shared_ptr<const std::vector<EventCallback>> handler2;  // null when none
  };

  QelEventDispatcher() = default;
  QelEventDispatcher(const QelEventDispatcher&) = delete;
  QelEventDispatcher& operator=(const QelEventDispatcher&) = delete;

  // A null callback is ignored; the same callback added twice runs twice.
  void addListener(std::int32_t evtType, Callback callback);
  void addListener(std::int32_t evtType, EventCallback callback);
  // Removes the last occurrence of the callback; a chain left empty becomes none. The id keeps its entry.
  void removeListener(std::int32_t evtType, const Callback& callback);
  void removeListener(std::int32_t evtType, const EventCallback& callback);
  // Drops the id's entry with both chains.
  void removeListeners(std::int32_t evtType);

  // Never throws: the first callback that throws ends the dispatch, and the error is logged.
  void dispatchEvent(std::int32_t evtType, std::any parameter = {});
  void dispatchEvent(std::int32_t evtType, std::nullptr_t) { dispatchEvent(evtType); }
  void dispatchEvent(BaseEventID evtType, std::any param = {});
  void dispatchEvent(BaseEventID evtType, std::nullptr_t) { dispatchEvent(evtType); }
  void dispatchEvent(Event evt);

  void clear();

  // Inspection, for tests.
  bool HasEntry(std::int32_t evtType) const { return mEventHandlers.contains(evtType); }
  std::size_t ListenerCount(std::int32_t evtType) const;

 private:
  EvtHandInfo& Entry(std::int32_t evtType);

  // Entries are shared so that a dispatch keeps reading the entry it found even when a callback drops it.
  std::unordered_map<std::int32_t, std::shared_ptr<EvtHandInfo>> mEventHandlers;
};

}  // namespace Base
