// qel-launcher: one whole launch of the example app on the simulated device. It builds the device's
// package, serves a scenario of the example's remote content on 127.0.0.1 (or uses a given remote), makes
// the start scene as an engine would and runs it on the real clock, printing a plain transcript.
//
// Exit codes: 0 the module's Initialize ran; 1 bad use or set-up; 2 quit at a prompt; 3 the time or frame
// limit passed before the module; 4 no module could run; 5 handed to the installer or the store.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ExampleApp.h"
#include "PackDescription.h"
#include "Transcript.h"
#include "host/android/profile.h"
#include "host/headless_host.h"
#include "host/settings.h"
#include "host/test_server.h"
#include "platform/engine.h"
#include "resource/SafePath.h"
#include "startup/GameLauncher.h"
#include "startup/QelStartupTip.h"

namespace {

namespace fs = std::filesystem;

// Unscoped, so the values convert to int for Finish and for main's return. The Usage text spells
// out the same numbers and has to change with them.
enum Exit { kInitialized = 0, kSetUp = 1, kQuitAtPrompt = 2, kTimeUp = 3, kNoModule = 4, kHandedOver = 5 };

// Goes to stdout when help was asked for and to stderr after bad use, so an error does not mix
// with the transcript's stream.
void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: qel-launcher [options]\n"
               "  --data DIR          persistent data folder of the device (default: ./qel-data)\n"
               "  --profile FILE      device profile (JSON) of the simulated Android phone\n"
               "  --scenario NAME     serve this scenario of the example's remote content on 127.0.0.1\n"
               "                      (normal, review, maintenance, app-update; default: normal)\n"
               "  --remote URL        use this remote base (http or https) instead of a local scenario\n"
               "  --debug             set debugMode on the launcher: nothing remote is fetched\n"
               "  --answer KIND=yes|no  how prompts are answered; kinds: retry (default yes), update (no),\n"
               "                      mobile (yes), write (no)\n"
               "  --language CODE     the language chosen when the language view is shown\n"
               "  --frames N          stop after N frames\n"
               "  --seconds S         stop after S seconds of real time (default: 120)\n"
               "  --help              this text\n"
               "Settings are read from DIR/settings.txt when it exists (one \"name = value\" a line).\n"
               "Exit: 0 Initialize ran, 1 bad use or set-up, 2 quit at a prompt, 3 time up before the\n"
               "module, 4 no module could run, 5 handed to the installer or the store.\n");
}

struct Args {
  std::string data = "qel-data";
  std::string profile;
  // Once Parse has returned, exactly one of scenario and remote is non-empty, and main tells the
  // two modes apart by that.
  std::string scenario;
  std::string remote;
  bool debug = false;
  // These keys are also the kinds that --answer accepts, and the transcript looks its answers up
  // with at(), so a kind removed here would make that lookup throw.
  launcher::Answers answers = {{"retry", true}, {"update", false}, {"mobile", true}, {"write", false}};
  // Empty leaves the language view's own selection in place.
  std::string language;
  long long frames = 0;
  double seconds = 120;
};

// Not derived from std::exception, so it is caught only by the handler around Parse.
struct BadUse {
  std::string message;
};

bool ParseNumber(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  // The whole text must be used up: "1e3" gives 1000, while "12x" and an empty text fail. out is
  // written even on failure, so callers test the result first.
  return end && end != text && !*end;
}

