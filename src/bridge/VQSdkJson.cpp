/*
 * Builds a tree of text leaves, objects and arrays and writes it as one string. Set and Add return
 * the stored child, so nested nodes can be filled in place; ToString then starts a string that
 * AppendTo passes down the tree. Neither Set nor Add looks at the node's kind, and AppendTo writes
 * only the content matching it.
 */
#include "bridge/VQSdkJson.h"

#include <random>

namespace Base::SDK {

void AppendVQEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

std::string NewGuidText() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  unsigned char b[16];
  for (int i = 0; i < 16; i += 8) {
    const auto v = rng();
    // Two 64-bit draws fill the 16 bytes, low byte first.
    for (int j = 0; j < 8; ++j) b[i + j] = static_cast<unsigned char>(v >> (8 * j));
  }
  // The low four bits stay random: 0xAB becomes 0x4B.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0xF];
  }
  return out;
}

VQJsonNode& VQJsonNode::Set(std::string key, VQJsonNode value) {
  // Repeated empty keys thus add separate members instead of replacing one another.
  if (key.empty()) key = NewGuidText();
  return members_.insert_or_assign(std::move(key), std::move(value)).first->value();
}

VQJsonNode& VQJsonNode::Add(VQJsonNode value) {
  // Growth may move the items, which invalidates references returned by earlier Add calls.
  items_.push_back(std::move(value));
  return items_.back();
}

std::string VQJsonNode::ToString() const {
  std::string out;
  AppendTo(out);
  return out;
}

void VQJsonNode::AppendTo(std::string& out) const {
  switch (kind_) {
    case Kind::Leaf:
      AppendVQEscaped(out, text_);
      return;
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : members_) {
        if (!first) out += ", ";
        first = false;
        out += '"';
        AppendVQEscaped(out, key);
        out += "\":";
        // A leaf is a quoted string; a nested container is written as itself, so the text stays JSON.
        if (value.kind_ == Kind::Leaf) {
          out += '"';
          value.AppendTo(out);
          out += '"';
        } else {
          value.AppendTo(out);
        }
      }
      out += '}';
      return;
    }
    case Kind::Array: {
      const std::size_t start = out.size();
      out += "[ ";
      for (const auto& item : items_) {
        // Tests for text written after the two-character "[ ", not for position, so leading empty
        // leaves add no separator: "" then "a" gives "[ a ]".
        if (out.size() - start > 2) out += ", ";
        item.AppendTo(out);
      }
      out += " ]";
      return;
    }
  }
}

}  // namespace Base::SDK
