#pragma once
// The JSON text form the publisher SDK's Java side reads. Objects write every leaf value as a quoted
// string; arrays write their items bare between "[ " and " ]". Only backslash, double quote, backspace,
// tab, line feed, form feed and carriage return are escaped; everything else is copied as it is.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/OrderedMap.h"

namespace Base::SDK {

class VQJsonNode {
 public:
  enum class Kind { Leaf, Object, Array };

  VQJsonNode() : kind_(Kind::Leaf) {}
  VQJsonNode(std::string text) : kind_(Kind::Leaf), text_(std::move(text)) {}
  static VQJsonNode Object() { return VQJsonNode(Kind::Object); }
  static VQJsonNode Array() { return VQJsonNode(Kind::Array); }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // Objects: a present key keeps its place and takes the new value; an empty key becomes a new GUID.
  VQJsonNode& Set(std::string key, VQJsonNode value);
  // Arrays.
  VQJsonNode& Add(VQJsonNode value);
  std::size_t Count() const { return kind_ == Kind::Object ? members_.size() : items_.size(); }
  const VQJsonNode* Find(std::string_view key) const { return members_.get(key); }

  std::string ToString() const;
  void AppendTo(std::string& out) const;

 private:
  explicit VQJsonNode(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string text_;
  Base::OrderedMap<std::string, VQJsonNode> members_;
  std::vector<VQJsonNode> items_;
};

void AppendVQEscaped(std::string& out, std::string_view text);
// A new GUID in its 36-character hyphenated lower-case form.
std::string NewGuidText();

}  // namespace Base::SDK
