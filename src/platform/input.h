/*
 * Gives callers one read-only view of the input state, which they poll through const queries
 * instead of receiving events.
 */
#pragma once
// Touches, mouse and keys as latched for the current frame.
#include <string_view>

#include "platform/math.h"

namespace platform {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

// GetTouch returns this by value, so a caller that keeps it holds a snapshot which later frames do
// not change.
struct Touch {
  int fingerId = 0;
  Vector2 position;
  TouchPhase phase = TouchPhase::Began;
};

class IInput {
 public:
  virtual ~IInput() = default;
  virtual bool touchSupported() const = 0;
  virtual int touchCount() const = 0;
  virtual Touch GetTouch(int index) const = 0;
  virtual bool GetMouseButton(int button) const = 0;
  virtual bool GetMouseButtonDown(int button) const = 0;
  virtual bool GetMouseButtonUp(int button) const = 0;
  virtual Vector2 mousePosition() const = 0;
  virtual bool GetKey(std::string_view key) const = 0;
  virtual bool GetKeyDown(std::string_view key) const = 0;
};

}  // namespace platform
