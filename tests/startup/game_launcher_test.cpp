// The start component as the engine makes it (an inactive "GameLauncher" given the component and its
// scene values, then activated): the creation steps in their order, a whole launch through a forced
// update to the module's entry inside the start-up's completion, an entry that throws, a module without
// the entry, no module at all, and debugMode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "core/TaskExt.h"
#include "core/TextureExtension.h"
#include "host/android/android_side.h"
#include "platform/crash.h"
#include "platform/engine.h"
#include "platform/instantiate.h"
#include "platform/java.h"
#include "platform/rendering.h"
#include "platform/ui.h"
#include "resource/JsonRecord.h"
#include "resource/QelPathUtil.h"
#include "startup/GameLauncher.h"
#include "startup/QelLaunchFlowRecord.h"
#include "startup/QelLocalConfig.h"
#include "startup/QelOstrelApp.h"
#include "support/module_fixture.h"
#include "support/launch_fixture.h"
#include "support/scripted_host_fixture.h"
#include "support/scripted_http.h"
#include "support/startup_fixture.h"

namespace {

using Base::Resource::QelPathUtil;
using Base::StartUp::FlowEvent;
using Base::StartUp::QelLaunchFlowRecord;
using platform::LogType;
using Answer = testhttp::ScriptedHttp::Answer;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kConfigUrl = "http://cdn/conf/101/tag.json";
constexpr const char* kForceListUrl = "http://cdn/force/101.json";
constexpr const char* kForcedFileUrl = "http://cdn/res/101/12/ds_pkg_711_.bytes";

class GameLauncherTest : public WithScriptedHttp<StartupTextsTest> {
 protected:
  void SetUp() override {
    StartupTextsTest::SetUp();
    http.Fallback([this](const std::string& url) -> std::optional<Answer> {
      const auto it = answers.find(url.substr(0, url.find('?')));
      if (it == answers.end()) return Answer::Fail("no route to host");
      return it->second;
    });
  }

  // The package with the packed module of that build ("" for none), a splash picture and a shader only
  // the built-in resources hold.
  void Package(const std::string& channel, const std::string& packed) {
    launchfx::Package p;
    p.channel = channel;
    if (!packed.empty()) p.packedModule = modulefx::ModuleBytes(packed);
    p.builtIn = [](qelpack::BundleWriter& res) {
      res.Texture("splash/health_vesk_android", 64, 32);
      res.Shader("Launcher/BuiltInOnly");
    };
    launchfx::Install(host(), p);
  }

  // The remote side of a launch whose forced update brings that module build.
  void Remote(const std::string& forcedBuild) {
    const auto file = launchfx::ForcedModule(modulefx::ModuleBytes(forcedBuild));
    forced = file.bytes;
    answers[kConfigUrl] = Answer::Body(launchfx::RemoteConfigText());
    answers[kForceListUrl] = Answer::Body(forcefx::ListText({file}));
    answers[kForcedFileUrl] = Answer::Data(forced);
  }

  static GameLauncher& Create(const std::function<void(GameLauncher&)>& values = nullptr) {
    return launchfx::Create(values);
  }

  bool Until(const std::function<bool()>& done, int limit = 900) {
    for (int i = 0; i < limit && !done(); ++i) frame(1.0 / 30);
    return done();
  }
  static bool Flowed(FlowEvent evt) {
    const auto& list = QelLaunchFlowRecord::didEvtList();
    return std::find(list.begin(), list.end(), evt) != list.end();
  }
  // The URLs asked for since the last restart, without their queries.
  std::vector<std::string> Asked() const {
    std::vector<std::string> out;
    const auto all = http.requested();
    for (std::size_t i = askedFrom_; i < all.size(); ++i) out.push_back(all[i].substr(0, all[i].find('?')));
    return out;
  }
  void Relaunch() {
    askedFrom_ = http.requested().size();
    Restart();
  }

