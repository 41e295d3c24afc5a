/*
 * Builds and steps a UI tree from package descriptions. AddPackage loads and parses a description
 * and its textures; CreateObject then has Build turn a named component into nodes, which the
 * caller places under the root. Clicks and tweens are queued and take effect when DeliverClicks
 * and AdvanceTweens are called. Calls out to loaders, click handlers and tweens go through Guard,
 * so an exception there becomes a log entry and the step carries on.
 */
#include "host/ui/HostUi.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/engine.h"

namespace host::ui {

using namespace platform;

namespace {
constexpr int kMaxNesting = 32;  // components made of components

// %g drops trailing zeros and keeps six significant digits, so 100 prints as "100" and 0.5 as
// "0.5", which keeps dumps short and easy to compare.
std::string Number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}
}  // namespace

HostUi::HostUi(IEngine& engine, ILog& log, const IDevice& device)
    : engine_(engine), log_(log), device_(device), root_(std::make_shared<UiComponent>()) {
  root_->name("root");
  FitRoot();
}

HostUi::~HostUi() {
  for (auto& [name, p] : packages_) Release(p.loaded);
}

template <class F>
void HostUi::Guard(const char* what, F&& fn) {
  try {
    fn();
  } catch (...) {
    log_.Write(LogType::Exception, ExceptionText(std::current_exception()), std::string("  at UI.") + what);
  }
}

// ---- packages -----------------------------------------------------------------------------------

bool HostUi::AddPackage(const std::string& name, UiPackageLoader loader) {
  if (!loader) {
    log_.Write(LogType::Error, "UI package \"" + name + "\": no loader");
    return false;
  }
  // The old package goes before the new one is loaded, so a replacement that fails leaves no
  // package under this name.
  if (HasPackage(name)) RemovePackage(name);
  Package p;
  auto ask = [&](const std::string& asset, const TypeInfo& type) {
    // Destroy stands unless the loader changes it. If the loader throws, got stays null and
    // nothing is recorded.
    UiRelease release = UiRelease::Destroy;
    std::shared_ptr<Object> got;
    Guard("PackageLoader", [&] { got = loader(asset, type, release); });
    // Recorded before the caller casts it, so an object of the wrong type is still released with
    // the package.
    if (got) p.loaded.push_back({asset, got, release});
    return got;
  };
  auto text = std::dynamic_pointer_cast<TextAsset>(ask(name, TextAsset::StaticType()));
  if (!text) {
    log_.Write(LogType::Error, "UI package \"" + name + "\": no description");
    Release(p.loaded);
    return false;
  }
  try {
    p.description = ParsePackageDescription(text->text());
  } catch (const UiPackageError& e) {
    log_.Write(LogType::Error, "UI package \"" + name + "\": " + e.what());
    Release(p.loaded);
    return false;
  }
  for (const auto& t : p.description.textures) {
    // A texture that is missing or of another type is stored as null and does not fail the
    // package; pictures using it are built without a texture.
    p.textures[t.name] = std::dynamic_pointer_cast<Texture>(ask(t.name, Texture2D::StaticType()));
    // The alpha texture is only recorded in p.loaded, for release and for PackageObjects; no node
    // looks it up by name.
    if (t.alpha) ask(t.name + "!a", Texture2D::StaticType());
  }
  packages_.emplace(name, std::move(p));
  return true;
}

// Objects marked None only lose this reference. The destroyed check skips those that something
// else has already destroyed.
void HostUi::Release(std::vector<Loaded>& loaded) {
  for (auto& l : loaded)
    if (l.release != UiRelease::None && l.object && !l.object->destroyed()) engine_.DestroyImmediate(*l.object);
  loaded.clear();
}

void HostUi::RemovePackage(std::string_view name) {
  auto it = packages_.find(name);
  if (it == packages_.end()) return;
  Release(it->second.loaded);
  packages_.erase(it);
}

bool HostUi::HasPackage(std::string_view name) const { return packages_.find(name) != packages_.end(); }

const std::vector<HostUi::Loaded>* HostUi::PackageObjects(std::string_view package) const {
  auto it = packages_.find(package);
  return it == packages_.end() ? nullptr : &it->second.loaded;
}

const PackageDescription* HostUi::Description(std::string_view package) const {
  auto it = packages_.find(package);
  return it == packages_.end() ? nullptr : &it->second.description;
}

std::shared_ptr<UiComponent> HostUi::CreateObject(std::string_view package, std::string_view component) {
  auto it = packages_.find(package);
  const NodeDescription* d = it == packages_.end() ? nullptr : it->second.description.Find(component);
  if (!d) {
    log_.Write(LogType::Error, "UI: no component \"" + std::string(component) + "\" in package \"" +
                                   std::string(package) + "\"");
    return nullptr;
  }
  // Build may return null or a node that is no container, such as a component whose top node is a
  // rect; the cast turns both into null.
  auto made = std::dynamic_pointer_cast<UiComponent>(Build(it->first, it->second, *d, 0));
  if (!made) {
    log_.Write(LogType::Error, "UI: component \"" + std::string(component) + "\" is no container");
    return nullptr;
  }
  // Replaces the name that Build took from the description's top node, so paths given to Find use
  // the component's name.
  made->name(std::string(component));
  made->SetSource(it->first, std::string(component));
  return made;
}

