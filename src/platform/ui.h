#pragma once
// The retained-mode UI kind: a tree of nodes under one root, sized to a design resolution; components
// made from packages whose description and textures a caller-supplied loader hands over; fonts, a shader
// source and tweens in scaled time. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"

namespace platform {

class UiComponent;
class UiTween;

// A relation keeps the difference between a node's size and its target's size as the target resizes.
enum class UiRelation { Width, Height, Size };

class UiNode : public Object {
  QEL_TYPE(UiNode, "UiNode", Object)

 public:
  float x() const { return x_; }
  float y() const { return y_; }
  void SetXY(float x, float y) {
    x_ = x;
    y_ = y;
  }
  float width() const { return width_; }
  float height() const { return height_; }
  // Nodes related to this one follow the change.
  void SetSize(float width, float height);
  Vector2 scale() const { return scale_; }
  void SetScale(float sx, float sy) { scale_ = {sx, sy}; }
  Vector2 pivot() const { return pivot_; }
  // With `asAnchor` the position names where the pivot lies, else the top-left corner.
  bool pivotAsAnchor() const { return pivotAsAnchor_; }
  void SetPivot(float px, float py, bool asAnchor = false) {
    pivot_ = {px, py};
    pivotAsAnchor_ = asAnchor;
  }
  bool visible() const { return visible_; }
  void visible(bool value) { visible_ = value; }
  // A disabled node takes no clicks.
  bool enabled() const { return enabled_; }
  void enabled(bool value) { enabled_ = value; }
  float alpha() const { return alpha_; }
  // Ends a running alpha tween, without its completion.
  void alpha(float value);
  int sortingOrder() const { return sortingOrder_; }
  // The parent keeps its children ordered by sorting order, equal orders in insertion order.
  void sortingOrder(int value);

  UiComponent* parent() const { return parent_; }
  // Visible itself and through every ancestor.
  bool visibleInTree() const;
  // The names from the root's child down to this node, joined by "/".
  std::string path() const;

  void AddRelation(UiNode& target, UiRelation kind);
  void RemoveRelation(UiNode& target);

  void RemoveFromParent();
  // Takes the node out of its parent and destroys it with its descendants; their tweens end unfinished.
  virtual void Dispose();

 private:
  friend class UiComponent;
  friend class UiTween;
  struct Dependent {
    std::weak_ptr<UiNode> node;
    UiRelation kind;
  };
  float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  Vector2 scale_{1, 1};
  Vector2 pivot_;
  bool pivotAsAnchor_ = false;
  bool visible_ = true;
  bool enabled_ = true;
  float alpha_ = 1;
  int sortingOrder_ = 0;
  UiComponent* parent_ = nullptr;  // kept valid by the parent
  std::vector<Dependent> dependents_;
  std::weak_ptr<UiTween> alphaTween_;
};

// A node holding children: made in code (empty), or from a package's component.
class UiComponent : public UiNode {
  QEL_TYPE(UiComponent, "UiComponent", UiNode)

 public:
  ~UiComponent() override;
  const std::string& packageName() const { return package_; }
  const std::string& componentName() const { return component_; }
  void SetSource(std::string package, std::string component) {
    package_ = std::move(package);
    component_ = std::move(component);
  }

  const std::vector<std::shared_ptr<UiNode>>& children() const { return children_; }
  int numChildren() const { return static_cast<int>(children_.size()); }
  // A node already in another parent moves here.
  void AddChild(std::shared_ptr<UiNode> child) { AddChildAt(std::move(child), numChildren()); }
  void AddChildAt(std::shared_ptr<UiNode> child, int index);
  void RemoveChild(UiNode& child);
  UiNode* GetChildAt(int index) const;
  // The first descendant of that name, depth first; null when there is none.
  UiNode* GetChild(std::string_view name) const;
  template <class T>
  T* GetChild(std::string_view name) const { return dynamic_cast<T*>(GetChild(name)); }
  void Dispose() override;

