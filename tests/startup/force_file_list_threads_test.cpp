// The forced update against the loopback server: wrong bytes, error statuses, truncated and stalled
// bodies, the watchdog's restarts on the next file base URL, and the records of a completed update.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "platform/engine.h"
#include "platform/files.h"
#include "platform/preferences.h"
#include "resource/QelABManager.h"
#include "support/force_update_fixture.h"
#include "support/loopback_fixture.h"
#include "support/view_doubles.h"

namespace {

using namespace std::chrono_literals;
using Base::JsonNode;
using Base::Resource::QelPathUtil;
using Base::StartUp::QelForceFileList;
using forcefx::File;
using forcefx::Make;
using Fault = testhttp::TestServer::Fault;

// Runs the update over real HTTP against a local server while the frames still advance a manual
// clock. Both file bases lie on that one server under "a/" and "b/", so its request counts show
// which base was used.
class LoopbackForceTest : public LoopbackConsoleTest {
 protected:
  void SetUp() override {
    LoopbackConsoleTest::SetUp();
    views.Install();
    forcefx::Prepare(7, server->Url("list/"), {server->Url("a/{0}/"), server->Url("b/{0}/")});
  }
  // The list, and each file under both bases.
  void Serve(const std::vector<File>& files) {
    // The server looks up by path, so this must equal the path of the list URL built for version 7
    // from the "list/" base.
    server->Put("list/101/tag/7.json", forcefx::ListText(files));
    for (const auto& f : files) {
      server->Put(Path("a", f), f.bytes);
      server->Put(Path("b", f), f.bytes);
    }
  }
  // Gives the path without the host by filling the same pattern as the real base URLs; Put,
  // SetFault and Count all need this form.
  static std::string Path(const std::string& base, const File& f) { return f.Url(base + "/{0}/"); }
  void Start() { QelForceFileList::Singleton().CheckUpdate(5, [this] { ++done; }); }
  // Frames of 1/30 s, each after the transfers under way have ended.
  bool Pump(const std::function<bool()>& until, int limit = 900) {
    // Waiting comes before the frame, so a slow machine does not use up the update's time-outs:
    // the clock moves only once the transfers have ended. The default limit of 900 frames is 30 s
    // of game time. A transfer that hangs for 10 real seconds ends the pump with false.
    for (int i = 0; i < limit && !until(); ++i) {
      if (!host().http->WaitForIdle(10s)) return false;
      frame(1.0 / 30);
    }
    return until();
  }
  bool Finished() {
    return Pump([this] { return done > 0; });
  }
  static int Logged(const std::string& part) {
    int n = 0;
    for (const auto& l : Base::QelDebuger::ConsoleLines())
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
  int Prompts() const {
    int n = 0;
    for (const auto& c : *views.calls)
      if (c.rfind("ShowTip", 0) == 0) ++n;
    return n;
  }

  viewfx::RecordingViews views;
  int done = 0;
};

TEST_F(LoopbackForceTest, WrongBytesOnceAreFetchedAgainAtOnceAndWritten) {
  const File x = Make("x.9", "the right bytes");
  Serve({x});
  // The fault is used up by the first request. The second goes to the same base and gets the right
  // bytes, so the other base is not needed.
  server->SetFault(Path("a", x), {.wrongBytes = true, .times = 1});
  Start();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(server->Count(Path("a", x)), 2);
  EXPECT_EQ(server->Count(Path("b", x)), 0);
  EXPECT_EQ(Logged("文件MD5校验失败，重新下载"), 1);
  EXPECT_EQ(platform::files().ReadAllBytes(QelPathUtil::GetForceABPath("x.9")), x.bytes);
}

TEST_F(LoopbackForceTest, AFileThatFailsIsFetchedAgainFromTheNextBase) {
  struct Row {
    const char* name;
    Fault fault;
    int firstBaseRequests;
  };
  // Wrong bytes earn one immediate repeat from the same base before the move to the next, hence 2
  // requests; an error status or a cut body moves on after 1. No `times` is set, so each fault
  // lasts for the whole row.
  const Row rows[] = {
      {"wrong bytes twice", {.wrongBytes = true}, 2},
      {"404", {.status = 404}, 1},
      {"500", {.status = 500}, 1},
      {"truncated", {.truncateAt = 4}, 1},
  };
  int round = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new name for each row starts the server's counts at zero and keeps the file of the row
    // before from satisfying this one.
    const File x = Make("x" + std::to_string(++round) + ".9", "some bytes of the file");
    QelForceFileList::instance.reset();
    forcefx::Prepare(7, server->Url("list/"), {server->Url("a/{0}/"), server->Url("b/{0}/")});
    Serve({x});
    server->SetFault(Path("a", x), row.fault);
    done = 0;
    Start();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(server->Count(Path("a", x)), row.firstBaseRequests);
    EXPECT_EQ(server->Count(Path("b", x)), 1);
    EXPECT_EQ(platform::files().ReadAllBytes(QelPathUtil::GetForceABPath(x.res)), x.bytes);
    EXPECT_EQ(Prompts(), 0);
  }
  // The number after the comma is the restart: each of the four rows needed its first and no
  // second.
  EXPECT_EQ(Logged("失败自动重新下载>,1"), 4);
}

TEST_F(LoopbackForceTest, AStalledFileTimesOutOnTheManualClockAndRestarts) {
  const File x = Make("x.9", "stalled bytes");
  Serve({x});
  server->SetFault(Path("a", x), {.stallSeconds = 60});
  Start();
  // Runs frames until the server has seen the request for the file. The wait is short because the
  // stalled transfer would otherwise hold up every frame.
  for (int i = 0; i < 300 && server->Count(Path("a", x)) == 0; ++i) {
    host().http->WaitForIdle(100ms);  // the list; the stalled file never gets idle
    frame(1.0 / 30);
  }
  ASSERT_EQ(server->Count(Path("a", x)), 1);
  // No waiting for the stalled transfer: the frames alone run the loader's time-out and the watchdog.
  for (int i = 0; i < 300 && server->Count(Path("b", x)) == 0; ++i) {
    frame(0.1);
    // The frames run much faster than the network, so every tenth one gives the server a moment to
    // register the request to the second base.
    if (i % 10 == 0) server->WaitForCount(Path("b", x), 1, 0.01);
  }
  EXPECT_EQ(server->Count(Path("b", x)), 1);
  // Pump waits for idle transfers before each frame, so the held response is let go before
  // Finished() is called.
  server->ReleaseStalls();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Logged("自定义超时>"), 1);
  EXPECT_EQ(platform::files().ReadAllBytes(QelPathUtil::GetForceABPath("x.9")), x.bytes);
}

