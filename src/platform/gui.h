#pragma once
// Immediate-mode GUI controls, called only from GUI callbacks.
#include <functional>
#include <initializer_list>
#include <string_view>

#include "platform/math.h"

namespace platform {

struct GUIStyle {
  int fontSize = 0;
  bool wordWrap = false;
  Color textColor{0, 0, 0, 1};
  float fixedWidth = 0;
  bool stretchWidth = false;
  bool centred = false;
};

struct GUILayoutOption {
  enum class Kind { Width, Height, MinWidth, MinHeight, MaxWidth, MaxHeight };
  Kind kind;
  float value;
};
namespace GUILayout {
inline GUILayoutOption Width(float v) { return {GUILayoutOption::Kind::Width, v}; }
inline GUILayoutOption Height(float v) { return {GUILayoutOption::Kind::Height, v}; }
inline GUILayoutOption MinWidth(float v) { return {GUILayoutOption::Kind::MinWidth, v}; }
inline GUILayoutOption MinHeight(float v) { return {GUILayoutOption::Kind::MinHeight, v}; }
inline GUILayoutOption MaxWidth(float v) { return {GUILayoutOption::Kind::MaxWidth, v}; }
inline GUILayoutOption MaxHeight(float v) { return {GUILayoutOption::Kind::MaxHeight, v}; }
}  // namespace GUILayout

using GUIOptions = std::initializer_list<GUILayoutOption>;

class IGui {
 public:
  virtual ~IGui() = default;
  // True in the GUI pass in which the button was clicked.
  virtual bool Button(std::string_view text, GUIOptions options = {}) = 0;
  virtual void Label(std::string_view text, const GUIStyle& style) = 0;
  virtual void Space(float pixels) = 0;
  virtual void BeginHorizontal() = 0;
  virtual void EndHorizontal() = 0;
  virtual void BeginArea(Rect area) = 0;
  virtual void EndArea() = 0;
  virtual Vector2 BeginScrollView(Vector2 position, GUIOptions options = {}) = 0;
  virtual void EndScrollView() = 0;
  // Draws a window and returns its rectangle after any drag.
  virtual Rect Window(int id, Rect rect, const std::function<void(int)>& content, std::string_view title) = 0;
  // Inside a window's content: the window may be dragged within `limits`.
  virtual void DragWindow(Rect limits) = 0;
  // The skin's scroll-bar styles, which a caller may replace.
  virtual GUIStyle verticalScrollbar() const = 0;
  virtual void verticalScrollbar(const GUIStyle& style) = 0;
  virtual GUIStyle verticalScrollbarThumb() const = 0;
  virtual void verticalScrollbarThumb(const GUIStyle& style) = 0;

  // The skin's label and button font sizes, used by the controls at absolute rectangles below.
  virtual int labelFontSize() const = 0;
  virtual void labelFontSize(int size) = 0;
  virtual int buttonFontSize() const = 0;
  virtual void buttonFontSize(int size) = 0;
  // Controls at an absolute rectangle in screen pixels (y down from the top), in the skin's styles.
  virtual void Label(Rect rect, std::string_view text) = 0;
  // True in the GUI pass in which the button was clicked.
  virtual bool Button(Rect rect, std::string_view text) = 0;
};

}  // namespace platform
