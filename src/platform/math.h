/*
 * Vectors, colours, rectangles, rotations and matrices are plain values with no shared state, and
 * their arithmetic returns new values. A rotation starts as Euler angles or as an angle and axis,
 * is composed as a Quaternion, and enters a Matrix4x4 through Rotate or TRS; MultiplyPoint and its
 * relatives then apply the matrix to points and directions. Quaternion and matrix products both
 * apply the right-hand factor first, so operand order matters. Rotating with a quaternion assumes
 * unit length and does not normalise it. Equality compares floats exactly, so a rounded result can
 * differ from the expected value.
 */
#pragma once
// Small value types shared by the engine, input and GUI kinds. Geometry: y is up, left-handed, Euler
// angles in degrees applied in the order z, x, y, and read back in [0, 360).
#include <cmath>
#include <cstddef>

namespace platform {

struct Vector2 {
  float x = 0, y = 0;
  bool operator==(const Vector2&) const = default;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vector3&) const = default;
  Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  static Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Color {
  // Alpha defaults to 0, so a colour given just three components has alpha 0, not 1.
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};

struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  bool operator==(const Quaternion&) const = default;

  static Quaternion identity() { return {}; }

  Quaternion operator*(const Quaternion& q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
            w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  // Holds for unit quaternions. A 90 degree turn about y is (0, 0.707, 0, 0.707); applied to (0,
  // 0, 1) it gives tx = 1.414 and the result (1, 0, 0).
  Vector3 operator*(const Vector3& v) const {
    // v' = q v q*, expanded.
    const float tx = 2 * (y * v.z - z * v.y), ty = 2 * (z * v.x - x * v.z), tz = 2 * (x * v.y - y * v.x);
    return {v.x + w * tx + (y * tz - z * ty), v.y + w * ty + (z * tx - x * tz), v.z + w * tz + (x * ty - y * tx)};
  }
  Quaternion Inverse() const {
    // Dividing the conjugate by the squared length inverts non-unit quaternions too: (0, 0, 0, 2)
    // has n = 4 and gives w = 0.5. A zero quaternion has no inverse and gives the identity.
    const float n = x * x + y * y + z * z + w * w;
    return n > 0 ? Quaternion{-x / n, -y / n, -z / n, w / n} : Quaternion{};
  }

  // The axis must have unit length, as its length scales x, y and z directly and would leave a
  // non-unit quaternion.
  static Quaternion AngleAxis(float degrees, const Vector3& axis) {
    const float half = degrees * 0.017453292f * 0.5f, s = std::sin(half);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
  }
  // z first, then x, then y.
  static Quaternion Euler(float x, float y, float z) {
    return AngleAxis(y, {0, 1, 0}) * AngleAxis(x, {1, 0, 0}) * AngleAxis(z, {0, 0, 1});
  }
  static Quaternion Euler(const Vector3& e) { return Euler(e.x, e.y, e.z); }

  Vector3 eulerAngles() const {
    // These are the elements Matrix4x4::Rotate writes, named by row and column, so the two sets of
    // formulas must stay in step. For the Euler order used here, -r12 is the sine of the x angle.
    const float r02 = 2 * (x * z + y * w), r12 = 2 * (y * z - x * w), r22 = 1 - 2 * (x * x + y * y);
    const float r10 = 2 * (x * y + z * w), r11 = 1 - 2 * (x * x + z * z);
    const float r00 = 1 - 2 * (y * y + z * z), r20 = 2 * (x * z - y * w);
    constexpr float deg = 57.29578f;
    // Rounding can push the sine slightly past 1, where asin would return NaN.
    const float sx = std::fmax(-1.f, std::fmin(1.f, -r12));
    float ex = std::asin(sx) * deg, ey, ez;
    if (std::fabs(sx) < 0.9999f) {
      ey = std::atan2(r02, r22) * deg;
      ez = std::atan2(r10, r11) * deg;
    } else {  // looking straight up or down: z folds into y
      // Here y and z turn about the same line and cannot be told apart, so Euler(90, 30, 10) reads
      // back as about (90, 20, 0), which is the same rotation.
      ey = std::atan2(-r20, r00) * deg;
      ez = 0;
    }
    return {Wrap(ex), Wrap(ey), Wrap(ez)};
  }

 private:
  static float Wrap(float a) {
    // fmod keeps the sign, so -30 needs the added turn to become 330. A tiny negative such as
    // -0.00001 rounds to 360 after the addition, which is why the snap to 0 comes last.
    a = std::fmod(a, 360.f);
    if (a < 0) a += 360.f;
    if (a >= 359.9999f || a < 0.0001f) a = 0;  // rounding noise around a full turn
    return a;
  }
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  bool operator==(const Vector4&) const = default;
  Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
  // There is no range check: an index of 3 or more reads w.
  float operator[](std::size_t i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
  static float Dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
};

// A 4 x 4 matrix acting on column vectors (p' = M p); m[column * 4 + row].
struct Matrix4x4 {
  // A default matrix is the identity, which Scale, Translate, Rotate and Ortho rely on for the
  // elements they leave alone. Storage is by column, so the x translation at row 0, column 3 is
  // m[12].
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  static Matrix4x4 identity() { return {}; }
  static Matrix4x4 zero() {
    Matrix4x4 r;
    for (float& v : r.m) v = 0;
    return r;
  }
  float operator()(int row, int column) const { return m[column * 4 + row]; }
  float& operator()(int row, int column) { return m[column * 4 + row]; }
  bool operator==(const Matrix4x4& o) const {
    for (int i = 0; i < 16; ++i)
      if (m[i] != o.m[i]) return false;
    return true;
  }
  Vector4 GetRow(int r) const { return {(*this)(r, 0), (*this)(r, 1), (*this)(r, 2), (*this)(r, 3)}; }
  void SetRow(int r, const Vector4& v) {
    (*this)(r, 0) = v.x;
    (*this)(r, 1) = v.y;
    (*this)(r, 2) = v.z;
    (*this)(r, 3) = v.w;
  }
  Vector4 GetColumn(int c) const { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2], m[c * 4 + 3]}; }

