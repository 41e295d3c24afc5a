// The child program of the forced update's kill test: one forced update in its own data folder, on the
// manual clock with the scripted transport (a file answered every 6 s), or on the real clock against a
// loopback server. Every mutating file operation is a numbered point; the program can list the points
// or kill itself with SIGKILL at one of them.
//
//   force_update_child --data DIR [--server URL] [--language CODE] [--local N]
//                      [--record FILE] [--kill-at N] [--kill-on TEXT]
//
// It writes DIR/paths.txt (the force folder and the config folder) at the start and, after a completed
// update, DIR/requested.txt (the file URLs asked for, without queries). Exit 0: completed; 2: not
// completed in time; 3: bad arguments.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/QelCoroutineManager.h"
#include "host/headless_host.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "support/failing_files.h"
#include "support/force_update_fixture.h"
#include "support/scripted_http.h"

namespace {

constexpr const char* kOps[] = {"write", "write-text", "append", "move", "delete", "mkdir", "rmdir"};
constexpr const char* kPhases[] = {"before", "halfway", "after"};

struct Args {
  std::string data, server, language = "chinese", record, killOn;
  int local = 5;
  long killAt = -1;
};

std::optional<Args> Parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view k = argv[i];
    const std::string v = argv[i + 1];
    if (k == "--data") a.data = v;
    else if (k == "--server") a.server = v;
    else if (k == "--language") a.language = v;
    else if (k == "--local") a.local = std::atoi(v.c_str());
    else if (k == "--record") a.record = v;
    else if (k == "--kill-at") a.killAt = std::atol(v.c_str());
    else if (k == "--kill-on") a.killOn = v;
    else return std::nullopt;
  }
  if (a.data.empty() || argc % 2 == 0) return std::nullopt;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = Parse(argc, argv);
  if (!parsed) {
    std::fprintf(stderr, "usage: force_update_child --data DIR [options]\n");
    return 3;
  }
  const Args args = *parsed;
  const bool loopback = !args.server.empty();

  testhttp::ScriptedHttp scripted;
  std::unique_ptr<FailingFiles> failing;
  std::ofstream record;
  if (!args.record.empty()) record.open(args.record, std::ios::trunc);
  long point = 0;

  host::HeadlessHost::Options o;
  o.realClock = loopback;
  o.dataDir = args.data;
  o.preferencesFile = args.data + "/prefs.json";
  if (!loopback) o.http = &scripted;
  o.files = [&](platform::IFiles& inner) -> platform::IFiles* {
    failing = std::make_unique<FailingFiles>(inner);
    failing->splitWrites = true;
    failing->hook = [&](FailingFiles::Op op, std::string_view path, FailingFiles::Phase phase) {
      const long at = point++;
      if (record.is_open())
        record << at << ' ' << kOps[static_cast<int>(op)] << ' ' << kPhases[static_cast<int>(phase)] << ' ' << path
               << '\n' << std::flush;
      const bool killHere = at == args.killAt || (!args.killOn.empty() && phase == FailingFiles::Phase::Before &&
                                                   path.find(args.killOn) != std::string_view::npos);
      if (killHere) std::raise(SIGKILL);
    };
    return failing.get();
  };
  host::HeadlessHost host(o);
  platform::engine().CreateGameObject("GameLauncher").AddComponent<Base::QelCoroutineManager>();

  const std::string listBase = loopback ? args.server + "list/" : "http://list/";
  const std::string fileBase = loopback ? args.server + "a/{0}/" : "http://files/{0}/";
  const auto files = forcefx::KillFiles();
  if (!loopback) {
    scripted.On(forcefx::ListUrl(listBase, 7) + "?7", testhttp::ScriptedHttp::Answer::Body(forcefx::ListText(files)));
    // One file every 6 s after the list; progress each second keeps the loader's time-out away.
    for (std::size_t i = 0; i < files.size(); ++i) {
      const double at = 6.0 * static_cast<double>(i + 1);
      auto answer = testhttp::ScriptedHttp::Answer::Data(files[i].bytes, at);
      for (int s = 1; s < at; ++s) answer.steps.push_back({static_cast<double>(s), static_cast<float>(s / at), 1});
      scripted.On(files[i].Url(fileBase) + "?" + files[i].Md5(), answer);
    }
  }

  auto& list = forcefx::Prepare(7, listBase, {fileBase}, 0, args.language);
  {
    std::ofstream paths(args.data + "/paths.txt", std::ios::trunc);
    paths << Base::Resource::QelPathUtil::abforcepath() << '\n' << Base::Resource::QelPathUtil::GetConfigPath() << '\n';
  }
  bool done = false;
  list.CheckUpdate(args.local, [&] {
    done = true;
    if (loopback) platform::device().Quit();
  });
  if (loopback) {
    host.engine.runRealTime(60, 0, 40);
  } else {
    for (int i = 0; i < 3000 && !done; ++i) host.runFrame(0.1);
  }
  if (!done) return 2;
  if (!loopback) {
    std::ofstream out(args.data + "/requested.txt", std::ios::trunc);
    for (const auto& url : scripted.requested()) out << url.substr(0, url.find('?')) << '\n';
  }
  return 0;
}
