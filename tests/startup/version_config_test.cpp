// The download base and the remote version configuration: URL rotation and passes, the reading of every
// key, review mode, the redaction of the archive password, and the start-up's templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/QelDebuger.h"
#include "platform/device.h"
#include "platform/preferences.h"
#include "resource/QelPathUtil.h"
#include "startup/QelEventMarker.h"
#include "startup/QelSpecialMarker.h"
#include "startup/QelVersionConfig.h"
#include "startup/QelVersionConfigChecker.h"
#include "support/remote_config_fixture.h"

namespace {

using Base::JsonNode;
using Base::Resource::QelPathUtil;
using Base::StartUp::QelEventMarker;
using Base::StartUp::QelLocalConfig;
using Base::StartUp::QelSpecialMarker;
using Base::StartUp::QelVersionConfig;
using Strings = std::vector<std::string>;

// The templates set in SetUp, filled with channel 101 and the tag. Answers are keyed by the
// address without its query.
const std::string kUrl1 = "http://cdn1/conf/101/tag.json", kUrl2 = "http://cdn2/conf/101/tag.json";

JsonNode Parse(const std::string& text) {
  auto r = JsonNode::Parse(text);
  // A failed expectation does not stop the test, so the node is returned either way and the
  // message carries the text that did not parse.
  EXPECT_TRUE(r) << r.message << " in " << text;
  return r.node;
}

// Tests either call ReadConfig directly on a parsed text, or call Start and run frames until a
// completion or a prompt shows up. Both work on the same singleton, whose URL list SetUp fills
// with two templates so that rotation can be seen.
class VersionConfigTest : public RemoteConfigTest {
 protected:
  void SetUp() override {
    RemoteConfigTest::SetUp();
    Base::StartUp::QelLanguageConfig::checkForUpdate = "检查更新";
    config().SetUrlList({"http://cdn1/conf/{0}/{1}.json", "http://cdn2/conf/{0}/{1}.json"});
  }
  QelVersionConfig& config() { return QelVersionConfig::Singleton(); }
  // Completions are counted rather than flagged, so a callback that runs twice is noticed.
  void Start() { config().CheckUpdate([this] { ++completions; }, false); }
  // Reads the record without draining it, so the number of prompts grows until a test calls
  // views.Take().
  Strings Prompts() {
    Strings out;
    for (const auto& c : *views.calls)
      if (c.rfind("ShowTip", 0) == 0) out.push_back(c);
    return out;
  }
  int completions = 0;
};

TEST_F(VersionConfigTest, AFailingUrlGivesWayToTheNextInTheSamePass) {
  answers[kUrl2] = Answer::Body(R"({"app": 103})");
  // Read before the start because the first request carries this tick count as its query.
  const auto ticks = platform::device().NowLocalTicks();
  Start();
  ASSERT_TRUE(Until([&] { return completions > 0; }));
  // Extra frames give a second completion or a late request the chance to appear before the counts
  // are checked.
  frames(10);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(Asked(), (Strings{kUrl1, kUrl2}));
  EXPECT_EQ(http.requested()[0], kUrl1 + "?" + std::to_string(ticks));  // a fresh URL on every fetch
  EXPECT_EQ(config().AppVersion, 103);
  // The start-up event is reported once per check, although two URLs were tried. The progress tip
  // below is repeated for each URL.
  EXPECT_EQ(Lines("startUp "), Strings{"startUp QelVersionConfig"});
  EXPECT_EQ(views.Take(), (Strings{"Tip(检查更新)", "SetProgress(-1)", "Tip(检查更新)", "SetProgress(-1)"}));
  EXPECT_EQ(Logged("网络错误"), 0);
}

// No answer is set, so both URLs fail in each pass: 2 URLs times 5 passes make 10 requests. Each
// pass logs one network error, but only the first four log a retry, since the fifth ends in the
// prompt.
TEST_F(VersionConfigTest, FivePassesThenTheNoNetworkPrompt) {
  Start();
  ASSERT_TRUE(Until([&] { return !Prompts().empty(); }));
  EXPECT_EQ(http.requested().size(), 10u);
  EXPECT_EQ(Logged("网络错误:Base.StartUp.QelVersionConfig"), 5);
  EXPECT_EQ(Lines("失败后自动从新下载>"),
            (Strings{"失败后自动从新下载>,1", "失败后自动从新下载>,2", "失败后自动从新下载>,3", "失败后自动从新下载>,4"}));
  EXPECT_EQ(Prompts(), Strings{"ShowTip(网络错误, yes, no)"});

  views.popup->Press("yes");  // five more passes
  ASSERT_TRUE(Until([&] { return Prompts().size() == 2; }));
  EXPECT_EQ(http.requested().size(), 20u);
  EXPECT_EQ(Logged("网络错误:Base.StartUp.QelVersionConfig"), 10);
  // The counter is back at zero when the prompt is up; otherwise the next "yes" would not get its
  // full five passes.
  EXPECT_EQ(config().failedTimes, 0);

  answers[kUrl1] = Answer::Body(R"({"app": 1})");
  views.popup->Press("yes");
  ASSERT_TRUE(Until([&] { return completions == 1; }));
  // The second prompt is still the latest one, as the successful check showed none.
  views.popup->Press("no");  // the last prompt's "no" quits
  EXPECT_EQ(host().device->quitRequests(), 1);
}

// A body that arrives but cannot be used is handled unlike a failed request: neither the second
// URL nor another pass is tried. An array, an object without "app", broken text and an empty body
// all count as unusable.
TEST_F(VersionConfigTest, AnUnreadableBodyPromptsAtOnce) {
  for (const char* body : {"[1, 2]", R"({"notApp": 1})", "not json", ""}) {
    SCOPED_TRACE(body);
    answers[kUrl1] = Answer::Body(body);
    // The request list keeps growing over the loop, so each body is measured against its own
    // starting count.
    const auto before = http.requested().size();
    Start();
    ASSERT_TRUE(Until([&] { return Prompts().size() == 1; }));
    frames(10);
    EXPECT_EQ(http.requested().size(), before + 1);
    EXPECT_EQ(completions, 0);
    // Empties the record so that the next round's wait for exactly one prompt starts from none.
    views.Take();
  }
  EXPECT_EQ(Logged("解析失败文件,Base.StartUp.QelVersionConfig"), 4);
}

TEST_F(VersionConfigTest, ReadingEveryKey) {
  EXPECT_EQ(config().LoadingBgNum, 5);  // before any configuration
  // The values differ from key to key so that a key read into the wrong field shows up. The URL
  // texts mix relative and absolute ones, and "debug" is a word rather than a boolean.
  config().ReadConfig(Parse(R"({
    "app": 103, "forceApp": true, "appStore": "store://x", "backDownloadType": "bg", "battleRes": 9,
    "debug": "yes", "bgNum": 7, "serverList": 3, "forceRes": 6, "forceCheckForce": 4, "backRes": 8, "notice": 2,
    "log": true, "ipMarkCheck": true, "language": "english", "multiLanguage": [{"lan": "english", "title": "English"}],
    "maintain": "停服", "repair": {"resVersion": 7, "restart": true}, "byteCode": "pw-1", "evtUrl": "http://evt/{0}",
    "appUrl": "app/{0}/{1}/{2}.apk", "backResUrl": "http://abs/back/{0}", "forceResUrl": "force/{2}/list",
    "backDownloadUrl": "http://dl/{0}/{1}/", "forceDownloadUrl": "res/{0}/{1}/",
    "serverListUrl": "sl", "noticeUrl": "nt", "maintainUrl": "mt",
    "loginUrl": "http://login/{0}", "markUrl": "http://mark/{0}/{1}"})"));
  auto& c = config();
  EXPECT_EQ(c.AppVersion, 103);
  EXPECT_TRUE(c.IsForceUpdateApp);
  // One key feeds two fields: its presence as a non-empty text sets the flag, and the text itself
  // is kept as the store configuration.
  EXPECT_TRUE(c.AppStoreUpdateApp);
  EXPECT_EQ(c.AppStoreConfig, "store://x");
  EXPECT_EQ(c.BackDownloadType, "bg");
  EXPECT_EQ(c.BattleVersion, 9);
  EXPECT_TRUE(c.IsDebug);
  EXPECT_EQ(c.LoadingBgNum, 7);
  EXPECT_EQ(c.ServerListVersion, 3);
  EXPECT_EQ(c.ForceResVersion, 6);
  EXPECT_EQ(c.ForceCheckForceVersion, 4);
  EXPECT_EQ(c.BackResVersion, 8);
  EXPECT_EQ(c.NoticeVersion, 2);
  EXPECT_TRUE(Base::QelDebuger::IsWorking());
  EXPECT_TRUE(c.doIPMarkCheck);
  EXPECT_EQ(c.ForceLanguage, "english");
  EXPECT_EQ(c.MultiLanguageList.At(0).GetString("lan"), "english");
  EXPECT_EQ(c.MaintainDesc, "停服");
  EXPECT_EQ(c.RepairJson.GetInt("resVersion"), 7);
  // The password and the event address are not kept in the configuration object; the reading hands
  // them to QelPathUtil and QelEventMarker.
  EXPECT_EQ(QelPathUtil::ByteCode(), "pw-1");
  EXPECT_EQ(QelEventMarker::Singleton().orgUrl, "http://evt/{0}");
  // URL lists: one per channel base, or the absolute text once.
  EXPECT_EQ(c.AppUrlList, (Strings{"http://cdn1/app/{0}/{1}/{2}.apk", "http://cdn2/app/{0}/{1}/{2}.apk"}));
  EXPECT_EQ(c.BackResUrlList, Strings{"http://abs/back/{0}"});
  EXPECT_EQ(c.ForceResUrlList, (Strings{"http://cdn1/force/{2}/list", "http://cdn2/force/{2}/list"}));
  EXPECT_EQ(c.ServerListUrlList, (Strings{"http://cdn1/sl", "http://cdn2/sl"}));
  EXPECT_EQ(c.NoticeUrlList, (Strings{"http://cdn1/nt", "http://cdn2/nt"}));
  EXPECT_EQ(c.MaintainNoticeUrlList, (Strings{"http://cdn1/mt", "http://cdn2/mt"}));
  // Download bases: filled with the channel id and the tag, then "{0}/" for the file version.
  EXPECT_EQ(c.ForceDownloadUrlList, (Strings{"http://cdn1/res/101/tag/{0}/", "http://cdn2/res/101/tag/{0}/"}));
  EXPECT_EQ(c.BackDownloadUrlList, Strings{"http://dl/101/tag/{0}/"});
  // One entry each, unchanged, and each key to its own list.
  EXPECT_EQ(c.LoginUrlList, Strings{"http://login/{0}"});
  EXPECT_EQ(c.MarkUrlList, Strings{"http://mark/{0}/{1}"});

  // A second reading without them: the one-entry lists hold "", the others follow the new text.
  c.ReadConfig(Parse(R"({"app": 1, "bgNum": 1, "byteCode": ""})"));
  EXPECT_EQ(c.LoginUrlList, Strings{""});
  EXPECT_EQ(c.MarkUrlList, Strings{""});
  // A missing key reads as empty text, which leaves the bare channel base in each entry.
  EXPECT_EQ(c.AppUrlList, (Strings{"http://cdn1/", "http://cdn2/"}));
  EXPECT_EQ(c.LoadingBgNum, 1);
  EXPECT_EQ(QelPathUtil::ByteCode(), "pw-1");  // an empty one is ignored
  // Values from the first reading do not linger: a key missing from the second one clears its
  // node.
  EXPECT_TRUE(c.MultiLanguageList.IsNone());
  EXPECT_TRUE(c.RepairJson.IsNone());
}

// A flag is off only when the key is missing, or its text is empty or "false" in either letter
// case shown. The number 0 and null therefore switch it on. The background number also accepts
// digits in a string and never falls below 1 here, so 0, null and -3 all give 1.
TEST_F(VersionConfigTest, FlagsNumbersAndADownloadBaseOnOneChannelBase) {
  struct Case {
    const char* value;  // nullptr: key missing
    bool flag;
    int bgNum;
  };
  const Case cases[] = {{"0", true, 1},       {"\"false\"", false, 1}, {"\"FALSE\"", false, 1}, {"\"\"", false, 1},
                        {"null", true, 1},    {nullptr, false, 1},     {"1", true, 1},           {"7", true, 7},
                        {"\"7\"", true, 7},   {"-3", true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "missing");
    // The object is left open so that keys can be appended; the closing brace is added at the
    // reading. The missing case stays at just the "app" key, without which a text is not accepted.
    std::string text = R"({"app": 1)";
    if (c.value) {
      for (const char* key : {"forceApp", "debug", "underMark", "appStore", "ipMarkCheck"})
        text += std::string(", \"") + key + "\": " + c.value;
      text += std::string(", \"bgNum\": ") + c.value;
    }
    config().ReadConfig(Parse(text + "}"));
    EXPECT_EQ(config().IsForceUpdateApp, c.flag);
    EXPECT_EQ(config().IsDebug, c.flag);
    EXPECT_EQ(QelVersionConfig::IsUnderMark(), c.flag);
    EXPECT_EQ(config().AppStoreUpdateApp, c.flag);
    EXPECT_EQ(config().doIPMarkCheck, c.flag);
    EXPECT_EQ(config().LoadingBgNum, c.bgNum);
  }
  QelLocalConfig::Singleton().channelUrlList = {"http://one/"};
  // {0} and {1} become 101 and tag, {2} has no value and stays, and only then is {0}/ appended for
  // the file version. Appending first would fill that {0} with the channel id too.
  config().ReadConfig(Parse(R"({"app": 1, "forceDownloadUrl": "res/{0}/{1}/{2}/"})"));
  EXPECT_EQ(config().ForceDownloadUrlList, Strings{"http://one/res/101/tag/{2}/{0}/"});
}

// Review mode comes from the flag, the version list or a matching rule, and the stored preference
// can overrule them: 1 forces it on, 0 forces it off, and -1 leaves the configured result. The
// host's SDK channel is asked for only when a sdk_channel rule is not already met by the local
// setting.
TEST_F(VersionConfigTest, ReviewMode) {
  struct Case {
    const char* name;
    std::string config;
    std::optional<int> pref;  // "___SetVeskAndroidSDKUnderMark___"
    std::optional<std::string> setting;  // the local "sdk_channel" setting
    std::optional<std::string> sdkChannel = std::string("qel_android");  // the host's; empty: Java null
    bool underMark;
    int sdkAsked;
  };
  // Versions are compared as whole entries: "101,102" matches 102 but "101,1020" does not. A
  // missing setting counts as empty text, so a rule with an empty value matches it.
  const std::vector<Case> cases = {
      {"flag", R"("underMark": true)", {}, {}, "qel_android", true, 0},
      {"listed version", R"("underMark": false, "markDetail": {"versions": "101,102"})", {}, {}, "qel_android", true, 0},
      {"version not listed", R"("markDetail": {"versions": "101,1020"})", {}, {}, "qel_android", false, 0},
      {"empty versions", R"("markDetail": {"versions": ""})", {}, {}, "qel_android", false, 0},
      {"rule by setting", R"("gsArr": [{"key": "sdk_channel", "value": "qel"}])", {}, "qel", "qel_android", true, 0},
      {"rule by host channel", R"("gsArr": [{"key": "sdk_channel", "value": "qel_android"}])", {}, "qel", "qel_android", true, 1},
      {"no rule matches", R"("gsArr": [{"key": "sdk_channel", "value": "x"}, {"key": "k", "value": "v"}])", {}, {}, "qel_android", false, 1},
      {"host gives null", R"("gsArr": [{"key": "sdk_channel", "value": "x"}])", {}, {}, std::nullopt, false, 1},
      {"empty value, missing setting", R"("gsArr": [{"key": "absent", "value": ""}])", {}, {}, "qel_android", true, 0},
      {"preference 1", R"("underMark": false)", 1, {}, "qel_android", true, 0},
      {"preference 0", R"("underMark": true, "markDetail": {"versions": "102"})", 0, {}, "qel_android", false, 0},
      {"preference -1", R"("underMark": true)", -1, {}, "qel_android", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is static and would carry over from the row before.
    QelVersionConfig::IsUnderMark(false);
    auto& prefs = platform::preferences();
    // A row without a preference must delete the key, or the value of an earlier row would still
    // decide the result.
    if (c.pref) prefs.SetInt("___SetVeskAndroidSDKUnderMark___", *c.pref); else prefs.DeleteKey("___SetVeskAndroidSDKUnderMark___");
    JsonNode settings = JsonNode::Object();
    if (c.setting) settings.Set("sdk_channel", *c.setting);
    QelLocalConfig::Singleton().buildJson = settings;
    host().android->Configure([&](auto& p) { p.sdkChannel = c.sdkChannel; });
    // Clearing first makes the call count below belong to this reading alone.
    host().android->ClearCalls();
    // The log is not cleared between rows, so the null error is checked as a difference.
    const int nullErrors = Logged("get sdk channel 失败");

    config().ReadConfig(Parse(R"({"app": 1, )" + c.config + "}"));
    EXPECT_EQ(QelVersionConfig::IsUnderMark(), c.underMark);
    EXPECT_EQ(host().android->CallsOf("GetSDKChannel").size(), static_cast<std::size_t>(c.sdkAsked));
    EXPECT_EQ(Logged("get sdk channel 失败") - nullErrors, c.sdkChannel ? 0 : 1);
  }
  // The last row to ask the host is the one that gets null, which is logged as empty text.
  EXPECT_EQ(Lines("sdkChannel=").back(), "sdkChannel=");
  // Twelve readings leave just one True line and one False line, so the state is not logged on
  // each reading.
  EXPECT_EQ(Logged("->VersionConfig->SDK审核状态=True"), 1);
  EXPECT_EQ(Logged("->VersionConfig->SDK审核状态=False"), 1);
  EXPECT_EQ(Logged("->VersionConfig->获取SDK审核状态"), 3);
}

TEST_F(VersionConfigTest, ReviewListsOnlyWhenOnAtTheReading) {
  const std::string text = R"({"app": 1, "serverListUrl": "sl", "noticeUrl": "nt", "markServerListUrl": "http://review/sl" %s})";
  // Puts extra keys in place of the %s in a copy, so the shared text can be used again.
  auto With = [&](const char* extra) {
    std::string t = text;
    t.replace(t.find("%s"), 2, extra);
    return Parse(t);
  };
  config().ReadConfig(With(R"(, "underMark": true)"));
  EXPECT_EQ(config().ServerListUrlList, Strings{"http://review/sl"});
  EXPECT_EQ(config().NoticeUrlList, (Strings{"http://cdn1/nt", "http://cdn2/nt"}));  // no review text: kept

  // Without the flag this reading turns review mode off again, and the ordinary server list
  // returns.
  config().ReadConfig(With(""));
  EXPECT_EQ(config().ServerListUrlList, (Strings{"http://cdn1/sl", "http://cdn2/sl"}));
  // A later device mark switches review mode on, but the lists read stay.
  auto& marker = QelSpecialMarker::Singleton();
  // Reset empties the URL list, so it has to come before SetUrlList.
  marker.Reset(-1);
  marker.SetUrlList({"http://mark/{0}/{1}"});
  // The marker fills {1} with the device identifier, where the configuration puts the tag.
  answers["http://mark/101/" + platform::device().deviceUniqueIdentifier()] = Answer::Body(R"({"mark": true})");
  bool marked = false;
  marker.CheckUpdate([&] { marked = true; }, false);
  ASSERT_TRUE(Until([&] { return marked; }));
  EXPECT_TRUE(QelVersionConfig::IsUnderMark());
  EXPECT_EQ(config().ServerListUrlList, (Strings{"http://cdn1/sl", "http://cdn2/sl"}));
}

// Follows one secret through a good reading, a re-read and a text that is cut short, then searches
// the console lines, the log entries with their stacks, and what a message hook received.
TEST_F(VersionConfigTest, TheArchivePasswordNeverReachesALog) {
  const std::string secret = "zq-7731-secret";
  std::vector<std::string> hooked;
  platform::log().AddMessageHook(platform::LogHook([&](const std::string& t, const std::string& s, platform::LogType) {
    hooked.push_back(t + s);
  }));
  // Also feeds the system log into the console, so that the console lines searched at the end
  // include it.
  platform::log().AddMessageHook(platform::LogHook::Function(&Base::QelDebuger::OnSystemLog));
  // The secret appears at the top level and inside a nested object; replacing only the first would
  // leave the other readable.
  answers[kUrl1] = Answer::Body(R"({"app": 5, "log": true, "byteCode": ")" + secret +
                                R"(", "nested": {"byteCode": ")" + secret + R"("}})");
  Start();
  ASSERT_TRUE(Until([&] { return completions == 1; }));
  EXPECT_EQ(QelPathUtil::ByteCode(), secret);
  EXPECT_EQ(Logged(R"("byteCode": "***")"), 1);  // the text is logged, redacted