  // A new process on a device that never ran the game.
  void FreshDevice() {
    platform::preferences().DeleteAll();
    platform::preferences().Save();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec))
      if (entry.path() != prefsFile_) std::filesystem::remove_all(entry.path(), ec);
    Relaunch();
  }

  std::map<std::string, Answer> answers;
  Bytes forced;
  std::size_t askedFrom_ = 0;
};

// What each creation step leaves behind, read at any moment. Step 5's line is lost: the logger is not
// enabled yet (its line is checked on its own below).
class Steps {
 public:
  explicit Steps(host::HeadlessHost& host, std::shared_ptr<platform::RenderPipelineAsset> asset)
      : host_(host), asset_(std::move(asset)) {}
  std::vector<std::string> crashCalls;

  // How many steps are done, or -1 when what is done is not a run of the first steps.
  int Done() {
    const bool done[] = {
        crashCalls.size() == 2,
        TaskExt::mainThreadId() != 0,
        platform::rendering().qualityRenderPipeline() == asset_,
        static_cast<bool>(RvnRes::shaderGetter()),
        Base::QelDebuger::Enabled(),
        HookedToTheConsole(),
        !host_.android->CallTexts("FullNotchScreen").empty(),
        Base::QelCoroutineManager::Singleton() != nullptr,
        platform::engine().Find("[SplashReciever]") != nullptr,
        platform::engine().sleepTimeout() == platform::kSleepTimeoutNeverSleep,
        Logged("GameLaucher.awake.end"),
    };
    int n = 0;
    while (n < 11 && done[n]) ++n;
    for (int i = n; i < 11; ++i)
      if (done[i]) return -1;
    return n;
  }
  static bool Logged(const std::string& line) {
    const auto lines = Base::QelDebuger::ConsoleLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

 private:
  // A platform message reaches the console only through the logger's hook.
  bool HookedToTheConsole() {
    const std::string probe = "probe " + std::to_string(++probes_);
    platform::log().Write(LogType::Log, probe);
    return Logged(probe);
  }
  host::HeadlessHost& host_;
  std::shared_ptr<platform::RenderPipelineAsset> asset_;
  int probes_ = 0;
};

// Reports every call to the crash service and every Java method call to a probe, then passes it on.
class ProbingCrash final : public platform::ICrashReporting {
 public:
  ProbingCrash(platform::ICrashReporting& inner, std::function<void(const std::string&)> probe)
      : inner_(inner), probe_(std::move(probe)) {}
  void Start(std::string_view appId) override {
    probe_("Start");
    inner_.Start(appId);
  }
  void EnableExceptionHandler() override {
    probe_("EnableExceptionHandler");
    inner_.EnableExceptionHandler();
  }

 private:
  platform::ICrashReporting& inner_;
  std::function<void(const std::string&)> probe_;
};

class ProbingJava final : public platform::IJavaBridge {
 public:
  ProbingJava(platform::IJavaBridge& inner, std::function<void(const std::string&)> probe)
      : inner_(inner), probe_(std::move(probe)) {}
  platform::JavaRef FindClass(std::string_view name) override { return inner_.FindClass(name); }
  platform::JavaRef GetObjectClass(const platform::JavaRef& o) override { return inner_.GetObjectClass(o); }
  platform::JavaValue GetStaticField(const platform::JavaRef& c, std::string_view n, platform::JavaType t) override {
    return inner_.GetStaticField(c, n, t);
  }
  platform::JavaValue GetField(const platform::JavaRef& o, std::string_view n, platform::JavaType t) override {
    return inner_.GetField(o, n, t);
  }
  platform::JavaValue CallStatic(const platform::JavaRef& c, std::string_view m, platform::JavaType r,
                                 std::vector<platform::JavaValue> a) override {
    probe_(std::string(m));
    return inner_.CallStatic(c, m, r, std::move(a));
  }
  platform::JavaValue Call(const platform::JavaRef& o, std::string_view m, platform::JavaType r,
                           std::vector<platform::JavaValue> a) override {
    probe_(std::string(m));
    return inner_.Call(o, m, r, std::move(a));
  }
  platform::JavaRef NewObject(std::string_view c, std::vector<platform::JavaValue> a) override {
    return inner_.NewObject(c, std::move(a));
  }
  platform::JavaRef NewProxy(std::string i, std::vector<platform::JavaProxyMethod> m) override {
    return inner_.NewProxy(std::move(i), std::move(m));
  }

