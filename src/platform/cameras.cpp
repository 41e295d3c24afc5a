/*
 * Looks up the main camera by tag on every call, and asks rendering for the current one.
 */
#include "platform/rendering.h"

namespace platform {

Camera* Camera::main() {
  for (auto* c : engine().FindObjectsOfType(Camera::StaticType()))
    if (c->gameObject()->CompareTag("MainCamera")) return static_cast<Camera*>(c);
  return nullptr;
}

Camera* Camera::current() { return rendering().currentCamera(); }

}  // namespace platform
