// What the demo panel's receiver logs and shows for each result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_fixture.h"

namespace {

using namespace panel_test;
using Lines_ = std::vector<std::string>;

// Places one demo panel per test, whose receiver then gets each result the test delivers.
class ResultsTest : public PanelTest {
 protected:
  // The base SetUp has to run first, because placing the panel needs the host it prepares.
  void SetUp() override {
    PanelTest::SetUp();
    scene = Place<UIMain>();
  }
  // The line every result with an integer code logs and shows first, and its panel-text line.
  static Lines_ Common(int code, int result, const std::string& shownData) {
    // The data is passed in as it should be shown, so a caller testing secrets gives the masked
    // text. Code 5, result 0 and data X give "request:5, result:0, Data:X".
    const std::string line =
        "request:" + std::to_string(code) + ", result:" + std::to_string(result) + ", Data:" + shownData;
    // The second line repeats the first as panel text. Type 1 goes to the callback label and type
    // 2, used by log-in and log-out, to the account label.
    return {line, "type is :1,tip:" + line};
  }
  // Takes the first list by value, so it can be extended and returned without changing the
  // caller's.
  static Lines_ Join(Lines_ a, const Lines_& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  Scene<UIMain> scene;
};

// Follows one successful log-in through the log, both labels, the stored uid and the SDK call,
// then checks that a failed one leaves the account as it was.
TEST_F(ResultsTest, ALogInShowsTheAccountAndMakesItTheTrackingUser) {
  const std::string data = R"({"accountId":42,"token":"tk-secret"})";
  // Masking the token rewrites the object, which is why the number 42 appears in quotes.
  const std::string masked = R"({"accountId":"42", "token":"***"})";
  Result(JavaValue(1), 0, data);
  EXPECT_EQ(Lines(), Join(Common(1, 0, masked), {"login:" + masked, R"(loginJson:{"accountId":"42", "token":"***"})",
                                                 "type is :2,tip:42"}));
  EXPECT_EQ(scene.userIdText->text(), "42");
  EXPECT_EQ(scene.callbackText->text(), "request:1, result:0, Data:" + masked);
  EXPECT_EQ(UIMain::uid, "42");
  // setUid is queued on the UI thread and is recorded only after this.
  PumpUi();
  EXPECT_EQ(Calls("setUid"), (Lines_{T + "setUid(\"42\")"}));

  // A failed log-in only logs and shows its line.
  Result(JavaValue(1), 1, R"({"accountId":7,"token":"tk-secret"})");
  EXPECT_EQ(Lines(), Common(1, 1, R"({"accountId":"7", "token":"***"})"));
  EXPECT_EQ(scene.userIdText->text(), "42");
  PumpUi();
  // Recorded calls add up, so a size still at 1 means the failed log-in sent no setUid.
  EXPECT_EQ(Calls("setUid").size(), 1u);
}

// A missing accountId does not stop the log-in row: the empty account is shown and still sent
// through setUid. The escaped quote in "n" also makes the data harder to rewrite.
TEST_F(ResultsTest, ALogInWithoutAnAccountShowsAndSendsAnEmptyOne) {
  Result(JavaValue(1), 0, R"({"token":"tk-secret","n":"a\"b"})");
  // Kept in a variable because reading the lines also removes them.
  const auto lines = Lines();
  EXPECT_EQ(lines.back(), "type is :2,tip:");
  EXPECT_EQ(scene.userIdText->text(), "");
  PumpUi();
  EXPECT_EQ(Calls("setUid"), (Lines_{T + "setUid(\"\")"}));
}

TEST_F(ResultsTest, TheAccountIdIsWrittenEscapedWithoutQuotes) {
  Result(JavaValue(1), 0, R"({"accountId":"a\"b\tc"})");
  // The uid keeps the JSON escapes but loses the outer quotes. It has 7 characters, with a
  // backslash before the quote and a backslash and t for the tab; the decoded value would have 5.
  EXPECT_EQ(UIMain::uid, "a\\\"b\\tc");
}