 private:
  platform::IJavaBridge& inner_;
  std::function<void(const std::string&)> probe_;
};

TEST_F(GameLauncherTest, TheCreationStepsRunInTheirOrder) {
  Package("vesksdk_android", "a");
  auto asset = std::make_shared<platform::RenderPipelineAsset>();
  Base::QelDebuger::Enabled(false);  // as at a real start
  frame();

  Steps steps(host(), asset);
  std::vector<std::pair<std::string, int>> seen;  // (call, steps done by then)
  bool probing = false;
  auto probe = [&](const std::string& call) {
    if (probing) seen.emplace_back(call, steps.Done());
  };
  ProbingCrash crash(host().crash, [&](const std::string& call) {
    probe(call);
    steps.crashCalls.push_back(call);
  });
  ProbingJava java(*host().android, probe);
  const auto hostServices = platform::Installed();
  auto services = hostServices;
  services.crash = &crash;
  services.java = &java;
  platform::Install(services);

  probing = true;
  auto& launcher = Create([&](GameLauncher& l) { l.pipelineAsset = asset; });
  probing = false;
  seen.emplace_back("end", steps.Done());
  platform::Install(hostServices);

  for (const auto& [call, done] : seen) EXPECT_GE(done, 0) << call << ": a later step ran before an earlier one";
  auto at = [&](const std::string& call) {
    for (const auto& [c, done] : seen)
      if (c == call) return done;
    return -2;
  };
  EXPECT_EQ(at("Start"), 0);
  EXPECT_EQ(at("EnableExceptionHandler"), 0);
  EXPECT_EQ(at("FullNotchScreen"), 6) << "after the logger and its hook, before the scheduler";
  EXPECT_EQ(at("WaitSplash"), 9) << "the receiver made after the scheduler, before screen sleep";
  EXPECT_EQ(at("end"), 11);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].second, seen[i - 1].second) << seen[i].first;

  EXPECT_EQ(host().crash.calls(), (std::vector<std::string>{"Start(7f5d19b84c)", "EnableExceptionHandler"}));
  EXPECT_EQ(Base::QelCoroutineManager::Singleton()->gameObject(), launcher.gameObject());
  EXPECT_EQ(host().android->CallTexts("WaitSplash").size(), 1u);
  // The UI and the render helpers take shaders from the built-in resources first.
  ASSERT_TRUE(platform::ui().FindShader("Launcher/BuiltInOnly"));
  ASSERT_TRUE(RvnRes::shaderGetter()("Launcher/BuiltInOnly"));
  EXPECT_EQ(platform::ui().FindShader("Launcher/BuiltInOnly"), RvnRes::shaderGetter()("Launcher/BuiltInOnly"));
  // The first line goes nowhere: the logger is enabled only after it.
  for (const auto& line : Base::QelDebuger::ConsoleLines()) EXPECT_EQ(line.find(">GameLaucher.awake>"), std::string::npos);
  EXPECT_EQ(launcher.launch(), GameLauncher::Launch::Waiting);
  EXPECT_TRUE(QelLaunchFlowRecord::didEvtList().empty()) << "the start-up waits for the native hand-shake";
}