  // The re-read keeps the text as received and logs it redacted too, also when it does not parse.
  auto& checker = Base::StartUp::QelVersionConfigChecker::Singleton();
  checker.SetUrlList({"http://cdn1/conf/{0}/{1}.json"});
  bool checked = false;
  checker.CheckUpdate([&] { checked = true; }, false);
  ASSERT_TRUE(Until([&] { return checked; }));
  EXPECT_NE(checker.Content.find(secret), std::string::npos);
  answers[kUrl1] = Answer::Body(R"({"app": 5, "byteCode": ")" + secret);  // cut short
  checker.CheckUpdate([] {}, false);
  // The check never succeeds on this body, so the wait watches the content instead. The cut text
  // has 24 + 14 = 38 characters, while the earlier full one is well over 40.
  ASSERT_TRUE(Until([&] { return checker.Content.size() < 40; }));
  EXPECT_FALSE(checker.Success);
  EXPECT_EQ(checker.Content, R"({"app": 5, "byteCode": ")" + secret);
  // Redaction closes the quote that the cut text lacks, so the log line ends in a complete "***".
  EXPECT_EQ(Logged(R"({"app": 5, "byteCode": "***")"), 1);

  for (const auto& line : Base::QelDebuger::ConsoleLines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  for (const auto& e : log().entries()) EXPECT_EQ((e.text + e.stack).find(secret), std::string::npos) << e.text;
  for (const auto& h : hooked) EXPECT_EQ(h.find(secret), std::string::npos) << h;
  EXPECT_FALSE(hooked.empty());  // the hook did see the logs
}

// Redaction works on the raw text, so it also covers input that is not valid JSON. Everything
// outside the value is kept as written, including spacing and an escaped spelling of the key.
TEST(RedactText, EveryByteCodeValueIsStarred) {
  // Strings keep their quotes around the stars, while numbers, arrays and objects become bare
  // stars as a whole. An escaped quote does not end a value, and a value cut off by the end of the
  // text is starred too. The key is case-sensitive, and the same word used as a value is left
  // alone.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"byteCode": "pw"})", R"({"byteCode": "***"})"},
      {R"({"byteCode":"p\"w","a":1})", R"({"byteCode":"***","a":1})"},
      {R"({"byteCode" : 1234, "b": 2})", R"({"byteCode" : ***, "b": 2})"},
      {R"({"byte\u0043ode": "pw"})", R"({"byte\u0043ode": "***"})"},
      {R"({"byteC\u006fde": "pw", "byteC\u006Fde": 1})", R"({"byteC\u006fde": "***", "byteC\u006Fde": ***})"},
      {R"({"byteC\u006gde": "pw"})", R"({"byteC\u006gde": "pw"})"},
      {R"({"x": {"byteCode": ["p", "w"]}, "byteCode": {"k": "pw"}})", R"({"x": {"byteCode": ***}, "byteCode": ***})"},
      {R"({"byteCode": "pw)", R"({"byteCode": "***")"},
      {R"({"byteCode": )", R"({"byteCode": ***)"},
      {R"({"name": "byteCode", "v": "pw"})", R"({"name": "byteCode", "v": "pw"})"},
      {R"({"ByteCode": "pw"})", R"({"ByteCode": "pw"})"},
      {"plain \"text", "plain \"text"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(QelVersionConfig::RedactText(in), out) << in;
}

TEST_F(VersionConfigTest, TemplatesAreFilledLeniently) {
  auto& marker = QelSpecialMarker::Singleton();  // a downloader with the base's templates
  QelVersionConfig& vc = config();
  // Placeholders without a value and stray braces stay as they are instead of failing, and "}}" is
  // not reduced to one brace. A placeholder may repeat: {0}{1}{0} gives 101tag101.
  vc.SetUrlList({"http://h/{5}", "http://h/{", "http://h/}}", "http://h/{0}{1}{0}", "http://h/{x}?{1}"});
  Strings urls;
  for (int i = 0; i < 5; ++i) urls.push_back(vc.getDownloadUrl());
  EXPECT_EQ(urls, (Strings{"http://h/{5}", "http://h/{", "http://h/}}", "http://h/101tag101", "http://h/{x}?tag"}));
  EXPECT_EQ(vc.getDownloadUrl(), "http://h/{5}");  // rotating

  vc.Reset(7);
  EXPECT_EQ(vc.mVersion, 7);
  EXPECT_TRUE(vc.urlList.empty());
  // With an empty list there is nothing left to try, so this holds at once and a pass over no URLs
  // can end.
  EXPECT_TRUE(vc.AllUrlTried());
  vc.SetUrlList({});  // keeps the list
  EXPECT_EQ(vc.getOrgUrl(), "");
  EXPECT_EQ(Logged("没有找到下载地址QelVersionConfig"), 1);

  host().device->profile().uniqueIdentifier = "id with/slash&x";
  marker.SetUrlList({"http://mark/{0}/{1}"});
  // The identifier is percent-encoded, as its slash would otherwise start a new path segment and
  // its space is not valid in a URL.
  EXPECT_EQ(marker.getDownloadUrl(), "http://mark/101/id%20with%2Fslash%26x");
}

// A downloader replaced while its fetch is under way lives on until the fetch ends.
TEST_F(VersionConfigTest, CallbacksKeepTheirDownloaderAlive) {
  // The fetch has to be still running when Replace is called below, or there would be nothing left
  // to keep the old downloader alive.
  answers[kUrl1] = Answer::Body(R"({"app": 9})", 1.0);
  Start();
  // A weak pointer watches the old downloader without itself keeping it alive.
  std::weak_ptr<Base::StartUp::QelBaseDownloader> old = Base::StartUp::DownloaderSlot<QelVersionConfig>::Ptr();
  auto& fresh = Base::StartUp::DownloaderSlot<QelVersionConfig>::Replace();
  EXPECT_FALSE(old.expired());
  ASSERT_TRUE(Until([&] { return completions == 1; }));
  // The downloader may be released slightly after its completion callback, so a few frames pass
  // before the check.
  frames(5);
  EXPECT_TRUE(old.expired());
  // The answer's 9 went to the old downloader; the replacement stays untouched.
  EXPECT_EQ(fresh.AppVersion, 0);
}

}  // namespace
