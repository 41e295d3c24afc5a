#pragma once
// Process-wide render switches, read by the pipeline's own code and written by the quality, shadow and
// outline switches, the switchboard and the game-logic module.
#include <functional>

#include "platform/object.h"
#include "platform/rendering.h"

class RvnConfigExtension {
 public:
  enum class Quality { Low = 1, Middle = 2, High = 3 };

  static inline Quality quality = Quality::High;
  static inline platform::Ref<platform::Camera> uiCamera;
  static inline bool enableOutLine = true;
  static inline bool enableMainLightShadow = true;
  static inline bool openActorFire = false;
  static inline bool needCameraDepth = false;
  // Run once after the next render call; the pipeline empties it before calling it.
  static inline std::function<void()> frameLastAction = [] {};

  static void ResetStatics();
};
