#pragma once
// The path-tween kind: a scene object's world position moved along straight 3D segments through a list
// of points over a duration, with an ease number (1 is linear) and a path resolution. Tweens advance in
// the frame's routine step after the timed calls, by the scaled delta (time scale 0 holds them); one
// that reaches its end sets the last point, then runs its completion on the main thread. A kill stops
// it where it is, without its completion; a tween whose object is gone ends quietly.
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine.h"
#include "platform/math.h"

namespace platform {

class PathTween {
 public:
  PathTween(GameObject& target, std::vector<Vector3> points, float duration, int ease, int resolution);

  PathTween& OnComplete(std::function<void()> fn) {
    complete_ = std::move(fn);
    return *this;
  }
  void Kill() { running_ = false; }
  bool isActive() const { return running_; }
  bool completed() const { return completed_; }
  float elapsed() const { return elapsed_; }
  float duration() const { return duration_; }
  int ease() const { return ease_; }
  int resolution() const { return resolution_; }
  // The start (the object's position when the tween was made) followed by the points.
  const std::vector<Vector3>& path() const { return path_; }
  // The point at a share of the path's length, 0 to 1.
  Vector3 PointAt(float share) const;

  // Called by the host once per frame.
  void Advance(float scaledDelta);

 private:
  Ref<GameObject> target_;
  std::vector<Vector3> path_;
  float duration_, elapsed_ = 0;
  int ease_, resolution_;
  bool running_ = true, completed_ = false;
  std::function<void()> complete_;
};

class ITweens {
 public:
  virtual ~ITweens() = default;
  // Starts a tween of the object's world position from where it is through `points`.
  virtual std::shared_ptr<PathTween> DOPath(GameObject& target, std::vector<Vector3> points, float duration,
                                            int ease = 1, int resolution = 10) = 0;
};

ITweens& tweens();

}  // namespace platform
