#pragma once
// The named-state animation kind: a component holding animation states by name, each with its speed,
// time and length; play at once, cross-fade, evaluate the pose now, stop. The host advances playing
// states by the frame's scaled delta and records every call, so tests can see what was asked.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"

namespace platform {

// How a fade length is read: as seconds (fixed duration, number 1) or as a share of the state's length.
enum class FadeMode { Normalized = 0, FixedDuration = 1 };

class AnimationState : public Object {
  QEL_TYPE(AnimationState, "AnimationState", Object)

 public:
  float speed = 1;
  float time = 0;    // seconds into the state
  float length = 0;  // seconds
  bool loop = false;
  bool enabled = false;  // playing
  float weight = 0;
  float normalizedTime() const { return length > 0 ? time / length : 0; }
  void normalizedTime(float t) { time = t * length; }

  // The fade in progress: the weight moves to `fadeTarget` over `fadeLeft` seconds.
  float fadeTarget = 0;
  float fadeLeft = 0;
};

class Animation : public Component {
  QEL_TYPE(Animation, "Animation", Component)

 public:
  // Adds or replaces the state of that name.
  AnimationState& AddClip(std::string name, float length, bool loop = false);
  AnimationState* GetState(std::string_view name) const;
  AnimationState* operator[](std::string_view name) const { return GetState(name); }
  const std::vector<std::shared_ptr<AnimationState>>& states() const { return states_; }

  // Plays the state at once, stopping the others; false when there is none of that name.
  bool Play(std::string_view name);
  // Fades the state in and the others out over `fadeLength`.
  void CrossFade(std::string_view name, float fadeLength, FadeMode mode = FadeMode::Normalized);
  // Evaluates the pose of the current states now, outside the frame's step.
  void Sample();
  void Stop();
  void Stop(std::string_view name);
  bool isPlaying() const;
  bool IsPlaying(std::string_view name) const;

  // What was asked of the component, one text per call ("Play run", "CrossFade run 0.005 1", "Sample",
  // "Stop"), and how many poses were evaluated outside the frame step.
  const std::vector<std::string>& calls() const { return calls_; }
  int samples() const { return samples_; }

  // Called by the host once per frame while the component is enabled on an active object.
  void Advance(float scaledDelta);

 private:
  std::vector<std::shared_ptr<AnimationState>> states_;
  std::vector<std::string> calls_;
  int samples_ = 0;
};

}  // namespace platform
