/*
 * Starts downloads through the simulated Java downloader and checks the messages sent to a game
 * object and the files left on disk. A test puts a file on the local test server or scripts a URL,
 * starts the transfer, waits for its thread to end and then runs a frame, since messages are
 * delivered only there. The receiving component shares a file-level pointer with the fixture,
 * which aims it at its own list during set-up and clears it at teardown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/android/android_side.h"
#include "platform/java.h"
#include "support/host_fixture.h"
#include "host/test_server.h"

using host::android::AndroidProfile;
using host::android::AndroidSide;
using platform::CallJavaStatic;
using platform::JavaRef;

namespace {

// Null outside a running test; the handler checks it, so a message arriving during teardown is
// dropped instead of written to a list about to die.
std::vector<std::string>* g_messages = nullptr;

class Monitor : public platform::Component {
  QEL_TYPE(Monitor, "Tests.DownloadMonitor", platform::Component)
 public:
  static void Describe(platform::TypeInfo& t) {
    t.messages["DownloadMonitor"] = [](platform::Object&, const std::string& msg) {
      if (g_messages) g_messages->push_back(msg);
    };
  }
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Names in the folder, so leftovers of a transfer show.
std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  // With the error code, a folder that does not exist gives an empty list instead of throwing; the
  // failure tests rely on this because nothing there creates the folder.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so sorting makes the result comparable.
  std::sort(out.begin(), out.end());
  return out;
}

class DownloaderTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    g_messages = &messages;
    // The object's name and the message name registered by Monitor must match the last two
    // arguments of Download, or nothing arrives.
    monitor = platform::engine().CreateGameObject("AndroidAppUpdaterMonitor").AddComponent<Monitor>();
    server = std::make_unique<testhttp::TestServer>(host().dataDir() + "/www");
    // The folder is only named here; the complete-download test expects the transfer to create it.
    back = std::filesystem::path(host().dataDir()) / "back";
  }
  void TearDown() override {
    g_messages = nullptr;
    HostTest::TearDown();
    // The server outlives the host's shutdown, so it is still there while the host is being taken
    // down.
    server.reset();
  }
  AndroidSide& side() { return *host().android; }
  void Download(const std::string& url, const std::string& savePath) {
    CallJavaStatic<void>(platform::java().FindClass(AndroidSide::kDownloaderClass), "Download",
                         {side().currentActivity(), url, savePath, "AndroidAppUpdaterMonitor", "DownloadMonitor"});
  }
  // A failed ASSERT leaves only this helper; the calling test carries on.
  void Finish() { ASSERT_TRUE(side().WaitForDownloads(std::chrono::seconds(60))); }

  std::vector<std::string> messages;
  Monitor* monitor = nullptr;
  std::unique_ptr<testhttp::TestServer> server;
  std::filesystem::path back;
};

TEST_F(DownloaderTest, ACompleteDownloadReportsProgressThenCompleteAtTheNextFrame) {
  const std::string body(300'000, 'a');
  server->Put("app/v2.apk", body);
  Download(server->Url("app/v2.apk"), (back / "v2.apk").string());
  Finish();
  EXPECT_TRUE(messages.empty());  // sent from the transfer's thread: delivered at a frame
  frame();
  // Guards the size() - 2 index below from wrapping around on a short list.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.back(), "complete:300000+300000");
  EXPECT_EQ(messages[messages.size() - 2], "progress:300000+300000");
  // Starting at -1 lets a first report of 0 bytes pass while later ones must strictly grow.
  long last = -1;
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
    ASSERT_EQ(messages[i].rfind("progress:", 0), 0u) << messages[i];
    // Skips the nine characters of "progress:"; stol stops at the plus sign, so
    // "progress:65536+300000" gives 65536.
    const long received = std::stol(messages[i].substr(9));
    EXPECT_GT(received, last);
    EXPECT_EQ(messages[i].substr(messages[i].find('+')), "+300000");
    last = received;
  }
  EXPECT_EQ(ReadFile(back / "v2.apk"), body);
  EXPECT_EQ(Listing(back), (std::vector<std::string>{"v2.apk"}));
}

TEST_F(DownloaderTest, AMissingFileFailsAndLeavesNothing) {
  std::filesystem::create_directories(back);
  std::ofstream(back / "old.apk") << "old";
  Download(server->Url("app/none.apk"), (back / "old.apk").string());
  Finish();
  frame();
  EXPECT_EQ(messages, (std::vector<std::string>{"failed:HTTP 404"}));
  EXPECT_EQ(ReadFile(back / "old.apk"), "old");  // the file already there is untouched
  EXPECT_EQ(Listing(back), (std::vector<std::string>{"old.apk"}));
}

TEST_F(DownloaderTest, ATruncatedTransferFails) {
  server->Put("app/cut.apk", std::string(100'000, 'b'));
  testhttp::TestServer::Fault cut;
  cut.truncateAt = 1000;
  server->SetFault("app/cut.apk", cut);
  Download(server->Url("app/cut.apk"), (back / "cut.apk").string());
  Finish();
  frame();
  ASSERT_FALSE(messages.empty());
  // Progress may come first and the reason is left open, so only the start of the last message is
  // checked.
  EXPECT_EQ(messages.back().rfind("failed:", 0), 0u) << messages.back();
  EXPECT_TRUE(Listing(back).empty());
}

TEST_F(DownloaderTest, MessagesToAGoneObjectAreDroppedWithAWarning) {
  server->Put("app/v3.apk", "tiny");
  Download(server->Url("app/v3.apk"), (back / "v3.apk").string());
  // The transfer ends while the receiver still exists; the object is destroyed before the frame,
  // so the target is evidently looked up at delivery.
  Finish();
  platform::DestroyImmediate(*monitor->gameObject());
  frame();
  EXPECT_TRUE(messages.empty());
  EXPECT_GE(log().Count(platform::LogType::Warning, "AndroidAppUpdaterMonitor"), 2);  // progress, complete
}

TEST_F(DownloaderTest, AScriptedDownloadWritesItsBodyAndSendsItsMessages) {
  const std::string url = "https://cdn.example/app/v9.apk";
  side().Configure([&](AndroidProfile& p) {
    // Scripted messages are sent as written: they claim 4194304 bytes although the body has two.
    p.downloads[url] = {{"progress:1048576+4194304", "complete:4194304+4194304"}, std::string("PK")};
  });
  Download(url, (back / "v9.apk").string());
  Finish();
  frame();
  EXPECT_EQ(messages, (std::vector<std::string>{"progress:1048576+4194304", "complete:4194304+4194304"}));
  EXPECT_EQ(ReadFile(back / "v9.apk"), "PK");
}

TEST_F(DownloaderTest, TheHeadRequestGivesTheSize) {
  server->Put("app/v4.apk", std::string(12'345, 'c'));
  const JavaRef downloader = platform::java().FindClass(AndroidSide::kDownloaderClass);
  EXPECT_EQ(CallJavaStatic<std::int32_t>(downloader, "GetURLFileSize", {server->Url("app/v4.apk")}), 12345);
  EXPECT_EQ(CallJavaStatic<std::int32_t>(downloader, "GetURLFileSize", {server->Url("app/none.apk")}), -1);
}

TEST_F(DownloaderTest, StoppingEndsAStalledTransferWithoutAnEnd) {
  server->Put("app/slow.apk", std::string(10'000, 'd'));
  testhttp::TestServer::Fault stall;
  stall.stallSeconds = 60;
  stall.stallAfter = 100;
  server->SetFault("app/slow.apk", stall);
  Download(server->Url("app/slow.apk"), (back / "slow.apk").string());
  // The server stalls for 60 seconds after 100 bytes, so 50 ms cannot be enough and the transfer
  // is still active when Stop is called.
  EXPECT_FALSE(side().WaitForDownloads(std::chrono::milliseconds(50)));
  side().Stop();  // returns once the transfer has given up
  EXPECT_EQ(side().activeDownloads(), 0u);
  server->ReleaseStalls();
  frame();
  for (const auto& m : messages) EXPECT_EQ(m.rfind("progress:", 0), 0u) << m;  // sent before the stop
  EXPECT_TRUE(Listing(back).empty());
}

}  // namespace
