/*
 * Feeds JSON texts to the maintenance notice, the server history record and the history body, and
 * checks both the values read and what is left after a failure. A notice is read first and then
 * asked for its text by language and time, and one object may be read again, so leftovers from an
 * earlier read matter. History records are written with their numbers as text and read back from
 * text or numbers. The history reader fills a map and a list given by the caller, and a failure
 * can leave them partly filled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/MaintainNoticeBody.h"
#include "startup/ServerHistoryInfo.h"

using namespace Base::StartUp;

namespace {

// One hour in ticks of 100 nanoseconds: 3600 seconds times 10,000,000.
constexpr std::int64_t kHour = 36'000'000'000;
// Stands in for the UTC to local conversion that Read takes as an argument. It has no upper limit,
// so a tick near the maximum needs a converter of its own.
auto PlusEight = [](std::int64_t utc) { return utc + 8 * kHour; };

TEST(MaintainNoticeBody, ReadsTheWindowAndTheOpeningInLocalTime) {
  MaintainNoticeBody b;
  b.Read(R"({"start":"100","end":" 200 ","open":5000,"notice":1,"english":"Down","default":"维护"})", PlusEight);
  // The window ends stay as sent, 100 and 200, since the conversion applies to "open" alone.
  // Numbers may come as text, with blanks around them.
  EXPECT_EQ(b.startTick, 100);
  EXPECT_EQ(b.endTick, 200);
  EXPECT_EQ(b.OpenTime, 5000 + 8 * kHour);
  ASSERT_TRUE(b.json.has_value());
  b.Read(R"({"start":"x"})", PlusEight);  // unreadable or missing: 0
  EXPECT_EQ(b.startTick, 0);
  EXPECT_EQ(b.endTick, 0);
  // A missing "open" is read as 0 and still converted, which gives eight hours and not 0.
  EXPECT_EQ(b.OpenTime, 8 * kHour);
}

TEST(MaintainNoticeBody, FailuresKeepWhatWasReadBefore) {
  MaintainNoticeBody b;
  b.Read(R"({"start":1,"end":2,"open":3,"notice":1})", PlusEight);
  // "start" and "end" are stored before "open" is checked. The out-of-range -1 therefore throws
  // with 10 and 20 already in place, while OpenTime keeps the value of the read before.
  EXPECT_THROW(b.Read(R"({"start":10,"end":20,"open":"-1"})", PlusEight), MaintainNoticeFormatException);
  EXPECT_EQ(b.startTick, 10);
  EXPECT_EQ(b.endTick, 20);
  EXPECT_EQ(b.OpenTime, 3 + 8 * kHour);
  // One tick past MaxTicks, the smallest value that is too large.
  EXPECT_THROW(b.Read(R"({"open":"3155378976000000000"})", PlusEight), MaintainNoticeFormatException);
  // The largest tick is in range; its local time stays inside the range too.
  b.Read(R"({"open":"3155378975999999999"})", [](std::int64_t t) { return std::min(t + 8 * kHour, MaintainNoticeBody::MaxTicks); });
  // Adding eight hours to the last tick would leave the range, so this converter caps its result
  // at MaxTicks.
  EXPECT_EQ(b.OpenTime, MaintainNoticeBody::MaxTicks);
  for (const char* text : {"[1]", "nope", ""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(b.Read(text, PlusEight), MaintainNoticeFormatException);
    // A text that is no JSON object also drops the json kept from the successful read before it.
    EXPECT_FALSE(b.json.has_value());
    EXPECT_EQ(b.GetNotice("english", 1), "");
  }
}

TEST(MaintainNoticeBody, GetNoticeTable) {
  const std::string withNotice = R"({"notice":0,"start":100,"end":200,"english":"Down","default":"维护"})";
  struct Case {
    std::string body;
    std::string language;
    std::int64_t now;
    std::string text;
  };
  // A notice needs the "notice" key, whose value 0 is enough, and a time within start and end. The
  // text is that of the language, else "default", else empty. Times such as 150 are compared with
  // the unshifted window.
  const std::vector<Case> cases = {
      {withNotice, "english", 150, "Down"},
      {withNotice, "thai", 150, "维护"},
      {withNotice, "english", 100, "Down"},  // both ends included
      {withNotice, "english", 200, "Down"},
      {withNotice, "english", 99, ""},
      {withNotice, "english", 201, ""},  // past "end"
      {withNotice, "thai", 201, ""},
      {R"({"start":100,"end":200,"english":"Down","default":"维护"})", "english", 150, ""},  // no "notice"
      {R"({"notice":1,"start":100,"end":200})", "thai", 150, ""},                          // no "default"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body + " " + c.language + " " + std::to_string(c.now));
    MaintainNoticeBody b;
    b.Read(c.body, PlusEight);
    EXPECT_EQ(b.GetNotice(c.language, c.now), c.text);
  }
}

TEST(ServerHistoryInfo, RecordTextInMemberOrder) {
  ServerHistoryInfo info;
  info.roleName = "abc";
  info.serverId = 3;
  info.level = 12;
  info.headId = 1;
  info.roleId = 77;
  info.loginTime = 5000;
  // Numbers are written as quoted text, and headId goes out under the key "head".
  EXPECT_EQ(info.ToJson().ToString(),
            R"({"roleName":"abc", "serverId":"3", "level":"12", "head":"1", "roleId":"77", "loginTime":"5000"})");
  info.roleName.reset();
  // rfind with position 0 can match only at the very start, so this is a test for the prefix.
  EXPECT_EQ(info.ToJson().ToString().rfind(R"({"roleName":"", "serverId":")", 0), 0u);
  info.roleName = "a\"b\\c\n\t\x01é";
  // Quote, backslash, newline and tab are escaped; the control byte 0x01 and the é pass through
  // unchanged.
  EXPECT_EQ(info.ToJson().ToString().rfind("{\"roleName\":\"a\\\"b\\\\c\\n\\t\x01é\", ", 0), 0u);
}

TEST(ServerHistoryInfo, FromJsonNeedsBothLongs) {
  ServerHistoryInfo info;
  info.FromJson(Base::JsonNode::Parse(
                    R"({"serverId":"4","level":9,"head":"x","loginTime":" -12 ","roleId":"9007199254740993"})")
                    .node);
  EXPECT_FALSE(info.roleName.has_value());
  EXPECT_EQ(info.serverId, 4);
  EXPECT_EQ(info.level, 9);
  // An unreadable "head" falls back to 0, unlike loginTime and roleId, which throw.
  EXPECT_EQ(info.headId, 0);
  EXPECT_EQ(info.loginTime, -12);
  // This is 2^53 + 1, which a double cannot hold, so the id must not pass through floating point
  // on its way.
  EXPECT_EQ(info.roleId, 9007199254740993);
  // In turn: loginTime missing, fractional, an array; roleId one above the largest 64-bit value;
  // and a root that is no object.
  for (const char* text : {R"({"roleId":1})", R"({"roleId":1,"loginTime":"1.5"})", R"({"roleId":1,"loginTime":[]})",
                           R"({"loginTime":1,"roleId":"9223372036854775808"})", "[]"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(info.FromJson(Base::JsonNode::Parse(text).node), HistoryFormatException);
  }
}

struct HistoryRead {
  std::optional<HistoryMap> map;
  // The 99 is a marker: still there means the list was not touched, and an empty list means it was
  // cleared.
  std::vector<std::int32_t> ser{99};
  bool failed = false;
};
// The map and list are filled by reference, so whatever was stored before the exception is still
// in the result. Other exception types pass through and fail the test.
HistoryRead Read(const std::string& text) {
  HistoryRead r;
  try {
    ReadHistoryBody(text, r.map, r.ser);
  } catch (const HistoryFormatException&) {
    r.failed = true;
  }
  return r;
}

TEST(HistoryBody, Table) {
  const std::string rec1 = R"({"roleName":"a","serverId":1,"loginTime":10,"roleId":5})";
  const std::string rec1b = R"({"roleName":"b","serverId":1,"loginTime":20,"roleId":6})";
  const std::string rec2 = R"({"serverId":2,"loginTime":30,"roleId":7})";
  const std::string bad = R"({"serverId":3,"loginTime":"soon","roleId":8})";
  struct Case {
    std::string name, body;
    bool failed;
    std::optional<std::vector<int>> mapIds;  // none: no map
    std::vector<std::int32_t> ser;
  };
  // Records are stored one by one, and "his" is handled before "ser". With rec1, bad, rec2 the map
  // keeps server 1, the bad loginTime throws, rec2 is not reached and the list still holds 99.
  const std::vector<Case> cases = {
      {"two records of one server: the second", R"({"his":[)" + rec1 + "," + rec1b + R"(],"ser":[1,"2"]})", false,
       std::vector<int>{1}, {1, 2}},
      {"no \"ser\" empties the list", R"({"his":[)" + rec2 + "]}", false, std::vector<int>{2}, {}},
      {"a \"ser\" that is no array keeps it", R"({"his":[],"ser":{"a":1}})", false, std::vector<int>{}, {99}},
      {"no \"his\": an empty map", R"({"ser":[3]})", false, std::vector<int>{}, {3}},
      {"\"his\" no array: no map", R"({"his":7,"ser":[3]})", false, std::nullopt, {3}},
      {"a bad loginTime keeps the records before it", R"({"his":[)" + rec1 + "," + bad + "," + rec2 + R"(],"ser":[4]})",
       true, std::vector<int>{1}, {99}},
      {"a body that is no object", "[1,2]", true, std::nullopt, {99}},
      {"not JSON", "<html>", true, std::nullopt, {99}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HistoryRead r = Read(c.body);
    EXPECT_EQ(r.failed, c.failed);
    // This has to stop the test on a mismatch, because mapIds is dereferenced below whenever a map
    // exists.
    ASSERT_EQ(r.map.has_value(), c.mapIds.has_value());
    if (r.map) {
      std::vector<int> ids;
      for (const auto& [id, info] : *r.map) ids.push_back(id);
      EXPECT_EQ(ids, *c.mapIds);
    }
    EXPECT_EQ(r.ser, c.ser);
  }
  // Both records have serverId 1, and the name shows that the later one replaced the earlier.
  EXPECT_EQ(Read(R"({"his":[)" + rec1 + "," + rec1b + "]}").map->at(1).roleName, "b");
}

}  // namespace
