// One simulated device launch on the headless host.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "core/QelCoroutineManager.h"
#include "core/QelDebuger.h"
#include "core/TaskExt.h"
#include "host/headless_host.h"

namespace {
void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: qel-launcher [--data DIR] [--profile FILE] [--frames N] [--seconds S]\n"
               "  --data DIR     persistent data folder (default: ./qel-data)\n"
               "  --profile FILE device profile (JSON) of the simulated Android phone\n"
               "  --frames N     stop after N frames (default: 120)\n"
               "  --seconds S    stop after S seconds of real time\n"
               "  --help         this text\n");
}
}  // namespace

int main(int argc, char** argv) {
  std::string data = "qel-data";
  std::string profile;
  long long frames = 120;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&](const char* flag) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qel-launcher: %s needs a value\n", flag);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--data") {
      data = value("--data");
    } else if (a == "--profile") {
      profile = value("--profile");
    } else if (a == "--frames") {
      char* end = nullptr;
      frames = std::strtoll(value("--frames"), &end, 10);
      if (!end || *end || frames < 0) {
        std::fprintf(stderr, "qel-launcher: --frames takes a whole number\n");
        return 2;
      }
    } else if (a == "--seconds") {
      char* end = nullptr;
      seconds = std::strtod(value("--seconds"), &end);
      if (!end || *end || seconds < 0) {
        std::fprintf(stderr, "qel-launcher: --seconds takes a number\n");
        return 2;
      }
      if (frames == 120) frames = 0;
    } else {
      std::fprintf(stderr, "qel-launcher: unknown argument %s\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }

  host::HeadlessHost::Options options;
  options.realClock = true;
  options.dataDir = data;
  options.preferencesFile = data + "/preferences.txt";
  options.settingsFile = data + "/settings.txt";
  options.echoLog = true;
  options.deviceProfileFile = profile;
  try {
    host::HeadlessHost host(options);

    // Start-up as far as this build goes: the main thread recorded, the logger with its hook on the
    // platform log, then the scheduler on the launcher's object.
    TaskExt::Init();
    auto& launcher = platform::engine().CreateGameObject("GameLauncher");
    Base::QelDebuger::Enabled(true);
    platform::log().AddMessageHook(platform::LogHook::Function(&Base::QelDebuger::OnSystemLog));
    launcher.AddComponent<Base::QelCoroutineManager>();

    host.engine.runRealTime(60, frames, seconds);
    std::printf("qel-launcher: ran %d frames in %.2f s\n", platform::engine().frameCount(),
                static_cast<double>(platform::engine().realtimeSinceStartup()));
  } catch (const std::exception& e) {  // a bad profile or settings file, an unusable data folder
    std::fprintf(stderr, "qel-launcher: %s\n", e.what());
    return 1;
  }
  return 0;
}