  Matrix4x4 operator*(const Matrix4x4& o) const {
    Matrix4x4 r = zero();
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += (*this)(row, k) * o(k, col);
        r(row, col) = s;
      }
    return r;
  }
  Vector4 operator*(const Vector4& v) const {
    return {Vector4::Dot(GetRow(0), v), Vector4::Dot(GetRow(1), v), Vector4::Dot(GetRow(2), v),
            Vector4::Dot(GetRow(3), v)};
  }
  // A point through the full matrix, divided by w.
  Vector3 MultiplyPoint(const Vector3& p) const {
    const Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
    // A w of 0 has no finite projection; dividing by 1 instead returns the undivided coordinates
    // and avoids infinities.
    const float w = r.w != 0 ? r.w : 1;
    return {r.x / w, r.y / w, r.z / w};
  }
  // Skips the divide by w, so it matches MultiplyPoint when the bottom row is (0, 0, 0, 1), as in
  // a TRS matrix, but not for a perspective matrix.
  Vector3 MultiplyPoint3x4(const Vector3& p) const {
    const Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
    return {r.x, r.y, r.z};
  }
  Vector3 MultiplyVector(const Vector3& v) const {
    // The zero w cancels the translation column, while rotation and scale still apply, so the
    // length can change.
    const Vector4 r = *this * Vector4{v.x, v.y, v.z, 0};
    return {r.x, r.y, r.z};
  }
  Matrix4x4 transpose() const {
    Matrix4x4 r;
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) r(row, col) = (*this)(col, row);
    return r;
  }
  // The inverse by cofactors; a singular matrix gives the zero matrix.
  Matrix4x4 inverse() const {
    const float* a = m;
    float inv[16];
    // inv receives the transposed cofactors in the same column order as m, still undivided by the
    // determinant.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands the determinant along the first column, reusing cofactors already computed. For
    // Scale({2, 2, 2}) inv[0] is 4 and det is 8, giving 0.5 on the diagonal.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Matrix4x4 r = zero();
    // The test is for exactly 0, so a nearly singular matrix still gets an inverse, with very
    // large elements. An overflowed or NaN determinant also gives zero.
    if (det == 0 || !std::isfinite(det)) return r;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
    return r;
  }

  static Matrix4x4 Scale(const Vector3& s) {
    Matrix4x4 r;
    r(0, 0) = s.x;
    r(1, 1) = s.y;
    r(2, 2) = s.z;
    return r;
  }
  static Matrix4x4 Translate(const Vector3& t) {
    Matrix4x4 r;
    r(0, 3) = t.x;
    r(1, 3) = t.y;
    r(2, 3) = t.z;
    return r;
  }
  // Needs a unit quaternion; another length would mix scaling or skew into the rotation.
  static Matrix4x4 Rotate(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4x4 r;
    r(0, 0) = 1 - 2 * (y * y + z * z);
    r(0, 1) = 2 * (x * y - z * w);
    r(0, 2) = 2 * (x * z + y * w);
    r(1, 0) = 2 * (x * y + z * w);
    r(1, 1) = 1 - 2 * (x * x + z * z);
    r(1, 2) = 2 * (y * z - x * w);
    r(2, 0) = 2 * (x * z - y * w);
    r(2, 1) = 2 * (y * z + x * w);
    r(2, 2) = 1 - 2 * (x * x + y * y);
    return r;
  }
  // Translation, rotation and scale: scale first, then rotate, then move.
  static Matrix4x4 TRS(const Vector3& t, const Quaternion& q, const Vector3& s) {
    // With scale 2, 90 degrees about y and translation (5, 0, 0), the point (1, 0, 0) becomes (2,
    // 0, 0), then (0, 0, -2), then (5, 0, -2).
    return Translate(t) * Rotate(q) * Scale(s);
  }
  // Projections into clip space with depth in [-1, 1]; the view looks down -z.
  static Matrix4x4 Perspective(float fovDegrees, float aspect, float zNear, float zFar) {
    // The field of view is the vertical one, since aspect divides just the x scale. At 90 degrees
    // f is 1. The aspect must not be 0, and zNear and zFar must differ.
    const float f = 1.f / std::tan(fovDegrees * 0.017453292f * 0.5f);
    Matrix4x4 r = zero();
    r(0, 0) = f / aspect;
    r(1, 1) = f;
    r(2, 2) = (zFar + zNear) / (zNear - zFar);
    r(2, 3) = 2 * zFar * zNear / (zNear - zFar);
    // Puts -z into w, so the divide in MultiplyPoint shrinks distant points. With near 1 and far
    // 3, z = -1 gives -1 / 1 = -1 and z = -3 gives 3 / 3 = 1.
    r(3, 2) = -1;
    return r;
  }
  static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
    // Starting from the identity keeps w at 1, so size does not depend on depth. Each pair of
    // bounds must differ. With left 0 and right 800, x = 0 maps to -1 and x = 800 to 1.
    Matrix4x4 r;
    r(0, 0) = 2 / (right - left);
    r(1, 1) = 2 / (top - bottom);
    r(2, 2) = -2 / (zFar - zNear);
    r(0, 3) = -(right + left) / (right - left);
    r(1, 3) = -(top + bottom) / (top - bottom);
    r(2, 3) = -(zFar + zNear) / (zFar - zNear);
    return r;
  }
};

}  // namespace platform
