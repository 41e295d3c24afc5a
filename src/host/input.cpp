/*
 * Turns queued scripted frames into current and previous input, which the getters compare to
 * detect presses and releases.
 */
#include "host/input.h"

namespace host {

void ScriptedInput::QueueMouse(platform::Vector2 position, bool held) {
  FrameInput f;
  f.mouse = position;
  f.mouseHeld[0] = held;
  queued_.push_back(std::move(f));
}

void ScriptedInput::QueueTouches(std::vector<platform::Touch> touches) {
  FrameInput f;
  f.mouse = now_.mouse;
  f.touches = std::move(touches);
  queued_.push_back(std::move(f));
}

void ScriptedInput::Latch() {
  // Saved on idle frames too, so a held button reads as released for one frame.
  before_ = now_;
  if (queued_.empty()) {
    FrameInput idle;
    idle.mouse = now_.mouse;
    now_ = std::move(idle);
    return;
  }
  now_ = std::move(queued_.front());
  queued_.pop_front();
}

}  // namespace host
