#pragma once
// The host's timeline, audio, animation and path-tween recorder. Once per frame, at the end of the
// routine step (after the timed calls), it advances playing timeline players and animations by the
// scaled delta, audio sources by the real delta, and path tweens by the scaled delta.
#include <memory>
#include <vector>

#include "platform/engine.h"
#include "platform/tween.h"

namespace host {

class HostPlayback final : public platform::ITweens {
 public:
  explicit HostPlayback(platform::IEngine& engine) : engine_(engine) {}

  std::shared_ptr<platform::PathTween> DOPath(platform::GameObject& target, std::vector<platform::Vector3> points,
                                              float duration, int ease, int resolution) override;
  void Step();
  // Every tween made so far that still runs.
  std::size_t runningTweens() const;
  void Reset() { tweens_.clear(); }

 private:
  platform::IEngine& engine_;
  std::vector<std::shared_ptr<platform::PathTween>> tweens_;
};

}  // namespace host
