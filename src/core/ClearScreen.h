#pragma once
// Keeps one camera that renders a single frame on request, to clear the screen.
#include "platform/rendering.h"

class ClearScreen : public platform::Component {
  QEL_TYPE(ClearScreen, "ClearScreen", platform::Component)
 public:
  // The camera of the most recently created instance (empty when its object has none).
  static inline platform::Ref<platform::Camera> clearCam;

  void Awake() override;
  // Renders that camera once, at once, outside the frame's render loop; nothing when it is gone.
  static void Clear();
  static void ResetStatics() { clearCam = nullptr; }
};