// Sends the token in each shape the receiver can get: as a member, nested in a failed result,
// under a text request code, as plain text and as a bare JSON string.
TEST_F(ResultsTest, TheTokenIsInNoLineOrLabel) {
  const std::string token = "tk-7f3a9c";
  Result(JavaValue(1), 0, R"({"accountId":1,"token":")" + token + R"("})");
  Result(JavaValue(1), 1, R"({"data":{"token":")" + token + R"("}})");
  Result(JavaValue("login"), 0, R"({"token":")" + token + R"("})");
  Result(JavaValue(1), 0, token);  // not JSON
  Result(JavaValue("login"), 0, token);
  Result(JavaValue(1), 0, "\"" + token + "\"");  // a JSON text that is only the token
  // Searches the whole log, so lines from all six results are covered, while the labels hold only
  // what was shown last.
  for (const auto& e : log().entries()) EXPECT_EQ(e.text.find(token), std::string::npos) << e.text;
  for (auto* label : {scene.callbackText, scene.userIdText})
    EXPECT_EQ(label->text().find(token), std::string::npos) << label->text();
}

// Integer code 5 has a share row, but the text "5" must not reach it: only the two common lines
// appear.
TEST_F(ResultsTest, TheTextOverloadOnlyLogsAndShowsItsLine) {
  Result(JavaValue("5"), 0, R"({"n":1})");
  EXPECT_EQ(Lines(), (Lines_{R"(request:5, result:0, Data:{"n":1})", R"(type is :1,tip:request:5, result:0, Data:{"n":1})"}));
  EXPECT_EQ(scene.callbackText->text(), R"(request:5, result:0, Data:{"n":1})");
}

