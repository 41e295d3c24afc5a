/*
 * Starts, reverses, freezes or pauses named animation states on a component that may be missing.
 * Forward and backward play share one start routine, which looks up the state, sets its speed and
 * picks a fade or a direct play; the callers then place its time. A failed lookup logs an error
 * and changes nothing.
 */
#include "presentation/KinetorExt.h"

#include "core/QelDebuger.h"

using platform::Animation;
using platform::AnimationState;

namespace {
AnimationState* State(Animation& ani, const std::string& name) {
  auto* s = ani.GetState(name);
  if (!s) {
    auto* go = ani.gameObject();
    Base::QelDebuger::Err((go ? go->name() : std::string()) + "找不到动作:" + name);
  }
  return s;
}

AnimationState* Start(Animation& ani, const std::string& name, float fadeTime, platform::FadeMode mode, float speed) {
  auto* s = State(ani, name);
  if (!s) return nullptr;
  s->speed = speed;
  // A fade of 0 or less plays directly. A fade of 0.005 still cross-fades, and CrossFade also
  // samples it at once.
  if (fadeTime > 0)
    ani.CrossFade(name, fadeTime, mode);
  else
    ani.Play(name);
  return s;
}
}  // namespace

float KinetorExt::CrossFade(Animation* ani, const std::string& aniName, float fadeTime, platform::FadeMode fadeMode) {
  if (platform::IsMissing(ani)) return 0;
  auto* s = Start(*ani, aniName, fadeTime, fadeMode, 1);
  if (!s) return 0;
  s->time = 0;
  if (fadeTime < 0.01f) ani->Sample();
  // This is the state's own length, not reduced by the fade time.
  return s->length;
}

float KinetorExt::CrossBack(Animation* ani, const std::string& aniName, float fadeTime, platform::FadeMode fadeMode) {
  if (platform::IsMissing(ani)) return 0;
  auto* s = Start(*ani, aniName, fadeTime, fadeMode, -1);
  if (!s) return 0;
  s->time = 1;  // one second in, whatever the state's length
  return s->length;
}

void KinetorExt::Freeze(Animation* ani, const std::string& aniName, float normalizedTime) {
  if (platform::IsMissing(ani)) return;
  auto* s = State(*ani, aniName);
  if (!s) return;
  ani->Play(aniName);
  s->normalizedTime(normalizedTime);
  ani->Sample();
  s->enabled = false;  // no longer advancing: the sampled pose holds
}

void KinetorExt::TogglePause(Animation* ani, bool pause) {
  if (platform::IsMissing(ani)) return;
  ani->enabled(!pause);
}
