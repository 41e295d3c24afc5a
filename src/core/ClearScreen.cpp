/*
 * Caches its object's camera in one static at Awake; Clear renders it, and a platform reset
 * empties it.
 */
#include "core/ClearScreen.h"

void ClearScreen::Awake() {
  auto* go = gameObject();
  clearCam = platform::Ref<platform::Camera>(go ? go->GetComponent<platform::Camera>() : nullptr);
}

void ClearScreen::Clear() {
  if (auto* c = clearCam.get()) c->Render();
}

namespace {
const int registered = (platform::RegisterReset(&ClearScreen::ResetStatics), 0);
}  // namespace
