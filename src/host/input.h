#pragma once
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/input.h"

namespace host {

// Input scripted by tests: each queued frame is latched by one engine frame; a frame with nothing queued
// has no touches and keeps the mouse where it was, released.
class ScriptedInput final : public platform::IInput {
 public:
  struct FrameInput {
    std::vector<platform::Touch> touches;
    platform::Vector2 mouse;
    bool mouseHeld[3] = {false, false, false};
    std::set<std::string> keys;
  };

  void touchSupported(bool on) { touch_ = on; }
  void QueueFrame(FrameInput frame) { queued_.push_back(std::move(frame)); }
  // Helpers: one frame with the primary button held (or released) at a position; one frame with touches.
  void QueueMouse(platform::Vector2 position, bool held);
  void QueueTouches(std::vector<platform::Touch> touches);

  void Latch();

  bool touchSupported() const override { return touch_; }
  int touchCount() const override { return static_cast<int>(now_.touches.size()); }
  platform::Touch GetTouch(int index) const override { return now_.touches.at(static_cast<std::size_t>(index)); }
  bool GetMouseButton(int b) const override { return Ok(b) && now_.mouseHeld[b]; }
  bool GetMouseButtonDown(int b) const override { return Ok(b) && now_.mouseHeld[b] && !before_.mouseHeld[b]; }
  bool GetMouseButtonUp(int b) const override { return Ok(b) && !now_.mouseHeld[b] && before_.mouseHeld[b]; }
  platform::Vector2 mousePosition() const override { return now_.mouse; }
  bool GetKey(std::string_view key) const override { return now_.keys.count(std::string(key)) > 0; }
  bool GetKeyDown(std::string_view key) const override {
    return GetKey(key) && before_.keys.count(std::string(key)) == 0;
  }

 private:
  static bool Ok(int b) { return b >= 0 && b < 3; }
  bool touch_ = false;
  std::deque<FrameInput> queued_;
  FrameInput before_, now_;
};

}  // namespace host
