#pragma once
// The three views through which the start-up talks to the player; the launcher screens implement them.
#include <functional>
#include <memory>
#include <string>

#include "core/Json.h"
#include "platform/object.h"

namespace Base::StartUp {

class IPopupUI {
 public:
  virtual ~IPopupUI() = default;
  // With a "no" callback the view offers yes and no; without one, a single centred button acting as yes.
  virtual void ShowTip(std::string tip, std::function<void()> yesCallback, std::function<void()> noCallback) = 0;
  virtual void SetButtonStr(std::string title, std::string yesStr, std::string noStr) = 0;
  virtual void Dispose() = 0;
};

class ILangaugeSelectUI {
 public:
  virtual ~ILangaugeSelectUI() = default;
  // `array`: the offered languages ({"lan", "title"} objects); the callback receives the chosen code.
  virtual void Show(JsonNode array, std::function<void(std::string)> callback, std::string defaultLanguage) = 0;
  virtual void Dispose() = 0;
};

class ILoadingUI {
 public:
  virtual ~ILoadingUI() = default;
  virtual void Dispose() = 0;
  // 0..1; a negative value hides the bar.
  virtual void SetProgress(float progress) = 0;
  virtual void Tip(std::string tip) = 0;
};

// A view held without owning it. It reads null once its owner let it go, or, for a view that is an engine
// object, once the engine destroyed it, so a destroyed view is never called.
template <class View>
class ViewRef {
 public:
  ViewRef() = default;
  ViewRef(const std::shared_ptr<View>& view) : view_(view) {}
  std::shared_ptr<View> lock() const {
    auto v = view_.lock();
    if (const auto* o = dynamic_cast<const platform::Object*>(v.get()); o && o->destroyed()) return nullptr;
    return v;
  }

 private:
  std::weak_ptr<View> view_;
};

}  // namespace Base::StartUp
