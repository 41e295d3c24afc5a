/*
 * Drives the app updater from the version check to the installer on a simulated Android host.
 * Check raises a prompt on recording views, and an accepted prompt leads to a stored package, a
 * download or a store jump. Download messages go to the monitor object, whose callbacks make the
 * updater install or prompt again. The tests share singletons and stored preferences, so SetUp has
 * to put the versions and the URL list in place before Check runs. Canned downloads serve the
 * earlier fixtures, and a loopback server the last one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/preferences.h"
#include "resource/QelPathUtil.h"
#include "startup/QelApplicationUpdater.h"
#include "startup/QelChannelManager.h"
#include "startup/QelLaunchFlowRecord.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelVersionConfig.h"
#include "support/console_fixture.h"
#include "support/loopback_fixture.h"
#include "support/view_doubles.h"

using namespace Base::StartUp;
using Base::Resource::QelPathUtil;

namespace {

// The URL template from SetUp once filled in: {0} is channel 7, {1} the tag "rel", {2} the wanted
// version 101. The simulated sizes and downloads are keyed by this text, so a change to one of
// those values must be made here too.
constexpr const char* kApp = "http://cdn.example/7/rel/game101.apk";

class UpdaterTest : public ConsoleHostTest {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = ConsoleHostTest::Options();
    // Four bytes is the length of "APKS", the default body in Store, so a package stored with that
    // body matches the server's size.
    o.android.fileSizes[kApp] = 4;
    o.android.downloads[kApp] = {};  // a download that never reports
    return o;
  }
  void SetUp() override {
    ConsoleHostTest::SetUp();
    callbacks = 0;
    // The flow table runs SetUp again within one test, so counters and recorded views start over
    // here and not just in the member initializers.
    views = viewfx::RecordingViews{};
    platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
    QelPathUtil::InitPath();
    views.Install();
    QelChannelManager::curChannel = "7";
    QelLocalConfig::Singleton().ConfigTag("rel");
    QelLocalConfig::Singleton().LocalAppVersion(100);
    // Wanted version 101 against local version 100 makes an update due unless a test resets it.
    updater().Reset(101);
    updater().SetUrlList({"http://cdn.example/{0}/{1}/game{2}.apk"});
  }
  static QelApplicationUpdater& updater() { return QelApplicationUpdater::Singleton(); }
  static platform::IPreferences& prefs() { return platform::preferences(); }
  std::vector<std::string> Native(const char* member) { return host().android->CallTexts(member); }
  // The name is appended without a separator, so the folder path must already end in one.
  static std::string Back(const std::string& name) { return QelPathUtil::GetBackABPath("") + name; }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // An empty body records the path and version without writing a file. That lets a test claim a
  // package outside the back folder without touching the disk there.
  void Store(const std::string& path, int version, const std::string& body = "APKS") {
    if (!body.empty()) WriteFile(path, body);
    prefs().SetString(QelApplicationUpdater::APP_PATH_KEY, path);
    prefs().SetInt(QelApplicationUpdater::APP_VER_KEY, version);
  }
  void Check() { updater().CheckUpdate([this] { ++callbacks; }, true); }
  // Sends the text to the monitor by object and method name, then runs a frame so that its effects
  // can be checked on return.
  void Message(const std::string& msg) {
    platform::engine().SendMessage(AndroidAppUpdaterMonitor::MonitorObjectName,
                                   AndroidAppUpdaterMonitor::MonitorFuncName, msg);
    frame();
  }
  bool HasEvent(FlowEvent e) {
    for (auto d : QelLaunchFlowRecord::didEvtList())
      if (d == e) return true;
    return false;
  }

  viewfx::RecordingViews views;
  int callbacks = 0;
};

// Gives the monitor counting callbacks and feeds it messages directly, with no update check
// involved. A "complete" with unreadable numbers must still count as downloaded, while an ignored
// message must move neither counter.
TEST_F(UpdaterTest, MessageTable) {
  struct Case {
    std::string msg;
    std::vector<std::string> viewCalls;  // on the loading view
    int downloaded, failed;
  };
  int downloaded = 0, failed = 0;
  auto* monitor = AndroidAppUpdaterMonitor::GetInstance();
  monitor->Init([&] { ++downloaded; }, [&] { ++failed; });
  const std::vector<Case> cases = {
      {"progress:1048576+4194304", {"SetProgress(0.25)"}, 0, 0},
      {"complete:4194304+4194304", {"SetProgress(1)"}, 1, 0},
      {"failed:disk full", {}, 0, 1},
      {"progress", {}, 0, 0},
      {"paused:1+2", {}, 0, 0},
      {"progress:5+0", {}, 0, 0},
      {"complete:x+y", {}, 1, 0},  // no progress, still complete
      {"progress:512+1024:tail", {"SetProgress(0.5)"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    // The monitor outlives a row, so counters and recorded view calls are emptied before the next
    // message.
    downloaded = failed = 0;
    views.Take();
    Message(c.msg);
    std::vector<std::string> progress;
    // Other recorded view calls are dropped, so a row pins down just the progress values and their
    // order.
    for (const auto& call : views.Take())
      if (call.rfind("SetProgress(", 0) == 0) progress.push_back(call);
    EXPECT_EQ(progress, c.viewCalls);
    EXPECT_EQ(downloaded, c.downloaded);
    EXPECT_EQ(failed, c.failed);
  }
  EXPECT_EQ(Lines("app没有下载成功，请检查网络连接\n,failed:disk full").size(), 1u);
  auto* object = platform::engine().Find(AndroidAppUpdaterMonitor::MonitorObjectName);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->keptAcrossLoads());
  EXPECT_EQ(AndroidAppUpdaterMonitor::GetInstance(), monitor);  // made once
}

// Wanted and local version are both 100, and equal counts as no update. Start-up continues through
// the callback, and the leftover package goes together with both of its preference keys.
TEST_F(UpdaterTest, NoNewerAppDeletesTheStoredPackage) {
  updater().Reset(100);
  updater().SetUrlList({"http://cdn.example/{0}/{1}/game{2}.apk"});
  Store(Back("game100.apk"), 100);
  Check();
  EXPECT_EQ(callbacks, 1);
  EXPECT_FALSE(platform::files().Exists(Back("game100.apk")));
  EXPECT_FALSE(prefs().HasKey(QelApplicationUpdater::APP_PATH_KEY));
  EXPECT_FALSE(prefs().HasKey(QelApplicationUpdater::APP_VER_KEY));
  EXPECT_TRUE(views.Take().empty());  // no prompt
  EXPECT_TRUE(HasEvent(FlowEvent::CheckAppUpdateResult));
  EXPECT_EQ(Lines("app 没有更新").size(), 1u);
}

// The expected counts default to zero and the lists to empty, so an outcome that a row leaves out
// is checked as not happening.
struct FlowCase {
  const char* name;
  std::string answer;                  // "yes" or "no" to the prompt
  bool forced = false;
  bool store = false;
  std::string storeText;
  bool jumpFails = false;
  std::optional<std::string> stored;   // a package name in the back folder (or a path) with the wanted version
  std::string storedBody = "APKS";     // 4 bytes: the size the server gives
  // Expected:
  int callbacks = 0;
  int quits = 0;
  int downloads = 0;
  std::vector<std::string> installs;   // paths installed
  std::vector<std::string> opened;     // URLs opened
  std::string error;                   // an error line expected, "" for none
};

class UpdaterFlowTest : public UpdaterTest {};

TEST_F(UpdaterFlowTest, Table) {
  // "APKS" has the 4 bytes the server reports, so that stored package is installed without a
  // download. "BROKEN" has 6, so it is fetched again.
  const std::vector<FlowCase> cases = {
      {.name = "declined optional update goes on", .answer = "no", .callbacks = 1},
      {.name = "declined forced update quits", .answer = "no", .forced = true, .quits = 1},
      {.name = "accepted: downloads into the back folder", .answer = "yes", .downloads = 1},
      {.name = "accepted with the package stored", .answer = "yes", .stored = "game101.apk",
       .installs = {"game101.apk"}},
      {.name = "a stored package of another size is fetched again", .answer = "yes", .stored = "game101.apk",
       .storedBody = "BROKEN", .downloads = 1},
      {.name = "a stored path outside the back folder", .answer = "yes", .stored = "/tmp/../etc/evil.apk",
       .downloads = 1, .error = "QelApplicationUpdater 安装包路径不在下载目录，已丢弃"},
      {.name = "store mode with a web page", .answer = "yes", .store = true, .storeText = "https://shop.example/app",
       .opened = {"https://shop.example/app"}},
      {.name = "store jump failing", .answer = "yes", .store = true, .storeText = "market", .jumpFails = true,
       .opened = {kApp}, .error = "跳转引用商店失败>>>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework has already run SetUp once, so a row first tears that down. The last
    // row's SetUp is matched by the framework's own TearDown.
    TearDown();
    SetUp();
    auto& vc = QelVersionConfig::Singleton();
    // The configuration is a singleton, and writing all three fields on each row keeps one row's
    // store settings from reaching the next.
    vc.IsForceUpdateApp = c.forced;
    vc.AppStoreUpdateApp = c.store;
    vc.AppStoreConfig = c.storeText;
    host().android->Configure([&](host::android::AndroidProfile& p) { p.jumpToAppStore = !c.jumpFails; });
    if (c.stored) {
      // A leading "/" marks a complete path, recorded without a file; other names are placed in
      // the back folder. Both are stored as version 101, the wanted one.
      const std::string path = c.stored->front() == '/' ? *c.stored : Back(*c.stored);
      Store(path, 101, c.stored->front() == '/' ? "" : c.storedBody);
    }
    // The answer is queued before Check so that the prompt finds it waiting.
    views.popup->script.push_back(c.answer);
    Check();
    ASSERT_TRUE(host().android->WaitForDownloads());
    frames(2);
    EXPECT_EQ(callbacks, c.callbacks);
    EXPECT_EQ(host().device->quitRequests(), c.quits);
    // The download set up for this URL never reports completion, which is why rows with one
    // download expect no install.
    EXPECT_EQ(Native("Download").size(), static_cast<std::size_t>(c.downloads));
    std::vector<std::string> installs;
    for (const auto& call : host().android->CallsOf("InstallApp")) installs.push_back(call.Text());
    ASSERT_EQ(installs.size(), c.installs.size());
    for (std::size_t i = 0; i < installs.size(); ++i)
      EXPECT_NE(installs[i].find(Back(c.installs[i])), std::string::npos) << installs[i];
    EXPECT_EQ(host().device->openedUrls(), c.opened);
    if (!c.error.empty()) {
      EXPECT_EQ(Lines(c.error).size(), 1u);
    }
    EXPECT_TRUE(HasEvent(FlowEvent::CheckAppUpdateResult));
    EXPECT_EQ(HasEvent(FlowEvent::UpdateApp), c.answer == "yes");
    // Store mode records the end of the app update even when the jump fails and the URL is opened
    // instead.
    if (c.store) {
      EXPECT_TRUE(HasEvent(FlowEvent::UpdateAppEnd));
    }
  }
}

// Swaps the silent download for one that reports half, then complete, and supplies a four-byte
// package, so the path through to the installer can run.
class UpdaterDownloadTest : public UpdaterTest {
 protected:
  host::HeadlessHost::Options Options() override {
    auto o = UpdaterTest::Options();
    o.android.downloads[kApp] = {{"progress:2+4", "complete:4+4"}, std::string("APKS")};
    return o;
  }
  std::size_t Installs() { return Native("InstallApp").size(); }
  void Pause(bool paused) { host().engine.SetApplicationPaused(paused); }
  // Frames of 0.1 s of game time.
  void Pump(double seconds) {
    // The small margin absorbs rounding. Ten steps of 0.1 add up to just under 1, so without it a
    // one-second pump would run an eleventh frame.
    for (double t = 0; t < seconds - 1e-9; t += 0.1) frame(0.1);
  }
  // The simulated downloader reports from its own thread; its messages arrive at the next frame.
  void Settle() {
    // The wait must come before the frames, or the messages might not be queued yet. A failed
    // assertion here leaves this helper but not the calling test.
    ASSERT_TRUE(host().android->WaitForDownloads());
    frames(2);
  }
  void Accept() {
    views.popup->script.push_back("yes");
    Check();
    Settle();
  }
};

TEST_F(UpdaterDownloadTest, ACompleteDownloadIsStoredAndInstalled) {
  Accept();
  EXPECT_EQ(Native("Download").size(), 1u);
  // The native call carries the monitor's object and method names, which is how later messages
  // find their way back to it.
  EXPECT_NE(Native("Download")[0].find("\"AndroidAppUpdaterMonitor\", \"DownloadMonitor\""), std::string::npos);
  EXPECT_EQ(prefs().GetString(QelApplicationUpdater::APP_PATH_KEY), Back("game101.apk"));
  EXPECT_EQ(prefs().GetInt(QelApplicationUpdater::APP_VER_KEY), 101);
  EXPECT_EQ(Installs(), 1u);
  EXPECT_TRUE(updater().appDownloaded);
  EXPECT_TRUE(HasEvent(FlowEvent::UpdateAppEnd));
  EXPECT_EQ(callbacks, 0);  // an accepted update never continues start-up
}

// A resume starts a 3 s timer. After 2.9 s there is still one install; 0.2 s more passes the limit
// and makes the second, after which the timer id is back to -1.
TEST_F(UpdaterDownloadTest, EveryResumeRetriesAfter3Seconds) {
  Accept();
  ASSERT_EQ(Installs(), 1u);
  Pause(true);
  Pause(false);
  Pump(2.9);
  EXPECT_EQ(Installs(), 1u);
  Pump(0.2);
  EXPECT_EQ(Installs(), 2u);
  EXPECT_EQ(updater().installTimerID, -1);
  // A pause within the 3 s cancels the attempt; the id is kept.
  Pause(false);
  Pump(2);
  const auto id = updater().installTimerID;
  Pause(true);
  EXPECT_EQ(updater().installTimerID, id);
  // Two seconds before the pause and two after it exceed 3 s, so an unchanged count shows the
  // timer was cancelled. An id other than -1 therefore does not prove that an attempt is pending.
  Pump(2);
  EXPECT_EQ(Installs(), 2u);
  // Two resumes in a row: two attempts.
  Pause(false);
  Pause(false);
  Pump(3.1);
  // The second resume does not replace the first one's timer, so the count goes from 2 to 4.
  EXPECT_EQ(Installs(), 4u);
  // A pause with no resume starts nothing.
  Pause(true);
  Pump(4);
  EXPECT_EQ(Installs(), 4u);
}

// The app returns about 1 s after the install, and the retry follows 3 s later, so it falls after
// the first 1.5 s and within the 4.5 s pumped in total. The second install starts the same cycle,
// whose own retry lies beyond that.
TEST_F(UpdaterDownloadTest, TheInstallerPausingTheAppRetriesOnItsReturn) {
  host().android->Configure([](host::android::AndroidProfile& p) {
    p.installPausesApp = true;
    p.installResumeAfterSeconds = 1;
  });
  Accept();
  ASSERT_EQ(Installs(), 1u);
  Pump(1.5);  // paused at the next frame, back 1 s later
  EXPECT_EQ(Installs(), 1u);
  Pump(3);
  EXPECT_EQ(Installs(), 2u);
}

TEST_F(UpdaterDownloadTest, AFailedDownloadPromptsAndRetries) {
  host().android->Configure([](host::android::AndroidProfile& p) {
    p.downloads[kApp] = {{"failed:HTTP 404"}, std::nullopt};
  });
  Accept();
  EXPECT_EQ(Lines("app没有下载成功，请检查网络连接\n,failed:HTTP 404").size(), 1u);
  EXPECT_EQ(Installs(), 0u);
  // The single scripted answer went to the update prompt, so this second prompt stays open with
  // its handler for the test to press.
  ASSERT_NE(views.popup->yes, nullptr);  // the no-network prompt
  // The working download has to be in place before the press, because the press starts the new
  // attempt.
  host().android->Configure([](host::android::AndroidProfile& p) {
    p.downloads[kApp] = {{"complete:4+4"}, std::string("APKS")};
  });
  views.popup->Press("yes");
  Settle();
  EXPECT_EQ(Native("Download").size(), 2u);
  EXPECT_EQ(Installs(), 1u);
}

// A failed jump falls back to opening the package URL, once at the prompt and once at the retry,
// hence two equal entries and no download. The first attempt and the retry log texts that differ
// by one character, so the two searches tell them apart.
TEST_F(UpdaterDownloadTest, StoreJumpRetriedOnResumeWithItsOwnText) {
  auto& vc = QelVersionConfig::Singleton();
  vc.AppStoreUpdateApp = true;
  vc.AppStoreConfig = "market";
  host().android->Configure([](host::android::AndroidProfile& p) { p.jumpToAppStore = false; });
  Accept();
  EXPECT_EQ(Lines("跳转引用商店失败>>>").size(), 1u);
  ASSERT_NE(AndroidAppUpdaterMonitor::instance(), nullptr);  // made so that resumes retry
  Pause(true);
  Pause(false);
  Pump(3.1);
  EXPECT_EQ(Lines("跳转应用商店失败>>>").size(), 1u);
  EXPECT_EQ(host().device->openedUrls(), (std::vector<std::string>{kApp, kApp}));
  EXPECT_EQ(Native("Download").size(), 0u);
}

// Against the loopback server: the simulated downloader's real transfer.
class UpdaterLoopbackTest : public LoopbackConsoleTest {
 protected:
  void SetUp() override {
    LoopbackConsoleTest::SetUp();
    QelPathUtil::InitPath();
    views.Install();
    QelLocalConfig::Singleton().LocalAppVersion(100);
    auto& updater = QelApplicationUpdater::Singleton();
    updater.Reset(101);
    // Just {2} is used here, giving game101.apk. The "/" inside the query checks that the saved
    // name is taken from the path and not from "b".
    updater.SetUrlList({server->Url("app/game{2}.apk?sig=a/b")});
  }
  void Settle() {
    // A real transfer takes an unpredictable time, so the limit is a generous 60 s; the wait still
    // comes before the frames.
    ASSERT_TRUE(host().android->WaitForDownloads(std::chrono::seconds(60)));
    frames(2);
  }
  viewfx::RecordingViews views;
};

TEST_F(UpdaterLoopbackTest, DownloadsIntoTheBackFolderAndInstalls) {
  const std::string body(200'000, 'k');
  server->Put("app/game101.apk", body);
  views.popup->script.push_back("yes");
  // No continuation is passed, since an accepted update does not call one.
  QelApplicationUpdater::Singleton().CheckUpdate(nullptr, true);
  Settle();
  const std::string saved = QelPathUtil::GetBackABPath("") + "game101.apk";
  EXPECT_EQ(platform::files().ReadAllText(saved), body);
  EXPECT_EQ(platform::preferences().GetString(QelApplicationUpdater::APP_PATH_KEY), saved);
  const auto installs = host().android->CallTexts("InstallApp");
  ASSERT_EQ(installs.size(), 1u);
  EXPECT_NE(installs[0].find(saved), std::string::npos);
  // A later launch with the package stored (same size) installs without downloading.
  auto& updater = QelApplicationUpdater::Singleton();
  // Clearing the flag while the file and preferences stay imitates a new launch. The stored size
  // matches the server's, so the download count stays at 1 and the install count rises to 2.
  updater.appDownloaded = false;
  updater.startDownload();
  EXPECT_EQ(host().android->CallTexts("Download").size(), 1u);
  EXPECT_EQ(host().android->CallTexts("InstallApp").size(), 2u);
}

// Nothing is put on the server before the first attempt, so that transfer fails and leaves no
// package to install. The file is added before the press, and the retry then finds it.
TEST_F(UpdaterLoopbackTest, AMissingPackagePromptsAndTheRetryDownloadsAgain) {
  views.popup->script.push_back("yes");
  QelApplicationUpdater::Singleton().CheckUpdate(nullptr, true);
  Settle();
  ASSERT_EQ(host().android->CallTexts("Download").size(), 1u);
  EXPECT_TRUE(host().android->CallTexts("InstallApp").empty());
  ASSERT_NE(views.popup->yes, nullptr);  // the no-network prompt
  server->Put("app/game101.apk", "APK!");
  views.popup->Press("yes");
  Settle();
  EXPECT_EQ(host().android->CallTexts("Download").size(), 2u);
  EXPECT_EQ(host().android->CallTexts("InstallApp").size(), 1u);
}

}  // namespace
