#pragma once
// A particle system as the layer uses it: play, pause and stop, with the calls recorded.
#include "platform/engine.h"

namespace platform {

class ParticleSystem : public Component {
  QEL_TYPE(ParticleSystem, "ParticleSystem", Component)

 public:
  void Play() { playing_ = true, paused_ = false; }
  void Pause() { paused_ = playing_ || paused_; playing_ = false; }
  void Stop() { playing_ = false, paused_ = false; }
  bool isPlaying() const { return playing_; }
  bool isPaused() const { return paused_; }

 private:
  bool playing_ = true;  // plays on awake
  bool paused_ = false;
};

}  // namespace platform