TEST_F(GameLauncherTest, AWholeLaunchRunsTheForcedModuleInsideTheStartUpsCompletion) {
  struct Case {
    const char* forcedBuild;
    GameLauncher::Launch launch;
  };
  const Case cases[] = {{"b", GameLauncher::Launch::Initialized}, {"throws", GameLauncher::Launch::InitializeThrew}};
  bool first = true;
  for (const auto& c : cases) {
    if (!first) FreshDevice();
    first = false;
    Package("nosdk", "a");
    Remote(c.forcedBuild);
    // The entry's line, with what the start-up had done by then.
    int entryFrame = -1;
    bool endedFirst = false;
    const platform::LogHook hook([&](const std::string& text, const std::string&, LogType) {
      if (text.rfind("GameManager.Initialize build=", 0) != 0) return;
      entryFrame = platform::engine().frameCount();
      endedFirst = Flowed(FlowEvent::UpdateResEnd);
    });
    platform::log().AddMessageHook(hook);

    auto& launcher = Create();
    // The start-up's last step and the entry come in the same frame.
    ASSERT_TRUE(Until([&] {
      EXPECT_EQ(Flowed(FlowEvent::UpdateResEnd), launcher.launch() != GameLauncher::Launch::Waiting);
      return launcher.launch() != GameLauncher::Launch::Waiting;
    })) << c.forcedBuild;
    EXPECT_EQ(launcher.launch(), c.launch) << c.forcedBuild;
    EXPECT_TRUE(endedFirst) << c.forcedBuild;
    EXPECT_EQ(entryFrame, platform::engine().frameCount()) << c.forcedBuild;

    EXPECT_EQ(log().Count(LogType::Log, std::string("GameManager.Initialize build=") + c.forcedBuild +
                                            " object=GameLauncher debug=False"),
              1)
        << c.forcedBuild;
    EXPECT_EQ(QelOstrelApp::gameAssSource, "forced ds_pkg_711_.bytes") << c.forcedBuild;
    EXPECT_EQ(log().Count(LogType::Log, "ostrel success..."), 1) << c.forcedBuild;
    EXPECT_EQ(host().modules->images().size(), 7u) << c.forcedBuild;
    EXPECT_EQ(Asked(), (std::vector<std::string>{kConfigUrl, kForceListUrl, kForcedFileUrl})) << c.forcedBuild;

    // The forced update that completed is whole whatever the entry did, and completes once.
    Until([] { return false; }, 60);
    EXPECT_EQ(std::count(QelLaunchFlowRecord::didEvtList().begin(), QelLaunchFlowRecord::didEvtList().end(),
                         FlowEvent::UpdateResEnd),
              1)
        << c.forcedBuild;
    EXPECT_EQ(Base::StartUp::QelLocalConfig::Singleton().LocalForceResVersion(), 12) << c.forcedBuild;
    const auto record = Base::Resource::JsonRecord::Load(QelPathUtil::ForceFileListOutPath());
    EXPECT_EQ(record.Get(QelPathUtil::DllScriptBundleName).GetString("md5"), QelPathUtil::GetMd5(forced));
    EXPECT_FALSE(platform::files().Exists(QelPathUtil::ForceFileTmpLoadedPath())) << c.forcedBuild;
    EXPECT_EQ(log().Count(LogType::Exception), 0) << c.forcedBuild << ": nothing escaped to the engine";
    const bool threw = c.launch == GameLauncher::Launch::InitializeThrew;
    EXPECT_EQ(Logged("游戏模块入口出错,GameManager.Initialize,Exception: "), threw ? 1 : 0) << c.forcedBuild;
    EXPECT_EQ(Logged("the module failed"), threw ? 1 : 0) << c.forcedBuild;
    platform::log().RemoveMessageHook(hook);
  }
}

