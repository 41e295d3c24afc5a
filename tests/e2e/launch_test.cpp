// Whole launches of the example app: the built qel-launcher runs as a child process (argv, no shell)
// against this test's own loopback server holding a scenario of the example's remote content, in a data
// folder of its own. The tests wait on the child (its own time limit bounds it) or on requests the server
// sees, never on time.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ExampleApp.h"
#include "host/headless_host.h"
#include "host/test_server.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "resource/JsonRecord.h"
#include "resource/QelPathUtil.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using Base::JsonNode;
using Base::Resource::JsonRecord;
using Base::Resource::QelPathUtil;
using Strings = std::vector<std::string>;

using childfx::Outcome;
using childfx::Wait;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_ = exampleapp::Locate(QEL_LAUNCHER);
    data_ = FreshDir();
    // A phone set to English: the prompts show the package's English texts.
    profile_ = FreshDir() + "/profile.json";
    std::ofstream(profile_) << R"({"systemLanguage": "English"})";
  }
  void TearDown() override { server_.reset(); }
  std::string FreshDir() { return folders_.Fresh(); }
  // A server holding the scenario's content, the remote base filled in with its own URL.
  void Serve(const std::string& scenario) {
    server_ = std::make_unique<testhttp::TestServer>(FreshDir());
    scenario_ = exampleapp::BuildScenario(paths_, scenario, server_->Url(""));
    for (const auto& [path, bytes] : scenario_.files) server_->Put(path, bytes);
  }
  testhttp::TestServer& server() { return *server_; }

  // The launcher on this test's data folder and server; its transcript goes to a file per launch.
  pid_t Spawn(const Strings& extra) {
    Strings args = {"--data", data_, "--profile", profile_, "--remote", server_->Url(""), "--seconds", "120"};
    args.insert(args.end(), extra.begin(), extra.end());
    return SpawnWith(args);
  }
  pid_t SpawnWith(const Strings& args) {
    ++launches_;
    return childfx::Spawn(QEL_LAUNCHER, args, TranscriptPath(), TranscriptPath() + ".err");
  }
  Outcome Launch(const Strings& extra = {}) {
    const pid_t pid = Spawn(extra);
    EXPECT_GT(pid, 0);
    const Outcome o = pid > 0 ? Wait(pid) : Outcome{};
    if (o.code != -1) std::cerr << ReadText(TranscriptPath() + ".err");
    return o;
  }
  std::string Errors() const { return ReadText(TranscriptPath() + ".err"); }
  std::string TranscriptPath() const { return data_ + "/transcript-" + std::to_string(launches_) + ".txt"; }
  std::string Transcript() const { return ReadText(TranscriptPath()); }
  bool Says(const std::string& part) const { return Transcript().find(part) != std::string::npos; }
  // A number standing alone: the requests' cache-busting ticks and the server's port are long digit runs
  // that hold any four digits now and then.
  bool SaysNumber(const std::string& number) const {
    const std::string text = Transcript();
    const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (auto at = text.find(number); at != std::string::npos; at = text.find(number, at + 1))
      if ((at == 0 || !digit(at - 1)) && !digit(at + number.size())) return true;
    return false;
  }

  // Every path the server was asked for, with its count.
  std::map<std::string, int> Counts(const Strings& paths) const {
    std::map<std::string, int> out;
    for (const auto& p : paths) out[p] = server_->Count(p);
    return out;
  }

  // The device's folders and records, read as the app reads them: a host on the same data folder.
  struct Device {
    explicit Device(const std::string& data) {
      host::HeadlessHost::Options o;
      o.dataDir = data;
      o.preferencesFile = data + "/preferences.txt";
      host = std::make_unique<host::HeadlessHost>(o);
    }
    JsonNode Record(const std::string& path) const {
      return platform::files().Exists(path) ? JsonRecord::Load(path) : JsonNode();
    }
    std::string Md5Of(const std::string& path) const {
      return platform::files().Exists(path) ? QelPathUtil::GetMd5(platform::files().ReadAllBytes(path)) : "";
    }
    std::unique_ptr<host::HeadlessHost> host;
  };

  // Every forced file on disk with its MD5 and recorded at the forced version; no resume file left.
  void CheckForcedUpdate() {
    const auto& forced = scenario_.forced;
    Device device(data_);
    const JsonNode force = device.Record(QelPathUtil::ForceFileListOutPath());
    for (const auto& f : forced.files) {
      SCOPED_TRACE(f.res);
      EXPECT_EQ(device.Md5Of(QelPathUtil::GetForceABPath(f.res)), f.md5);
      EXPECT_EQ(force.Get(f.res).GetString("md5"), f.md5);
      EXPECT_EQ(force.Get(f.res).GetInt("ver"), forced.version);
    }
    EXPECT_EQ(device.Record(QelPathUtil::UpdatedConfPath()).Get(".bbytes").ToString(), R"([{"ver":"7", "name":"Example"}])");
    EXPECT_FALSE(platform::files().Exists(QelPathUtil::ForceFileTmpLoadedPath()));
  }

  exampleapp::Paths paths_;
  exampleapp::Scenario scenario_;
  std::string data_, profile_;
  childfx::Folders folders_{"qel-e2e-"};
  std::unique_ptr<testhttp::TestServer> server_;
  int launches_ = 0;
};

