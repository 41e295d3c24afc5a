/*
 * Records each GUI pass as a flat list of controls and answers buttons and windows from input
 * queued beforehand. BeginFrame hands the queued clicks and drags to the pass, the drawing calls
 * append to its list through Add, and EndFrame publishes the list and drops unused input. Drew
 * therefore sees the last finished pass, not the one being drawn.
 */
#include "host/gui.h"

#include <algorithm>
#include <utility>

namespace host {

using platform::Rect;
using platform::Vector2;

bool RecordingGui::Drew(Kind kind, std::string_view text) const {
  return std::any_of(last_.begin(), last_.end(), [&](const Control& c) { return c.kind == kind && c.text == text; });
}

void RecordingGui::BeginFrame() {
  current_.clear();
  clicks_.assign(queuedClicks_.begin(), queuedClicks_.end());
  queuedClicks_.clear();
  drags_ = std::exchange(queuedDrags_, {});
}

void RecordingGui::EndFrame() {
  last_ = std::move(current_);
  current_.clear();
  clicks_.clear();  // a click on a button that was not drawn does nothing
  drags_.clear();
}

// The reference holds only until the next Add, which may reallocate the list.
RecordingGui::Control& RecordingGui::Add(Kind kind, std::string_view text) {
  current_.push_back(Control{kind, std::string(text), {}, {}, {}, 0, window_, false});
  return current_.back();
}

bool RecordingGui::Clicked(Control& button) {
  auto it = std::find(clicks_.begin(), clicks_.end(), button.text);
  if (it == clicks_.end()) return false;
  // One click fires one button: with two buttons of the same label, the second needs a click of
  // its own.
  clicks_.erase(it);
  button.fired = true;
  return true;
}

bool RecordingGui::Button(std::string_view text, platform::GUIOptions options) {
  auto& c = Add(Kind::Button, text);
  c.options.assign(options.begin(), options.end());
  return Clicked(c);
}

bool RecordingGui::Button(Rect rect, std::string_view text) {
  auto& c = Add(Kind::Button, text);
  c.rect = rect;
  c.style.fontSize = buttonFontSize_;
  return Clicked(c);
}

void RecordingGui::Label(std::string_view text, const platform::GUIStyle& style) { Add(Kind::Label, text).style = style; }

void RecordingGui::Label(Rect rect, std::string_view text) {
  auto& c = Add(Kind::Label, text);
  c.rect = rect;
  c.style.fontSize = labelFontSize_;
}
void RecordingGui::Space(float pixels) { Add(Kind::Space).value = pixels; }
void RecordingGui::BeginHorizontal() { Add(Kind::BeginHorizontal); }
void RecordingGui::EndHorizontal() { Add(Kind::EndHorizontal); }
void RecordingGui::BeginArea(Rect area) { Add(Kind::BeginArea).rect = area; }
void RecordingGui::EndArea() { Add(Kind::EndArea); }

Vector2 RecordingGui::BeginScrollView(Vector2 position, platform::GUIOptions options) {
  auto& c = Add(Kind::BeginScrollView);
  c.options.assign(options.begin(), options.end());
  c.rect = {position.x, position.y, 0, 0};
  return position;
}

void RecordingGui::EndScrollView() { Add(Kind::EndScrollView); }

Rect RecordingGui::Window(int id, Rect rect, const std::function<void(int)>& content, std::string_view title) {
  auto& c = Add(Kind::Window, title);
  c.rect = rect;
  c.window = id;
  const int outer = window_;
  // Controls drawn by the content carry this id; the outer one is put back afterwards, so windows
  // can nest. `c` must not be used once the content has run.
  window_ = id;
  dragAllowed_ = false;
  if (content) content(id);
  window_ = outer;
  auto drag = drags_.find(id);
  if (drag != drags_.end() && dragAllowed_) {
    rect.x += drag->second.x;
    rect.y += drag->second.y;
    // With limits from 0, 100 wide, a window 30 wide dragged to 90 stops at 70. For one wider than
    // the limits, max keeps the upper bound from falling below the lower, which std::clamp
    // requires.
    rect.x = std::clamp(rect.x, dragLimits_.x, std::max(dragLimits_.x, dragLimits_.x + dragLimits_.width - rect.width));
    rect.y = std::clamp(rect.y, dragLimits_.y, std::max(dragLimits_.y, dragLimits_.y + dragLimits_.height - rect.height));
  }
  return rect;
}

void RecordingGui::DragWindow(Rect limits) {
  Add(Kind::DragWindow).rect = limits;
  // Read by Window once its content has returned.
  dragLimits_ = limits;
  dragAllowed_ = true;
}

}  // namespace host
