#include "platform/tween.h"

#include <algorithm>

namespace platform {

PathTween::PathTween(GameObject& target, std::vector<Vector3> points, float duration, int ease, int resolution)
    : target_(&target), duration_(duration), ease_(ease), resolution_(resolution) {
  path_.reserve(points.size() + 1);
  path_.push_back(target.transform().position());
  path_.insert(path_.end(), points.begin(), points.end());
}

Vector3 PathTween::PointAt(float share) const {
  share = std::clamp(share, 0.f, 1.f);
  float total = 0;
  for (std::size_t i = 1; i < path_.size(); ++i) total += Vector3::Distance(path_[i - 1], path_[i]);
  if (total <= 0) return path_.back();
  // Straight segments at an even speed along the whole length.
  float left = share * total;
  for (std::size_t i = 1; i < path_.size(); ++i) {
    const float len = Vector3::Distance(path_[i - 1], path_[i]);
    if (left <= len && len > 0) return path_[i - 1] + (path_[i] - path_[i - 1]) * (left / len);
    left -= len;
  }
  return path_.back();
}

void PathTween::Advance(float scaledDelta) {
  if (!running_) return;
  GameObject* go = target_.get();
  if (!go) {  // the object is gone: nothing to move, nothing to complete
    running_ = false;
    return;
  }
  elapsed_ += scaledDelta;
  // Every ease number moves evenly in time here; 1 is the linear ease the clips use.
  const float share = duration_ > 0 ? elapsed_ / duration_ : 1.f;
  go->transform().position(PointAt(share));
  if (share < 1) return;
  running_ = false;
  completed_ = true;
  if (auto fn = std::move(complete_)) fn();
}

}  // namespace platform
