/*
 * Gathers active transforms depth first and returns position, rotation and scale to neutral
 * values.
 */
#include "core/TransformExtension.h"

#include <cmath>

namespace {
void Collect(platform::Transform& t, std::vector<platform::Transform*>& out) {
  // Ends the whole branch, so an inactive root gives an empty list.
  if (!t.gameObject().activeInHierarchy()) return;
  out.push_back(&t);
  for (int i = 0; i < t.childCount(); ++i) Collect(*t.GetChild(i), out);
}
}  // namespace

void TransformExtension::resetFilpXYZ(T& t) {
  Scale(t, [](V& s) { s = {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}; });
}

std::vector<platform::Transform*> TransformExtension::getChilds(T& t) {
  std::vector<T*> out;
  Collect(t, out);
  return out;
}

void TransformExtension::resetLocal(T& t) {
  t.localPosition({0, 0, 0});
  t.localRotation(Q::identity());
  t.localScale({1, 1, 1});
}

void TransformExtension::resetGlobal(T& t) {
  t.position({0, 0, 0});
  t.rotation(Q::identity());
  // Scale is still set locally, so a scaled parent keeps affecting the world size.
  t.localScale({1, 1, 1});
}