 private:
  friend class UiNode;
  void Resort();
  std::string package_, component_;
  std::vector<std::shared_ptr<UiNode>> children_;
};

// A rectangle with a line and a fill.
class UiRect : public UiNode {
  QEL_TYPE(UiRect, "UiRect", UiNode)

 public:
  void DrawRect(float lineSize, Color lineColor, Color fillColor) {
    lineSize_ = lineSize;
    lineColor_ = lineColor;
    fillColor_ = fillColor;
  }
  float lineSize() const { return lineSize_; }
  Color lineColor() const { return lineColor_; }
  Color fillColor() const { return fillColor_; }

 private:
  float lineSize_ = 1;
  Color lineColor_{0, 0, 0, 1};
  Color fillColor_{1, 1, 1, 1};
};

// A node that shows one texture.
class UiPicture : public UiNode {
  QEL_TYPE(UiPicture, "UiPicture", UiNode)

 public:
  const std::shared_ptr<Texture>& texture() const { return texture_; }
  void texture(std::shared_ptr<Texture> value) { texture_ = std::move(value); }

 private:
  std::shared_ptr<Texture> texture_;
};

// An image element, sized by its maker.
class UiImage : public UiPicture {
  QEL_TYPE(UiImage, "UiImage", UiPicture)
};

// A picture loader: shows the texture it is given, fitted to its own size.
class UiLoader : public UiPicture {
  QEL_TYPE(UiLoader, "UiLoader", UiPicture)
};

struct UiTextFormat {
  std::string font;  // empty: the default font
  int size = 12;
  bool operator==(const UiTextFormat&) const = default;
};

class UiTextField : public UiNode {
  QEL_TYPE(UiTextField, "UiTextField", UiNode)

 public:
  const std::string& text() const { return text_; }
  void text(std::string value) { text_ = std::move(value); }
  const UiTextFormat& textFormat() const { return format_; }
  void textFormat(UiTextFormat value) { format_ = std::move(value); }

 private:
  std::string text_;
  UiTextFormat format_;
};

// Its markup is kept as given.
class UiRichTextField : public UiTextField {
  QEL_TYPE(UiRichTextField, "UiRichTextField", UiTextField)
};

class UiProgressBar : public UiComponent {
  QEL_TYPE(UiProgressBar, "UiProgressBar", UiComponent)

 public:
  float value() const { return value_; }
  // Ends a running value tween, without its completion.
  void value(float v);
  float max() const { return max_; }
  void max(float v) { max_ = v; }
  void Dispose() override;

 private:
  friend class UiTween;
  friend class UiNode;
  float value_ = 0;
  float max_ = 100;
  std::weak_ptr<UiTween> valueTween_;
};

class UiButton : public UiComponent {
  QEL_TYPE(UiButton, "UiButton", UiComponent)

 public:
  const std::string& title() const { return title_; }
  void title(std::string value) { title_ = std::move(value); }
  bool selected() const { return selected_; }
  void selected(bool value) { selected_ = value; }
  // The button's one click handler; setting it replaces the previous one.
  void onClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  bool hasClickHandler() const { return static_cast<bool>(onClick_); }
  // What a delivered click runs.
  void FireClick();

 private:
  std::string title_;
  bool selected_ = false;
  std::function<void()> onClick_;
};

// Items are components of the list's package, named by their index.
class UiList : public UiComponent {
  QEL_TYPE(UiList, "UiList", UiComponent)

 public:
  using ItemRenderer = std::function<void(int index, UiComponent& item)>;
  // The package component each item is made of.
  const std::string& defaultItem() const { return defaultItem_; }
  void defaultItem(std::string value) { defaultItem_ = std::move(value); }
  void itemRenderer(ItemRenderer renderer) { renderer_ = std::move(renderer); }
  int numItems() const { return numChildren(); }
  // Makes or drops items to the count, then renders every item in order.
  void numItems(int count);