std::shared_ptr<UiNode> HostUi::Build(const std::string& package, const Package& p, const NodeDescription& d,
                                      int depth) {
  // Depth grows by one for each child level and each component reference. Depths 0 to 32 are built
  // and 33 is refused, which also ends a component that contains itself. The null makes the parent
  // leave out that node and keep its siblings.
  if (depth > kMaxNesting) {
    log_.Write(LogType::Error, "UI package \"" + package + "\": components nested too deep at " + d.name);
    return nullptr;
  }
  std::shared_ptr<UiNode> n;
  auto texture = [&]() -> std::shared_ptr<Texture> {
    auto t = p.textures.find(d.texture);
    return t == p.textures.end() ? nullptr : t->second;
  };
  switch (d.kind) {
    case NodeKind::Group: n = std::make_shared<UiComponent>(); break;
    case NodeKind::Rect: n = std::make_shared<UiRect>(); break;
    case NodeKind::Image:
    case NodeKind::Loader: {
      std::shared_ptr<UiPicture> pic = d.kind == NodeKind::Image ? std::shared_ptr<UiPicture>(std::make_shared<UiImage>())
                                                                 : std::make_shared<UiLoader>();
      pic->texture(texture());
      n = pic;
      break;
    }
    case NodeKind::Text:
    case NodeKind::RichText: {
      auto t = d.kind == NodeKind::Text ? std::make_shared<UiTextField>() : std::make_shared<UiRichTextField>();
      t->text(d.text);
      // The description carries a font name but no size, so text starts at 12.
      t->textFormat({d.font, 12});
      n = t;
      break;
    }
    case NodeKind::Progress: {
      auto b = std::make_shared<UiProgressBar>();
      b->max(d.max);
      b->value(d.value);
      n = b;
      break;
    }
    case NodeKind::Button: {
      auto b = std::make_shared<UiButton>();
      b->title(d.text);
      n = b;
      break;
    }
    case NodeKind::List: {
      auto l = std::make_shared<UiList>();
      // Only the item component's name is stored; no list items are built here.
      l->defaultItem(d.component);
      n = l;
      break;
    }
    case NodeKind::Component: {
      const NodeDescription* inner = p.description.Find(d.component);
      // A component node is built as a fresh copy of the component it names. The code after the
      // switch then applies this node's own name, position, visibility and alpha over those of the
      // copy.
      auto c = inner ? std::dynamic_pointer_cast<UiComponent>(Build(package, p, *inner, depth + 1)) : nullptr;
      if (!c) return nullptr;
      c->SetSource(package, d.component);
      n = c;
      break;
    }
  }
  n->name(d.name);
  n->SetXY(d.x, d.y);
  // A component node with no size of its own keeps the size of the component it is made of. One
  // non-zero side is enough to apply both: width 200 with height 0 gives 200 by 0.
  if (d.kind != NodeKind::Component || d.width != 0 || d.height != 0) n->SetSize(d.width, d.height);
  n->visible(d.visible);
  n->alpha(d.alpha);
  if (auto* c = dynamic_cast<UiComponent*>(n.get())) {
    // A component node already has its source from the switch; other containers get the package
    // with an empty component name.
    if (c->packageName().empty()) c->SetSource(package, {});
    for (const auto& child : d.children)
      if (auto made = Build(package, p, child, depth + 1)) c->AddChild(std::move(made));
  }
  return n;
}

// ---- root, fonts, shaders -----------------------------------------------------------------------

void HostUi::SetContentScaleFactor(int designWidth, int designHeight, UiScreenMatch match) {
  designWidth_ = designWidth;
  designHeight_ = designHeight;
  match_ = match;
  // No real screen width is -1, so FitRoot can't take its early return although the screen itself
  // has not changed.
  screenWidth_ = -1;  // fit again now
  FitRoot();
}

void HostUi::FitRoot() {
  const int sw = device_.screenWidth(), sh = device_.screenHeight();
  if (sw == screenWidth_ && sh == screenHeight_) return;
  screenWidth_ = sw;
  screenHeight_ = sh;
  float s = 1;
  if (designWidth_ > 0 && designHeight_ > 0) {
    const float sx = static_cast<float>(sw) / static_cast<float>(designWidth_);
    const float sy = static_cast<float>(sh) / static_cast<float>(designHeight_);
    switch (match_) {
      case UiScreenMatch::MatchWidthOrHeight: s = std::min(sx, sy); break;
      case UiScreenMatch::MatchWidth: s = sx; break;
      case UiScreenMatch::MatchHeight: s = sy; break;
    }
  }
  // Written as a negation so that NaN is caught as well as zero and negative values; the divisions
  // below need a positive scale.
  if (!(s > 0)) s = 1;
  scale_ = s;
  root_->SetSize(static_cast<float>(sw) / s, static_cast<float>(sh) / s);
}

