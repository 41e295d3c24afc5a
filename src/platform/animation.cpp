/*
 * Keeps a list of named states and moves them through time. Play and CrossFade only set up flags,
 * weights and fades; Advance then does the work, moving a state's time first, then its fade, then
 * testing for the end. The enabled flag ties them together: Advance skips disabled states, and
 * clears the flag when a state ends or has faded out.
 */
#include "platform/animation.h"

#include <algorithm>

#include "platform/instantiate.h"

namespace platform {

namespace {
// A state already playing keeps its time. A reversed one starts at its length, since starting at 0
// would make Advance end it at once.
void Rewind(AnimationState& s) {
  if (!s.enabled) s.time = s.speed < 0 ? s.length : 0;
}
}  // namespace

AnimationState& Animation::AddClip(std::string name, float length, bool loop) {
  auto s = std::make_shared<AnimationState>();
  s->name(name);
  s->length = length;
  s->loop = loop;
  for (auto& existing : states_)
    if (existing->name() == name) {
      existing = s;
      return *s;
    }
  states_.push_back(s);
  return *s;
}

AnimationState* Animation::GetState(std::string_view name) const {
  for (const auto& s : states_)
    if (s->name() == name) return s.get();
  return nullptr;
}

bool Animation::Play(std::string_view name) {
  calls_.push_back("Play " + std::string(name));
  auto* target = GetState(name);
  if (!target) return false;
  for (auto& s : states_)
    if (s.get() != target) {
      s->enabled = false;
      s->weight = 0;
      s->fadeLeft = 0;
    }
  // Must run before enabled is set, or a stopped state would resume from its old time.
  Rewind(*target);
  target->enabled = true;
  target->weight = 1;
  target->fadeTarget = 1;
  target->fadeLeft = 0;
  return true;
}

void Animation::CrossFade(std::string_view name, float fadeLength, FadeMode mode) {
  calls_.push_back("CrossFade " + std::string(name) + " " + field_text::Format(fadeLength) + " " +
                   std::to_string(static_cast<int>(mode)));
  auto* target = GetState(name);
  if (!target) return;
  // The share is of the incoming state's length, also for those fading out: 0.25 of a 2 second
  // state gives 0.5 seconds.
  const float seconds = mode == FadeMode::Normalized ? fadeLength * target->length : fadeLength;
  for (auto& s : states_) {
    if (s.get() == target || !s->enabled) continue;
    s->fadeTarget = 0;
    s->fadeLeft = seconds;
    if (seconds <= 0) {
      s->enabled = false;
      s->weight = 0;
    }
  }
  Rewind(*target);
  target->enabled = true;
  target->fadeTarget = 1;
  target->fadeLeft = seconds;
  if (seconds <= 0) target->weight = 1;
}

void Animation::Sample() {
  calls_.push_back("Sample");
  ++samples_;
}

void Animation::Stop() {
  calls_.push_back("Stop");
  for (auto& s : states_) {
    s->enabled = false;
    s->time = 0;
    s->weight = 0;
    s->fadeLeft = 0;
  }
}

void Animation::Stop(std::string_view name) {
  calls_.push_back("Stop " + std::string(name));
  if (auto* s = GetState(name)) {
    s->enabled = false;
    s->time = 0;
    s->weight = 0;
    s->fadeLeft = 0;
  }
}

bool Animation::isPlaying() const {
  return std::any_of(states_.begin(), states_.end(), [](const auto& s) { return s->enabled; });
}

bool Animation::IsPlaying(std::string_view name) const {
  auto* s = GetState(name);
  return s && s->enabled;
}

void Animation::Advance(float dt) {
  for (auto& s : states_) {
    if (!s->enabled) continue;
    s->time += s->speed * dt;
    if (s->fadeLeft > 0) {
      // Dividing by the time still left makes the fade linear: from 0 to 1 with 0.3 s left, steps
      // of 0.1 s give 1/3, 2/3, 1.
      s->weight += (s->fadeTarget - s->weight) * std::min(1.f, dt / s->fadeLeft);
      s->fadeLeft -= dt;
      if (s->fadeLeft <= 0) {
        s->weight = s->fadeTarget;
        if (s->fadeTarget == 0) s->enabled = false;
      }
    }
    // Looping time is not wrapped, so it runs on past the length.
    if (s->loop || s->length <= 0) continue;
    if (s->speed >= 0 && s->time >= s->length) {
      s->time = s->length;
      s->enabled = false;
    } else if (s->speed < 0 && s->time <= 0) {
      s->time = 0;
      s->enabled = false;
    }
  }
}

}  // namespace platform
