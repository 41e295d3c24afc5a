#pragma once
// The audio kind: a source playing a `platform::AudioClip` with loop, pitch and volume. The host moves
// playing sources on by the frame's real delta times the pitch; a source without loop stops at the clip's end.
#include <memory>

#include "platform/assets.h"
#include "platform/engine.h"

namespace platform {

class AudioSource : public Component {
  QEL_TYPE(AudioSource, "AudioSource", Component)

 public:
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  float pitch = 1;
  float volume = 1;
  bool mute = false;

  void Play() {
    playing_ = clip != nullptr;
    time_ = 0;
    ++plays_;
  }
  void Stop() { playing_ = false; }
  bool isPlaying() const { return playing_; }
  float time() const { return time_; }
  int plays() const { return plays_; }

  // Called by the host once per frame while the component is enabled on an active object.
  void Advance(float realDelta) {
    if (!playing_ || !clip) return;
    time_ += realDelta * pitch;
    if (time_ < clip->length) return;
    if (loop && clip->length > 0) {
      while (time_ >= clip->length) time_ -= clip->length;
    } else {
      playing_ = false;
    }
  }

 private:
  bool playing_ = false;
  float time_ = 0;
  int plays_ = 0;
};

}  // namespace platform
