// The downloader's paths that end before the writer: names, refusals, HTTP errors and the stall time-out.
#include <string>
#include <vector>

#include "resource/ab_downloader_fixture.h"

namespace {

using namespace abdl;
using platform::LogType;
using testhttp::ScriptedHttp;

using Lines = std::vector<std::string>;

// Each case lists one entry, loads a name and looks at the callbacks, the log and the requests
// after a single frame. The downloader is a singleton, so entries and pending loads carry over
// from case to case. An unlisted name is reported with an empty folder, a listed one refused while
// off with its own.
TEST_F(DownLoaderTest, NamesUnknownOffAndRefused) {
  struct Case {
    const char* label;
    QelFileEntry entry;
    const char* load;
    bool enabled;
    Lines calls;
    const char* error;  // logged, or "" for no error line
    int gets;
  };
  // No digest is set, because the stalled answer never delivers a body to check.
  auto entry = [](std::string folder, std::string resName) {
    QelFileEntry e;
    e.folder = std::move(folder);
    e.resName = std::move(resName);
    e.version = 3;
    return e;
  };
  // Load adds the ending .9 when it is missing, and entries are looked up by the full name. So "x"
  // finds "x.9", while an entry listed as plain "y" is missed by the lookup for "y.9".
  const std::vector<Case> cases = {
      {"a name without the ending finds the entry with it", entry("ui", "x.9"), "x", true, {}, "", 1},
      {"an entry without the ending is never found", entry("ui", "y"), "y", true,
       {"failed t y.9 \"\" null"}, "abdownloader列表中不包含资源,y.9", 0},
      {"unknown", entry("ui", "x.9"), "zz", true, {"failed t zz.9 \"\" null"}, "abdownloader列表中不包含资源,zz.9", 0},
      {"off", entry("ui", "x.9"), "x.9", false, {"failed t x.9 \"ui\" null"}, "", 0},
      {"a traversal name", entry("", "../evil.9"), "../evil", true, {"failed t ../evil.9 \"\" null"},
       "QelABDownLoader 拒绝不安全的资源名", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    dl().SetDownloadEnable(c.enabled);  // off also fails what the cases before left pending
    // Log and trace are cleared after the switch, so failures of loads from earlier cases are not
    // counted for this one.
    log().Clear();
    trace.lines.clear();
    dl().AddFile(c.entry);
    // The answer never arrives, so a load that is accepted shows no callback at all, only a
    // request.
    http.On(dl().DownloadUrl(c.entry), ScriptedHttp::Answer::Stall());
    // The request list grows over all cases; the difference gives this case's share.
    const auto before = http.requested().size();

    dl().Load(c.load, trace.Ok("t"), trace.Failed("t"), false);
    frame();
    EXPECT_EQ(trace.lines, c.calls);
    EXPECT_EQ(log().Count(LogType::Error), *c.error ? 1 : 0);
    if (*c.error) {
      EXPECT_EQ(log().Count(LogType::Error, c.error), 1);
    }
    EXPECT_EQ(static_cast<int>(http.requested().size() - before), c.gets);
    if (c.gets) {
      // The template's {0} takes the version, folder and name follow, and the version comes once
      // more as the query.
      EXPECT_EQ(http.requested().back(), "https://cdn.test/res/3/ui/x.9?3");
    }
  }
}

// Two loads of one entry share a single GET, and its failure reaches both callers in the order
// they asked. Nothing may be left on disk and the downloader has to become idle again.
TEST_F(DownLoaderTest, HttpErrorsFailTheCallersAndAreLoggedWithTheUrl) {
  struct Case {
    const char* label;
    const char* name;
    bool withTemplate;
    ScriptedHttp::Answer answer;
    const char* url;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"status", "a.9", true, ScriptedHttp::Answer::Status(404), "https://cdn.test/res/12/ui/a.9?12",
       "HTTP/1.1 404 Not Found,https://cdn.test/res/12/ui/a.9?12"},
      {"transport", "b.9", true, ScriptedHttp::Answer::Fail("Could not resolve host", 0.5),
       "https://cdn.test/res/12/ui/b.9?12", "Could not resolve host,https://cdn.test/res/12/ui/b.9?12"},
      {"no template", "c.9", false, ScriptedHttp::Answer::Status(404), "ui/c.9?12", "HTTP/1.1 404 Not Found,ui/c.9?12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    trace.lines.clear();
    // With an empty server list the URL is just folder, name and version, "ui/c.9?12". The GET is
    // still sent, and one more error line tells of the missing address.
    dl().SetDownLoadServers(c.withTemplate ? std::vector<std::string>{kTemplate} : std::vector<std::string>{});
    Serve("ui", c.name, 12, c.answer);
    // Serve builds the URL too, so the log is cleared after it and the counts cover only what the
    // loads write.
    log().Clear();
    // Cuts off the two characters of ".9", so the first load asks for "a" and the second for
    // "a.9".
    const std::string bare = std::string(c.name).substr(0, std::string(c.name).size() - 2);

    dl().Load(bare, trace.Ok("1"), trace.Failed("1"), false);
    dl().Load(c.name, trace.Ok("2"), trace.Failed("2"), false);
    // Stops at the first callback line; that the second is there as well shows both callers are
    // served in the same frame.
    ASSERT_TRUE(Pump([&] { return !trace.lines.empty(); }));
    EXPECT_EQ(trace.lines, (Lines{"failed 1 " + std::string(c.name) + " \"ui\" null",
                                  "failed 2 " + std::string(c.name) + " \"ui\" null"}));
    EXPECT_EQ(http.count(c.url), 1);
    EXPECT_EQ(log().Count(LogType::Error, c.error), 1);
    EXPECT_EQ(log().Count(LogType::Error, "没有找到下载地址 > ABDownloader"), c.withTemplate ? 0 : 1);
    EXPECT_TRUE(PumpIdle());
    EXPECT_EQ(Read(BackFile(c.name)), "<none>");
  }
}

// The limit of 30 s counts from the last byte received, not from the start. Without any byte the
// GET fails at 30 s; with the last bytes at 20 s it lives until 50 s. Each case checks half a
// second before and after that point.
TEST_F(DownLoaderTest, AStalledGetIsAbortedOnceTheStallTimeOutHasPassed) {
  struct Case {
    const char* label;
    const char* name;
    std::vector<ScriptedHttp::Step> steps;
    double quietUntil;  // real seconds after the start at which it has not failed yet
    double failedBy;    // and at which it has
  };
  const std::vector<Case> cases = {
      {"no byte at all", "a.9", {}, 29.5, 30.5},
      {"bytes until 20 s", "b.9", {{5, 0.1f, 100}, {20, 0.2f, 200}}, 49.5, 50.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log().Clear();
    trace.lines.clear();
    auto answer = ScriptedHttp::Answer::Stall();
    answer.steps = c.steps;
    const auto e = Serve("", c.name, 4, answer);
    // The counter runs on over the cases, so it is compared with its value before the load.
    const int abortedBefore = http.aborted();
    const double start = platform::engine().realtimeSinceStartup();

    dl().Load(c.name, trace.Ok("t"), trace.Failed("t"), false);
    // The clock moves in steps, each seen by one frame.
    auto until = [&](double t) {
      // Real time moves only through advance(), while frame(0) lets the downloader look at it.
      // Time is measured from the load, so the second call goes on where the first stopped: 59
      // steps reach 29.5 s and two more reach 30.5 s.
      while (platform::engine().realtimeSinceStartup() - start < t) {
        host().advance(0.5);
        frame(0);
      }
    };
    until(c.quietUntil);
    EXPECT_TRUE(trace.lines.empty());
    EXPECT_EQ(http.aborted(), abortedBefore);
    until(c.failedBy);
    EXPECT_EQ(trace.lines, Lines{"failed t " + e.resName + " \"\" null"});
    EXPECT_EQ(http.aborted(), abortedBefore + 1);
    // A count of exactly one also shows that the abort is not reported a second time as an
    // ordinary transport error with the same text.
    EXPECT_EQ(log().Count(LogType::Error, "download stalled: no bytes for 30 s," + dl().DownloadUrl(e)), 1);
  }
}

}  // namespace
