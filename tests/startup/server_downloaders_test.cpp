/*
 * Runs four downloader singletons (server list, notice, maintenance notice, login history) against
 * scripted HTTP answers on a clock that advances frame by frame. A test scripts answers by URL,
 * sets the URL templates, starts a fetch and pumps frames, then compares the kept content, console
 * lines, callback count and dispatched events. The base fixture owns the transport and the
 * counters; derived fixtures add one downloader's set-up. Counters add up over the fetches of a
 * test, so an expected 2 means one from each of two fetches. The downloaders differ in what a
 * failure keeps, whether it is retried and who is told.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/BaseEventID.h"
#include "core/GED.h"
#include "core/QelCoroutineManager.h"
#include "core/QelWWWLoader.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/preferences.h"
#include "resource/QelPathUtil.h"
#include "startup/ServerDownloaders.h"
#include "support/console_fixture.h"
#include "support/scripted_http.h"

using namespace Base::StartUp;
using Base::BaseEventID;
using Answer = testhttp::ScriptedHttp::Answer;
using platform::LogType;

namespace {

// Clock ticks in one second, so a tick is 100 ns. The fixture's offset of 480 minutes becomes 480
// * 60 * kSecond = 288,000,000,000 ticks in the opening-time check.
constexpr std::int64_t kSecond = 10'000'000;

// Servers 7, 8 and 9 share the Chinese group, but 9 has isShow 0; 20 sits alone in the English
// group. Among the Chinese weights 0, 5 and 0 the whole total belongs to 8, so a weighted random
// pick can be named in advance.
const std::string kList = R"({"closeDesc":"closed","servers":[
  {"groupId":1,"groupName":"A","language":"chinese","servers":[
    {"id":7,"name":"seven","state":2,"random":0,"isShow":1},
    {"id":8,"name":"eight","state":3,"random":5,"isShow":1},
    {"id":9,"name":"nine","state":2,"random":0,"isShow":0}]},
  {"groupId":2,"groupName":"B","language":"english","servers":[{"id":20,"state":2,"random":9,"isShow":1}]}],
  "gates":[{"id":1,"ip":"g","port":1,"groups":[1,2]}]})";

class DownloaderTest : public ConsoleHostTest {
 protected:
  // Extends the base options instead of replacing them. The host receives a pointer to this
  // fixture's own transport, so a test can read the request log directly. An offset of 480 minutes
  // keeps local and UTC ticks eight hours apart, which exposes a mix-up of the two.
  host::HeadlessHost::Options Options() override {
    auto o = ConsoleHostTest::Options();
    o.http = &http;
    o.device.randomSeed = 99;
    o.device.utcOffsetMinutes = 480;
    return o;
  }
  void SetUp() override {
    ConsoleHostTest::SetUp();
    platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
    // The language filter and the random choice depend on this setting; with "chinese" the first
    // group of kList qualifies and the English one does not.
    Base::Resource::QelPathUtil::resLanguage("chinese");
    // One callback body serves three events because each lambda copies its own id. A key enters
    // the map at the first dispatch, so events.empty() proves silence; reading events[id] in a
    // test also inserts a zero entry, so such a read must not come before an empty() check.
    for (auto id : {BaseEventID::ServerListLoaded, BaseEventID::NoticeLoaded, BaseEventID::LoginHistory})
      GED::ED().addListener(static_cast<std::int32_t>(id), Base::QelEventDispatcher::EventCallback(
                                                               [this, id](const Base::Event& e) {
                                                                 ++events[id];
                                                                 if (e.Data.has_value()) ++withData;
                                                               }));
  }
  // Frames of 0.1 s of game time.
  void Pump(double seconds) {
    // The slack keeps rounding from adding a frame: ten additions of 0.1 give 0.9999999999999999,
    // which is below 1, so without it Pump(1) would run eleven frames instead of ten.
    for (double t = 0; t < seconds - 1e-9; t += 0.1) frame(0.1);
  }
  // Each call returns a new function over the same counter, so callbacks from several fetches are
  // summed, whichever of them fired. It captures `this`, so it must not be called after the
  // fixture is gone.
  std::function<void()> Counting() {
    return [this] { ++callbacks; };
  }
  // Console lines holding `part` (with debug logging on, errors are console lines).
  static int errors(std::string_view part) {
    int n = 0;
    // The comparison adds 0 or 1 per line, so a line that holds the text twice still counts once.
    // Lines are not filtered by level, and earlier ones stay counted, so expectations are running
    // totals.
    for (const auto& l : Base::QelDebuger::ConsoleLines()) n += l.find(part) != std::string::npos;
    return n;
  }
  static QelServerList& list() { return QelServerList::Singleton(); }

  testhttp::ScriptedHttp http;
  std::map<BaseEventID, int> events;
  // Events that carried a payload; the list and notice tests expect 0, since listeners are meant
  // to read the singletons instead of the event.
  int withData = 0;
  int callbacks = 0;
};

// ---- server list

class ServerListTest : public DownloaderTest {
 protected:
  void Configure(std::vector<std::string> urls, int version = 3) {
    list().Reset(version);
    list().SetUrlList(urls);
  }
  // Brings the list to a loaded state with one callback and one event already counted; tests that
  // build on it start from 1, not 0. The answer is scripted before CheckUpdate so that the request
  // finds it.
  void Load(const std::string& body = kList) {
    http.On("http://a/list?3", Answer::Body(body));
    Configure({"http://a/list"});
    list().CheckUpdate(Counting(), true);
    Pump(0.5);
  }
};

TEST_F(ServerListTest, ArrivalReadsTheListCallsBackAndDispatches) {
  Load();
  EXPECT_EQ(http.requested(), std::vector<std::string>{"http://a/list?3"});
  EXPECT_EQ(list().Content(), kList);
  EXPECT_EQ(list().CloseDesc(), "closed");
  ASSERT_NE(list().ServerGroups(), nullptr);
  EXPECT_EQ(list().ServerGroups()->size(), 2u);
  ASSERT_NE(list().ServerGates(), nullptr);
  EXPECT_EQ(list().ServerGates()->at(0).groups, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(events[BaseEventID::ServerListLoaded], 1);
  EXPECT_EQ(withData, 0);
  EXPECT_EQ(Lines("服务器列表下载地址 http://a/list").size(), 1u);
  EXPECT_EQ(Lines("服务器列表下载成功").size(), 1u);
  // The server objects in kList carry no group id; the 2 comes from the group that encloses server
  // 20.
  EXPECT_EQ(list().GetServer(20)->groupId, 2);
  EXPECT_EQ(list().GetServerGroup(8)->name, "A");
  // Listed servers of the current language only.
  const auto fluent = list().GetTypeServers(ServerState::Fluency);
  ASSERT_TRUE(fluent.has_value());
  // Three servers have state 2. Of these, 9 drops out because its isShow is 0 and 20 because its
  // group is English, which leaves 7.
  ASSERT_EQ(fluent->size(), 1u);
  EXPECT_EQ(fluent->at(0)->id, 7);
}

// Every getter has to cope with a list that was never loaded: containers and servers read as null,
// optional values as empty, so callers must check before they dereference.
TEST_F(ServerListTest, NothingBeforeAList) {
  EXPECT_EQ(list().ServerGroups(), nullptr);
  EXPECT_EQ(list().ServerGates(), nullptr);
  EXPECT_FALSE(list().CloseDesc().has_value());
  EXPECT_EQ(list().GetServer(7), nullptr);
  EXPECT_FALSE(list().GetTypeServers(ServerState::Fluency).has_value());
  EXPECT_EQ(list().CurrentServer(), nullptr);
  list().SetRandomWeightTo0({7}, 4);  // nothing to change
}

TEST_F(ServerListTest, RequestsGoToTheFrontOfTheQueue) {
  for (int i = 0; i < 30; ++i) {
    http.On("http://x/" + std::to_string(i), Answer::Stall());
    Base::QelWWWLoader::Singleton().Download("http://x/" + std::to_string(i), nullptr, nullptr, "", false, false);
  }
  const auto before = http.requested().size();
  // Fewer than 30 requests sent means that some downloads still wait in the queue. Without that
  // the test would prove nothing, since the list request could go out at once from an empty queue.
  ASSERT_LT(before, 30u);
  http.On("http://a/list?3", Answer::Stall());
  Configure({"http://a/list"});
  list().CheckUpdate(nullptr, true);
  // The list was queued last, yet exactly one more request leaves and it is the list's, with no
  // frame in between.
  EXPECT_EQ(http.requested().size(), before + 1);
  EXPECT_EQ(http.requested().back(), "http://a/list?3");
}

TEST_F(ServerListTest, EachPassTriesEveryTemplateThenAgainAfter3Seconds) {
  http.On("http://a/list?3", Answer::Fail("down"));
  http.On("http://b/list?3", Answer::Fail("down"));
  Configure({"http://a/list", "http://b/list"});
  list().CheckUpdate(Counting(), true);
  // Stops at the frame in which the first pass reports its failure, so the waits below are
  // measured from that moment: at 2.8 s nothing new may be asked, at 3.2 s the second pass must
  // have begun.
  for (int i = 0; i < 50 && errors("服务器列表下载失败，重新下载 3秒") == 0; ++i) frame(0.1);
  EXPECT_EQ(http.requested(), (std::vector<std::string>{"http://a/list?3", "http://b/list?3"}));
  Pump(2.8);
  EXPECT_EQ(http.count("http://a/list?3"), 1);
  Pump(0.4);
  EXPECT_EQ(http.count("http://a/list?3"), 2);
  Pump(1);
  EXPECT_EQ(http.count("http://b/list?3"), 2);
  EXPECT_EQ(errors("服务器列表下载失败，重新下载 3秒"), 2);
  // The passes go on until one succeeds; only then the callback and the event.
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(events[BaseEventID::ServerListLoaded], 0);
  // A still fails, so the third pass asks A, then B, and ends with the success at B. That is why
  // A's count stops at 3 even after ten more seconds.
  http.On("http://b/list?3", Answer::Body(kList));
  Pump(4);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(events[BaseEventID::ServerListLoaded], 1);
  Pump(10);
  EXPECT_EQ(http.count("http://a/list?3"), 3);
}

TEST_F(ServerListTest, ReDownloadFromAGivenUrlFallsBackOnTheTemplates) {
  http.On("http://a/list?3", Answer::Body(kList));
  Configure({"http://a/list", "http://b/list"});
  list().CheckUpdate(Counting(), true);
  Pump(0.5);
  // Holding the pointer before the list is cleared shows that a server is shared: the group
  // container goes, the chosen server does not.
  const auto chosen = list().CurrentServer();
  ASSERT_NE(chosen, nullptr);
  http.On("http://a/list?3", Answer::Fail("down"));
  http.On("http://b/list?3", Answer::Fail("down"));
  http.On("http://c/list?9", Answer::Fail("down"));
  // The second argument serves as the query of this one address, giving "?9"; the templates keep
  // their own "?3".
  list().ReDownload("http://c/list", "9", true);
  EXPECT_EQ(Lines("服务器列表重新下载 地址=http://c/list").size(), 1u);
  EXPECT_EQ(list().ServerGroups(), nullptr);  // cleared at once
  EXPECT_EQ(list().ServerGates(), nullptr);
  EXPECT_EQ(list().Content(), "");
  EXPECT_EQ(list().CurrentServer(), chosen);  // a shared server stays valid
  Pump(1);
  // The rotation goes on where it stopped (after A): B, then passes over A and B.
  EXPECT_EQ(http.requested(),
            (std::vector<std::string>{"http://a/list?3", "http://c/list?9", "http://b/list?3"}));
  // One second has passed, so another 3.5 s crosses the 3 s pause and lets a full pass over the
  // templates run. The given address takes no part in it and stays at one request.
  Pump(3.5);
  EXPECT_EQ(http.count("http://a/list?3"), 2);
  EXPECT_EQ(http.count("http://c/list?9"), 1);
}

TEST_F(ServerListTest, AWrongShapedListKeepsThePreviousOne) {
  Load();
  // Comparing the container's address as well as a server's proves that the old groups were left
  // in place, not rebuilt with equal values.
  const auto* groups = list().ServerGroups();
  const auto first = list().GetServer(7);
  // The group is a valid object but its one server is the number 3, so parsing fails deep inside.
  // The raw text has replaced Content by then, while groups and closing text still come from the
  // first load.
  http.On("http://a/list?3", Answer::Body(R"({"closeDesc":"new","servers":[{"groupId":5,"servers":[3]}]})"));
  list().ReDownload();
  Pump(0.5);
  EXPECT_EQ(list().ServerGroups(), groups);
  EXPECT_EQ(list().GetServer(7), first);
  EXPECT_EQ(list().CloseDesc(), "closed");
  EXPECT_EQ(list().Content(), R"({"closeDesc":"new","servers":[{"groupId":5,"servers":[3]}]})");
  EXPECT_EQ(errors("server list: group 0 server 0 is no object"), 1);
  EXPECT_EQ(callbacks, 1);  // no callback, no event, no retry
  EXPECT_EQ(events[BaseEventID::ServerListLoaded], 1);
  // Longer than the 3 s retry pause of a failed download, so the count of 2 (first load and
  // re-download) shows that a parse failure starts no new pass.
  Pump(5);
  EXPECT_EQ(http.count("http://a/list?3"), 2);
}

TEST_F(ServerListTest, AnEmptyBodyCallsBackAndKeepsTheGroups) {
  Load();
  http.On("http://a/list?3", Answer::Body(""));
  list().ReDownload();
  Pump(0.5);
  EXPECT_EQ(list().Content(), "");
  EXPECT_EQ(list().ServerGroups()->size(), 2u);
  // ReDownload is given no callback here; the one passed to CheckUpdate in Load is used again, so
  // the count rises from 1 to 2.
  EXPECT_EQ(callbacks, 2);
  EXPECT_EQ(events[BaseEventID::ServerListLoaded], 2);
}

TEST_F(ServerListTest, CurrentAndLastServerOverThePreference) {
  struct Case {
    const char* name;
    // An empty optional means that the preference is never written, which is a different start
    // from a stored number that matches no server.
    std::optional<int> saved;
    int last;     // -1: none
    int current;  // the only weighted visible server of the language is 8
  };
  // A saved id is looked up by number alone: 9 is accepted although it is hidden, and 20 although
  // its group is English. When the lookup finds nothing, LastServer is null and CurrentServer
  // falls back on the random choice, here 8.
  for (const auto& c : std::vector<Case>{{"missing", std::nullopt, -1, 8},
                                         {"no saved server", -123456, -1, 8},
                                         {"an unknown id", 55, -1, 8},
                                         {"a known id", 9, 9, 9},
                                         {"of another language", 20, 20, 20}}) {
    SCOPED_TRACE(c.name);
    // The fixture is rebuilt by hand for each row, since CurrentServer keeps its first answer and
    // would carry one row's choice into the next.
    TearDown();
    SetUp();
    Load();
    if (c.saved) platform::preferences().SetInt(QelServerList::Last_Server_Key, *c.saved);
    const auto last = list().LastServer();
    EXPECT_EQ(last ? last->id : -1, c.last);
    const auto current = list().CurrentServer();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->id, c.current);
    platform::preferences().SetInt(QelServerList::Last_Server_Key, 7);
    EXPECT_EQ(list().CurrentServer(), current);  // kept once chosen
    EXPECT_EQ(list().LastServer()->id, 7);       // read every time
  }
  EXPECT_STREQ(QelServerList::Last_Server_Key, "Last_Server_key");
}

TEST_F(ServerListTest, SaveCurrentServer) {
  Load();
  list().CurrentServer(list().GetServer(20));
  list().SaveCurrentServer();
  EXPECT_EQ(platform::preferences().GetInt("Last_Server_key"), 20);
  // Saving a null server removes the stored id, so the next launch sees no last server instead of
  // a stale 20.
  list().CurrentServer(nullptr);
  list().SaveCurrentServer();
  EXPECT_FALSE(platform::preferences().HasKey("Last_Server_key"));
  EXPECT_EQ(errors("当前服务器被设置为空"), 1);
}

TEST_F(ServerListTest, SetRandomWeightTo0) {
  Load();
  // One call covers both outcomes for a new state of 4: server 8 has state 3 and keeps it, server
  // 7 has state 2 and takes it. The weight goes to 0 either way; with -1, as for server 20 below,
  // the state is left alone.
  list().SetRandomWeightTo0({8, 7}, 4);
  EXPECT_EQ(list().GetServer(8)->random, 0);
  EXPECT_EQ(list().GetServer(8)->state, 3);  // Maintain stays
  EXPECT_EQ(list().GetServer(7)->state, 4);  // Fluency becomes Busy
  list().SetRandomWeightTo0({20}, -1);
  EXPECT_EQ(list().GetServer(20)->random, 0);
  EXPECT_EQ(list().GetServer(20)->state, 2);
}

// ---- notice

TEST_F(DownloaderTest, NoticeDispatchesAfterEveryFetch) {
  auto& notice = QelNotice::Singleton();
  notice.Reset(4);
  notice.SetUrlList({"http://n/1", "http://n/2"});
  // Both addresses are asked within one fetch: the first fails and the second answers, so one
  // callback and one event result.
  http.On("http://n/1?4", Answer::Fail("down"));
  http.On("http://n/2?4", Answer::Body("公告 text"));
  notice.CheckUpdate(Counting(), true);
  Pump(1);
  EXPECT_EQ(notice.Content(), "公告 text");
  EXPECT_EQ(Lines("Notice: 公告 text").size(), 1u);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(events[BaseEventID::NoticeLoaded], 1);
  // The first address still fails from above, so this leaves the fetch no address that works. The
  // old text has to survive, while callback and event fire as they do after a success.
  http.On("http://n/2?4", Answer::Status(404));
  notice.ReDownload();
  Pump(5);
  EXPECT_EQ(notice.Content(), "公告 text");
  EXPECT_EQ(errors("notice 下载失败"), 1);
  EXPECT_EQ(callbacks, 2);
  EXPECT_EQ(events[BaseEventID::NoticeLoaded], 2);
  EXPECT_EQ(http.count("http://n/2?4"), 2);  // no retry
  EXPECT_EQ(withData, 0);
}

// ---- maintenance notice

class MaintainTest : public DownloaderTest {
 protected:
  void SetUp() override {
    DownloaderTest::SetUp();
    // The request URL ends in the current local tick count, so it cannot be scripted as one fixed
    // string; answers are matched by prefix instead. `body` is read when a request arrives, which
    // lets a test change the answer between fetches, and an empty body stands for a failed
    // connection.
    http.Fallback([this](const std::string& url) -> std::optional<Answer> {
      if (url.rfind("http://m/notice?", 0) != 0) return std::nullopt;
      return body.empty() ? Answer::Fail("down") : Answer::Body(body);
    });
    notice().SetUrlList({"http://m/notice"});
  }
  static QelMaintainNotice& notice() { return QelMaintainNotice::Singleton(); }
  int fetches() const {
    int n = 0;
    for (const auto& u : http.requested()) n += u.rfind("http://m/notice?", 0) == 0;
    return n;
  }
  std::string body;
};

TEST_F(MaintainTest, ReadsTheWindowAndAsksWithTheLocalTime) {
  const std::int64_t utc = platform::device().NowUtcTicks();
  body = R"({"notice":1,"start":)" + std::to_string(utc - kSecond) + R"(,"end":)" + std::to_string(utc + 60 * kSecond) +
         R"(,"open":)" + std::to_string(utc) + R"(,"english":"Down","default":"维护中"})";
  // Read directly before CheckUpdate with no frame in between, so the number in the URL has to be
  // equal to it, not merely close.
  const std::int64_t local = platform::device().NowLocalTicks();
  notice().CheckUpdate(Counting(), false);
  EXPECT_EQ(http.requested().at(0), "http://m/notice?" + std::to_string(local));
  Pump(0.5);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(notice().Content(), body);
  EXPECT_EQ(Lines("MaintainNotice: ").size(), 1u);
  // "open" arrives as UTC ticks and is kept as local ticks, hence the added 480 minutes.
  EXPECT_EQ(notice().OpenTime(), utc + 480 * 60 * kSecond);
  EXPECT_EQ(notice().GetNotice("english"), "Down");
  // No "thai" key is in the body, so the text under "default" is returned.
  EXPECT_EQ(notice().GetNotice("thai"), "维护中");
  // Together with the earlier half second this is 61.5 s after the start, past the "end" at 60 s,
  // so the text reads empty although the content is still held.
  Pump(61);
  EXPECT_EQ(notice().GetNotice("english"), "");  // past "end"
  EXPECT_TRUE(events.empty());
}

TEST_F(MaintainTest, TenSecondThrottleAfterASuccess) {
  body = R"({"notice":1})";
  notice().CheckUpdate(Counting(), false);
  Pump(0.5);
  ASSERT_EQ(fetches(), 1);
  Pump(9);
  notice().CheckUpdate(Counting(), false);  // within 10 s: called back at once, nothing fetched
  EXPECT_EQ(callbacks, 2);
  frame(0.1);
  EXPECT_EQ(fetches(), 1);
  // About 10.6 s of frames have now run since the first request, which puts the next check beyond
  // the ten-second limit.
  Pump(1);
  notice().CheckUpdate(Counting(), false);
  frame(0.1);  // an idle loader worker takes it at its next poll
  EXPECT_EQ(fetches(), 2);
  Pump(0.5);
  // The clock set back: a negative span counts as expired.
  const std::int64_t now = platform::device().NowLocalTicks();
  host().device->clock([now] { return now - 3600 * kSecond; });
  notice().CheckUpdate(Counting(), false);
  frame(0.1);
  EXPECT_EQ(fetches(), 3);
}

TEST_F(MaintainTest, FailuresCallBackAndRenewNothing) {
  // "start" and "end" are good and are kept; "open" is a readable number below the date range, so
  // parsing stops there. loadedTime stays 0 and the next check is therefore not throttled.
  body = R"({"notice":1,"start":5,"end":6,"open":"-7"})";
  notice().CheckUpdate(Counting(), false);
  Pump(0.5);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(errors("MaintainNotice json 解析失败"), 1);
  EXPECT_EQ(errors("\"open\" lies outside the date range: -7"), 1);
  EXPECT_EQ(notice().startTick(), 5);
  EXPECT_EQ(notice().endTick(), 6);
  EXPECT_EQ(notice().loadedTime(), 0);
  notice().CheckUpdate(Counting(), false);  // not throttled: the parse failed
  Pump(0.5);
  EXPECT_EQ(fetches(), 2);
  body.clear();
  notice().CheckUpdate(Counting(), false);
  Pump(0.5);
  EXPECT_EQ(errors("MaintainNotice 下载失败"), 1);
  EXPECT_EQ(callbacks, 3);
  EXPECT_EQ(fetches(), 3);  // no retry
}

// ---- login history

class HistoryTest : public DownloaderTest {
 protected:
  void SetUp() override {
    DownloaderTest::SetUp();
    history().Reset(-1);
    // {0} takes the action and {1} the encoded user name; {2} and {3} are 0 for a download and
    // take the role id and the record for an upload.
    history().SetUrlList({"http://h/{0}/{1}/{2}/{3}"});
  }
  static QelHistoryServer& history() { return QelHistoryServer::Singleton(); }
  static constexpr const char* kUrl = "http://h/get/ann/0/0";
};

TEST_F(HistoryTest, UserNameReachesTheUrlEncoded) {
  // Encoding works on UTF-8 bytes: the space gives %20, the ampersand %26 and the one Chinese
  // character three escapes. UserName still returns the text as it was passed in.
  http.On("http://h/get/a%20b%26c%E6%9D%8E/0/0", Answer::Body("{}"));
  history().StartDownload("a b&c李", "get");
  EXPECT_EQ(history().downLoadPath(), "http://h/get/a%20b%26c%E6%9D%8E/0/0");
  EXPECT_EQ(history().UserName(), "a b&c李");
  Pump(0.5);
  EXPECT_EQ(events[BaseEventID::LoginHistory], 1);
  EXPECT_EQ(history().GetHistoryServerList(), nullptr);
}

TEST_F(HistoryTest, RecordsNewestFirstAndTheLastGoodBodyAfterAFailure) {
  const std::string good =
      R"({"his":[{"roleName":"a","serverId":1,"loginTime":10,"roleId":5},{"roleName":"b","serverId":2,"loginTime":30,"roleId":6},)"
      R"({"roleName":"c","serverId":3,"loginTime":"20","roleId":"7"}],"ser":[3,1]})";
  http.On(kUrl, Answer::Body(good));
  history().StartDownload("ann", "get");
  // StartDownload takes no callback, so it is set on the member before any frame runs; otherwise
  // the arrival could pass uncounted.
  history().mCallback = Counting();
  Pump(0.5);
  EXPECT_EQ(Lines("--------->> 历史记录拉取结果," + good).size(), 1u);
  const auto* sorted = history().GetHistoryServerList();
  ASSERT_NE(sorted, nullptr);
  std::vector<int> order;
  for (const auto& r : *sorted) order.push_back(r.serverId);
  // Login times 10, 30 and "20" belong to servers 1, 2 and 3, so the newest-first order is 2, 3,
  // 1. The time and role id written as strings are read as numbers.
  EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(history().GetHistoryInfoById(3)->roleId, 7);
  EXPECT_EQ(history().GetHistoryInfoById(4), nullptr);
  EXPECT_EQ(history().ServerList(), (std::vector<std::int32_t>{3, 1}));
  // A failed fetch is tried once and parses the last good body again.
  http.On(kUrl, Answer::Fail("down"));
  history().CheckUpdate(Counting(), false);
  EXPECT_EQ(history().GetHistoryInfoById(3), nullptr);  // none during the fetch
  Pump(3);
  EXPECT_EQ(http.count(kUrl), 2);
  EXPECT_EQ(errors("历史区服记录获取失败!"), 1);
  EXPECT_EQ(history().Content(), good);
  EXPECT_EQ(history().GetHistoryInfoById(3)->roleName, "c");
  EXPECT_EQ(history().GetHistoryServerList()->size(), 3u);
  EXPECT_EQ(callbacks, 2);
  EXPECT_EQ(events[BaseEventID::LoginHistory], 2);
}

TEST_F(HistoryTest, ParseFailuresStillNotify) {
  // The first record is complete and stays available; the second has a login time that is no
  // number and stops the parse. "ser" comes after it and is not taken over, so ServerList is
  // empty.
  http.On(kUrl, Answer::Body(R"({"his":[{"serverId":1,"loginTime":1,"roleId":1},{"serverId":2,"loginTime":"x","roleId":2}],"ser":[9]})"));
  history().StartDownload("ann", "get");
  Pump(0.5);
  EXPECT_EQ(errors("Exception: Base::StartUp::HistoryFormatException: history record: \"loginTime\""), 1);
  EXPECT_NE(history().GetHistoryInfoById(1), nullptr);
  EXPECT_TRUE(history().ServerList().empty());
  EXPECT_EQ(events[BaseEventID::LoginHistory], 1);
  http.On(kUrl, Answer::Body("[1,2]"));  // no object: logged, and notified like the rest
  history().StartDownload("ann", "get");
  Pump(0.5);
  EXPECT_EQ(errors("history: the body is no JSON object"), 1);
  EXPECT_EQ(events[BaseEventID::LoginHistory], 2);
}

TEST_F(HistoryTest, UploadSendsTheRecordEncoded) {
  ServerHistoryInfo info;
  info.FromJson(Base::JsonNode::Parse(R"({"roleName":"","serverId":3,"level":12,"head":1,"roleId":77,"loginTime":5000})").node);
  // Before any StartDownload the user name is empty.
  const std::string url =
      "http://h/put//77/%7B%22roleName%22%3A%22%22%2C%20%22serverId%22%3A%223%22%2C%20%22level%22%3A%2212%22%2C%20"
      "%22head%22%3A%221%22%2C%20%22roleId%22%3A%2277%22%2C%20%22loginTime%22%3A%225000%22%7D";
  http.On(url, Answer::Body("ok"));
  history().UploadHistory(info, "put");
  Pump(0.5);
  EXPECT_EQ(http.requested(), std::vector<std::string>{url});
  EXPECT_EQ(Lines("更新历史服结果:ok").size(), 1u);
  http.On(url, Answer::Fail("down"));
  history().UploadHistory(info, "put");
  Pump(3);
  EXPECT_EQ(errors("更新历史服失败"), 1);
  // One request for each of the two uploads: three seconds of frames after the failure bring no
  // further attempt.
  EXPECT_EQ(http.count(url), 2);
  EXPECT_TRUE(events.empty());
}

}  // namespace
