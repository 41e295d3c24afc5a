/*
 * Overloads that turn one logged value into text, chosen at compile time by the argument's type,
 * and a variadic joiner that runs them over a list. Enums, optionals and shared pointers unwrap
 * and call ToLogText again, so the payload's own overload decides the text.
 */
#pragma once
// The text form of a logged value: text as it is, numbers in decimal (floats in their shortest
// round-trip form), flags "True" / "False", and "Null" for a null value.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <concepts>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/math.h"

namespace Base {

inline std::string ToLogText(std::string_view s) { return std::string(s); }
inline std::string ToLogText(const std::string& s) { return s; }
// The null test comes first because building a std::string from a null pointer is undefined.
inline std::string ToLogText(const char* s) { return s ? std::string(s) : std::string("Null"); }
inline std::string ToLogText(char c) { return std::string(1, c); }
inline std::string ToLogText(std::nullptr_t) { return "Null"; }
inline std::string ToLogText(bool b) { return b ? "True" : "False"; }
inline std::string ToLogText(const std::exception& e) { return e.what(); }
// A vector as "(x, y, z)", each with two decimals.
inline std::string ToLogText(const platform::Vector3& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f, %.2f)", static_cast<double>(v.x), static_cast<double>(v.y),
                static_cast<double>(v.z));
  return buf;
}

template <std::integral T>
  requires(!std::is_same_v<T, bool> && !std::is_same_v<T, char>)
std::string ToLogText(T v) {
  return std::to_string(v);
}

template <std::floating_point T>
std::string ToLogText(T v) {
  // Tested before std::to_chars, which would write its own "nan" and "inf" spellings.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "\u221E" : "-\u221E";
  char buf[64];
  // The value keeps its own type: 0.1f gives "0.1", while widened to double it would give
  // "0.10000000149011612".
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

template <class T>
  requires std::is_enum_v<T>
std::string ToLogText(T v) {
  return ToLogText(static_cast<std::underlying_type_t<T>>(v));
}

template <class T>
std::string ToLogText(const std::optional<T>& v) {
  return v ? ToLogText(*v) : std::string("Null");
}

template <class T>
std::string ToLogText(const std::shared_ptr<T>& v) {
  return v ? ToLogText(*v) : std::string("Null");
}

// The exclusions keep streamable types that another overload covers away from this one.
template <class T>
  requires requires(std::ostream& o, const T& t) { o << t; } && (!std::is_arithmetic_v<T>) && (!std::is_enum_v<T>) &&
           (!std::is_convertible_v<const T&, std::string_view>) && (!std::is_base_of_v<std::exception, T>)
std::string ToLogText(const T& v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// Values joined with ",".
template <class... A>
std::string JoinLogValues(const A&... values) {
  // The fold runs left to right and leaves the comma off the last value: 1, true, "a" gives
  // "1,True,a". No values give an empty string.
  std::string out;
  std::size_t i = 0;
  ((out += ToLogText(values), out += (++i < sizeof...(A) ? "," : "")), ...);
  return out;
}

}  // namespace Base