// Every row of the receiver: after the common lines, the row's lines for that result code.
TEST_F(ResultsTest, EachRequestCodeLogsItsRow) {
  // Sent as it is and expected unchanged in rows that log the raw data. It holds a number, an
  // array and an object, the shapes that look different once rewritten.
  const std::string D = R"({"n":1,"list":["a","b"],"o":{"k":"v"}})";
  // The same data after parsing and writing: numbers gain quotes, members are separated by a comma
  // and space, and array items lose their quotes inside "[ a, b ]".
  const std::string J = R"({"n":"1", "list":[ a, b ], "o":{"k":"v"}})";
  struct Case {
    int code, result;
    std::string data;
    Lines_ lines;
  } cases[] = {
      {0, 0, D, {"初始化成功"}},
      {0, 1, D, {}},
      {2, 0, D, {}},
      {4, 0, D, {"logout success", "type is :2,tip:"}},
      {4, 1, D, {}},
      {5, 0, D, {"shareJson:" + J}},
      {6, 0, "777", {"GetChanneIdJson,ChannelID:777"}},
      {7, 0, D, {"AD:" + D, "loginJson:" + J}},
      {7, 1, D, {"loginJson:" + J}},
      {20, 0, D, {}},  // no row
      {22, 0, D, {"realNameAuth:" + D}},
      {22, 1, D, {"realNameAuth:" + D}},
      {25, 0, D, {"AD ready:" + D, "loginJson:" + J}},
      {25, 1, D, {"loginJson:" + J}},
      {31, 0, D, {"checkReal:" + D}},
      {32, 0, D, {"realNameAuth:" + D}},  // the same prefix as real-name results
      {32, 1, D, {}},
      {61, 0, D, {"FACEBOOK:" + D}},
      {99, 0, D, {"execJson:" + J}},
      {101, 0, D, {"EQ_QUERY_BIND_PHONE:" + D}},
      {101, 1, D, {"EQ_QUERY_BIND_PHONE:" + D}},
      {102, 0, D, {"REQ_SEND_SMS:" + D}},
      {102, 1, D, {"REQ_SEND_SMS:" + D}},
      {103, 0, D, {"REQ_BIND_PHONE:" + D}},
      {103, 1, D, {"REQ_BIND_PHONE:" + D}},
      {104, 0, "CN", {"REQ_TOOL:CN"}},
      {105, 0, D, {"屏幕变化", "屏幕变化:" + D}},
      {108, 0, D, {"user agree:" + D, "userInfoJson:" + J}},
      {109, 0, D, {"user setting:" + D}},
      {110, 0, D, {"user info:" + D}},
      {111, 0, D, {"loginJson:" + J, "AD load:" + D}},
      {111, 1, D, {"loginJson:" + J}},
      {112, 0, D, {"创建意见反馈成功，用户点击触发", D}},
      {112, 1, D, {"创建意见反馈按钮失败"}},
      {113, 0, D, {"打开客服成功", D}},
      {113, 1, D, {"打开客服失败"}},
      {114, 0, D, {"打开问卷调查成功", D}},
      {114, 1, D, {"打开问卷调查失败"}},
      {115, 0, D, {"录制视频操作成功", "recordJson:" + J}},
      {115, 1, D, {"录制视频失败", "recordJson:" + J}},
      {116, 0, D, {"录制视频分享成功", "recordJson:" + J}},
      {116, 1, D, {"录制视频分享失败", "recordJson:" + J}},
      {117, 0, D, {"游戏圈按钮点击打开游戏圈", "gameclubJson:" + J}},
      {117, 1, D, {"创建游戏圈按钮失败，或者游戏圈按钮点击打开游戏圈失败", "gameclubJson:" + J}},
      {118, 0, D, {"游戏圈分享成功", "gameclubJson:" + J}},
      {118, 1, D, {"游戏圈分享失败", "gameclubJson:" + J}},
      {119, 0, D, {"推送小游戏动态成功", "gameclubJson:" + J}},
      {119, 1, D, {"推送小游戏动态失败", "gameclubJson:" + J}},
      {120, 0, D, {"展示R活动成功", "gameclubJson:" + J}},
      {120, 1, D, {"展示R活动失败", "gameclubJson:" + J}},
      {121, 0, D, {"获取游戏圈数据成功", "gameclubJson:" + J}},
      {121, 1, D, {"获取游戏圈数据失败失败", "gameclubJson:" + J}},
      {122, 0, D, {"视频号操作成功", "channelJson:" + J}},
      {122, 1, D, {"视频号操作失败", "channelJson:" + J}},
      {122, 0, R"({"action":"openUserProfile"})",
       {"视频号操作成功", R"(channelJson:{"action":"openUserProfile"})", "打开视频号主页成功"}},
      {122, 0, R"({"action":"openEvent"})", {"视频号操作成功", R"(channelJson:{"action":"openEvent"})", "打开视频号活动页成功"}},
      {122, 0, R"({"action":"openActivity"})",
       {"视频号操作成功", R"(channelJson:{"action":"openActivity"})", "打开视频号视频成功"}},
      {122, 0, R"({"action":"openLive"})", {"视频号操作成功", R"(channelJson:{"action":"openLive"})", "打开视频号直播成功"}},
      {122, 0, R"({"action":"getLiveNoticeInfo"})",
       {"视频号操作成功", R"(channelJson:{"action":"getLiveNoticeInfo"})", "获取视频号直播预告信息成功"}},
      {122, 0, R"({"action":"getLiveInfo"})",
       {"视频号操作成功", R"(channelJson:{"action":"getLiveInfo"})", "获取视频号直播信息成功"}},
      {122, 1, R"({"action":"openLive"})", {"视频号操作失败", R"(channelJson:{"action":"openLive"})"}},
      {123, 0, D, {"订阅操作成功", "subscribeJson:" + J}},
      {123, 1, D, {"订阅操作失败", "subscribeJson:" + J}},
      {123, 0, R"({"action":"message"})", {"订阅操作成功", R"(subscribeJson:{"action":"message"})", "一次性订阅消息成功"}},
      {123, 0, R"({"action":"systemMessage"})",
       {"订阅操作成功", R"(subscribeJson:{"action":"systemMessage"})", "系统订阅消息成功"}},
      {123, 0, R"({"action":"openLive"})", {"订阅操作成功", R"(subscribeJson:{"action":"openLive"})"}},
      {124, 0, D, {}},
      {124, 1, D, {"loginJson:" + J}},
      {129, 0, D, {"scemeJson:" + J}},
      {129, 1, D, {"scemeJson:" + J}},
      {10009, 0, D, {"game invite 打开成功"}},
      {10009, 1, D, {"game invite 打开失败"}},
      {5, 2, D, {}},  // neither success nor failure
      // A "+ J" step whose data is not JSON ends the row after the steps already done.
      {7, 0, "not json", {"AD:not json"}},
      {111, 0, "not json", {}},
      {122, 0, "not json", {"视频号操作成功"}},
      {1, 0, "not json", {"login:<hidden, 8 bytes>"}},
  };
  // Each pass reads and removes its lines, so one panel serves the whole table. Order within a row
  // counts: code 7 logs its AD line before the parsed data, while 111 logs it after, so with data
  // that is not JSON 7 still logs one line and 111 none.
  for (const auto& c : cases) {
    Result(JavaValue(c.code), c.result, c.data);
    // The table's one log-in case sends "not json", 8 bytes of opaque text under a listed code, so
    // it is shown hidden. Data of the other cases has no listed member or belongs to a harmless
    // code, and is shown as sent.
    const std::string shown = c.code == 1 ? "<hidden, 8 bytes>" : c.data;
    EXPECT_EQ(Lines(), Join(Common(c.code, c.result, shown), c.lines)) << c.code << "/" << c.result << " " << c.data;
  }
  // The log-in row ends at the failed parse, before the step that stores the account.
  EXPECT_EQ(UIMain::uid, "") << "a log-in whose data is not JSON sets no account";
}

