/*
 * Turns a package's JSON text into a checked description, or throws at the first error. Parsing
 * takes two passes: ReadNode builds each component's tree and checks keys, kinds and nesting, then
 * CheckNames resolves texture and component names once all of them are known. Error messages carry
 * a slash-separated path to the node at fault.
 */
#include "host/ui/UiPackageDescription.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/Json.h"

namespace host::ui {

using Base::JsonNode;

namespace {

// 16u << 20 is 16,777,216 bytes, the size limit handed to the JSON parser.
constexpr std::size_t kMaxDescriptionBytes = 16u << 20;
constexpr int kMaxDepth = 64;

constexpr std::array<std::pair<std::string_view, NodeKind>, 10> kKinds{{
    {"group", NodeKind::Group},
    {"rect", NodeKind::Rect},
    {"image", NodeKind::Image},
    {"text", NodeKind::Text},
    {"richtext", NodeKind::RichText},
    {"progress", NodeKind::Progress},
    {"loader", NodeKind::Loader},
    {"button", NodeKind::Button},
    {"list", NodeKind::List},
    {"component", NodeKind::Component},
}};

// A key that ReadNode is to accept must be listed here as well, or it is rejected as unknown.
constexpr std::array<std::string_view, 15> kNodeKeys{"name",  "kind", "x",    "y",     "width",
                                                     "height", "visible", "alpha", "text", "font",
                                                     "value", "max",  "texture", "component", "children"};

// A component node is left out because its content comes from the component it names, and a list
// because it names a component for its items.
bool HoldsChildren(NodeKind k) {
  return k == NodeKind::Group || k == NodeKind::Progress || k == NodeKind::Button;
}

NodeDescription ReadNode(const JsonNode& n, const std::string& where, int depth) {
  // A component's top node has depth 0, so depth 64 is still read and 65 fails. This bounds the
  // recursion here and in CheckNames.
  if (depth > kMaxDepth) throw UiPackageError(where + ": nested too deep");
  if (!n.IsObject()) throw UiPackageError(where + ": a node must be an object");
  for (const auto& [key, value] : n.MemberList())
    if (std::find(kNodeKeys.begin(), kNodeKeys.end(), key) == kNodeKeys.end())
      throw UiPackageError(where + ": unknown key \"" + key + "\"");
  NodeDescription d;
  d.name = n.GetString("name");
  if (n.Has("kind")) {
    const auto& kind = n.GetString("kind");
    auto it = std::find_if(kKinds.begin(), kKinds.end(), [&](const auto& k) { return k.first == kind; });
    if (it == kKinds.end()) throw UiPackageError(where + ": unknown kind \"" + kind + "\"");
    d.kind = it->second;
  }
  d.x = n.GetFloat("x");
  d.y = n.GetFloat("y");
  d.width = n.GetFloat("width");
  d.height = n.GetFloat("height");
  // Has tells a missing key from one written as false or 0: without "visible" the node is shown,
  // while "visible": false hides it. Alpha and max work the same way, with defaults 1 and 100.
  d.visible = !n.Has("visible") || n.GetBool("visible");
  d.alpha = n.Has("alpha") ? n.GetFloat("alpha") : 1.f;
  d.text = n.GetString("text");
  d.font = n.GetString("font");
  d.value = n.GetFloat("value");
  d.max = n.Has("max") ? n.GetFloat("max") : 100.f;
  d.texture = n.GetString("texture");
  d.component = n.GetString("component");
  const auto& children = n["children"];
  if (!children.IsNone()) {
    if (!children.IsArray()) throw UiPackageError(where + ": \"children\" must be an array");
    // An empty array is accepted for every kind; only actual children are refused.
    if (children.Count() > 0 && !HoldsChildren(d.kind))
      throw UiPackageError(where + ": a " + std::string(KindName(d.kind)) + " holds no children");
    // The path grows with each level, so an error in child "icon" of "panel" in component "Main"
    // is reported at "Main/panel/icon".
    for (const auto& c : children.ItemList())
      d.children.push_back(ReadNode(c, where + "/" + c.GetString("name"), depth + 1));
  }
  return d;
}

// Runs after every component has been read, so a node may name a component written later in the
// text. A list may leave its component empty, but a component node must name one. References are
// checked by name only and not followed.
void CheckNames(const NodeDescription& d, const std::set<std::string, std::less<>>& textures,
                const PackageDescription& p, const std::string& where) {
  if (!d.texture.empty() && !textures.contains(d.texture))
    throw UiPackageError(where + ": no texture \"" + d.texture + "\" in the package");
  if ((d.kind == NodeKind::Component || d.kind == NodeKind::List) && !d.component.empty() && !p.Find(d.component))
    throw UiPackageError(where + ": no component \"" + d.component + "\" in the package");
  if (d.kind == NodeKind::Component && d.component.empty())
    throw UiPackageError(where + ": a component node names no component");
  for (const auto& c : d.children) CheckNames(c, textures, p, where + "/" + c.name);
}

}  // namespace

std::string_view KindName(NodeKind kind) {
  for (const auto& [name, k] : kKinds)
    if (k == kind) return name;
  return "group";
}

// Returns the first match, or null. The pointer refers into components, so it holds only while
// that vector is unchanged.
const NodeDescription* PackageDescription::Find(std::string_view component) const {
  for (const auto& [name, node] : components)
    if (name == component) return &node;
  return nullptr;
}

PackageDescription ParsePackageDescription(std::string_view text) {
  auto parsed = JsonNode::Parse(text, kMaxDescriptionBytes);
  if (!parsed) throw UiPackageError("not JSON: " + parsed.message);
  const auto& root = parsed.node;
  if (!root.IsObject()) throw UiPackageError("the description must be an object");
  for (const auto& [key, value] : root.MemberList())
    if (key != "textures" && key != "components") throw UiPackageError("unknown key \"" + key + "\"");
  PackageDescription p;
  std::set<std::string, std::less<>> textures;
  const auto& tex = root["textures"];
  if (!tex.IsNone() && !tex.IsArray()) throw UiPackageError("\"textures\" must be an array");
  for (const auto& t : tex.ItemList()) {
    if (!t.IsObject()) throw UiPackageError("a texture must be an object");
    for (const auto& [key, value] : t.MemberList())
      if (key != "name" && key != "alpha") throw UiPackageError("texture: unknown key \"" + key + "\"");
    TextureDescription d{t.GetString("name"), t.GetBool("alpha")};
    if (d.name.empty()) throw UiPackageError("a texture without a name");
    // The name is copied into the set before d is moved into the result. The set serves only the
    // lookups in CheckNames and is gone when parsing ends.
    textures.insert(d.name);
    p.textures.push_back(std::move(d));
  }
  const auto& comps = root["components"];
  if (!comps.IsNone() && !comps.IsObject()) throw UiPackageError("\"components\" must be an object");
  for (const auto& [name, node] : comps.MemberList()) {
    if (name.empty()) throw UiPackageError("a component without a name");
    // The component's key starts the error path; the node's own "name" is read separately and may
    // differ from it.
    p.components.emplace_back(name, ReadNode(node, name, 0));
  }
  for (const auto& [name, node] : p.components) CheckNames(node, textures, p, name);
  return p;
}

}  // namespace host::ui