TEST_F(GameLauncherTest, DebugModeAndWhatTheModuleOffers) {
  struct Case {
    const char* packed;  // "" for no module
    bool debugMode;
    GameLauncher::Launch launch;
    const char* err;  // "" for none
    bool notchThrows = false;
  };
  const Case cases[] = {
      {"a", true, GameLauncher::Launch::Initialized, ""},
      // A helper library that fails does not keep the launch from starting.
      {"a", true, GameLauncher::Launch::Initialized, "FullNotchScreen,", true},
      {"a", false, GameLauncher::Launch::Waiting, ""},  // the start-up asks the remote side first
      {"notype", true, GameLauncher::Launch::NoEntryPoint, "游戏模块没有入口类型,GameManager"},
      {"nomethod", true, GameLauncher::Launch::NoEntryPoint, "游戏模块没有入口方法,GameManager.Initialize"},
      {"", true, GameLauncher::Launch::NoModule, "没有可运行的游戏模块"},
  };
  bool first = true;
  for (const auto& c : cases) {
    if (!first) Relaunch();
    first = false;
    const std::string what = std::string(c.packed) + (c.debugMode ? " debug" : "") + (c.notchThrows ? " notch" : "");
    if (c.notchThrows)
      host().android->SetThrows({{"com.quil.gamesdk.Global.FullNotchScreen", "java.lang.IllegalStateException: no window"}});
    host().settings.Set(GameLauncher::kCrashAppIdSetting, "a1b2c3");
    Package("nosdk", c.packed);
    // debugMode comes from the start scene's values, by field name.
    auto& launcher = Create([&](GameLauncher& l) {
      ASSERT_TRUE(platform::SetFieldText(l, "debugMode", c.debugMode ? "true" : "false"));
    });
    EXPECT_EQ(host().crash.calls().front(), "Start(a1b2c3)") << what;
    EXPECT_TRUE(Logged("0>GameLaucher.awake>1")) << what << ": with the console already on";
    frame();  // the splash of "nosdk" has no picture: it ends one frame after the start
    EXPECT_EQ(launcher.launch(), c.launch) << what;
    if (c.launch == GameLauncher::Launch::Waiting) {
      EXPECT_EQ(Asked(), std::vector<std::string>{kConfigUrl}) << what;
      continue;
    }
    EXPECT_TRUE(Asked().empty()) << what;
    EXPECT_EQ(log().Count(LogType::Log, "GameManager.Initialize build=a object=GameLauncher debug=True"),
              c.launch == GameLauncher::Launch::Initialized ? 1 : 0)
        << what;
    EXPECT_EQ(log().Count(LogType::Log, "ostrel success..."), c.launch == GameLauncher::Launch::NoModule ? 0 : 1) << what;
    if (*c.err) {
      EXPECT_EQ(Logged(c.err), 1) << what;
    }
    // The launch routine is the launcher's own and ends one frame after the entry.
    const auto live = host().engine.liveRoutineCount();
    EXPECT_GT(live, 0u) << what;
    frame();
    EXPECT_EQ(host().engine.liveRoutineCount(), live - 1) << what;
    // A stall, not a crash: frames go on and nothing runs the entry again.
    frames(30);
    EXPECT_EQ(log().Count(LogType::Exception), 0) << what;
    EXPECT_EQ(log().Count(LogType::Log, "GameManager.Initialize"), c.launch == GameLauncher::Launch::Initialized ? 1 : 0)
        << what;
  }
}

TEST_F(GameLauncherTest, FieldsAndStatics) {
  const auto& fields = GameLauncher::StaticType().fields;
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "debugMode");
  EXPECT_EQ(fields[0].defaultText, "false");
  EXPECT_EQ(fields[1].name, "guideState");
  EXPECT_EQ(fields[1].defaultText, "true");
  EXPECT_EQ(fields[2].name, "pipelineAsset");
  EXPECT_EQ(GameLauncher::StaticType().fullName, "GameLauncher");
  EXPECT_EQ(GameLauncher::CompatibleFlag, 1);
  EXPECT_TRUE(GameLauncher::IsOpenGuideState);
}

}  // namespace
