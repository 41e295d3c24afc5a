/*
 * Changes a transform's position, scale or rotation in place through static helpers. Most position
 * and scale edits hand a small lambda to World, Local or Scale, so the components the lambda
 * leaves alone are stored again as they were read. Rotation setters skip that path and replace the
 * whole rotation, while the rotate helpers add to it. No state is kept here, so successive calls
 * build on whatever the transform holds at that moment.
 */
#pragma once
// One-line helpers on a transform: each reads the current value, changes what its name says, and writes
// it back once. Angles are in degrees.
#include <vector>

#include "platform/engine.h"

class TransformExtension {
  using T = platform::Transform;
  using V = platform::Vector3;
  using Q = platform::Quaternion;

  // f must take the vector by reference, since its return value is ignored and only changes made
  // to p reach the transform.
  template <class F>
  static void World(T& t, F f) {
    V p = t.position();
    f(p);
    t.position(p);
  }
  // The same steps relative to the parent. Under an unrotated, unscaled parent at x = 10,
  // setLocalX(t, 2) puts the object at world x = 12, while setX(t, 2) puts it at world x = 2.
  template <class F>
  static void Local(T& t, F f) {
    V p = t.localPosition();
    f(p);
    t.localPosition(p);
  }
  // Works on the local scale, so a parent's scale still multiplies the result.
  template <class F>
  static void Scale(T& t, F f) {
    V s = t.localScale();
    f(s);
    t.localScale(s);
  }

 public:
  static void setX(T& t, float x) { World(t, [&](V& p) { p.x = x; }); }
  static void setY(T& t, float y) { World(t, [&](V& p) { p.y = y; }); }
  static void setZ(T& t, float z) { World(t, [&](V& p) { p.z = z; }); }
  // The comma runs both assignments inside one lambda, so the two components go out in a single
  // write.
  static void setXY(T& t, float x, float y) { World(t, [&](V& p) { p.x = x, p.y = y; }); }
  static void setYZ(T& t, float y, float z) { World(t, [&](V& p) { p.y = y, p.z = z; }); }
  static void setXZ(T& t, float x, float z) { World(t, [&](V& p) { p.x = x, p.z = z; }); }
  // Moves along the world axis whichever way the object faces: from x = 3, translateX(t, -5) gives
  // x = -2.
  static void translateX(T& t, float x) { World(t, [&](V& p) { p.x += x; }); }
  static void translateY(T& t, float y) { World(t, [&](V& p) { p.y += y; }); }
  static void translateZ(T& t, float z) { World(t, [&](V& p) { p.z += z; }); }
  static void translateXY(T& t, float x, float y) { World(t, [&](V& p) { p.x += x, p.y += y; }); }
  static void translateXZ(T& t, float x, float z) { World(t, [&](V& p) { p.x += x, p.z += z; }); }
  static void translateYZ(T& t, float y, float z) { World(t, [&](V& p) { p.y += y, p.z += z; }); }
  static void resetPosition(T& t) { t.position({0, 0, 0}); }

  static void setLocalX(T& t, float x) { Local(t, [&](V& p) { p.x = x; }); }
  static void setLocalY(T& t, float y) { Local(t, [&](V& p) { p.y = y; }); }
  static void setLocalZ(T& t, float z) { Local(t, [&](V& p) { p.z = z; }); }
  static void setLocalXY(T& t, float x, float y) { Local(t, [&](V& p) { p.x = x, p.y = y; }); }
  static void setLocalYZ(T& t, float y, float z) { Local(t, [&](V& p) { p.y = y, p.z = z; }); }
  static void setLocalXZ(T& t, float x, float z) { Local(t, [&](V& p) { p.x = x, p.z = z; }); }
  static void setLocalPosition(T& t, float x, float y, float z) { t.localPosition({x, y, z}); }
  // The direction is added without being rotated, so it follows the parent's axes and not the
  // object's own.
  static void translateLocal(T& t, V direction) { Local(t, [&](V& p) { p = p + direction; }); }
  static void translateLocalX(T& t, float x) { Local(t, [&](V& p) { p.x += x; }); }
  static void translateLocalY(T& t, float y) { Local(t, [&](V& p) { p.y += y; }); }
  static void translateLocalZ(T& t, float z) { Local(t, [&](V& p) { p.z += z; }); }
  static void translateLocalXY(T& t, float x, float y) { Local(t, [&](V& p) { p.x += x, p.y += y; }); }
  static void translateLocalXZ(T& t, float x, float z) { Local(t, [&](V& p) { p.x += x, p.z += z; }); }
  static void translateLocalYZ(T& t, float y, float z) { Local(t, [&](V& p) { p.y += y, p.z += z; }); }
  static void resetLocalPosition(T& t) { t.localPosition({0, 0, 0}); }

