/*
 * Returns the shared render switches to their declared defaults through a callback registered at
 * static initialisation; both sets of values must agree.
 */
#include "render/RvnConfigExtension.h"

#include "platform/platform.h"

void RvnConfigExtension::ResetStatics() {
  quality = Quality::High;
  uiCamera = nullptr;
  enableOutLine = true;
  enableMainLightShadow = true;
  openActorFire = false;
  needCameraDepth = false;
  frameLastAction = [] {};
}

namespace {
const int registered = (platform::RegisterReset(&RvnConfigExtension::ResetStatics), 0);
}  // namespace
