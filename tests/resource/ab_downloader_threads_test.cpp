// The downloader with its writer thread: results collected on the main thread, the order of callers and
// of downloads, switching off, ClearAll with a job still in the writer, and the real transport.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/QelDebuger.h"
#include "platform/preferences.h"
#include "resource/QelResDepManager.h"
#include "resource/ab_downloader_fixture.h"
#include "startup/QelLanguageConfig.h"
#include "support/failing_files.h"
#include "support/loopback_fixture.h"

namespace {

using namespace abdl;
using platform::LogType;
using testhttp::ScriptedHttp;

using Lines = std::vector<std::string>;

// Installs other files for the length of a scope.
class FilesSwap {
 public:
  // Copies the whole set of installed services and replaces only the files, so clock, log and
  // transport stay as they were. The set holds a plain pointer, so the files object has to outlive
  // this one; declare it first.
  explicit FilesSwap(platform::IFiles& files) : original_(platform::Installed()) {
    auto services = original_;
    services.files = &files;
    platform::Install(services);
  }
  // Puts the saved set back even when an ASSERT leaves the test early, so the next test does not
  // run on a dead pointer.
  ~FilesSwap() { platform::Install(original_); }

 private:
  platform::Services original_;
};

// The second load names the same entry with its ending and as important, yet starts no GET of its
// own. Callers hear of success only after the file is written, in the order they asked.
TEST_F(DownLoaderTest, JoinedLoadsShareOneGetAndAreCalledInOrderAfterTheWrite) {
  Serve("ui", "main.9", 12);
  dl().Load("main", trace.Ok("1"), trace.Failed("1"), false);
  dl().Load("main.9", trace.Ok("2"), trace.Failed("2"), true);
  EXPECT_FALSE(dl().IsFree());
  ASSERT_TRUE(PumpIdle());
  EXPECT_EQ(trace.lines, (Lines{"write ui/main.9", "ok 1 main.9 \"ui\"", "ok 2 main.9 \"ui\""}));
  EXPECT_EQ(http.requested(), Lines{"https://cdn.test/res/12/ui/main.9?12"});
  const auto body = Body("main.9");
  // The folder is part of the URL and of the write key, but not of the path on disk.
  EXPECT_EQ(Read(BackFile("main.9")), std::string(body.begin(), body.end()));
  EXPECT_EQ(BackListing(), Lines{"main.9"});
}

// Five GETs of one second each fill the slots while the other entries queue, which makes the order
// of later requests visible.
TEST_F(DownLoaderTest, AtMostFiveGetsAndImportantEntriesFirst) {
  Lines names;
  for (const char* n : {"a1", "a2", "a3", "a4", "a5", "b", "c", "d"}) names.push_back(std::string(n) + ".9");
  for (const auto& n : names) Serve("", n, 1, ScriptedHttp::Answer::Data(Body(n), 1.0));
  for (const char* n : {"a1", "a2", "a3", "a4", "a5", "b", "c"}) dl().Load(n, trace.Ok(n), nullptr, false);
  // An important entry goes to the front of the queue, before b and c, but does not interrupt a
  // running GET.
  dl().Load("d", trace.Ok("d"), nullptr, true);
  dl().Load("b", trace.Ok("b2"), nullptr, true);  // pending already: stays where it is
  EXPECT_EQ(http.inFlight(), 5);
  EXPECT_EQ(dl().nowCoroutineNum, 5);
  int most = 0;
  ASSERT_TRUE(Pump([&] {
    // Sampled before every frame; the final check for exactly 5 shows that the limit is both
    // reached and never exceeded at these points.
    most = std::max(most, http.inFlight());
    return dl().IsFree();
  }, 200));
  EXPECT_EQ(most, 5);
  Lines order;
  // Keeps what follows the last slash, for example "a1.9?1".
  for (const auto& url : http.requested()) order.push_back(url.substr(url.rfind('/') + 1));
  EXPECT_EQ(order, (Lines{"a1.9?1", "a2.9?1", "a3.9?1", "a4.9?1", "a5.9?1", "d.9?1", "b.9?1", "c.9?1"}));
  EXPECT_EQ(trace.lines.size(), 17u);  // eight writes, nine callers
  // Both callers of b are served one right after the other, the ordinary one first since it asked
  // first.
  const auto b = std::find(trace.lines.begin(), trace.lines.end(), "ok b b.9 \"\"");
  ASSERT_NE(b, trace.lines.end());
  EXPECT_EQ(*(b + 1), "ok b2 b.9 \"\"");
  // Still 5 with nothing left to do, so this number does not follow the GETs in flight.
  EXPECT_EQ(dl().nowCoroutineNum, 5);
}

// Every case starts with an old file on disk and ends either with the new bytes or with the old
// ones untouched. A wrong digest gives the callers no bundle. A failed write still hands them the
// loaded bundle through the failed callback, as the content itself was good.
TEST_F(DownLoaderTest, ResultsOfTheWriter) {
  struct Case {
    const char* label;
    const char* name;
    bool lowerCaseMd5;
    bool fullDisk;
    bool onMainThread;
    const char* result;  // the callers' line after "<tag> <name> "
    bool written;
  };
  const std::vector<Case> cases = {
      {"written", "good.9", false, false, false, "ok", true},
      {"written on the main thread", "main.9", false, false, true, "ok", true},
      {"a lower-case digest never passes", "lower.9", true, false, false, "failed null", false},
      {"a full disk keeps the old file", "full.9", false, true, false, "failed bundle", false},
  };
  FailingFiles failing(*host().files);
  // Declared after the files it installs, so it is destroyed first and the host's own files are
  // back before that object goes.
  FilesSwap swap(failing);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    trace.lines.clear();
    // Both ways of writing have to give the same lines and the same file. The field belongs to the
    // singleton, so each case sets it anew.
    dl().WriteFileInBackThread = !c.onMainThread;
    failing.failWrite = c.fullDisk;
    const std::string path = BackFile(c.name);
    platform::files().CreateDirectory(QelPathUtil::abBackPath());
    platform::files().WriteAllText(path, "old");
    auto e = Serve("", c.name, 2);
    if (c.lowerCaseMd5) {
      std::transform(e.md5.begin(), e.md5.end(), e.md5.begin(), [](unsigned char ch) { return std::tolower(ch); });
      // Serve has already listed the entry with the proper digest; adding it again replaces that
      // one.
      dl().AddFile(e);
    }

    dl().Load(c.name, trace.Ok("t"), trace.Failed("t"), false);
    ASSERT_TRUE(PumpIdle());
    const std::string result = c.result;
    Lines expected;
    if (result == "ok") {
      expected = {"write " + std::string(c.name), "ok t " + std::string(c.name) + " \"\""};
    } else {
      // Drops the six letters of "failed" and keeps the rest with its space, so "failed bundle"
      // adds " bundle" after the folder.
      expected = {"failed t " + std::string(c.name) + " \"\"" + result.substr(6)};
    }
    EXPECT_EQ(trace.lines, expected);
    const auto body = Body(c.name);
    EXPECT_EQ(Read(path), c.written ? std::string(body.begin(), body.end()) : "old");
    failing.failWrite = false;
  }
  // No temporary is left, whichever way a write ended.
  Lines files = BackListing();
  // Directory iteration has no fixed order.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Lines{"full.9", "good.9", "lower.9", "main.9"}));
  // Neither the failed digest nor the failed write is logged as an error; the callback is the only
  // sign of them.
  EXPECT_EQ(log().Count(LogType::Error), 0);
}

