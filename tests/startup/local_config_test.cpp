// The channel text and the local configuration: the merge of the cached copy with the built-in text, URL
// lists, the cached copy's save, and the console triggers that switch sections.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/preferences.h"
#include "resource/JsonRecord.h"
#include "resource/QelPathUtil.h"
#include "startup/QelChannelManager.h"
#include "startup/QelLanguageConfig.h"
#include "startup/QelLocalConfig.h"
#include "support/failing_files.h"
#include "support/startup_fixture.h"
#include "support/view_doubles.h"

namespace {

using Base::JsonNode;
using Base::Resource::JsonRecord;
using Base::Resource::QelPathUtil;
using Base::StartUp::QelChannelManager;
using Base::StartUp::QelLocalConfig;
using platform::LogType;
using Strings = std::vector<std::string>;

// "current" names the key that holds the channel's id, so this text gives the name "nosdk" and the
// id "101".
const char* kChannel = R"({"current": "nosdk", "nosdk": "101", "other": "102"})";

// "formal" has a relative configUrl, which is joined to each channel URL, while the one in "test"
// is absolute and used as it is. "cmd" is the console sequence that switches to the section;
// "nocmd" has none.
const char* kLocalConfig = R"({
  "formal": {"appVer": 3, "forceResVer": 5, "fullPackage": false, "configTag": "tagF",
             "configUrl": "conf/{0}/{1}.json", "cmd": "1,2,1",
             "channelUrl": {"nosdk": ["http://a/", "http://b/", "http://c/"], "other": []},
             "setting": {"sdk_channel": "qel"}},
  "test": {"appVer": 3, "forceResVer": 5, "fullPackage": true, "configTag": "tagT",
           "configUrl": "http://test/conf.json", "cmd": "2,1,2"},
  "nocmd": {"appVer": 3}
})";

// Returns a node, so a failed parse is reported with EXPECT, which lets the function go on, and
// the text is added to the message.
JsonNode Parse(const std::string& text) {
  auto r = JsonNode::Parse(text);
  EXPECT_TRUE(r) << r.message << " in " << text;
  return r.node;
}

class LocalConfigTest : public StartupTextsTest {
 protected:
  // Leaves out both Restart and the configuration's own Init, so a test can first write a cached
  // copy or a preference for Init to find. Without a localConfig the channel text is still
  // installed.
  void Start(std::optional<std::string> localConfig = kLocalConfig) {
    Texts texts{{"channel", kChannel}};
    if (localConfig) texts["LocalConfig"] = *localConfig;
    InstallTexts(texts);
    QelChannelManager::Init();
  }
  std::string CachePath() { return QelPathUtil::GetConfigPath() + "LocalConfig.json"; }
  // Goes through JsonRecord, the same format that SaveToLocal's result is loaded from; the damaged
  // case writes raw bytes instead.
  void WriteCache(const std::string& doc) { JsonRecord::Save(CachePath(), Parse(doc)); }
  QelLocalConfig& config() { return QelLocalConfig::Singleton(); }
};

TEST_F(LocalConfigTest, ChannelTextGivesNameAndId) {
  Start();
  EXPECT_EQ(QelChannelManager::ChannelName(), "nosdk");
  EXPECT_EQ(QelChannelManager::Channel(), "101");
  EXPECT_EQ(Lines("curChannel->"), Strings{"curChannel->nosdk:101"});
  QelChannelManager::Init();  // read once
  EXPECT_EQ(Lines("curChannel->").size(), 1u);

  Restart();
  InstallTexts({{"LocalConfig", "{}"}});
  QelChannelManager::Init();
  // Without a channel text both values fall back and an error is logged.
  EXPECT_EQ(QelChannelManager::ChannelName(), "editor");
  EXPECT_EQ(QelChannelManager::Channel(), "-1");
  EXPECT_EQ(log().Count(LogType::Error, "加载Channel配置失败"), 1);

  Restart();
  InstallTexts({{"channel", R"({"current": "unlisted"})"}});
  QelChannelManager::Init();
  // A channel that is named but has no id of its own keeps its name, and just the id falls back to
  // "-1".
  EXPECT_EQ(QelChannelManager::ChannelName(), "unlisted");
  EXPECT_EQ(QelChannelManager::Channel(), "-1");
}

