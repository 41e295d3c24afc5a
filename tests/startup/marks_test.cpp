// The device mark, the event marks, the configuration re-read, and the version-text and date-time helpers.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/QelTimeUtils.h"
#include "platform/device.h"
#include "startup/QelEventMarker.h"
#include "startup/QelSpecialMarker.h"
#include "startup/QelVersionCompare.h"
#include "startup/QelVersionConfig.h"
#include "startup/QelVersionConfigChecker.h"
#include "support/remote_config_fixture.h"

namespace {

using Base::StartUp::QelEventMarker;
using Base::StartUp::QelSpecialMarker;
using Base::StartUp::QelVersionConfig;
using Base::StartUp::QelVersionConfigChecker;
using Strings = std::vector<std::string>;

class MarksTest : public RemoteConfigTest {};

// Each case fetches the mark from one URL and checks what the marker keeps. A body that parses
// sets Marked and ip. An unparsable or failed one leaves Marked false and ip empty, yet the
// callback still runs once.
TEST_F(MarksTest, DeviceMark) {
  struct Case {
    const char* name;
    std::optional<std::string> body;  // empty: the fetch fails
    bool marked;
    std::string ip;
    const char* logged;
  };
  const std::string id = platform::device().deviceUniqueIdentifier();
  const std::string url = "http://mark/101/" + id;
  const Case cases[] = {
      {"marked", R"({"ip": "10.0.0.7", "mark": true})", true, "10.0.0.7", "SpecialMarker 标记成功"},
      {"not marked", R"({"ip": "10.0.0.8", "mark": false})", false, "10.0.0.8", nullptr},
      {"unparsable", "<html>", false, "", "SpecialMarker 解析json失败>"},
      {"failed", std::nullopt, false, "", "SpecialMarker 失败>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This flag is static and outlives a case. Without the reset, the true left by "marked" would
    // show up in the cases after it.
    QelVersionConfig::IsUnderMark(false);
    auto& marker = Base::StartUp::DownloaderSlot<QelSpecialMarker>::Replace();
    marker.Reset(-1);
    marker.SetUrlList({"http://mark/{0}/{1}"});
    if (c.body)
      answers[url] = Answer::Body(*c.body);
    else
      answers.erase(url);
    int done = 0;
    // Log lines add up over the cases, so the check further down compares the growth since this
    // count and not the total.
    const int before = c.logged ? Logged(c.logged) : 0;
    marker.CheckUpdate([&] { ++done; }, false);
    ASSERT_TRUE(Until([&] { return done > 0; }));
    // Ten more frames give a second callback the chance to arrive, so that done == 1 means exactly
    // once and not merely at least once.
    frames(10);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(marker.Marked, c.marked);
    EXPECT_EQ(QelVersionConfig::IsUnderMark(), c.marked);
    EXPECT_EQ(marker.ip, c.ip);
    // Content holds the raw body even when it does not parse: "<html>" is kept, and only a failed
    // fetch gives "".
    EXPECT_EQ(marker.Content, c.body.value_or(""));
    if (c.logged) {
      EXPECT_EQ(Logged(c.logged) - before, 1);
    }
    EXPECT_EQ(http.requested().back(), url);  // no version query
  }
  // The success line joins URL and body with a comma. Only the first case has this body, so one
  // match is expected over the whole loop.
  EXPECT_EQ(Logged("SpecialMarker--------->>," + url + R"(,{"ip": "10.0.0.7", "mark": true})"), 1);
}

TEST_F(MarksTest, EventMarks) {
  auto& marker = QelEventMarker::Singleton();
  marker.Mark("启动游戏", "");  // outside review mode: nothing
  EXPECT_TRUE(http.requested().empty());
  EXPECT_EQ(Logged("打点地址未初始化"), 0);

  // Review mode is switched on before an address is set, which takes Mark past its first check and
  // into the report of the missing address.
  QelVersionConfig::IsUnderMark(true);
  marker.Mark("启动游戏", "");
  marker.Mark("选择语言", "");
  EXPECT_EQ(Logged("打点地址未初始化:启动游戏"), 1);  // the first time only
  // The prefix alone matches any event name, so a count of one proves that the second mark,
  // "选择语言", logged nothing.
  EXPECT_EQ(Logged("打点地址未初始化"), 1);
  EXPECT_TRUE(http.requested().empty());

  host().device->profile().model = "Pixel Q 9";
  // {5} has no value to go with it and must stay in the URL as it stands.
  marker.SetUrl("http://evt/mark?e={0}&r={1}&m={2}&t={3}&id={4}&x={5}");
  marker.SetRoleId(123456789012);
  // The answer is registered under the address without its query, while requested() records the
  // full URL with it.
  answers["http://evt/mark"] = Answer::Body("ok");
  marker.Mark("热更结束", "a&b=c");
  ASSERT_EQ(http.requested().size(), 1u);
  const std::string time = QelTimeUtils::DateTimeText(platform::device().NowLocalTicks());
  EXPECT_EQ(time, "2024-04-29 15:06:40");  // the host's start time
  // Values are percent-encoded byte by byte as UTF-8, so the four characters of "热更结束" become
  // twelve escapes. The & and = in "a&b=c" become %26 and %3D, which keeps them from splitting the
  // query.
  EXPECT_EQ(http.requested()[0],
            "http://evt/mark?e=%E7%83%AD%E6%9B%B4%E7%BB%93%E6%9D%9F&r=a%26b%3Dc&m=Pixel%20Q%209"
            "&t=2024-04-29%2015%3A06%3A40&id=123456789012&x={5}");
  ASSERT_TRUE(Until([&] { return Logged("打点结果:ok") == 1; }));

  // An empty model is sent as get_device_failed, so the m field is never blank. With the answer
  // erased the same request also fails, which covers the failure log.
  host().device->profile().model = "";
  answers.erase("http://evt/mark");
  marker.Mark("x", "");
  ASSERT_TRUE(Until([&] { return http.requested().size() == 2; }));
  EXPECT_NE(http.requested().back().find("m=get_device_failed"), std::string::npos) << http.requested().back();
  ASSERT_TRUE(Until([&] { return Logged("打点失败") == 1; }));
}

// Versions in the fetched body are weighed against two places: app and resource versions against
// the local configuration (102 and 5), server list and notice against the start-up configuration
// (2 and 2).
TEST_F(MarksTest, ConfigurationReRead) {
  auto& local = Base::StartUp::QelLocalConfig::Singleton();
  local.LocalAppVersion(102);
  local.LocalForceResVersion(5);
  auto& start = QelVersionConfig::Singleton();
  start.ServerListVersion = 2;
  start.NoticeVersion = 2;
  struct Case {
    const char* body;
    bool app, appForced, res, resForced, serverList, notice;
  };
  // In the first body app 103 is above 102 but forceApp is false, so only the unforced question
  // says yes; forceRes 6 beats 5 while forceForceRes 5 does not. The last body has forceApp true,
  // yet app 102 equals the local version, so nothing is due.
  const Case cases[] = {
      {R"({"app": 103, "forceApp": false, "forceRes": 6, "forceForceRes": 5, "serverList": 3, "notice": 2})",
       true, false, true, false, true, false},
      {R"({"app": 103, "forceApp": true, "forceRes": 5, "forceForceRes": 6, "serverList": 2, "notice": 3})",
       true, true, false, true, false, true},
      {R"({"app": 102, "forceApp": true})", false, false, false, false, false, false},
  };
  // One checker serves all the bodies, so the third case also shows that the yes answers of the
  // second do not linger.
  auto& checker = QelVersionConfigChecker::Singleton();
  EXPECT_FALSE(checker.NeedUpdateApp(false));  // nothing read yet
  checker.SetUrlList({"http://cdn1/conf/{0}/{1}.json"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    answers["http://cdn1/conf/101/tag.json"] = Answer::Body(c.body);
    int done = 0;
    checker.CheckUpdate([&] { ++done; }, false);
    ASSERT_TRUE(Until([&] { return done == 1; }));
    EXPECT_TRUE(checker.Success);
    EXPECT_EQ(checker.Content, c.body);
    EXPECT_EQ(checker.NeedUpdateApp(false), c.app);
    EXPECT_EQ(checker.NeedUpdateApp(true), c.appForced);
    EXPECT_EQ(checker.NeedUpdateRes(false), c.res);
    EXPECT_EQ(checker.NeedUpdateRes(true), c.resForced);
    EXPECT_EQ(checker.NeedUpdateServerList(), c.serverList);
    EXPECT_EQ(checker.NeedUpdateNotice(), c.notice);
  }
  EXPECT_EQ(start.ServerListVersion, 2);  // the start-up's values stay

  // A failed or unreadable fetch never calls back and reads as "nothing to update".
  for (const char* body : {"", R"({"noApp": 1})"}) {
    SCOPED_TRACE(body);
    // The empty string stands for a failed fetch, made by removing the answers. The other body
    // arrives and is JSON, but has no "app".
    if (*body)
      answers["http://cdn1/conf/101/tag.json"] = Answer::Body(body);
    else
      answers.clear();
    int done = 0;
    const auto asked = http.requested().size();
    checker.CheckUpdate([&] { ++done; }, false);
    // No callback is expected, so there is nothing to wait for; a fixed run of frames leaves time
    // for a retry or a late call.
    frames(60);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(http.requested().size(), asked + 1);  // one pass, no retry
    // The loop above left Success true, so the failed read has to clear it.
    EXPECT_FALSE(checker.Success);
    EXPECT_FALSE(checker.NeedUpdateApp(false));
    EXPECT_FALSE(checker.NeedUpdateServerList());
  }
  EXPECT_TRUE(views.Take().empty());  // no prompts, no progress texts
}

TEST(VersionCompare, CompareAndConvert) {
  // Parts compare as numbers, so "1.2.10" beats "1.2.9". Only the parts both texts have are
  // compared, which makes "1.2" equal to "1.2.1". An empty, unreadable or too large part counts as
  // 0.
  const std::tuple<const char*, const char*, int> compares[] = {
      {"", "", 0},          {"1", "", 1},          {"", "1", -1},          {"1.2.10", "1.2.9", 1},
      {"1.2", "1.2.1", 0},  {"1.2.3", "1.3", -1},  {"2", "10", -1},        {"a.1", "0.1", 0},
      {" 3.1", "3.1", 0},   {"1..2", "1.0.2", 0},  {"-1", "0", -1},        {"99999999999", "0", 0},
  };
  for (const auto& [a, b, r] : compares) EXPECT_EQ(QelVersionCompare::CompareVersion(a, b), r) << a << " vs " << b;
  // The parts are added up: "1.2.3" gives 6, and "1.x.3" gives 4 because x counts as 0. A sum past
  // the int range wraps to INT_MIN, whereas 2147483648 does not fit as a part, counts as 0 and
  // leaves 1.
  const std::pair<const char*, int> converts[] = {
      {"", 0}, {"1.2.3", 6}, {"1.x.3", 4}, {"7", 7}, {"-1.1", 0}, {"2147483647.1", INT_MIN}, {"2147483648.1", 1},
  };
  for (const auto& [v, r] : converts) EXPECT_EQ(QelVersionCompare::ConvertToIntVersion(v), r) << v;
}

// A tick is 100 nanoseconds counted from the start of year 1, so 9999999 extra ticks are still
// short of a second. Values below or above the calendar's range are held at its first or last
// second.
TEST(DateTimeText, FromTicks) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0001-01-01 00:00:00"},
      {638448068960000000, "2024-02-29 12:34:56"},
      {638448068969999999, "2024-02-29 12:34:56"},  // the fraction is cut
      {638500000000000000, "2024-04-29 15:06:40"},
      {621355968000000000, "1970-01-01 00:00:00"},
      {3155378975999999999, "9999-12-31 23:59:59"},
      {-5, "0001-01-01 00:00:00"},
      {INT64_MAX, "9999-12-31 23:59:59"},
  };
  for (const auto& [ticks, text] : cases) EXPECT_EQ(QelTimeUtils::DateTimeText(ticks), text) << ticks;
}

}  // namespace
