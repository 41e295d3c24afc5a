#pragma once
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/gui.h"

namespace host {

// An immediate-mode GUI that draws nothing: it records the controls of each GUI pass so that a test can
// read them back, and fires buttons from clicks queued by label.
class RecordingGui final : public platform::IGui {
 public:
  enum class Kind { Button, Label, Space, BeginHorizontal, EndHorizontal, BeginArea, EndArea, BeginScrollView,
                    EndScrollView, Window, DragWindow };
  struct Control {
    Kind kind;
    std::string text;
    platform::GUIStyle style;
    std::vector<platform::GUILayoutOption> options;
    platform::Rect rect;
    float value = 0;
    int window = -1;  // the window it was drawn in
    bool fired = false;
  };

  // The next GUI pass clicks the first button drawn with this label.
  void QueueClick(std::string label) { queuedClicks_.push_back(std::move(label)); }
  // The next GUI pass drags window `id` by (dx, dy).
  void QueueDrag(int id, float dx, float dy) { queuedDrags_[id] = {dx, dy}; }
  // Controls of the last finished GUI pass.
  const std::vector<Control>& lastPass() const { return last_; }
  bool Drew(Kind kind, std::string_view text) const;

  void BeginFrame();
  void EndFrame();

  bool Button(std::string_view text, platform::GUIOptions options = {}) override;
  void Label(std::string_view text, const platform::GUIStyle& style) override;
  void Space(float pixels) override;
  void BeginHorizontal() override;
  void EndHorizontal() override;
  void BeginArea(platform::Rect area) override;
  void EndArea() override;
  platform::Vector2 BeginScrollView(platform::Vector2 position, platform::GUIOptions options = {}) override;
  void EndScrollView() override;
  platform::Rect Window(int id, platform::Rect rect, const std::function<void(int)>& content, std::string_view title) override;
  void DragWindow(platform::Rect limits) override;
  platform::GUIStyle verticalScrollbar() const override { return scrollbar_; }
  void verticalScrollbar(const platform::GUIStyle& style) override { scrollbar_ = style; }
  platform::GUIStyle verticalScrollbarThumb() const override { return thumb_; }
  void verticalScrollbarThumb(const platform::GUIStyle& style) override { thumb_ = style; }
  int labelFontSize() const override { return labelFontSize_; }
  void labelFontSize(int size) override { labelFontSize_ = size; }
  int buttonFontSize() const override { return buttonFontSize_; }
  void buttonFontSize(int size) override { buttonFontSize_ = size; }
  // Recorded with their rectangle and, in `style.fontSize`, the skin's font size when drawn.
  void Label(platform::Rect rect, std::string_view text) override;
  bool Button(platform::Rect rect, std::string_view text) override;

 private:
  Control& Add(Kind kind, std::string_view text = {});
  bool Clicked(Control& button);

  std::deque<std::string> queuedClicks_;
  std::vector<std::string> clicks_;  // of the pass being drawn
  std::map<int, platform::Vector2> queuedDrags_, drags_;
  std::vector<Control> current_, last_;
  int window_ = -1;
  platform::Rect dragLimits_;
  bool dragAllowed_ = false;
  platform::GUIStyle scrollbar_{0, false, {0, 0, 0, 1}, 15, false};
  platform::GUIStyle thumb_{0, false, {0, 0, 0, 1}, 15, false};
  int labelFontSize_ = 0;  // 0: the font's own size
  int buttonFontSize_ = 0;
};

}  // namespace host