void HostUi::RegisterFont(std::string name, std::shared_ptr<Font> font) { fonts_[std::move(name)] = std::move(font); }

std::shared_ptr<Font> HostUi::GetFont(std::string_view name) const {
  auto it = fonts_.find(name);
  return it == fonts_.end() ? nullptr : it->second;
}

std::shared_ptr<Shader> HostUi::FindShader(std::string_view name) const {
  // A shader source replaces the engine's lookup entirely: when it finds nothing, the engine is
  // not asked.
  return shaderSource_ ? shaderSource_(name) : engine_.FindShader(name);
}

// ---- tweens and clicks --------------------------------------------------------------------------

std::shared_ptr<UiTween> HostUi::Tween(UiNode& node, UiTweenProperty property, float to, float duration) {
  auto t = UiTween::Make(node, property, to, duration);
  tweens_.push_back(t);
  return t;
}

void HostUi::AdvanceTweens(float scaledDelta) {
  // The copy also keeps the loop valid when a completion adds to tweens_, and keeps each tween
  // alive while it advances.
  const auto snapshot = tweens_;  // tweens made by a completion start next frame
  for (const auto& t : snapshot) Guard("TweenComplete", [&] { t->Advance(scaledDelta); });
  // Finished tweens are dropped only after the loop; those added by completions stay if they are
  // running.
  std::erase_if(tweens_, [](const auto& t) { return !t->running(); });
}

// Walks one name per level: "A/B" takes the root's child A, then its child B. Among children of
// the same name the first that is not destroyed wins, and an empty path gives the root.
UiNode* HostUi::Find(std::string_view path) const {
  UiNode* at = root_.get();
  while (!path.empty()) {
    const auto cut = path.find('/');
    const auto name = path.substr(0, cut);
    path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
    auto* c = dynamic_cast<UiComponent*>(at);
    if (!c) return nullptr;
    UiNode* next = nullptr;
    for (const auto& child : c->children())
      if (child->name() == name && !child->destroyed()) {
        next = child.get();
        break;
      }
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

void HostUi::DeliverClicks() {
  // Comes before the empty check so that a changed screen size is picked up in frames without
  // clicks too.
  FitRoot();
  if (clicks_.empty()) return;  // most frames: and a new queue would be made for nothing
  // Clicks queued by a handler land in the new queue and wait for the next call.
  auto clicks = std::exchange(clicks_, {});
  for (const auto& path : clicks) {
    // Looked up just before delivery, so a click sees what the handlers of earlier clicks did to
    // the tree.
    auto* n = Find(path);
    if (!n || n == root_.get() || !n->visibleInTree()) continue;
    bool enabled = true;
    // A disabled ancestor blocks the click just as a disabled button does.
    for (const UiNode* a = n; a; a = a->parent()) enabled &= a->enabled();
    auto* button = dynamic_cast<UiButton*>(n);
    if (!enabled || !button) continue;
    // Holds the button through its own handler, which may remove it from the tree.
    auto keep = button->weak_from_this().lock();
    Guard("onClick", [&] { button->FireClick(); });
  }
}

std::string HostUi::Dump() const {
  std::ostringstream out;
  // A lambda can't name itself, so it is passed in as self to recurse into children.
  auto line = [&](auto& self, const UiNode& n, int depth) -> void {
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << n.type().name << ' ' << n.name() << " ("
        << Number(n.x()) << ',' << Number(n.y()) << ' ' << Number(n.width()) << 'x' << Number(n.height()) << ')';
    if (!n.visible()) out << " hidden";
    if (n.alpha() != 1) out << " alpha=" << Number(n.alpha());
    if (n.sortingOrder() != 0) out << " order=" << n.sortingOrder();
    if (n.scale().x != 1 || n.scale().y != 1) out << " scale=" << Number(n.scale().x) << ',' << Number(n.scale().y);
    if (auto* t = dynamic_cast<const UiTextField*>(&n)) out << " text=\"" << t->text() << '"';
    if (auto* b = dynamic_cast<const UiButton*>(&n)) {
      out << " title=\"" << b->title() << '"';
      if (b->selected()) out << " selected";
    }
    if (auto* p = dynamic_cast<const UiProgressBar*>(&n)) out << " value=" << Number(p->value());
    if (auto* p = dynamic_cast<const UiPicture*>(&n); p && p->texture()) out << " texture=" << p->texture()->name();
    out << '\n';
    if (auto* c = dynamic_cast<const UiComponent*>(&n))
      for (const auto& child : c->children()) self(self, *child, depth + 1);
  };
  line(line, *root_, 0);
  return out.str();
}

}  // namespace host::ui