TEST_F(LocalConfigTest, InitMergesCacheAndBuiltInText) {
  const char* kNoAppVer = R"({"formal": {"forceResVer": 5, "configUrl": "x",
                              "channelUrl": {"nosdk": ["http://a/"]}}})";
  struct Case {
    const char* name;
    std::optional<std::string> builtIn;  // the built-in text; empty: missing
    std::optional<std::string> cache;    // the cached document; empty: none; "!": damaged bytes
    std::optional<std::string> pref;     // "LC_URL_ADREE_Key"
    std::string section;
    // package is the forced version of the built-in text and stays so when the cache wins: a
    // cached 7 over a built-in 5 gives force 7 and package 5.
    int app, force, package;
    bool isNew, isOld, isFake, fromCache;
    Strings urls;
    const char* error;
  };
  // Each channel URL is put in front of configUrl in list order. {0} and {1} are still unfilled at
  // this stage.
  const Strings kRelative{"http://a/conf/{0}/{1}.json", "http://b/conf/{0}/{1}.json", "http://c/conf/{0}/{1}.json"};
  const Strings kCachedUrls{"http://cached/conf.json"};
  const std::string cached = R"({"formal": {"appVer": %A, "forceResVer": %F, "configTag": "cachedTag",
      "configUrl": "conf.json", "channelUrl": {"nosdk": ["http://cached/"]}}})";
  // Fills in the two versions, so Cached(3, 7) is a copy from app version 3 with forced version 7.
  auto Cached = [&](int app, int force) {
    std::string t = cached;
    t.replace(t.find("%A"), 2, std::to_string(app));
    t.replace(t.find("%F"), 2, std::to_string(force));
    return t;
  };
  // The app version is compared first. A cached 4 against the built-in 3 makes the package old, a
  // cached 2 makes it new, and both times the built-in text is used, even against a cached forced
  // version of 9. With equal app versions the forced version decides: 4 against 5 loses and counts
  // as new, while 5 or 7 keeps the cache, so a tie goes to the cache. Without a built-in appVer
  // the cache is used, and a cache without one is ignored.
  const Case cases[] = {
      {"fresh install", kLocalConfig, {}, {}, "formal", 3, 5, 5, false, false, false, false, kRelative, nullptr},
      {"same app, older forced", kLocalConfig, Cached(3, 4), {}, "formal", 3, 5, 5, true, false, false, false, kRelative, nullptr},
      {"same app, newer forced", kLocalConfig, Cached(3, 7), {}, "formal", 3, 7, 5, false, false, false, true, kCachedUrls, nullptr},
      {"same app, same forced", kLocalConfig, Cached(3, 5), {}, "formal", 3, 5, 5, false, false, false, true, kCachedUrls, nullptr},
      {"older package", kLocalConfig, Cached(4, 7), {}, "formal", 3, 5, 5, false, true, false, false, kRelative, nullptr},
      {"newer package", kLocalConfig, Cached(2, 9), {}, "formal", 3, 5, 5, true, false, false, false, kRelative, nullptr},
      {"cache without appVer", kLocalConfig, R"({"formal": {"forceResVer": 9}})", {}, "formal", 3, 5, 5, false, false, false, false, kRelative, nullptr},
      {"built-in text missing", {}, Cached(4, 7), {}, "formal", 4, 7, 0, false, false, false, true, kCachedUrls, nullptr},
      {"built-in without appVer", kNoAppVer, Cached(4, 7), {}, "formal", 4, 7, 5, false, false, false, true, kCachedUrls, nullptr},
      {"nothing at all", {}, {}, {}, "formal", 0, 0, 0, false, false, false, false, {}, nullptr},
      {"damaged cache", kLocalConfig, "!", {}, "formal", 3, 5, 5, false, false, false, false, kRelative, "Error deserializing JSON"},
      {"test section", kLocalConfig, {}, "test", "test", 3, 5, 5, false, false, true, false, {"http://test/conf.json"}, nullptr},
      {"section gone", kLocalConfig, {}, "dropped", "formal", 3, 5, 5, false, false, false, false, kRelative, "LocalConfig 配置中没有该段,本次使用formal,dropped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Start(c.builtIn);
    if (c.pref) platform::preferences().SetString("LC_URL_ADREE_Key", *c.pref);
    // Cached files outlive Restart, so the copy left by the row before has to go.
    if (host().files->Exists(CachePath())) host().files->Delete(CachePath());
    if (c.cache && *c.cache == "!")
      packfx::WriteFile(CachePath(), {9, 1, 2});
    else if (c.cache)
      WriteCache(*c.cache);
    // Taken before Init to show afterwards that Init leaves the file as it was, even when the copy
    // is damaged or loses to the built-in text.
    std::vector<std::uint8_t> cacheBytes;
    if (c.cache) cacheBytes = host().files->ReadAllBytes(CachePath());

    config().Init();
    EXPECT_EQ(config().usingKey, c.section);
    EXPECT_EQ(config().LocalAppVersion(), c.app);
    EXPECT_EQ(config().LocalForceResVersion(), c.force);
    EXPECT_EQ(config().PacakgeForceResVersion(), c.package);
    EXPECT_EQ(config().IsNewApp(), c.isNew);
    EXPECT_EQ(config().IsOldApp(), c.isOld);
    EXPECT_EQ(config().IsFake(), c.isFake);
    EXPECT_EQ(config().ConfigUrlList, c.urls);
    // The tag tells which document was used: the cache's, the test section's or the formal one's.
    // App version 0 stands for the row with no document, where the tag is empty.
    EXPECT_EQ(config().ConfigTag(), c.fromCache ? "cachedTag" : c.isFake ? "tagT" : c.app ? "tagF" : "");
    EXPECT_EQ(config().cachePath, CachePath());
    if (c.cache) {
      EXPECT_EQ(host().files->ReadAllBytes(CachePath()), cacheBytes);  // nothing cleared
    }
    if (c.error) {
      EXPECT_EQ(Logged(c.error), 1);
    }
    if (c.pref) {
      // A section that no longer exists is replaced by formal for this run alone; the preference
      // still names it.
      EXPECT_EQ(platform::preferences().GetString("LC_URL_ADREE_Key"), *c.pref);  // kept
    }
  }
}

