#pragma once
// A signed 64-bit fixed-point number with 14 fraction bits (value = raw / 16384) whose arithmetic is
// defined to the last bit, so that every device computes the same results. Addition, subtraction,
// negation and the conversions wrap; products and quotients saturate at the 64-bit limits with an error
// log line; division by zero gives zero. All wrapping goes through unsigned arithmetic.
#include <compare>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

template <class T>
concept LNumberInteger = std::signed_integral<T> && (!std::same_as<T, bool>) && (!std::same_as<T, char>);

struct LNumber {
  static constexpr int FRACTION_BITS = 14;
  static constexpr int INTEGER_BITS = 50;
  static constexpr std::int64_t FRACTION_MASK = 16383;
  static constexpr std::int64_t INTEGER_MASK = -16384;
  static constexpr std::int64_t FRACTION_RANGE = 16384;
  static constexpr std::int64_t Muti_FACTOR = 16384;
  static constexpr std::int64_t Max = 562949953421311;  // 2^49 - 1
  static constexpr std::int64_t FMax = 9999;

  static const LNumber MaxValue;
  static const LNumber MinValue;
  static const LNumber zero;
  static const LNumber Zero;
  static const LNumber one;
  static const LNumber minus_one;
  static const LNumber epsilon;

  std::int64_t raw = 0;

  constexpr LNumber() = default;
  // From an integer: raw = v * 16384, wrapping.
  template <LNumberInteger T>
  constexpr LNumber(T v)  // NOLINT: implicit, like the integers it extends
      : raw(static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)) << FRACTION_BITS)) {}

  // i = integer part, f = fraction in ten-thousandths; the sign is negative when exactly one of them is.
  static LNumber Create(std::int64_t i, std::int64_t f);
  static constexpr LNumber Create_Row(std::int64_t i) {
    LNumber n;
    n.raw = i;
    return n;
  }

  // Truncation toward zero.
  constexpr explicit operator std::int64_t() const { return raw > 0 ? raw >> FRACTION_BITS : (raw + FRACTION_MASK) >> FRACTION_BITS; }
  constexpr explicit operator double() const {
    return static_cast<double>(raw & FRACTION_MASK) * (1.0 / 16384) + static_cast<double>(raw >> FRACTION_BITS);
  }
  constexpr operator float() const { return static_cast<float>(static_cast<double>(*this)); }  // NOLINT

  constexpr std::int64_t Floor() const { return raw >> FRACTION_BITS; }
  // raw + 16383 wraps near the top, as the sum of raws does.
  constexpr std::int64_t Ceiling() const { return Wrap(static_cast<std::uint64_t>(raw) + FRACTION_MASK) >> FRACTION_BITS; }

  friend constexpr LNumber operator+(LNumber a, LNumber b) {
    return Create_Row(Wrap(static_cast<std::uint64_t>(a.raw) + static_cast<std::uint64_t>(b.raw)));
  }
  friend constexpr LNumber operator-(LNumber a, LNumber b) {
    return Create_Row(Wrap(static_cast<std::uint64_t>(a.raw) - static_cast<std::uint64_t>(b.raw)));
  }
  friend constexpr LNumber operator-(LNumber a) { return Create_Row(Wrap(0 - static_cast<std::uint64_t>(a.raw))); }
  friend LNumber operator*(LNumber a, LNumber b);
  friend LNumber operator/(LNumber a, LNumber b);
  friend constexpr LNumber operator%(LNumber a, LNumber b) {
    if (b.raw == 0) return a;
    if (b.raw == -1) return Create_Row(0);
    return Create_Row(a.raw % b.raw);
  }

  LNumber& operator+=(LNumber b) { return *this = *this + b; }
  LNumber& operator-=(LNumber b) { return *this = *this - b; }
  LNumber& operator*=(LNumber b) { return *this = *this * b; }
  LNumber& operator/=(LNumber b) { return *this = *this / b; }
  LNumber& operator%=(LNumber b) { return *this = *this % b; }

  friend constexpr bool operator==(LNumber a, LNumber b) { return a.raw == b.raw; }
  friend constexpr std::strong_ordering operator<=>(LNumber a, LNumber b) { return a.raw <=> b.raw; }

  // Mixed with plain integers: these win over the float conversion, so `n * 2` and `n < 1` are exact.
  template <LNumberInteger T>
  friend LNumber operator+(LNumber a, T b) { return a + LNumber(b); }
  template <LNumberInteger T>
  friend LNumber operator+(T a, LNumber b) { return LNumber(a) + b; }
  template <LNumberInteger T>
  friend LNumber operator-(LNumber a, T b) { return a - LNumber(b); }
  template <LNumberInteger T>
  friend LNumber operator-(T a, LNumber b) { return LNumber(a) - b; }
  template <LNumberInteger T>
  friend LNumber operator*(LNumber a, T b) { return a * LNumber(b); }
  template <LNumberInteger T>
  friend LNumber operator*(T a, LNumber b) { return LNumber(a) * b; }
  template <LNumberInteger T>
  friend LNumber operator/(LNumber a, T b) { return a / LNumber(b); }
  template <LNumberInteger T>
  friend LNumber operator/(T a, LNumber b) { return LNumber(a) / b; }
  template <LNumberInteger T>
  friend LNumber operator%(LNumber a, T b) { return a % LNumber(b); }
  template <LNumberInteger T>
  friend LNumber operator%(T a, LNumber b) { return LNumber(a) % b; }
  template <LNumberInteger T>
  friend constexpr bool operator==(LNumber a, T b) { return a == LNumber(b); }
  template <LNumberInteger T>
  friend constexpr std::strong_ordering operator<=>(LNumber a, T b) { return a <=> LNumber(b); }

  constexpr int CompareTo(LNumber other) const { return raw < other.raw ? -1 : raw > other.raw ? 1 : 0; }
  constexpr bool Equals(LNumber other) const { return raw == other.raw; }
  // Any other type is never equal, as a boxed integer is not an LNumber.
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, LNumber>)
  constexpr bool Equals(const T&) const {
    return false;
  }
  constexpr std::int32_t GetHashCode() const {
    const auto u = static_cast<std::uint64_t>(raw);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(u ^ (u >> 32)));
  }

  // The double value with four decimals; ties (values k / 32 for odd k) round away from zero.
  std::string ToString() const;
  // The double value in a standard numeric format: F, N, E or G (either case) with an optional precision
  // of 0 to 99 digits; an empty format is "G". Throws std::invalid_argument for any other format.
  std::string ToString(std::string_view format) const;

 private:
  static constexpr std::int64_t Wrap(std::uint64_t u) { return static_cast<std::int64_t>(u); }
};

inline constexpr LNumber LNumber::MaxValue = LNumber::Create_Row(LNumber::Max);
inline constexpr LNumber LNumber::MinValue = LNumber::Create_Row(-LNumber::Max);
inline constexpr LNumber LNumber::zero = LNumber::Create_Row(0);
inline constexpr LNumber LNumber::Zero = LNumber::Create_Row(0);
inline constexpr LNumber LNumber::one = LNumber::Create_Row(16384);
inline constexpr LNumber LNumber::minus_one = LNumber::Create_Row(-16384);
inline constexpr LNumber LNumber::epsilon = LNumber::Create_Row(1);