constexpr const char* kConfig = "conf/1001/example.json";
constexpr const char* kServerList = "serverlist/1001/example.json";
constexpr const char* kNotice = "notice/1001/example.json";

TEST_F(LaunchTest, AFirstLaunchUpdatesThenASecondFetchesOnlyTheConfigurationAndTheLists) {
  Serve("normal");
  const auto& forced = scenario_.forced;
  ASSERT_EQ(Launch().code, 0) << Transcript();
  for (const char* part : {"splash: waiting for the native side (WaitSplash)", "splash: picture splash/health_vesk_android",
                           "flow: Launch", "prompt (language): english, chinesetraditional", "answer: english",
                           "flow: UpdateRes", "flow: UpdateResEnd", "progress: forced update [",
                           "module: forced ds_pkg_711_.bytes (MD5 matches force.conf)", "module: ostrel success...",
                           "[GameLogic] GameManager.Initialize build forced, scene object GameLauncher, debugMode False",
                           "[GameLogic] resource welcome loaded: \"Welcome, from the forced update.\"",
                           "event: GED.ED ServerListLoaded", "event: GED.ED NoticeLoaded", "exit 0 (Initialize ran)"})
    EXPECT_TRUE(Says(part)) << part << "\n" << Transcript();
  EXPECT_FALSE(SaysNumber("7392")) << "the archive password is never shown";
  EXPECT_FALSE(Says("error:")) << Transcript();
  for (const auto& f : forced.files) EXPECT_EQ(server().Count(f.path), 1) << f.path;
  CheckForcedUpdate();

  const int before = server().Total();
  const auto counts = Counts({kConfig, kServerList, kNotice});
  ASSERT_EQ(Launch().code, 0) << Transcript();
  EXPECT_EQ(server().Total() - before, 3);
  for (const auto& [path, n] : counts) EXPECT_EQ(server().Count(path), n + 1) << path;
  EXPECT_FALSE(Says("splash: waiting for the native side")) << "the hand-shake is made on the first launch only";
  EXPECT_FALSE(Says("prompt (language)")) << "the language was chosen on the first launch";
  EXPECT_TRUE(Says("module: forced ds_pkg_711_.bytes (MD5 matches force.conf)")) << Transcript();
  CheckForcedUpdate();
}

// One row per scenario that ends elsewhere: the exit, what the transcript shows, what is fetched.
struct Row {
  const char* name;
  const char* scenario;
  Strings args;
  int exit;
  Strings says;
  Strings asked;
  Strings notAsked;
  std::string profile;  // the device profile, when not the English phone
  std::string failing;  // a path the server answers with 503
};

