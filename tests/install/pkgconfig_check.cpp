// Compiled and linked with only the flags of the installed pkg-config module.
#include "host/headless_host.h"

int main() {
  host::HeadlessHost host;
  host.runFrames(2);
  return 0;
}