// Checks the two addresses of an entry side by side. The folder appears in the URL only, and a
// file from the language table is stored under the current language without changing its URL. A
// space is escaped as %20 in the URL but stays a space on disk.
TEST_F(DownLoaderTest, UrlsAndDiskPaths) {
  Base::StartUp::QelLanguageConfig::DefaultLanguage("chinese");
  ASSERT_TRUE(QelPathUtil::resLanguage("english"));
  // Marks voice.9 as a file that exists per language; with english chosen above, it goes to
  // english/voice.9.
  Base::Resource::QelResDepManager::Singleton().SetLanguageTables({{"voice.9", true}}, {"english"});
  struct Case {
    const char* folder;
    const char* resName;
    int version;
    const char* url;
    const char* disk;  // under the back folder
  };
  const std::vector<Case> cases = {
      {"ui", "main.9", 12, "https://cdn.test/res/12/ui/main.9?12", "main.9"},
      {"", "plain.9", 7, "https://cdn.test/res/7/plain.9?7", "plain.9"},
      {"sound", "voice.9", 3, "https://cdn.test/res/3/sound/voice.9?3", "english/voice.9"},
      {"ui", "my icon.9", 5, "https://cdn.test/res/5/ui/my%20icon.9?5", "my icon.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resName);
    QelFileEntry e;
    e.folder = c.folder;
    e.resName = c.resName;
    e.version = c.version;
    // This entry serves only the URL check; the one that is loaded is listed by Serve, with its
    // digest.
    EXPECT_EQ(dl().DownloadUrl(e), c.url);
    Serve(c.folder, c.resName, c.version);
    dl().Load(c.resName, trace.Ok("t"), nullptr, false);
    ASSERT_TRUE(PumpIdle());
    EXPECT_EQ(http.count(c.url), 1);
    EXPECT_TRUE(std::filesystem::exists(QelPathUtil::abBackPath() + c.disk));
  }
  // One write line and one ok line for each case. No failed callback is passed, so a failure would
  // show up here as missing lines.
  EXPECT_EQ(trace.lines.size(), 2 * cases.size());
}

// Switching off fails the waiting callers at once but lets running GETs finish and be written.
// Those callers must not be called again when the files arrive.
TEST_F(DownLoaderTest, SwitchingOffFailsEveryCallerOnceAndTheDownloadsGoOn) {
  auto slow = [](const std::string& n) { return ScriptedHttp::Answer::Data(Body(n), 2.0); };
  Serve("ui", "a.9", 1, slow("a.9"));
  Serve("", "b.9", 1, slow("b.9"));
  Serve("", "c.9", 1);
  // An exception from one caller is logged and must not keep the callers after it from being told.
  dl().Load("a", trace.Ok("a"), trace.Failed("a", [] { throw std::runtime_error("caller broke"); }), false);
  dl().Load("a", trace.Ok("a2"), trace.Failed("a2"), false);
  // This callback loads c from inside the switch-off. The downloader is already off by then, so c
  // fails on the spot and its line follows b's.
  dl().Load("b", trace.Ok("b"), trace.Failed("b", [this] { dl().Load("c", trace.Ok("c"), trace.Failed("c"), false); }),
            false);
  // One frame of 0.1 s against answers that take 2 s: both GETs are still running when the switch
  // comes.
  frame(0.1);

  dl().SetDownloadEnable(false);
  EXPECT_EQ(trace.lines, (Lines{"failed a a.9 \"ui\" null", "failed a2 a.9 \"ui\" null", "failed b b.9 Null null",
                                "failed c c.9 \"\" null"}));
  EXPECT_EQ(log().Count(LogType::Error, "caller broke"), 1);
  EXPECT_FALSE(dl().IsFree());
  trace.lines.clear();

  platform::preferences().SetInt("Debuger_doDebug", 1);
  Base::QelDebuger::Enabled(true);
  dl().SetDownloadEnable(true);
  EXPECT_EQ(Base::QelDebuger::ConsoleLines(), Lines{"资源下载开关>True"});
  ASSERT_TRUE(PumpIdle());
  // Only writes and no ok lines, since all callers were served by the switch. Switching on again
  // does not revive the refused load of c either, as the next check shows.
  EXPECT_EQ(trace.lines, (Lines{"write ui/a.9", "write b.9"}));
  EXPECT_EQ(http.count("https://cdn.test/res/1/c.9?1"), 0);
}

// Loads a.9 twice with ClearAll in between, while the first copy's job still sits in the blocked
// writer. The result of that job belongs to a download that no longer exists and has to be
// dropped, although the name matches.
TEST_F(DownLoaderTest, ClearAllStopsEverythingAndALateWriterResultIsNotTakenForANewDownload) {
  auto first = Serve("", "a.9", 1);
  // The first copy's digest fails: were its late result taken, the new download would fail.
  first.md5 = std::string(32, '0');
  dl().AddFile(first);
  Serve("", "b.9", 1, ScriptedHttp::Answer::Stall());
  // Queued before any download, so the first copy's job can't run until the release. Its
  // destructor releases too, so a failed assertion does not leave the writer blocked.
  WriterHold hold(dl());
  dl().Load("a", trace.Ok("a"), trace.Failed("a"), false);
  dl().Load("b", trace.Ok("b"), trace.Failed("b"), false);
  // Once the name is in writingMap the GET is done and the job handed over. Frames is used because
  // Pump would wait for the blocked writer and time out.
  ASSERT_TRUE(Frames([] { return dl().writingMap.contains("a.9"); }, 5));
  WriterHold second(dl());  // behind the first copy's job

  dl().ClearAll();
  EXPECT_TRUE(dl().IsFree());
  EXPECT_FALSE(dl().downloadEnable());
  EXPECT_EQ(trace.lines, (Lines{"failed a a.9 Null null", "failed b b.9 Null null"}));
  // The stalled GET of b is aborted by the time this frame has run; a's had already finished, so
  // the count is 1.
  frame(0.1);
  EXPECT_EQ(http.aborted(), 1);
  EXPECT_EQ(http.inFlight(), 0);

  trace.lines.clear();
  Serve("", "a.9", 1);
  // ClearAll also switched downloading off, so without this the new load would be refused.
  dl().SetDownloadEnable(true);
  dl().Load("a", trace.Ok("again"), trace.Failed("again"), false);
  ASSERT_TRUE(Frames([] { return dl().writingMap.contains("a.9"); }, 5));
  // The writer holds [hold, first copy, second, new copy]: the first copy's result is recorded alone.
  hold.Release();
  // The second hold is reached only after the first copy's job has run, so its result is there to
  // be collected, while the new copy's job is still waiting.
  ASSERT_TRUE(second.WaitReached());
  // Gives the main thread several chances to take the stale result; no callback may come of it.
  frames(5, 0.1);
  EXPECT_TRUE(trace.lines.empty());
  second.Release();
  ASSERT_TRUE(PumpIdle());
  EXPECT_EQ(trace.lines, (Lines{"write a.9", "ok again a.9 \"\""}));
  // Two GETs for the same URL: the second load did not join the cleared one.
  EXPECT_EQ(http.count("https://cdn.test/res/1/a.9?1"), 2);
}

// The real transport against the loopback server: wrong bytes and a cut body.
class LoopbackDownLoaderTest : public LoopbackHostTest {
 protected:
  // This base does not bring the component that runs coroutines, so it is added by hand before
  // downloading is switched on. The template is the server's address followed by the version.
  void SetUp() override {
    LoopbackHostTest::SetUp();
    platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();
    dl().SetDownLoadServers({server->Url("{0}/")});
    dl().SetDownloadEnable(true);
  }
  static QelABDownLoader& dl() { return QelABDownLoader::Singleton(); }
};

// Both faults leave the old file alone and give the callers no bundle, but by different ways:
// wrong bytes arrive complete and fail the digest, a cut body is already a transport error and is
// logged as such.
TEST_F(LoopbackDownLoaderTest, WrongBytesAndACutBodyKeepTheOldFile) {
  struct Case {
    const char* name;
    testhttp::TestServer::Fault fault;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"wrong.9", {.wrongBytes = true}, ""},
      {"cut.9", {.truncateAt = 1000}, "transfer closed with"},
  };
  Trace trace;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto body = packfx::TextBundle(c.name, std::string(20000, 'z'));
    // The server path is version, folder and name, just what the template yields for the entry
    // below.
    server->Put(std::string("4/ui/") + c.name, body);
    server->SetFault(std::string("4/ui/") + c.name, c.fault);
    QelFileEntry e;
    e.folder = "ui";
    e.resName = c.name;
    e.version = 4;
    // The digest of the intended body, so the altered bytes can't match it.
    e.md5 = QelPathUtil::GetMd5(body);
    dl().AddFile(e);
    const std::string path = QelPathUtil::GetBackABPath(c.name);
    platform::files().CreateDirectory(QelPathUtil::abBackPath());
    platform::files().WriteAllText(path, "old");

    trace.lines.clear();
    dl().Load(c.name, trace.Ok("t"), trace.Failed("t"), false);
    // Real sockets don't follow the manual clock. Each round waits for the transport and then for
    // the writer, and only then runs the frame that collects the results.
    for (int i = 0; i < 100 && trace.lines.empty(); ++i) {
      ASSERT_TRUE(host().http->WaitForIdle(std::chrono::seconds(10)));
      WaitForWriter(dl());
      frame(0.1);
    }
    EXPECT_EQ(trace.lines, Lines{"failed t " + std::string(c.name) + " \"ui\" null"});
    EXPECT_EQ(platform::files().ReadAllText(path), "old");
    // An empty text means that this case makes no claim about the log.
    if (*c.error) {
      EXPECT_EQ(log().Count(LogType::Error, c.error), 1);
    }
  }
}

}  // namespace