class ScenarioTest : public LaunchTest, public ::testing::WithParamInterface<Row> {};

TEST_P(ScenarioTest, EndsAsTheScenarioSays) {
  const Row& row = GetParam();
  Serve(row.scenario);
  if (!row.profile.empty()) std::ofstream(profile_) << row.profile;
  if (!row.failing.empty()) server().SetFault(row.failing, {.status = 503});
  const Outcome o = Launch(row.args);
  EXPECT_EQ(o.code, row.exit) << Transcript();
  for (const auto& part : row.says) EXPECT_TRUE(Says(part)) << part << "\n" << Transcript();
  for (const auto& path : row.asked) EXPECT_GT(server().Count(path), 0) << path;
  for (const auto& path : row.notAsked) EXPECT_EQ(server().Count(path), 0) << path;
  EXPECT_FALSE(SaysNumber("7392")) << "the archive password is never shown";
}

const Row kRows[] = {
    {"Review", "review", {}, 0,
     {"module: built-in ds_pkg_711_.bytes (came with the package)", "[GameLogic] GameManager.Initialize build packed",
      "[GameLogic] resource welcome loaded: \"Welcome, from the package.\"", "event: GED.ED ServerListLoaded",
      "exit 0 (Initialize ran)"},
     {kConfig, "review/serverlist/1001/example.json", "review/notice/1001/example.json", "mark/event"},
     {"force/1001/example/7.json", kServerList, kNotice}},
    {"Maintenance", "maintenance", {}, 2,
     {"prompt (notice): The servers are being maintained until 10:00. Please come back later.", "answer: OK",
      "exit 2 (quit at a prompt)"},
     {kConfig},
     {"force/1001/example/7.json", kServerList}},
    {"AppUpdateAccepted", "app-update", {"--answer", "update=yes"}, 5,
     {"prompt (update): Version 4 is out (you have 3). Update now?", "answer: yes", "(native downloader)",
      "handed to the installer: ", "exit 5 (handed to the installer or the store)"},
     {kConfig, "app/1001/example/example-4.apk"},
     {"force/1001/example/7.json"}},
    {"AppUpdateDeclined", "app-update", {}, 0,
     {"prompt (update): Version 4 is out (you have 3). Update now?", "answer: no", "exit 0 (Initialize ran)"},
     {kConfig, "force/1001/example/7.json", kServerList, kNotice},
     {}},
    {"LanguageChosen", "normal", {"--language", "chinesetraditional"}, 0,
     {"prompt (language): english, chinesetraditional", "answer: chinesetraditional", "exit 0 (Initialize ran)"},
     {kConfig},
     {}},
    {"MobileNetworkDeclined", "normal", {"--answer", "mobile=no"}, 2,
     {"prompt (mobile): The update needs ", "answer: no", "exit 2 (quit at a prompt)"},
     {"force/1001/example/7.json"},
     {"files/1001/example/7/welcome.9", kServerList},
     R"({"systemLanguage": "English", "reachability": "carrier"})"},
    {"NoNetworkDeclined", "normal", {"--answer", "retry=no"}, 2,
     {"failed ", "prompt (retry): The network is not available. Try again?", "answer: no",
      "exit 2 (quit at a prompt)"},
     {kConfig},
     {"force/1001/example/7.json"},
     "",
     kConfig},
    {"DebugModeFetchesNothing", "normal", {"--debug", "--seconds", "8"}, 0,
     {"debugMode True", "module: built-in ds_pkg_711_.bytes", "exit 0 (Initialize ran)"},
     {},
     {kConfig}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& p) { return p.param.name; });

