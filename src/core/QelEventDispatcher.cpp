/*
 * Delivers numbered events to two chains of listeners: plain callbacks first, then those that take
 * the event. A chain is never edited in place; adding or removing puts a new list into the entry,
 * so a dispatch under way finishes the list it began with. An event without an entry is dropped
 * silently, and an exception from a callback is logged instead of reaching the dispatching code.
 */
#include "core/QelEventDispatcher.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/QelDebuger.h"
#include "platform/log.h"
#include "platform/platform.h"

namespace Base {

namespace {

// A callback added twice is held twice and runs twice.
template <class D>
std::shared_ptr<const std::vector<D>> Appended(const std::shared_ptr<const std::vector<D>>& chain, D callback) {
  auto next = std::make_shared<std::vector<D>>();
  if (chain) {
    next->reserve(chain->size() + 1);
    *next = *chain;
  }
  next->push_back(std::move(callback));
  return next;
}

// The chain without the callback's last occurrence; the same chain when it does not hold it.
template <class D>
std::shared_ptr<const std::vector<D>> Removed(const std::shared_ptr<const std::vector<D>>& chain, const D& callback) {
  if (!chain) return chain;
  const auto last = std::find(chain->rbegin(), chain->rend(), callback);
  if (last == chain->rend()) return chain;
  // An emptied chain becomes null, the same as one never filled.
  if (chain->size() == 1) return nullptr;
  auto next = std::make_shared<std::vector<D>>(*chain);
  // The distance from the reverse iterator to rend is one more than the index. Removing A from A,
  // B, A gives 3 - 1 = 2 and leaves A, B.
  next->erase(next->begin() + (std::distance(last, chain->rend()) - 1));
  return next;
}

// Type, message and stack of the exception being handled.
std::string CurrentExceptionText() {
  // Works only inside a catch block, where current_exception is set.
  std::string text = platform::ExceptionText(std::current_exception());
  if (platform::IsInstalled() && platform::Installed().log) text += "\n" + platform::log().StackText();
  return text;
}

}  // namespace

QelEventDispatcher::EvtHandInfo& QelEventDispatcher::Entry(std::int32_t evtType) {
  // operator[] leaves a null pointer for a new number, filled at once, so the other methods may
  // follow entries unchecked.
  auto& slot = mEventHandlers[evtType];
  if (!slot) slot = std::make_shared<EvtHandInfo>();
  return *slot;
}

void QelEventDispatcher::addListener(std::int32_t evtType, Callback callback) {
  if (!callback) return;
  auto& info = Entry(evtType);
  info.handler1 = Appended(info.handler1, std::move(callback));
}

void QelEventDispatcher::addListener(std::int32_t evtType, EventCallback callback) {
  if (!callback) return;
  auto& info = Entry(evtType);
  info.handler2 = Appended(info.handler2, std::move(callback));
}

void QelEventDispatcher::removeListener(std::int32_t evtType, const Callback& callback) {
  if (!callback) return;
  const auto it = mEventHandlers.find(evtType);
  if (it == mEventHandlers.end()) return;
  it->second->handler1 = Removed(it->second->handler1, callback);
}

void QelEventDispatcher::removeListener(std::int32_t evtType, const EventCallback& callback) {
  if (!callback) return;
  const auto it = mEventHandlers.find(evtType);
  if (it == mEventHandlers.end()) return;
  it->second->handler2 = Removed(it->second->handler2, callback);
}

void QelEventDispatcher::removeListeners(std::int32_t evtType) { mEventHandlers.erase(evtType); }

void QelEventDispatcher::dispatchEvent(std::int32_t evtType, std::any parameter) {
  dispatchEvent(Event(evtType, std::move(parameter)));
}

void QelEventDispatcher::dispatchEvent(BaseEventID evtType, std::any param) {
  dispatchEvent(Event(static_cast<std::int32_t>(evtType), std::move(param)));
}

void QelEventDispatcher::dispatchEvent(Event evt) {
  const auto it = mEventHandlers.find(evt.EventId);
  if (it == mEventHandlers.end()) return;
  // Held locally: callbacks may change the map, drop this entry or even destroy the dispatcher.
  const std::shared_ptr<EvtHandInfo> info = it->second;
  // One try spans both loops, so the first callback that throws ends this dispatch for the
  // listeners after it.
  try {
    if (const auto chain = info->handler1)
      for (const auto& callback : *chain) callback();
    // Read only now, so event callbacks that the first loop added to this entry already take part.
    if (const auto chain = info->handler2)
      for (const auto& callback : *chain) callback(evt);
  } catch (...) {
    QelDebuger::Err("evtId=" + std::to_string(evt.EventId) + " " + CurrentExceptionText());
  }
}

void QelEventDispatcher::clear() { mEventHandlers.clear(); }

std::size_t QelEventDispatcher::ListenerCount(std::int32_t evtType) const {
  const auto it = mEventHandlers.find(evtType);
  if (it == mEventHandlers.end()) return 0;
  const auto& info = *it->second;
  return (info.handler1 ? info.handler1->size() : 0) + (info.handler2 ? info.handler2->size() : 0);
}

}  // namespace Base