Args Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw BadUse{std::string(flag) + " needs a value"};
      // Steps i past the value, so the loop does not read it as a flag. The next argument is taken
      // as it is, even when it begins with "--".
      return argv[++i];
    };
    if (flag == "--data") {
      a.data = value();
      if (a.data.empty()) throw BadUse{"--data needs a folder"};
    } else if (flag == "--profile") {
      a.profile = value();
    } else if (flag == "--scenario") {
      a.scenario = value();
    } else if (flag == "--remote") {
      a.remote = value();
      // The prefix test also rules out an empty value, which the call of back() below relies on.
      if (a.remote.rfind("http://", 0) != 0 && a.remote.rfind("https://", 0) != 0)
        throw BadUse{"--remote takes an http or https URL, not \"" + a.remote + "\""};
      // Paths are appended to this base, so a query or fragment would end up in the middle of the
      // final URL.
      if (a.remote.find_first_of(" \t\r\n?#") != std::string::npos)
        throw BadUse{"--remote takes a base URL without blanks, query or fragment: \"" + a.remote + "\""};
      // Both forms of the base end in one slash from here on, as paths are joined to it directly.
      if (a.remote.back() != '/') a.remote += '/';
    } else if (flag == "--debug") {
      a.debug = true;
    } else if (flag == "--answer") {
      const std::string v = value();
      const auto eq = v.find('=');
      // "update=yes" splits into "update" and "yes". Without '=' the whole text is the kind and
      // the answer is empty, which is refused below.
      const std::string kind = v.substr(0, eq);
      const std::string answer = eq == std::string::npos ? "" : v.substr(eq + 1);
      // Tested before the assignment, because operator[] would add an unknown kind to the map.
      if (!a.answers.contains(kind))
        throw BadUse{"--answer: unknown prompt kind \"" + kind + "\" (retry, update, mobile, write)"};
      if (answer != "yes" && answer != "no") throw BadUse{"--answer " + kind + " takes yes or no, not \"" + answer + "\""};
      // Given twice for one kind, the last answer wins.
      a.answers[kind] = answer == "yes";
    } else if (flag == "--language") {
      a.language = value();
      if (!Base::Resource::SafePath::IsLanguageCode(a.language))
        throw BadUse{"--language takes a language code such as english, not \"" + a.language + "\""};
    } else if (flag == "--frames") {
      double n = 0;
      // The round trip through long long refuses fractions: 2.5 becomes 2, which differs.
      // ParseNumber comes first so that n is set before it is compared.
      if (!ParseNumber(value().c_str(), n) || n < 1 || n != static_cast<double>(static_cast<long long>(n)))
        throw BadUse{"--frames takes a whole number above 0"};
      a.frames = static_cast<long long>(n);
    } else if (flag == "--seconds") {
      // Written as !(x > 0) rather than x <= 0 so that "nan", which strtod accepts, is refused
      // too.
      if (!ParseNumber(value().c_str(), a.seconds) || !(a.seconds > 0)) throw BadUse{"--seconds takes a number above 0"};
    } else {
      throw BadUse{"unknown argument " + std::string(flag)};
    }
  }
  // Tested after the loop, so the order of the two flags does not matter.
  if (!a.scenario.empty() && !a.remote.empty()) throw BadUse{"--scenario and --remote exclude each other"};
  if (a.scenario.empty() && a.remote.empty()) a.scenario = "normal";
  return a;
}

