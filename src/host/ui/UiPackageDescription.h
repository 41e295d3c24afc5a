#pragma once
// A UI package's description: JSON text, the package's text asset under its own name.
//
// {"textures": [{"name": N, "alpha": false}, ...],
//  "components": {NAME: NODE, ...}}
// NODE: {"name", "kind": "group" | "rect" | "image" | "text" | "richtext" | "progress" | "loader" |
//   "button" | "list" | "component", "x", "y", "width", "height", "visible", "alpha", "text", "font",
//   "value", "max", "texture", "component", "children": [NODE, ...]}
// "texture" names one of the package's textures (image, loader); "component" names the package
// component that a "component" node is made of, or a list's items. A missing key takes its default
// (0, "", visible, alpha 1, max 100, kind "group" for a component's top node); an unknown kind or key,
// a child of a node that holds none, or a texture or component name that the package lacks fails the
// whole description.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::ui {

class UiPackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class NodeKind { Group, Rect, Image, Text, RichText, Progress, Loader, Button, List, Component };

struct NodeDescription {
  std::string name;
  NodeKind kind = NodeKind::Group;
  float x = 0, y = 0, width = 0, height = 0;
  bool visible = true;
  float alpha = 1;
  std::string text, font, texture, component;
  float value = 0, max = 100;
  std::vector<NodeDescription> children;
};

struct TextureDescription {
  std::string name;
  bool alpha = false;  // a separate alpha texture "name!a" goes with it
};

struct PackageDescription {
  std::vector<TextureDescription> textures;
  std::vector<std::pair<std::string, NodeDescription>> components;  // in the order written
  const NodeDescription* Find(std::string_view component) const;
};

// Throws UiPackageError naming what is wrong.
PackageDescription ParsePackageDescription(std::string_view jsonText);
std::string_view KindName(NodeKind kind);

}  // namespace host::ui
