/*
 * Exercises an event dispatcher that keeps two chains for each integer id, one of plain callbacks
 * and one of callbacks that take the event, and runs the plain chain first. The tests mostly add
 * listeners that append a tag to the fixture's calls vector, dispatch, and compare that vector
 * with the expected order. A throwing listener is checked through the host log, since
 * dispatchEvent catches the exception and reports it there. Later tests change the listeners, or
 * destroy the dispatcher, while a dispatch is running, and check removal by identity and the
 * global dispatchers across a platform reset.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/BaseEventID.h"
#include "core/Event.h"
#include "core/GED.h"
#include "core/QelEventDispatcher.h"
#include "support/host_fixture.h"

using Base::BaseEventID;
using Base::Event;
using Base::QelEventDispatcher;
using Callback = QelEventDispatcher::Callback;
using EventCallback = QelEventDispatcher::EventCallback;

namespace {

class EventTest : public HostTest {
 protected:
  // Each call makes a new callback identity, even for an equal tag, so a test that wants to remove
  // a listener must keep the returned object.
  Callback Plain(std::string tag) {
    return Callback([this, tag] { calls.push_back(tag); });
  }
  // Records the tag with the id that arrived, as in "b1:7", so a wrong id shows up as well as a
  // wrong order.
  EventCallback WithEvent(std::string tag) {
    return EventCallback([this, tag](const Event& e) { calls.push_back(tag + ":" + std::to_string(e.EventId)); });
  }
  int Errors(std::string_view part = {}) { return log().Count(platform::LogType::Error, part); }

  QelEventDispatcher d;
  std::vector<std::string> calls;
};

struct Listener {
  std::vector<std::string>* out;
  void OnPlain() { out->push_back("member"); }
  void OnEvent(const Event&) { out->push_back("member-event"); }
};

TEST_F(EventTest, NoListenersDoesNothing) {
  d.dispatchEvent(5);
  d.dispatchEvent(Event::NULL_);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(Event::NULL_.EventId, 0);
  EXPECT_FALSE(Event::NULL_.Data.has_value());
}

TEST_F(EventTest, PlainChainRunsBeforeEventChainEachInOrderAdded) {
  d.addListener(7, WithEvent("b1"));
  d.addListener(7, Plain("a1"));
  d.addListener(7, WithEvent("b2"));
  d.addListener(7, Plain("a2"));
  d.addListener(8, Plain("other"));
  d.dispatchEvent(7);
  EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "b1:7", "b2:7"}));
}

TEST_F(EventTest, PayloadAndIdFormsReachTheListeners) {
  std::vector<std::any> seen;
  // -1000 is the number behind ServerListLoaded, so the enum, integer and Event forms of dispatch
  // below all land on this one listener.
  d.addListener(-1000, EventCallback([&](const Event& e) { seen.push_back(e.Data); }));
  d.dispatchEvent(BaseEventID::ServerListLoaded, nullptr);
  d.dispatchEvent(-1000, std::string("list"));
  d.dispatchEvent(Event(-1000, 42));
  d.dispatchEvent(BaseEventID::NoticeLoaded);  // -999: no listener
  ASSERT_EQ(seen.size(), 3u);
  // A nullptr payload arrives as an empty any, not as an any that holds a null pointer.
  EXPECT_FALSE(seen[0].has_value());
  EXPECT_EQ(std::any_cast<std::string>(seen[1]), "list");
  EXPECT_EQ(std::any_cast<int>(seen[2]), 42);
}

TEST_F(EventTest, AThrowStopsBothChainsAndIsLogged) {
  d.addListener(-1000, Plain("before"));
  d.addListener(-1000, Callback([] { throw std::runtime_error("boom"); }));
  d.addListener(-1000, Plain("after"));
  d.addListener(-1000, WithEvent("event"));
  // The throw ends the dispatch but does not reach the caller: "after" and the whole event chain
  // are skipped, and dispatchEvent returns normally.
  d.dispatchEvent(BaseEventID::ServerListLoaded);
  EXPECT_EQ(calls, (std::vector<std::string>{"before"}));
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Errors("evtId=-1000 Exception: std::runtime_error: boom\n"), 1);

  // In the event chain, and with something that is no std::exception.
  calls.clear();
  QelEventDispatcher e;
  e.addListener(3, Plain("plain"));
  e.addListener(3, EventCallback([](const Event&) { throw 7; }));
  e.addListener(3, WithEvent("later"));
  e.dispatchEvent(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"plain"}));
  // A thrown int has no message to read, so a fixed text stands in its place.
  EXPECT_EQ(Errors("evtId=3 Exception: unknown exception"), 1);

  // The dispatcher still works afterwards.
  d.removeListeners(-1000);
  d.addListener(-1000, Plain("again"));
  d.dispatchEvent(-1000);
  EXPECT_EQ(calls.back(), "again");
}

TEST_F(EventTest, ChangesDuringADispatch) {
  // The callbacks are kept in named objects because removal goes by identity, and the listener
  // below must remove the same ones that were added.
  const Callback late = Plain("late-plain");
  const EventCallback lateEvent = WithEvent("late-event");
  const Callback removed = Plain("removed-plain");
  const EventCallback removedEvent = WithEvent("removed-event");
  d.addListener(1, Callback([&] {
    calls.push_back("first");
    d.addListener(1, late);             // plain chain already taken: from the next dispatch on
    d.addListener(1, lateEvent);        // event chain not yet taken: this dispatch
    d.removeListener(1, removed);       // still runs in this dispatch
    d.removeListener(1, removedEvent);  // already gone for this dispatch
    d.dispatchEvent(2);                 // a nested dispatch
  }));
  d.addListener(1, removed);
  d.addListener(1, removedEvent);
  d.addListener(2, Plain("nested"));

  d.dispatchEvent(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "nested", "removed-plain", "late-event:1"}));

  calls.clear();
  // Going in, the plain chain is first, late-plain and the event chain is one late-event. The
  // first listener adds a second late-event before the event chain is taken, so it runs twice,
  // while the second late-plain waits for a third dispatch.
  d.dispatchEvent(1);
  // The plain one added last time runs now; first adds both again, and the event chain holds two.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "nested", "late-plain", "late-event:1", "late-event:1"}));
}

TEST_F(EventTest, ADispatcherDestroyedByItsListenerFinishesTheDispatch) {
  auto owned = std::make_unique<QelEventDispatcher>();
  owned->addListener(1, Callback([&] { owned.reset(); }));
  owned->addListener(1, Plain("plain"));
  owned->addListener(1, WithEvent("event"));
  // The owner is reset inside the first listener, yet the rest of the plain chain and then the
  // event chain still run, so what a dispatch needs must outlive the dispatcher object.
  owned->dispatchEvent(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"plain", "event:1"}));
}

TEST_F(EventTest, RemovalByIdentity) {
  const Callback a = Plain("a");
  const Callback b = Plain("b");
  d.addListener(1, a);
  d.addListener(1, b);
  d.addListener(1, a);
  d.removeListener(1, a);  // the last occurrence goes
  d.dispatchEvent(1);
  // The chain was a, b, a. Removing the last a leaves a, b, while removing the first would leave
  // b, a, so the order shows which one went.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));

  calls.clear();
  d.removeListener(1, Plain("a"));  // same text, another callback: nothing changes
  d.removeListener(1, a);
  d.removeListener(1, a);
  d.dispatchEvent(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"b"}));
  d.removeListener(1, b);
  EXPECT_TRUE(d.HasEntry(1));  // the entry stays, with empty chains
  EXPECT_EQ(d.ListenerCount(1), 0u);

  // A member function bound to the same object is the same callback, however often it is bound.
  Listener l{&calls};
  d.addListener(2, Callback::Bind(&l, &Listener::OnPlain));
  d.addListener(2, EventCallback::Bind(&l, &Listener::OnEvent));
  d.addListener(2, Callback::Bind(&l, &Listener::OnPlain));
  d.removeListener(2, Callback::Bind(&l, &Listener::OnPlain));
  // The count covers both chains: two plain and one event listener, less the one just removed.
  EXPECT_EQ(d.ListenerCount(2), 2u);
  d.removeListener(2, Callback::Bind(&l, &Listener::OnPlain));
  d.removeListener(2, EventCallback::Bind(&l, &Listener::OnEvent));
  EXPECT_EQ(d.ListenerCount(2), 0u);
}

TEST_F(EventTest, NullCallbacksAndUnknownIdsAreIgnored) {
  d.addListener(1, Callback{});
  d.addListener(1, EventCallback{});
  // A null callback is turned away before an entry is made, which HasEntry can tell from an entry
  // with empty chains.
  EXPECT_FALSE(d.HasEntry(1));
  d.removeListener(1, Plain("x"));
  d.removeListener(1, EventCallback{});
  d.removeListeners(1);
  EXPECT_FALSE(d.HasEntry(1));

  d.addListener(1, Plain("x"));
  d.addListener(2, Plain("y"));
  // Unlike removeListener, this drops the entry itself and not just the callbacks in it.
  d.removeListeners(1);
  EXPECT_FALSE(d.HasEntry(1));
  d.clear();
  EXPECT_FALSE(d.HasEntry(2));
  d.dispatchEvent(1);
  d.dispatchEvent(2);
  EXPECT_TRUE(calls.empty());
}

TEST_F(EventTest, GlobalDispatchersAreFourAndOutliveAReset) {
  QelEventDispatcher* all[] = {&GED::ED(), &GED::NED(), &GED::NED2(), &GED::GuideED()};
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(all[i], all[j]);
  EXPECT_EQ(&GED::ED(), all[0]);

  GED::ED().addListener(static_cast<int>(BaseEventID::LoginHistory), Plain("history"));
  GED::NED().dispatchEvent(BaseEventID::LoginHistory);
  EXPECT_TRUE(calls.empty());
  GED::ED().dispatchEvent(BaseEventID::LoginHistory);
  EXPECT_EQ(calls, (std::vector<std::string>{"history"}));

  // The listener added above captures this fixture, so it must not stay in a global dispatcher
  // after the test. The reset empties the dispatcher but keeps its address, so references held
  // elsewhere stay good.
  platform::ResetAll();
  EXPECT_EQ(&GED::ED(), all[0]);
  EXPECT_FALSE(GED::ED().HasEntry(-997));
}

}  // namespace