// The row lines must be masked as well as the common one. Code 22 logs its data raw in the table
// above, yet here, with realName in it, the row shows the masked and rewritten object.
TEST_F(ResultsTest, SecretsAreMaskedInEveryLine) {
  struct Case {
    const char* what;
    // Holds an integer or a text, since the receiver accepts both kinds of request code.
    JavaValue code;
    std::string data;
    // The first entry is the request line, which the callback label must show too; the rest are
    // the row's lines.
    Lines_ lines;
  } cases[] = {
      {"top-level member", JavaValue(22), R"({"realName":"张三","ok":1})",
       {R"(request:22, result:0, Data:{"realName":"***", "ok":"1"})", R"(realNameAuth:{"realName":"***", "ok":"1"})"}},
      {"nested member, any case", JavaValue(5), R"({"user":{"Phone":"13800000000"}})",
       {R"(request:5, result:0, Data:{"user":{"Phone":"***"}})", R"(shareJson:{"user":{"Phone":"***"}})"}},
      {"text request code", JavaValue("bind"), R"({"list":[{"email":"a@b.c"}]})",
       {R"(request:bind, result:0, Data:{"list":[{"email":"***"}]})"}},
      {"plain text of a harmless code", JavaValue(104), "CN", {"request:104, result:0, Data:CN", "REQ_TOOL:CN"}},
      {"plain text of a listed code", JavaValue(102), "13800000000",
       {"request:102, result:0, Data:<hidden, 11 bytes>", "REQ_SEND_SMS:<hidden, 11 bytes>"}},
      {"plain text, text request code", JavaValue("sms"), "13800000000",
       {"request:sms, result:0, Data:<hidden, 11 bytes>"}},
  };
  for (const auto& c : cases) {
    Result(c.code, 0, c.data);
    Lines_ lines;
    // Leaves out the "type is :" lines, which only repeat text shown on a label. The label itself
    // is checked below.
    for (const auto& l : Lines())
      if (l.rfind("type is :", 0) != 0) lines.push_back(l);
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(scene.callbackText->text(), c.lines.front()) << c.what;
  }
}

// Two ids are logged, but only one query goes to the SDK. Each line gives just the id's length, 16
// and 32 bytes.
TEST_F(ResultsTest, TheQueryButtonShowsTheDeviceIdsMasked) {
  scene.panel->query();
  EXPECT_EQ(Lines(), (Lines_{"android_id: <hidden, 16 bytes>", "Tamber android_id: <hidden, 32 bytes>"}));
  EXPECT_EQ(Calls("query"), (Lines_{T + "query(\"android_id\")"}));
}

TEST_F(ResultsTest, AnExitResultQuitsAfterItsLine) {
  // A failed exit logs its lines like other results but must not quit the application.
  Result(JavaValue(3), 1, "");
  EXPECT_EQ(host().device->quitRequests(), 0);
  Result(JavaValue(3), 0, "");
  // Nothing was read in between, so both results' lines come back together, in the order the
  // results arrived.
  EXPECT_EQ(Lines(), Join(Common(3, 1, ""), Common(3, 0, "")));
  EXPECT_EQ(host().device->quitRequests(), 1);
}

// Log-out clears the account label but leaves the stored uid, so code that reads uid afterwards
// still gets 42.
TEST_F(ResultsTest, TheAccountStaysAfterALogOut) {
  Result(JavaValue(1), 0, R"({"accountId":42})");
  Result(JavaValue(4), 0, "");
  EXPECT_EQ(scene.userIdText->text(), "");
  EXPECT_EQ(UIMain::uid, "42");
}

}  // namespace