TEST_F(LocalConfigTest, FieldsOfTheActiveSection) {
  Start();
  config().Init();
  EXPECT_FALSE(config().FullPackage());
  EXPECT_EQ(config().channelUrlList, (Strings{"http://a/", "http://b/", "http://c/"}));
  EXPECT_EQ(config().GetSetting("sdk_channel"), "qel");
  EXPECT_EQ(config().GetSetting("absent"), "");
  EXPECT_EQ(config().GetChannelUrl(1), "http://b/");
  // An index outside the list, above or below, gives the first URL. With an empty list there is no
  // first one, and the result is "".
  EXPECT_EQ(config().GetChannelUrl(3), "http://a/");
  EXPECT_EQ(config().GetChannelUrl(-1), "http://a/");
  EXPECT_EQ(config().usingJson().GetString("configTag"), "tagF");
  EXPECT_EQ(Lines(config().usingJson().ToString()).size(), 1u);  // the active section is logged
  config().channelUrlList.clear();
  EXPECT_EQ(config().GetChannelUrl(0), "");

  // A section without "appVer" leaves the versions as they were and the package full.
  Restart();
  Start();
  platform::preferences().SetString("LC_URL_ADREE_Key", "nocmd");
  config().Init();
  // Running on a section other than formal is what counts as fake.
  EXPECT_TRUE(config().IsFake());
  EXPECT_EQ(config().LocalAppVersion(), 3);
  EXPECT_FALSE(config().FullPackage());
  EXPECT_EQ(Lines("你发现了一个惊天大秘密,当前fake配置,nocmd").size(), 1u);
}

