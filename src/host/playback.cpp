#include "host/playback.h"

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/timeline.h"

namespace host {

using namespace platform;

std::shared_ptr<PathTween> HostPlayback::DOPath(GameObject& target, std::vector<Vector3> points, float duration,
                                                int ease, int resolution) {
  auto t = std::make_shared<PathTween>(target, std::move(points), duration, ease, resolution);
  tweens_.push_back(t);
  return t;
}

void HostPlayback::Step() {
  const float scaled = engine_.deltaTime();
  if (engine_.isPlaying()) {
    // Clip notices run author code, which may destroy other players: hold them weakly.
    std::vector<Ref<Component>> players;
    for (auto* c : engine_.FindObjectsOfType(PlayableDirector::StaticType())) players.emplace_back(c);
    for (auto& p : players)
      if (auto* d = static_cast<PlayableDirector*>(p.get()); d && d->isActiveAndEnabled()) d->Advance(scaled);
  }
  for (auto* c : engine_.FindObjectsOfType(Animation::StaticType())) static_cast<Animation*>(c)->Advance(scaled);
  for (auto* c : engine_.FindObjectsOfType(AudioSource::StaticType()))
    static_cast<AudioSource*>(c)->Advance(engine_.unscaledDeltaTime());
  // Tweens made by a completion start on the next frame.
  const auto now = tweens_;
  for (auto& t : now) t->Advance(scaled);
  std::erase_if(tweens_, [](const auto& t) { return !t->isActive(); });
}

std::size_t HostPlayback::runningTweens() const {
  std::size_t n = 0;
  for (const auto& t : tweens_) n += t->isActive() ? 1 : 0;
  return n;
}

}  // namespace host