 private:
  std::string defaultItem_;
  ItemRenderer renderer_;
};

enum class UiTweenProperty { Alpha, Value };

// A tween of one value of one node in scaled time, advanced by the UI host.
class UiTween {
 public:
  UiTween(std::weak_ptr<UiNode> target, UiTweenProperty property, float from, float to, float duration)
      : target_(std::move(target)), property_(property), from_(from), to_(to), duration_(duration) {}
  // A tween of the node's value from where it stands; a running tween of that value ends, unfinished.
  // Value tweens need a progress bar (std::invalid_argument otherwise).
  static std::shared_ptr<UiTween> Make(UiNode& node, UiTweenProperty property, float to, float duration);
  UiTween& OnComplete(std::function<void()> fn) {
    complete_ = std::move(fn);
    return *this;
  }
  // Ends it where it stands, without its completion.
  void Kill() { running_ = false; }
  bool running() const { return running_; }
  UiTweenProperty property() const { return property_; }
  float to() const { return to_; }
  float duration() const { return duration_; }
  float elapsed() const { return elapsed_; }
  // Moves it on by `dt` scaled seconds; at its end it sets the final value, then runs the completion.
  // False once it is over (also when its node is gone).
  bool Advance(float dt);

 private:
  void Apply(float value);
  std::weak_ptr<UiNode> target_;
  UiTweenProperty property_;
  float from_, to_, duration_, elapsed_ = 0;
  bool running_ = true;
  std::function<void()> complete_;
};

enum class UiScreenMatch { MatchWidthOrHeight, MatchWidth, MatchHeight };
// What removing a package does with an object its loader gave.
enum class UiRelease { Destroy, Unload, None };
// Answers a package's request: the description (a text asset) under the package's name, each texture
// under its name and a separate alpha texture under its name with "!a"; null when there is none.
using UiPackageLoader = std::function<std::shared_ptr<Object>(const std::string& name, const TypeInfo& type, UiRelease& release)>;
using UiShaderSource = std::function<std::shared_ptr<Shader>(std::string_view name)>;

class IUi {
 public:
  virtual ~IUi() = default;

  // Packages by name. Registering asks the loader for the description, then for its textures; a
  // missing or bad description fails with one log line. Registering a present name replaces it.
  virtual bool AddPackage(const std::string& name, UiPackageLoader loader) = 0;
  virtual void RemovePackage(std::string_view name) = 0;
  virtual bool HasPackage(std::string_view name) const = 0;
  // A new instance of a package component; null with a log line when there is none.
  virtual std::shared_ptr<UiComponent> CreateObject(std::string_view package, std::string_view component) = 0;

  // The root: screen size divided by the content scale.
  virtual UiComponent& root() = 0;
  virtual void SetContentScaleFactor(int designWidth, int designHeight, UiScreenMatch match) = 0;
  virtual float contentScaleFactor() const = 0;

  virtual const std::string& defaultFont() const = 0;
  virtual void defaultFont(std::string name) = 0;
  virtual void RegisterFont(std::string name, std::shared_ptr<Font> font) = 0;
  virtual std::shared_ptr<Font> GetFont(std::string_view name) const = 0;
  // Where the UI takes its shaders from; without one, the engine's own lookup.
  virtual void shaderSource(UiShaderSource source) = 0;
  virtual std::shared_ptr<Shader> FindShader(std::string_view name) const = 0;

  // A tween from the current value; it replaces a running tween of the same value. Value tweens need a
  // progress bar (std::invalid_argument otherwise).
  virtual std::shared_ptr<UiTween> Tween(UiNode& node, UiTweenProperty property, float to, float duration) = 0;
};

// The UI on a scene object: makes its component when asked, sized to the screen with `FitSize`, and
// disposes it when destroyed. Fields are set before `CreateUI`.
enum class UiFitScreen { None, FitSize };

class UiPanel : public Component {
  QEL_TYPE(UiPanel, "UiPanel", Component)

 public:
  std::string packageName;
  std::string componentName;
  UiFitScreen fitScreen = UiFitScreen::None;
  int sortingOrder = 0;

  void CreateUI();
  // Null before `CreateUI` and after destruction.
  UiComponent* ui() const { return ui_.get(); }
  // With `apply` the order reaches the component at once.
  void SetSortingOrder(int order, bool apply);
  void OnDestroy() override;

 private:
  Ref<UiComponent> ui_;
};

}  // namespace platform