TEST_F(LocalConfigTest, OlderPackageStaysOldAcrossTheSecondInit) {
  Start();
  // App version 4 here against 3 in the built-in text makes the installed package the older one.
  WriteCache(R"({"formal": {"appVer": 4, "forceResVer": 7, "channelUrl": {"nosdk": ["http://cached/"]}}})");
  config().Init();
  ASSERT_TRUE(config().IsOldApp());
  QelPathUtil::ClearConfigAndForceAndBack();
  // The same object is initialised again with no Restart between, so the old state has to survive
  // the second run. The URL list must also be rebuilt rather than extended, or it would hold six
  // entries.
  config().Init();
  EXPECT_TRUE(config().IsOldApp());
  EXPECT_FALSE(config().IsNewApp());
  EXPECT_EQ(config().LocalAppVersion(), 3);
  EXPECT_EQ(config().channelUrlList, (Strings{"http://a/", "http://b/", "http://c/"}));
  EXPECT_EQ(config().ConfigUrlList.size(), 3u);
}

TEST_F(LocalConfigTest, MakeUrlList) {
  Start();
  config().Init();
  // The stale entry shows that the list is replaced and not appended to.
  Strings list{"stale"};
  config().MakeUrlList("http://abs/x.json", list);
  EXPECT_EQ(list, Strings{"http://abs/x.json"});
  config().MakeUrlList("rel.json", list);
  EXPECT_EQ(list, (Strings{"http://a/rel.json", "http://b/rel.json", "http://c/rel.json"}));
  config().channelUrlList.clear();
  // Without channel URLs the result is empty even for an absolute address, and the entries from
  // the call before are cleared.
  config().MakeUrlList("http://abs/x.json", list);
  EXPECT_TRUE(list.empty());
}

TEST_F(LocalConfigTest, SaveToLocal) {
  Start(R"({"formal": {"appVer": 3, "forceResVer": 5, "channelUrl": {"nosdk": ["http://a/"]}}, "test": {"appVer": 1}})");
  config().Init();
  // Init alone writes no cached copy; SaveToLocal creates it.
  EXPECT_FALSE(host().files->Exists(CachePath()));
  config().SaveToLocal(7);
  EXPECT_EQ(config().LocalForceResVersion(), 7);
  // The whole document is saved, "test" included, and the one change is the forced version of the
  // active section.
  JsonNode expected = Parse(R"({"formal": {"appVer": 3, "forceResVer": 7, "channelUrl": {"nosdk": ["http://a/"]}}, "test": {"appVer": 1}})");
  EXPECT_EQ(JsonRecord::Load(CachePath()), expected);

  // With the file gone, a write by either of the next two calls would show up as a new file.
  host().files->Delete(CachePath());
  config().SaveToLocal(7);  // not above: nothing written
  config().SaveToLocal(6);
  EXPECT_FALSE(host().files->Exists(CachePath()));

  // The next start reads the cache back.
  config().SaveToLocal(8);
  Restart();
  // The app version is the same and the cached 8 is above the built-in 5, so the cache is used and
  // the app does not count as new.
  Start(R"({"formal": {"appVer": 3, "forceResVer": 5}})");
  config().Init();
  EXPECT_EQ(config().LocalForceResVersion(), 8);
  EXPECT_FALSE(config().IsNewApp());
}

TEST_F(LocalConfigTest, FullDiskKeepsTheOldCacheAndPrompts) {
  Start();
  config().Init();
  // Leaves a good copy on disk for the failing save to endanger.
  config().SaveToLocal(6);
  const auto old = JsonRecord::Load(CachePath());
  Base::StartUp::QelLanguageConfig::writeFileFailed = "写入失败";
  viewfx::RecordingViews views;
  views.Install();
  {
    // The failure lasts as long as this block, so the save at the end of the test reaches the disk
    // again.
    FailingFilesScope scope;
    scope.files.failWrite = true;
    config().SaveToLocal(9);
  }
  EXPECT_EQ(JsonRecord::Load(CachePath()), old);
  // If the version had stayed at 9, the repeated SaveToLocal(9) below would not be above it and
  // would write nothing.
  EXPECT_EQ(config().LocalForceResVersion(), 6);  // as on disk, so a later save writes again
  EXPECT_EQ(Logged("写入磁盘出错 LocalConfig,no space left on device"), 1);
  EXPECT_EQ(views.Take(), Strings{"ShowTip(写入失败, -, no)"});
  // The quit is requested through the popup's answer.
  views.popup->Press("no");
  EXPECT_EQ(host().device->quitRequests(), 1);
  config().SaveToLocal(9);
  EXPECT_EQ(JsonRecord::Load(CachePath()).Get("formal").GetInt("forceResVer"), 9);
}

class TriggerTest : public LocalConfigTest {
 protected:
  // Points in three different quarters of the screen. A stroke through kQ2, kQ1 and kQ2 spells
  // "2,1,2".
  static constexpr platform::Vector2 kQ1{1000, 600}, kQ2{100, 600}, kQ3{100, 100};
  // Holds the button down through the points and releases it at the last one. Each queued state
  // takes a frame, so three points need four frames. points must not be empty, because back() is
  // read.
  void Stroke(const std::vector<platform::Vector2>& points) {
    for (auto p : points) host().input.QueueMouse(p, true);
    host().input.QueueMouse(points.back(), false);
    frames(static_cast<int>(points.size()) + 1);
  }
  // The sequences work while the console is shown, so this comes first. The stroke has 19 points
  // alternating between kQ3 and kQ1, and it starts and ends at kQ3.
  void Reveal() {
    std::vector<platform::Vector2> s;
    for (int i = 0; i < 19; ++i) s.push_back(i % 2 ? kQ1 : kQ3);
    Stroke(s);
    ASSERT_TRUE(Base::QelDebuger::logToGUI());
  }
  std::string Tag() { return host().dataDir() + "/fake.tag"; }
};

TEST_F(TriggerTest, ConsoleSequencesSwitchTheSectionForTheNextStart) {
  Start();
  config().Init();
  config().Init();  // registers nothing twice
  Reveal();

  Stroke({kQ2, kQ1, kQ2});  // "2,1,2": the test section
  EXPECT_EQ(Lines("你发现了一个秘密，已切换至fake配置，重启生效,test").size(), 1u);
  // The flag flips at once, while the preference carries the section over to the next start.
  EXPECT_TRUE(config().IsFake());
  EXPECT_EQ(platform::preferences().GetString("LC_URL_ADREE_Key"), "test");
  EXPECT_EQ(host().files->ReadAllText(Tag()), "1");

  // A plain tap while the console is shown gives an empty sequence: nothing switches.
  host().input.touchSupported(true);
  // The touch begins and ends at the same point, one event in each of the two frames.
  host().input.QueueTouches({platform::Touch{0, kQ1, platform::TouchPhase::Began}});
  host().input.QueueTouches({platform::Touch{0, kQ1, platform::TouchPhase::Ended}});
  frames(2);
  host().input.touchSupported(false);
  // "nocmd" has no "cmd", so an empty sequence must not be taken as a match for it.
  config().onFakeTriggerd("");
  EXPECT_EQ(platform::preferences().GetString("LC_URL_ADREE_Key"), "test");
  EXPECT_TRUE(config().IsFake());

  Stroke({kQ1, kQ2, kQ1});  // "1,2,1": back to formal
  EXPECT_EQ(Lines("你已经切回Formal配置，重启生效").size(), 1u);
  EXPECT_FALSE(config().IsFake());
  EXPECT_EQ(platform::preferences().GetString("LC_URL_ADREE_Key"), "formal");
  // The tag file exists while a fake section is chosen, so going back to formal has to remove it.
  EXPECT_FALSE(host().files->Exists(Tag()));

  config().onFakeTriggerd("4,4");  // not a section's sequence
  EXPECT_EQ(platform::preferences().GetString("LC_URL_ADREE_Key"), "formal");
}

}  // namespace