  // Replaces the factor, where scaleX multiplies it: from 2, setScaleX(t, 3) gives 3 and scaleX(t,
  // 3) gives 6.
  static void setScaleX(T& t, float x) { Scale(t, [&](V& s) { s.x = x; }); }
  static void setScaleY(T& t, float y) { Scale(t, [&](V& s) { s.y = y; }); }
  static void setScaleZ(T& t, float z) { Scale(t, [&](V& s) { s.z = z; }); }
  static void setScaleXY(T& t, float x, float y) { Scale(t, [&](V& s) { s.x = x, s.y = y; }); }
  static void setScaleYZ(T& t, float y, float z) { Scale(t, [&](V& s) { s.y = y, s.z = z; }); }
  static void setScaleXZ(T& t, float x, float z) { Scale(t, [&](V& s) { s.x = x, s.z = z; }); }
  static void setScaleXYZ(T& t, float x, float y, float z) { t.localScale({x, y, z}); }
  static void resetScale(T& t) { t.localScale({1, 1, 1}); }
  // A factor of zero loses the old value: further multiplying or flipping leaves the component at
  // zero until a set or reset call.
  static void scaleX(T& t, float x) { Scale(t, [&](V& s) { s.x *= x; }); }
  static void scaleY(T& t, float y) { Scale(t, [&](V& s) { s.y *= y; }); }
  static void scaleZ(T& t, float z) { Scale(t, [&](V& s) { s.z *= z; }); }
  static void scaleXY(T& t, float x, float y) { Scale(t, [&](V& s) { s.x *= x, s.y *= y; }); }
  static void scaleYZ(T& t, float y, float z) { Scale(t, [&](V& s) { s.y *= y, s.z *= z; }); }
  static void scaleXZ(T& t, float x, float z) { Scale(t, [&](V& s) { s.x *= x, s.z *= z; }); }
  static void scaleXYZ(T& t, float x, float y, float z) { Scale(t, [&](V& s) { s.x *= x, s.y *= y, s.z *= z; }); }
  // Relative to the current sign, so a second flip undoes the first.
  static void flipX(T& t) { Scale(t, [](V& s) { s.x = -s.x; }); }
  static void flipY(T& t) { Scale(t, [](V& s) { s.y = -s.y; }); }
  static void flipZ(T& t) { Scale(t, [](V& s) { s.z = -s.z; }); }
  static void flipXY(T& t) { Scale(t, [](V& s) { s.x = -s.x, s.y = -s.y; }); }
  static void flipYZ(T& t) { Scale(t, [](V& s) { s.y = -s.y, s.z = -s.z; }); }
  static void flipXZ(T& t) { Scale(t, [](V& s) { s.x = -s.x, s.z = -s.z; }); }
  static void flipXYZ(T& t) { Scale(t, [](V& s) { s = {-s.x, -s.y, -s.z}; }); }
  // Drops the signs but keeps the sizes: (-2, 3, -1) becomes (2, 3, 1), where resetScale would
  // give (1, 1, 1).
  static void resetFilpXYZ(T& t);

  // The world rotation becomes the angle on that axis alone.
  static void setRotationX(T& t, float angle) { t.rotation(Q::Euler(angle, 0, 0)); }
  static void setRotationY(T& t, float angle) { t.rotation(Q::Euler(0, angle, 0)); }
  static void setRotationZ(T& t, float angle) { t.rotation(Q::Euler(0, 0, angle)); }
  // Replaces the whole local rotation, so calling this and then setLocalRotationY leaves only the
  // Y turn; setLocalRotation takes several angles at once.
  static void setLocalRotationX(T& t, float angle) { t.localRotation(Q::Euler(angle, 0, 0)); }
  static void setLocalRotationY(T& t, float angle) { t.localRotation(Q::Euler(0, angle, 0)); }
  static void setLocalRotationZ(T& t, float angle) { t.localRotation(Q::Euler(0, 0, angle)); }
  static void setLocalRotation(T& t, float x, float y, float z) { t.localRotation(Q::Euler(x, y, z)); }
  // Adds to the current rotation, so two calls with 30 turn the object by 60 degrees.
  static void rotateX(T& t, float angle) { t.Rotate({angle, 0, 0}); }
  static void rotateY(T& t, float angle) { t.Rotate({0, angle, 0}); }
  static void rotateZ(T& t, float angle) { t.Rotate({0, 0, angle}); }

  // The transform and all its descendants, depth first, leaving out those of inactive objects.
  static std::vector<T*> getChilds(T& t);
  static void resetLocal(T& t);
  static void resetGlobal(T& t);
};
