#pragma once
// Scene UI components of the engine kind: plain components on scene objects (not the retained-UI tree of
// platform/ui.h). A rectangle's size, a text label, a button whose label is a text label below it, and
// the event system that keeps the selected object for pad and keyboard input. Main thread only.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine.h"
#include "platform/math.h"

namespace platform {

// The size of a UI rectangle, in the UI's units.
class SceneRect : public Component {
  QEL_TYPE(SceneRect, "SceneRect", Component)

 public:
  Vector2 size() const { return size_; }
  void size(Vector2 value) { size_ = value; }
  void SetSize(float width, float height) { size_ = {width, height}; }

 private:
  Vector2 size_;
};

// A text label: its text on a rectangle of its own.
class SceneText : public SceneRect {
  QEL_TYPE(SceneText, "SceneText", SceneRect)

 public:
  const std::string& text() const { return text_; }
  void text(std::string value) { text_ = std::move(value); }

 private:
  std::string text_;
};

// A button: the actions bound to it run on a click while it is active and enabled.
class SceneButton : public Component {
  QEL_TYPE(SceneButton, "SceneButton", Component)

 public:
  void AddListener(std::function<void()> action) { onClick_.push_back(std::move(action)); }
  // Runs the bound actions in order; false when the button takes no click now.
  bool Click() {
    if (!isActiveAndEnabled()) return false;
    for (const auto& action : std::vector(onClick_)) action();
    return true;
  }
  // The button's label: the first text label on its object or below it, inactive objects included.
  SceneText* label() const {
    auto* go = gameObject();
    return go ? go->GetComponentInChildren<SceneText>(true) : nullptr;
  }

 private:
  std::vector<std::function<void()>> onClick_;
};

// Keeps which object is selected; the first-selected object is what a fresh screen selects.
class SceneEventSystem : public Component {
  QEL_TYPE(SceneEventSystem, "SceneEventSystem", Component)

 public:
  GameObject* firstSelectedGameObject() const { return first_.get(); }
  void firstSelectedGameObject(GameObject* object) { first_ = Ref<GameObject>(object); }
  // Null when nothing is selected or the selected object is gone.
  GameObject* currentSelectedGameObject() const { return current_.get(); }
  void SetSelectedGameObject(GameObject* object) { current_ = Ref<GameObject>(object); }

 private:
  Ref<GameObject> first_;
  Ref<GameObject> current_;
};

}  // namespace platform