// The launcher's own scenario server, twice on the same data: the second start finds its remote where the
// first one's saved configuration says it is.
TEST_F(LaunchTest, ASecondStartOnItsOwnScenarioServerFindsItsRemote) {
  std::string served[2];
  for (auto& at : served) {
    const pid_t pid = SpawnWith({"--data", data_, "--profile", profile_, "--scenario", "normal", "--seconds", "120"});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(Wait(pid).code, 0) << Transcript();
    const std::string t = Transcript();
    const auto from = t.find("served at ");
    ASSERT_NE(from, std::string::npos) << t;
    at = t.substr(from, t.find('\n', from) - from);
  }
  EXPECT_EQ(served[0], served[1]);
}

// Bad use and a bad set-up end before anything starts, with a message naming what is wrong.
TEST_F(LaunchTest, BadUseAndBadSetUpExitOneNamingTheCulprit) {
  const std::string badProfile = data_ + "/bad-profile.json";
  std::ofstream(badProfile) << R"({"noSuchKey": 1})";
  const std::string settingsData = FreshDir();
  std::ofstream(settingsData + "/settings.txt") << "# settings\ncrash_app_id = 7f5d19b84c\nnot a setting\n";
  const struct {
    Strings args;
    std::string named;
  } rows[] = {
      {{"--frobnicate"}, "--frobnicate"},
      {{"--frames"}, "--frames needs a value"},
      {{"--seconds", "soon"}, "--seconds"},
      {{"--scenario", "nosuch"}, "\"nosuch\""},
      {{"--scenario", "normal", "--remote", "http://127.0.0.1:1/"}, "--remote"},
      {{"--remote", "ftp://example/"}, "ftp://example/"},
      {{"--answer", "update=maybe"}, "update"},
      {{"--answer", "sometimes=yes"}, "sometimes"},
      {{"--language", "../english"}, "../english"},
      {{"--data", data_, "--profile", data_ + "/missing.json"}, data_ + "/missing.json"},
      {{"--data", data_, "--profile", badProfile}, "noSuchKey"},
      {{"--data", settingsData}, settingsData + "/settings.txt line 3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.named);
    const pid_t pid = SpawnWith(row.args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(Wait(pid).code, 1);
    EXPECT_NE(Errors().find(row.named), std::string::npos) << Errors();
  }
}

TEST_F(LaunchTest, AKilledUpdateResumesWithoutFetchingWhatItHeld) {
  Serve("normal");
  const auto& forced = scenario_.forced;
  const auto& stalled = forced.files.front();
  server().SetFault(stalled.path, {.stallSeconds = 600});
  const pid_t pid = Spawn({});
  ASSERT_GT(pid, 0);
  // The third request of the stalled file comes from a pass that the launcher starts after the second
  // pass has saved the resume file.
  const bool reached = server().WaitForCount(stalled.path, 3, 150);
  ::kill(pid, SIGKILL);
  const Outcome killed = Wait(pid);
  ASSERT_TRUE(reached) << Transcript();
  ASSERT_TRUE(killed.killed) << "exit " << killed.code;

  std::set<std::string> held;
  {
    Device device(data_);
    const JsonNode resume = device.Record(QelPathUtil::ForceFileTmpLoadedPath());
    for (const auto& f : forced.files)
      if (resume.Has(f.res) && resume.GetString(f.res) == f.md5 &&
          device.Md5Of(QelPathUtil::GetForceABPath(f.res)) == f.md5)
        held.insert(f.path);
  }
  EXPECT_EQ(held.size(), forced.files.size() - 1) << "every file but the stalled one";

  server().ClearFaults();
  server().ReleaseStalls();
  std::map<std::string, int> before;
  for (const auto& f : forced.files) before[f.path] = server().Count(f.path);
  ASSERT_EQ(Launch().code, 0) << Transcript();
  for (const auto& path : held) EXPECT_EQ(server().Count(path), before[path]) << "fetched again: " << path;
  EXPECT_EQ(server().Count(stalled.path), before[stalled.path] + 1);
  CheckForcedUpdate();
}

}  // namespace
