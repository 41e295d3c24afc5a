/*
 * Maintains the retained UI tree, the tweens that change its nodes over time, and the panel
 * component that places a package-made object under the root. Parents own children through shared
 * pointers while a child holds a plain pointer back, so attaching and detaching must update both
 * sides. Size relations and tweens refer to nodes weakly and keep none alive. Disposing a
 * component disposes its children first, then marks it destroyed, kills its alpha tween and
 * detaches it.
 */
#include "platform/ui.h"

#include <algorithm>
#include <stdexcept>

#include "platform/platform.h"

namespace platform {

// ---- nodes --------------------------------------------------------------------------------------

void UiNode::SetSize(float width, float height) {
  // Dependents follow the change, not the size itself: a target going from 100 to 150 wide takes a
  // dependent of 40 to 90.
  const float dw = width - width_, dh = height - height_;
  width_ = width;
  height_ = height;
  if (dw == 0 && dh == 0) return;
  auto dependents = dependents_;  // a dependent may change the list while it follows
  for (const auto& d : dependents) {
    auto n = d.node.lock();
    if (!n || n->destroyed()) continue;
    // A Width relation passes on only the width change, Height only the height change, and any
    // other kind both.
    const bool w = d.kind != UiRelation::Height, h = d.kind != UiRelation::Width;
    n->SetSize(n->width_ + (w ? dw : 0), n->height_ + (h ? dh : 0));
  }
  std::erase_if(dependents_, [](const Dependent& d) {
    auto n = d.node.lock();
    return !n || n->destroyed();
  });
}

void UiNode::alpha(float value) {
  // A direct set wins; a tween left running would overwrite the value on its next advance.
  if (auto t = alphaTween_.lock()) t->Kill();
  alpha_ = value;
}

void UiNode::sortingOrder(int value) {
  if (sortingOrder_ == value) return;
  sortingOrder_ = value;
  if (parent_) parent_->Resort();
}

bool UiNode::visibleInTree() const {
  for (const UiNode* n = this; n; n = n->parent_)
    if (!n->visible_) return false;
  return true;
}

std::string UiNode::path() const {
  std::string out;
  // The topmost node has no parent and is left out: "ok" in "menu" under the root gives "menu/ok",
  // and a detached node gives an empty path.
  for (const UiNode* n = this; n && n->parent_; n = n->parent_) out = out.empty() ? n->name() : n->name() + "/" + out;
  return out;
}

void UiNode::AddRelation(UiNode& target, UiRelation kind) {
  auto self = std::static_pointer_cast<UiNode>(weak_from_this().lock());
  if (!self) throw std::logic_error("a related UI node must be owned by a shared pointer");
  // One entry per dependent: a second call changes the kind, since a duplicate would apply each
  // size change twice.
  for (auto& d : target.dependents_)
    if (d.node.lock() == self) {
      d.kind = kind;
      return;
    }
  target.dependents_.push_back({self, kind});
}

void UiNode::RemoveRelation(UiNode& target) {
  std::erase_if(target.dependents_, [this](const Dependent& d) { return d.node.lock().get() == this; });
}

void UiNode::RemoveFromParent() {
  if (parent_) parent_->RemoveChild(*this);
}

void UiNode::Dispose() {
  if (destroyed()) return;
  auto keep = weak_from_this().lock();  // the parent may hold the last owner
  // Marked first, so a repeated Dispose returns at once.
  MarkDestroyed();
  if (auto t = alphaTween_.lock()) t->Kill();
  RemoveFromParent();
  dependents_.clear();
}

UiComponent::~UiComponent() {
  // A child with another owner can outlive this component and must not keep a pointer to it.
  for (auto& c : children_) c->parent_ = nullptr;
}

void UiComponent::AddChildAt(std::shared_ptr<UiNode> child, int index) {
  if (!child || child.get() == this) return;
  // Detaching comes before clamping, so a move within the same parent counts without the child:
  // moving the first of three to index 3 clamps to 2, the end.
  if (child->parent_) child->parent_->RemoveChild(*child);
  index = std::clamp(index, 0, numChildren());
  child->parent_ = this;
  children_.insert(children_.begin() + index, std::move(child));
  Resort();
}

void UiComponent::RemoveChild(UiNode& child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
  if (it == children_.end()) return;
  auto keep = *it;  // lives until the caller's own handle decides
  child.parent_ = nullptr;
  children_.erase(it);
}

UiNode* UiComponent::GetChildAt(int index) const {
  return index >= 0 && index < numChildren() ? children_[static_cast<std::size_t>(index)].get() : nullptr;
}

UiNode* UiComponent::GetChild(std::string_view name) const {
  for (const auto& c : children_) {
    // Depth first: a child's whole subtree is searched before its next sibling.
    if (c->name() == name) return c.get();
    if (auto* comp = dynamic_cast<const UiComponent*>(c.get()))
      if (auto* found = comp->GetChild(name)) return found;
  }
  return nullptr;
}

void UiComponent::Dispose() {
  if (destroyed()) return;
  auto keep = weak_from_this().lock();
  // Iterates over a copy because each child removes itself from the list as it is disposed.
  for (auto& c : std::vector(children_)) c->Dispose();
  UiNode::Dispose();
}

void UiProgressBar::Dispose() {
  // The base class only knows the alpha tween, so the value tween is ended here.
  if (auto t = valueTween_.lock()) t->Kill();
  UiComponent::Dispose();
}

void UiComponent::Resort() {
  // Sorting order outranks the insertion index; stability keeps the index order among equal
  // values.
  std::stable_sort(children_.begin(), children_.end(),
                   [](const auto& a, const auto& b) { return a->sortingOrder_ < b->sortingOrder_; });
}

void UiProgressBar::value(float v) {
  if (auto t = valueTween_.lock()) t->Kill();
  value_ = v;
}

void UiButton::FireClick() {
  if (onClick_) {
    auto handler = onClick_;  // the handler may replace itself
    handler();
  }
}

// Trims from the end, where each disposed item leaves the child list, or adds items named by
// index, then renders all of them again even when the count is unchanged.
void UiList::numItems(int count) {
  if (count < 0) count = 0;
  while (numChildren() > count) children().back()->Dispose();
  while (numChildren() < count) {
    auto item = ui().CreateObject(packageName(), defaultItem_);
    if (!item) return;  // the package said why
    item->name(std::to_string(numChildren()));
    AddChild(std::move(item));
  }
  if (!renderer_) return;
  // Copied because the callback may set another renderer; the loop also rechecks the child count
  // in case it removes items.
  const auto renderer = renderer_;
  for (int i = 0; i < count && i < numChildren(); ++i)
    if (auto* item = dynamic_cast<UiComponent*>(GetChildAt(i))) renderer(i, *item);
}

// ---- tweens -------------------------------------------------------------------------------------

std::shared_ptr<UiTween> UiTween::Make(UiNode& node, UiTweenProperty property, float to, float duration) {
  auto self = std::static_pointer_cast<UiNode>(node.weak_from_this().lock());
  if (!self) throw std::logic_error("a tweened UI node must be owned by a shared pointer");
  // Alpha and value have separate slots, so the two can run together while a new tween replaces
  // the old one of its own property, starting from the value that one had reached.
  std::weak_ptr<UiTween>* slot = &node.alphaTween_;
  float from = node.alpha_;
  if (property == UiTweenProperty::Value) {
    auto* bar = dynamic_cast<UiProgressBar*>(&node);
    if (!bar) throw std::invalid_argument("a value tween needs a progress bar");
    slot = &bar->valueTween_;
    from = bar->value_;
  }
  if (auto old = slot->lock()) old->Kill();
  auto t = std::make_shared<UiTween>(self, property, from, to, duration);
  *slot = t;
  return t;
}

void UiTween::Apply(float value) {
  auto n = target_.lock();
  if (!n || n->destroyed()) return;
  // Written to the field directly, because the public setter would kill this very tween.
  if (property_ == UiTweenProperty::Alpha)
    n->alpha_ = value;
  else if (auto* bar = dynamic_cast<UiProgressBar*>(n.get()))
    bar->value_ = value;
}

bool UiTween::Advance(float dt) {
  if (!running_) return false;
  auto n = target_.lock();
  if (!n || n->destroyed()) {
    running_ = false;
    return false;
  }
  elapsed_ += dt;
  // From 0 to 1 over 2 seconds, 0.5 elapsed gives 0.25. A duration of 0 skips the division and
  // lands on the end value at once.
  if (elapsed_ < duration_) {
    Apply(from_ + (to_ - from_) * (elapsed_ / duration_));
    return true;
  }
  running_ = false;
  Apply(to_);
  if (complete_) {
    // Moved out so it runs once; the tween has already ended at its final value, so the callback
    // may start another.
    auto complete = std::move(complete_);
    complete();
  }
  return false;
}

// ---- the panel ----------------------------------------------------------------------------------

void UiPanel::CreateUI() {
  if (ui_) return;
  auto made = ::platform::ui().CreateObject(packageName, componentName);
  if (!made) return;
  auto& root = ::platform::ui().root();
  if (fitScreen == UiFitScreen::FitSize) {
    // The relation passes on only later changes, so the size must match the root before it is
    // added.
    made->SetSize(root.width(), root.height());
    made->AddRelation(root, UiRelation::Size);
  }
  made->sortingOrder(sortingOrder);
  ui_ = Ref<UiComponent>(made);
  root.AddChild(std::move(made));
}

void UiPanel::SetSortingOrder(int order, bool apply) {
  sortingOrder = order;
  // Without `apply` the order is only stored, to be used when CreateUI next makes the object.
  if (apply)
    if (auto* u = ui_.get()) u->sortingOrder(order);
}

void UiPanel::OnDestroy() {
  if (auto* u = ui_.get()) u->Dispose();
  ui_ = nullptr;
}

}  // namespace platform
