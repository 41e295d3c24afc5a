/*
 * Keeps one table of text accessors for component fields and copies object trees through it.
 * RegisterField fills the table; SetFieldText and CopyFields look accessors up by type and name,
 * so a value moves from one component to another as text. Each Instantiate form ends in Copy,
 * which has CopyTree build an inactive root with its whole subtree, then sets parent and pose, and
 * activates the root last. A field without accessors keeps the value its new component was created
 * with.
 */
#include "platform/instantiate.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/log.h"

namespace platform {

namespace {

struct FieldTable {
  std::mutex lock;
  // Type, then field name. Entries are never removed, so pointers into the map stay valid.
  std::map<std::pair<const TypeInfo*, std::string>, FieldAccess, std::less<>> access;
};

FieldTable& fields() {
  static FieldTable t;
  return t;
}

template <class F>
std::string FloatText(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

template <class F>
bool FloatParse(std::string_view t, F& out) {
  if (t == "NaN") {
    out = std::numeric_limits<F>::quiet_NaN();
    return true;
  }
  if (t == "Infinity" || t == "-Infinity") {
    out = t[0] == '-' ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    return true;
  }
  F v{};
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  // The number must use up the whole text: "1.5x", "" and " 1" fail, as does a value out of range,
  // and `out` then keeps its value.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  out = v;
  return true;
}

// Numbers joined by ",": exactly n of them.
bool ParseFloats(std::string_view text, float* out, int n) {
  for (int i = 0; i < n; ++i) {
    const auto cut = text.find(',');
    const bool last = i == n - 1;
    // A comma must follow each number but the last. With n = 3, "1,2" fails at i = 1 and "1,2,3,4"
    // at i = 2.
    if (last != (cut == std::string_view::npos)) return false;
    if (!FloatParse(text.substr(0, cut), out[i])) return false;
    if (!last) text.remove_prefix(cut + 1);
  }
  return true;
}

std::string JoinFloats(std::initializer_list<float> v) {
  std::string s;
  for (float f : v) {
    if (!s.empty()) s += ',';
    s += FloatText(f);
  }
  return s;
}

void CopyFields(const Object& from, Object& to) {
  // Both objects must be of one type, as the accessors cast to it. The lookup starts at the type
  // that lists the field, so a base field hidden by a derived one of the same name is copied too.
  for (const TypeInfo* t = &from.type(); t; t = t->base)
    for (const auto& f : t->fields)
      if (const auto* a = FindFieldAccess(*t, f.name); a && a->get && a->set) a->set(to, a->get(from));
}

GameObject& CopyTree(const GameObject& src, GameObject* parent, std::string name) {
  auto& eng = engine();
  auto& dst = eng.CreateGameObject(std::move(name));
  if (parent) {
    // A child hangs under the inactive root before it takes its own flag, so setting that flag
    // wakes nothing yet.
    eng.SetParent(dst, parent, false);
    eng.SetActive(dst, src.activeSelf());
  } else {
    eng.SetActive(dst, false);  // the root wakes once the whole copy stands
  }
  dst.layer(src.layer());
  auto& t = dst.transform();
  t.localPosition(src.transform().localPosition());
  t.localRotation(src.transform().localRotation());
  t.localScale(src.transform().localScale());
  for (const auto& c : src.components()) {
    if (c->destroyed()) continue;
    const TypeInfo& type = c->type();
    std::shared_ptr<Component> copy;
    if (type.create) copy = std::dynamic_pointer_cast<Component>(type.create());
    if (!copy) {
      log().Write(LogType::Warning, "The component " + type.fullName + " of " + src.name() + " cannot be copied");
      continue;
    }
    // Fields and the enabled flag are set before AddComponent, so the engine gets the component
    // with its final values.
    CopyFields(*c, *copy);
    EngineAccess::enabled(*copy) = c->enabled();
    eng.AddComponent(dst, std::move(copy));
  }
  for (const auto* child : src.children())
    if (!child->destroyed()) CopyTree(*child, &dst, child->name());
  return dst;
}

GameObject& Copy(const GameObject& original, GameObject* parent, bool worldPositionStays, const Vector3* position,
                 const Quaternion* rotation, const std::string* rootName = nullptr) {
  // Copied without the parent: were it attached first, copying an object under itself would meet
  // the new copy among the children being walked.
  auto& root = CopyTree(original, nullptr, rootName ? *rootName : original.name() + "(Clone)");
  if (parent) engine().SetParent(root, parent, worldPositionStays);
  if (position) root.transform().position(*position);
  if (rotation) root.transform().rotation(*rotation);
  engine().SetActive(root, original.activeSelf());
  return root;
}

}  // namespace

void RegisterField(TypeInfo& type, FieldInfo info, FieldAccess access) {
  auto& t = fields();
  std::lock_guard g(t.lock);
  auto key = std::make_pair(static_cast<const TypeInfo*>(&type), info.name);
  // Tested before the key is moved into the map below; a repeat registration must not list the
  // field twice.
  if (!t.access.contains(key)) type.fields.push_back(std::move(info));
  t.access[std::move(key)] = std::move(access);
}

const FieldAccess* FindFieldAccess(const TypeInfo& type, std::string_view field) {
  auto& t = fields();
  std::lock_guard g(t.lock);
  // The nearest type wins: a field of a derived type hides one of the same name in its base.
  for (const TypeInfo* at = &type; at; at = at->base) {
    auto it = t.access.find(std::make_pair(at, std::string(field)));
    if (it != t.access.end()) return &it->second;
  }
  return nullptr;
}

bool SetFieldText(Object& object, std::string_view field, std::string_view text) {
  const auto* a = FindFieldAccess(object.type(), field);
  return a && a->set && a->set(object, text);
}

namespace field_text {
std::string Format(bool v) { return v ? "true" : "false"; }
std::string Format(float v) { return FloatText(v); }
std::string Format(double v) { return FloatText(v); }
std::string Format(const std::string& v) { return v; }
std::string Format(const Vector2& v) { return JoinFloats({v.x, v.y}); }
std::string Format(const Vector3& v) { return JoinFloats({v.x, v.y, v.z}); }
std::string Format(const Color& v) { return JoinFloats({v.r, v.g, v.b, v.a}); }
bool Parse(std::string_view text, bool& out) {
  if (text == "true" || text == "1") return out = true, true;
  if (text == "false" || text == "0") return out = false, true;
  return false;
}
bool Parse(std::string_view text, float& out) { return FloatParse(text, out); }
bool Parse(std::string_view text, double& out) { return FloatParse(text, out); }
bool Parse(std::string_view text, std::string& out) { return out = std::string(text), true; }
bool Parse(std::string_view text, Vector2& out) {
  float f[2];
  // Parsed into a local array because ParseFloats may fail with part of it filled: for "1,x" f[0]
  // is already 1, yet `out` stays as it was.
  if (!ParseFloats(text, f, 2)) return false;
  out = {f[0], f[1]};
  return true;
}
bool Parse(std::string_view text, Vector3& out) {
  float f[3];
  if (!ParseFloats(text, f, 3)) return false;
  out = {f[0], f[1], f[2]};
  return true;
}
bool Parse(std::string_view text, Color& out) {
  float f[4];
  // All four numbers are required, so "1,0,0" without an alpha fails.
  if (!ParseFloats(text, f, 4)) return false;
  out = {f[0], f[1], f[2], f[3]};
  return true;
}
}  // namespace field_text

GameObject& Instantiate(const GameObject& original) { return Copy(original, nullptr, false, nullptr, nullptr); }

GameObject& Instantiate(const GameObject& original, Vector3 position, Quaternion rotation) {
  return Copy(original, nullptr, false, &position, &rotation);
}

GameObject& Instantiate(const GameObject& original, GameObject* parent, bool worldPositionStays) {
  return Copy(original, parent, worldPositionStays, nullptr, nullptr);
}

GameObject& InstantiateNamed(const GameObject& original, const std::string& rootName) {
  // The root takes the name as given, without "(Clone)".
  return Copy(original, nullptr, false, nullptr, nullptr, &rootName);
}

}  // namespace platform