// Five requests are the first try and four restarts. Alternating from the first base gives a, b,
// a, b, a: three to "a" and two to "b".
TEST_F(LoopbackForceTest, FourRestartsThenTheNoNetworkPromptWhoseRetryStartsAgain) {
  const File x = Make("x.9", "never served");
  Serve({x});
  server->SetFault(Path("a", x), {.status = 404});
  server->SetFault(Path("b", x), {.status = 404});
  Start();
  ASSERT_TRUE(Pump([&] { return Prompts() > 0; }, 2000));
  EXPECT_EQ(Logged("失败自动重新下载>"), 4);
  EXPECT_EQ(server->Count(Path("a", x)) + server->Count(Path("b", x)), 5);
  EXPECT_EQ(server->Count(Path("b", x)), 2) << "the bases take turns";
  // 40 s of frames with the prompt open must add no second one.
  frames(400, 0.1);
  EXPECT_EQ(Prompts(), 1) << "no watchdog runs while the prompt waits";
  server->ClearFaults();
  views.popup->Press("yes");
  ASSERT_TRUE(Finished());
}

TEST_F(LoopbackForceTest, TheCompletionWritesBothRecordsAndDropsTheResumeFile) {
  // One file for each extension the second record groups by, and a bundle that it leaves out. The
  // bundle has version 8 while the list is version 7, so the record must take the version from the
  // entry.
  const std::vector<File> files = {Make("s.lbytes", "script"), Make("t.bbytes", "table"), Make("d.dbytes", "deps"),
                                   Make("chinese/l.lgbytes", "language"), Make("b.9", "bundle", 8)};
  Serve(files);
  Start();
  ASSERT_TRUE(Finished());
  const JsonNode force = forcefx::Record(QelPathUtil::ForceFileListOutPath());
  ASSERT_EQ(force.Count(), files.size());
  for (const auto& f : files) {
    SCOPED_TRACE(f.res);
    EXPECT_EQ(force.Get(f.res).GetInt("ver"), f.ver);
    EXPECT_EQ(force.Get(f.res).GetString("md5"), f.Md5());
    EXPECT_EQ(platform::files().ReadAllBytes(QelPathUtil::GetForceABPath(f.res)), f.bytes);
  }
  // Fixes the text form too: the version reads back as a number above but prints in quotes.
  EXPECT_EQ(force.Get("b.9").ToString(), R"({"ver":"8", "md5":")" + files[4].Md5() + R"("})");
  const JsonNode important = forcefx::Record(QelPathUtil::UpdatedConfPath());
  EXPECT_EQ(important.Get(".lbytes").ToString(), R"([{"ver":"7", "name":"s"}])");
  EXPECT_EQ(important.Get(".bbytes").ToString(), R"([{"ver":"7", "name":"t"}])");
  EXPECT_EQ(important.Get(".dbytes").ToString(), R"([{"ver":"7", "name":"d"}])");
  EXPECT_EQ(important.Get(".lgbytes").ToString(), R"([{"ver":"7", "name":"chinese/l"}])");
  EXPECT_FALSE(platform::files().Exists(QelPathUtil::ForceFileTmpLoadedPath()));
  EXPECT_EQ(Base::Resource::QelABManager::Singleton().GetForceFileMD5("b").value_or(""), files[4].Md5());
  EXPECT_EQ(QelForceFileList::instance, nullptr) << "a completed update leaves a fresh instance to the next";
}

}  // namespace
