#pragma once
// Helpers on the named-state animation component, used by the timeline clips and the game-logic module.
#include <string>

#include "platform/animation.h"

class KinetorExt {
 public:
  // Plays the state forwards from its start, fading over `fadeTime` seconds when above 0; below 0.01 s
  // the pose is evaluated at once. The state's length, or 0 when the component or state is missing.
  static float CrossFade(platform::Animation* ani, const std::string& aniName, float fadeTime,
                         platform::FadeMode fadeMode);
  // Plays the state backwards from 1 s into it, without the immediate evaluation.
  static float CrossBack(platform::Animation* ani, const std::string& aniName, float fadeTime,
                         platform::FadeMode fadeMode);
  // Holds the pose at a share of the state's length.
  static void Freeze(platform::Animation* ani, const std::string& aniName, float normalizedTime);
  static void TogglePause(platform::Animation* ani, bool pause);
};
