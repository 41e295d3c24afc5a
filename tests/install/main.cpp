// Starts the headless host from the installed layer, runs one routine for a few frames and logs a line.
#include <cstdio>
#include <string>

#include "core/QelCoroutineManager.h"
#include "core/TaskExt.h"
#include "host/headless_host.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/routine.h"

namespace {
// Raised once per resumed frame; main expects exactly 3 at the end.
int steps = 0;

platform::Routine Count() {
  for (int i = 0; i < 3; ++i) {
    ++steps;
    co_yield platform::NextFrame{};
  }
  // Reached only when the routine is resumed after its last yield. main searches for this exact
  // text.
  platform::log().Write(platform::LogType::Log, "consumer routine done");
}
}  // namespace

int main() {
  host::HeadlessHost host;
  TaskExt::Init();
  auto& launcher = platform::engine().CreateGameObject("GameLauncher");
  auto* manager = launcher.AddComponent<Base::QelCoroutineManager>();
  manager->startCoroutine(Count());
  // Ten frames leave room for the three yields and for the resume that writes the line.
  host.runFrames(10);

  bool logged = false;
  for (const auto& entry : host.log.entries()) logged = logged || entry.text == "consumer routine done";
  // The exit code carries the result, so both conditions must hold for 0.
  if (steps != 3 || !logged) {
    std::fprintf(stderr, "qel_install_consumer: routine ran %d steps, line logged: %d\n", steps, logged);
    return 1;
  }
  std::printf("qel_install_consumer: ok\n");
  return 0;
}
