#pragma once
// Small value types shared by the engine, input and GUI kinds. Geometry: y is up, left-handed, Euler
// angles in degrees applied in the order z, x, y, and read back in [0, 360).
#include <cmath>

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
  static float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  // The zero vector for a vector too short to turn into a direction.
  Vector3 normalized() const {
    const float m = magnitude();
    return m > 1e-5f ? Vector3{x / m, y / m, z / m} : Vector3{};
  }
  static float Distance(const Vector3& a, const Vector3& b) { return (a - b).magnitude(); }
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Color {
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
  Vector3 operator*(const Vector3& v) const {
    // v' = q v q*, expanded.
    const float tx = 2 * (y * v.z - z * v.y), ty = 2 * (z * v.x - x * v.z), tz = 2 * (x * v.y - y * v.x);
    return {v.x + w * tx + (y * tz - z * ty), v.y + w * ty + (z * tx - x * tz), v.z + w * tz + (x * ty - y * tx)};
  }
  Quaternion Inverse() const {
    const float n = x * x + y * y + z * z + w * w;
    return n > 0 ? Quaternion{-x / n, -y / n, -z / n, w / n} : Quaternion{};
  }

  static Quaternion AngleAxis(float degrees, const Vector3& axis) {
    const float half = degrees * 0.017453292f * 0.5f, s = std::sin(half);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
  }
  // z first, then x, then y.
  static Quaternion Euler(float x, float y, float z) {
    return AngleAxis(y, {0, 1, 0}) * AngleAxis(x, {1, 0, 0}) * AngleAxis(z, {0, 0, 1});
  }
  static Quaternion Euler(const Vector3& e) { return Euler(e.x, e.y, e.z); }
  // The rotation whose forward (+z) is `forward` and whose up lies in the plane of `forward` and `up`.
  // A zero forward gives the identity; a forward along `up` picks another up.
  static Quaternion LookRotation(const Vector3& forward, const Vector3& up = {0, 1, 0}) {
    const Vector3 f = forward.normalized();
    if (f == Vector3{}) return {};
    Vector3 r = Vector3::Cross(up, f).normalized();
    if (r == Vector3{}) r = Vector3::Cross(std::fabs(f.x) < 0.9f ? Vector3{1, 0, 0} : Vector3{0, 0, 1}, f).normalized();
    const Vector3 u = Vector3::Cross(f, r);
    // Columns r, u, f of the rotation matrix.
    const float m00 = r.x, m01 = u.x, m02 = f.x, m10 = r.y, m11 = u.y, m12 = f.y, m20 = r.z, m21 = u.z, m22 = f.z;
    const float tr = m00 + m11 + m22;
    Quaternion q;
    if (tr > 0) {
      const float s = std::sqrt(tr + 1) * 2;
      q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, s / 4};
    } else if (m00 > m11 && m00 > m22) {
      const float s = std::sqrt(1 + m00 - m11 - m22) * 2;
      q = {s / 4, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
      const float s = std::sqrt(1 + m11 - m00 - m22) * 2;
      q = {(m01 + m10) / s, s / 4, (m12 + m21) / s, (m02 - m20) / s};
    } else {
      const float s = std::sqrt(1 + m22 - m00 - m11) * 2;
      q = {(m02 + m20) / s, (m12 + m21) / s, s / 4, (m10 - m01) / s};
    }
    return q;
  }

  Vector3 eulerAngles() const {
    const float r02 = 2 * (x * z + y * w), r12 = 2 * (y * z - x * w), r22 = 1 - 2 * (x * x + y * y);
    const float r10 = 2 * (x * y + z * w), r11 = 1 - 2 * (x * x + z * z);
    const float r00 = 1 - 2 * (y * y + z * z), r20 = 2 * (x * z - y * w);
    constexpr float deg = 57.29578f;
    const float sx = std::fmax(-1.f, std::fmin(1.f, -r12));
    float ex = std::asin(sx) * deg, ey, ez;
    if (std::fabs(sx) < 0.9999f) {
      ey = std::atan2(r02, r22) * deg;
      ez = std::atan2(r10, r11) * deg;
    } else {  // looking straight up or down: z folds into y
      ey = std::atan2(-r20, r00) * deg;
      ez = 0;
    }
    return {Wrap(ex), Wrap(ey), Wrap(ez)};
  }

 private:
  static float Wrap(float a) {
    a = std::fmod(a, 360.f);
    if (a < 0) a += 360.f;
    if (a >= 359.9999f || a < 0.0001f) a = 0;  // rounding noise around a full turn
    return a;
  }
};

}  // namespace platform
