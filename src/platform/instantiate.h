#pragma once
// Serialised fields by name, and copying a scene object or a scene-object template into the scene.
//
// A component type lists its serialised fields in `Describe` with SerializeField: each lands in the type's
// field table (name, type, default text, declaration order) with accessors that read and write the
// field as text. Templates stored in bundles set fields through them by name; Instantiate copies them.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"

namespace platform {

struct FieldAccess {
  std::function<std::string(const Object&)> get;
  // False when the text is no value of the field's type; the field then keeps its value.
  std::function<bool(Object&, std::string_view)> set;
};

// Appends the field to the type's table and keeps its accessors. A second field of the same name on the
// same type replaces the accessors only.
void RegisterField(TypeInfo& type, FieldInfo info, FieldAccess access);
// The accessors of a field of `type` or of one of its bases; null when there is none.
const FieldAccess* FindFieldAccess(const TypeInfo& type, std::string_view field);
// Sets a field by name from its text: false when the type has no such field or the text does not fit it.
bool SetFieldText(Object& object, std::string_view field, std::string_view text);

// Text forms of field values: integers in decimal, floats in their shortest round-trip form, flags "true"
// and "false" (also read from "1" and "0"), vectors and colours as numbers joined by ",".
namespace field_text {
std::string Format(bool v);
std::string Format(float v);
std::string Format(double v);
std::string Format(const std::string& v);
std::string Format(const Vector2& v);
std::string Format(const Vector3& v);
std::string Format(const Color& v);
bool Parse(std::string_view text, bool& out);
bool Parse(std::string_view text, float& out);
bool Parse(std::string_view text, double& out);
bool Parse(std::string_view text, std::string& out);
bool Parse(std::string_view text, Vector2& out);
bool Parse(std::string_view text, Vector3& out);
bool Parse(std::string_view text, Color& out);
template <std::integral T>
  requires(!std::is_same_v<T, bool>)
std::string Format(T v) {
  return std::to_string(v);
}
template <std::integral T>
  requires(!std::is_same_v<T, bool>)
bool Parse(std::string_view text, T& out) {
  T v{};
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  out = v;
  return true;
}
}  // namespace field_text

// Declares the member `member` of T as the serialised field `name`, from inside T::Describe.
template <class T, class M>
void SerializeField(TypeInfo& type, std::string name, M T::*member, std::string typeName = {}) {
  FieldAccess access;
  access.get = [member](const Object& o) { return field_text::Format(static_cast<const T&>(o).*member); };
  access.set = [member](Object& o, std::string_view text) { return field_text::Parse(text, static_cast<T&>(o).*member); };
  std::string defaultText;
  // The default is the value of a new instance.
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
    defaultText = field_text::Format(std::make_unique<T>().get()->*member);
  else if constexpr (std::is_default_constructible_v<M>)
    defaultText = field_text::Format(M{});
  RegisterField(type, FieldInfo{std::move(name), std::move(typeName), std::move(defaultText)}, std::move(access));
}

// A copy of `original` (a scene object or a template asset) in the current scene: its hierarchy with
// names, active flags, layers and local poses, and a new component of each component's type with its
// serialised fields copied and its enabled flag. The root is named as the original followed by
// "(Clone)". Creation and enable callbacks run once the whole copy is built.
GameObject& Instantiate(const GameObject& original);
GameObject& Instantiate(const GameObject& original, Vector3 position, Quaternion rotation);
// Under `parent`; with `worldPositionStays` the root keeps the original's pose as its world pose.
GameObject& Instantiate(const GameObject& original, GameObject* parent, bool worldPositionStays = false);

}  // namespace platform