// The settings file, when there is one: each line blank, a "#" comment or "name = value".
std::optional<std::string> CheckSettings(const std::string& path) {
  std::error_code ec;
  // A missing file is as good as a correct one: both return nullopt, and only a problem returns a
  // message. The error_code form keeps a failed lookup from throwing.
  if (!fs::exists(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  // The directory is tested separately, because opening one can succeed on some systems and fail
  // only at the first read.
  if (!in || fs::is_directory(path, ec)) return "settings file " + path + ": cannot be read";
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (const auto line = host::HostSettings::FirstBadLine(text))
    return "settings file " + path + " line " + std::to_string(*line) + ": no \"name = value\"";
  return std::nullopt;
}

void InstallPackage(host::HeadlessHost& host, const qelpack::PackOutput& package) {
  // The package is addressed by the jar URL that stands for the device's assets, and the host maps
  // it to the real folder to write into.
  const std::string folder = host.files->Resolve("jar:file://" + host.device->dataPath() + "!/assets/", false);
  if (folder.empty()) throw exampleapp::ExampleError("no package folder");
  qelpack::WriteOutput(package, folder);
}

// Prints the closing line and hands the code back, so each ending of main is a single return.
int Finish(launcher::Transcript& t, int code, const std::string& why) {
  t.Line("qel-launcher: exit " + std::to_string(code) + " (" + why + ")");
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  try {
    // Searched for before parsing, so help is shown even when another argument is wrong or the
    // word stands where a value is expected.
    for (int i = 1; i < argc; ++i)
      if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
        Usage(stdout);
        return 0;
      }
    args = Parse(argc, argv);
  } catch (const BadUse& e) {
    std::fprintf(stderr, "qel-launcher: %s\n", e.message.c_str());
    Usage(stderr);
    return kSetUp;
  }

  const exampleapp::Paths paths = exampleapp::Locate(argv[0]);
  const std::string settingsFile = args.data + "/settings.txt";
  host::HeadlessHost::Options options;
  try {
    if (!args.scenario.empty()) {
      const auto names = exampleapp::Scenarios(paths);
      // An unknown scenario is refused here, before the server, the host or any served folder is
      // touched.
      if (std::find(names.begin(), names.end(), args.scenario) == names.end()) {
        std::string list;
        for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
        std::fprintf(stderr, "qel-launcher: no scenario \"%s\" (%s)\n", args.scenario.c_str(), list.c_str());
        return kSetUp;
      }
    }
    // Read before anything starts, so a bad profile is named first; the host takes what was read.
    if (!args.profile.empty()) host::android::LoadDeviceProfile(args.profile, options.device, options.android);
    if (auto bad = CheckSettings(settingsFile)) {
      std::fprintf(stderr, "qel-launcher: %s\n", bad->c_str());
      return kSetUp;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-launcher: %s\n", e.what());
    return kSetUp;
  }

  // Declared before the server and the host, so it is destroyed last: the hooks and request
  // wrappers that the host may hold refer to it. The server likewise outlives the host that
  // fetches from it.
  launcher::Transcript transcript(stdout, args.answers, args.language);
  std::unique_ptr<testhttp::TestServer> server;
  std::unique_ptr<host::HeadlessHost> host;
  // Set at the end of the block below and used after it; each failure in between returns first.
  GameLauncher* gameLauncher = nullptr;
  try {
    std::string remote = args.remote;
    if (!args.scenario.empty()) {
      // The scenario's content alone: what an earlier launch served is gone.
      const std::string served = args.data + "/remote";
      std::error_code ec;
      // The error_code form lets a first launch pass, when there is no such folder yet.
      fs::remove_all(served, ec);
      // The port of the last launch on this data, when it is free: what that launch saved names it.
      const std::string portFile = args.data + "/remote.port";
      testhttp::TestServer::Options serving;
      // Without a readable file the port keeps its default from Options.
      if (std::ifstream in(portFile); in) in >> serving.port;
      server = std::make_unique<testhttp::TestServer>(served, serving);
      // Writes the port really in use, which the next launch on this data then asks for.
      if (std::ofstream out(portFile); out) out << server->port() << "\n";
      remote = server->Url("");
      // The content is built with the server's own address, so the server has to be up before the
      // scenario can be made.
      for (const auto& [path, bytes] : exampleapp::BuildScenario(paths, args.scenario, remote).files) server->Put(path, bytes);
      transcript.Line("qel-launcher: scenario " + args.scenario + " served at " + remote);
    } else {
      transcript.Line("qel-launcher: remote " + remote);
    }

    options.realClock = true;
    options.dataDir = args.data;
    options.preferencesFile = args.data + "/preferences.txt";
    options.settingsFile = settingsFile;
    // The wrapper is handed over before it has a transport to forward to; Attach, right after the
    // host is built, connects it to the host's own.
    options.http = &transcript.http();
    host = std::make_unique<host::HeadlessHost>(options);
    transcript.Attach(*host);
    // Runs in the Clicks phase, so a click queued by the transcript is delivered in the same
    // frame.
    host->engine.AddFrameHook(host::HeadlessEngine::FrameHook::Clicks, [&transcript] { transcript.Frame(); });

    // The package is built with the remote base, so this has to follow the choice of server or
    // given URL.
    const auto package = exampleapp::BuildPackage(paths, remote);
    InstallPackage(*host, package);
    transcript.Line("package: " + std::to_string(package.files.size()) + " files built from " + paths.examples +
                    "/package");

    // The start scene as an engine makes it: the object inactive while its scene values are set.
    auto& go = platform::engine().CreateGameObject("GameLauncher");
    platform::engine().SetActive(go, false);
    gameLauncher = go.AddComponent<GameLauncher>();
    gameLauncher->debugMode = args.debug;
    gameLauncher->pipelineAsset = exampleapp::PipelineAsset();
    // Activated last, once debugMode and pipelineAsset are set, so the launcher does not start
    // with their defaults.
    platform::engine().SetActive(go, true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qel-launcher: %s\n", e.what());
    return kSetUp;
  }

  // A module that cannot run ends the launch at once; one that ran keeps it until it quits.
  platform::Ref<GameLauncher> launcherRef(gameLauncher);
  host->engine.AddFrameHook(host::HeadlessEngine::FrameHook::Clicks, [&launcherRef, &host] {
    const auto* l = launcherRef.get();
    // Waiting must go on and Initialized keeps the app running; every other state is a failure
    // that no further frame would change.
    if (l && l->launch() != GameLauncher::Launch::Waiting && l->launch() != GameLauncher::Launch::Initialized)
      host->engine.Quit();
  });
  // Runs at 60 frames per second and comes back when something quits the engine or a limit is
  // reached.
  host->engine.runRealTime(60, args.frames, args.seconds);

  const auto* l = launcherRef.get();
  const auto state = l ? l->launch() : GameLauncher::Launch::Waiting;
  // Tested before the launch state: after a handover the module has usually not run, and the state
  // alone would read as time up.
  if (transcript.handedOver()) return Finish(transcript, kHandedOver, "handed to the installer or the store");
  switch (state) {
    case GameLauncher::Launch::Initialized:
      return Finish(transcript, kInitialized, "Initialize ran");
    case GameLauncher::Launch::InitializeThrew:
      return Finish(transcript, kNoModule, "Initialize threw");
    case GameLauncher::Launch::NoModule:
      return Finish(transcript, kNoModule, "no module could run");
    case GameLauncher::Launch::NoEntryPoint:
      return Finish(transcript, kNoModule, "the module has no GameManager.Initialize");
    // Not an ending by itself; the tests below tell a quit at a prompt from a limit that passed.
    case GameLauncher::Launch::Waiting:
      break;
  }
  // Both are needed: the app asked the device to quit, and at least one prompt was answered. A
  // quit without a prompt is reported as stopped before the module ran.
  if (host->device->quitRequests() > 0 && transcript.answeredQuit())
    return Finish(transcript, kQuitAtPrompt, "quit at a prompt");
  return Finish(transcript, kTimeUp, "stopped before the module ran");
}
