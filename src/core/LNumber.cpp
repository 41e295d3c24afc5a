/*
 * Builds LNumbers from an integer and a fraction part, multiplies and divides their raw values
 * with rounding, and turns them into text. Multiplication and division take a 64-bit path when the
 * operands are small enough and otherwise work in 128 bits and narrow through Saturate. Formatting
 * first converts the number to a double, expands that into Digits, rounds those decimal digits
 * with RoundTo and lays them out in Fixed, Scientific or General. Rounding comes before layout
 * because a carry can move the decimal point.
 */
#include "core/LNumber.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "core/QelDebuger.h"

namespace {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

std::string Decimal(Int128 v) {
  const bool negative = v < 0;
  // Negating in unsigned arithmetic keeps the most negative 128-bit value defined, since its
  // magnitude has no signed counterpart.
  UInt128 u = negative ? UInt128(0) - static_cast<UInt128>(v) : static_cast<UInt128>(v);
  char buf[48];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(u % 10));
    u /= 10;
  } while (u != 0);
  if (negative) *--p = '-';
  return std::string(p, buf + sizeof buf);
}

// The result when w does not lie strictly inside the 64-bit range; the limits themselves also count as
// saturated and are logged.
std::int64_t Saturate(Int128 w, std::int64_t a, std::int64_t b, const char* what) {
  if (w > kMin && w < kMax) return static_cast<std::int64_t>(w);
  Base::QelDebuger::Err(std::string(what) + Decimal(w));
  // The operands' signs pick the limit: equal signs give kMax, differing signs kMin. A zero
  // operand gives w = 0 and has already returned above.
  return (a > 0 && b > 0) || (a < 0 && b < 0) ? kMax : kMin;
}

// Subtracting from zero in unsigned arithmetic also covers kMin, whose magnitude 2^63 does not fit
// the signed type.
std::uint64_t Magnitude(std::int64_t v) { return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v); }

}  // namespace

LNumber LNumber::Create(std::int64_t i, std::int64_t f) {
  // The fraction's product wraps as signed 64-bit and is divided as such, like every other wrap here.
  const auto fracScaled = static_cast<std::int64_t>(Magnitude(f) * static_cast<std::uint64_t>(FRACTION_RANGE));
  // Division drops what is below one raw unit. Create(-1, 5000) gives 5000 * 16384 / 10000 = 8192
  // here, then 8192 + 16384 = 24576, negated to raw -24576, which is -1.5.
  const auto frac = static_cast<std::uint64_t>(fracScaled / 10000);
  const std::uint64_t sum = frac + Magnitude(i) * static_cast<std::uint64_t>(FRACTION_RANGE);
  const bool negative = (i < 0) != (f < 0);
  return Create_Row(Wrap(negative ? 0 - sum : sum));
}

LNumber operator*(LNumber a, LNumber b) {
  // With both raws in [-2^31, 2^31) the product is at most 2^62, so adding 8192 cannot overflow 64
  // bits.
  constexpr std::int64_t lo = -(std::int64_t{1} << 31), hi = std::int64_t{1} << 31;
  if (a.raw >= lo && a.raw < hi && b.raw >= lo && b.raw < hi) {
    // 8192 is half of 16384 and the shift rounds down, so ties go toward positive infinity: raw 1
    // * 8192 gives 1, raw -1 * 8192 gives 0.
    return LNumber::Create_Row((a.raw * b.raw + 8192) >> LNumber::FRACTION_BITS);
  }
  const Int128 w = (static_cast<Int128>(a.raw) * b.raw + 8192) >> LNumber::FRACTION_BITS;
  return LNumber::Create_Row(Saturate(w, a.raw, b.raw, "LNumber*已越界>"));
}

LNumber operator/(LNumber a, LNumber b) {
  if (a.raw == 0 || b.raw == 0) return LNumber::Create_Row(0);
  const std::int64_t s = b.raw < 0 ? -1 : 1;
  constexpr std::int64_t lim = std::int64_t{1} << 48;
  // a * 2^15 fits 64 bits here; b = -1 could still overflow the quotient of -2^63, so it takes 128 bits.
  if (a.raw >= -lim && a.raw < lim && b.raw != -1) {
    // Scaling by 2^15 rather than 2^14 leaves one extra quotient bit for rounding. For 1 / 3,
    // 16384 * 32768 / 49152 = 10922, and (10922 + 1) >> 1 = 5461.
    const std::int64_t q = static_cast<std::int64_t>(static_cast<std::uint64_t>(a.raw) << 15) / b.raw;
    return LNumber::Create_Row((q + s) >> 1);
  }
  const Int128 q = (static_cast<Int128>(a.raw) * 32768) / b.raw;
  const Int128 w = (q + s) >> 1;
  return LNumber::Create_Row(Saturate(w, a.raw, b.raw, "LNumber/已越界>"));
}

namespace {

// The exact decimal digits of a finite double: digits without leading zeros and the count of them
// before the decimal point (point may be negative or exceed the digit count).
struct Digits {
  bool negative = false;
  std::string d;  // empty for zero
  // The value is 0.d times ten to the power of point: 12.5 is "125" with point 2, 0.05 is "5" with
  // point -1.
  int point = 0;
};

Digits FromText(bool negative, std::string_view intPart, std::string_view fracPart) {
  Digits out;
  out.negative = negative;
  std::string all = std::string(intPart) + std::string(fracPart);
  int point = static_cast<int>(intPart.size());
  std::size_t first = all.find_first_not_of('0');
  // Only zeros: d stays empty, which the formatters test for, while the sign is kept.
  if (first == std::string::npos) return out;
  all.erase(0, first);
  point -= static_cast<int>(first);
  all.erase(all.find_last_not_of('0') + 1);
  out.d = std::move(all);
  out.point = point;
  return out;
}

// Exact: an LNumber's double is a multiple of 2^-14 (at large magnitudes its unit in the last place is
// a larger power of two), so 14 decimals hold all of its digits and nothing is rounded twice.
Digits ExactDigits(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, 14);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t dot = text.find('.');
  return FromText(std::signbit(v), text.substr(0, dot), dot == std::string_view::npos ? "" : text.substr(dot + 1));
}

Digits ShortestDigits(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = text.find('e');
  const int exp = std::atoi(std::string(text.substr(e + 1)).c_str());
  std::string mant(text.substr(0, e));
  if (mant.size() > 1 && mant[1] == '.') mant.erase(1, 1);
  // The mantissa goes in as if it were an integer, so the point from FromText is meaningless and
  // is replaced by exp + 1. 12.5 prints as 1.25e+01, giving "125" and point 2.
  Digits out = FromText(std::signbit(v), mant, "");
  if (!out.d.empty()) out.point = exp + 1;
  return out;
}

// Keeps `keep` digits (counted from the first), rounding half away from zero on the exact digits.
void RoundTo(Digits& x, int keep) {
  // A negative keep means the value is under a tenth of the last kept place, so it rounds to zero.
  if (keep < 0) {
    x.d.clear();
    return;
  }
  if (static_cast<int>(x.d.size()) <= keep) return;
  const bool up = x.d[static_cast<std::size_t>(keep)] >= '5';
  x.d.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    for (; i >= 0; --i) {
      if (x.d[static_cast<std::size_t>(i)] == '9') {
        x.d[static_cast<std::size_t>(i)] = '0';
      } else {
        ++x.d[static_cast<std::size_t>(i)];
        break;
      }
    }
    // The carry ran past the first digit, as 9.99 to one decimal becomes 10. With keep 0 the loop
    // never runs, and 0.0078125 to two decimals becomes 0.01 here.
    if (i < 0) {
      x.d.insert(x.d.begin(), '1');
      ++x.point;
    }
  }
  x.d.erase(x.d.find_last_not_of('0') + 1);
  if (x.d.empty()) x.point = 0;
}

char DigitAt(const Digits& x, int index) {  // index 0 = first digit
  return index >= 0 && index < static_cast<int>(x.d.size()) ? x.d[static_cast<std::size_t>(index)] : '0';
}

std::string Fixed(Digits x, int decimals, bool groups) {
  // The point must be read again after this call, as a carry may have raised it.
  RoundTo(x, x.point + decimals);
  std::string intPart;
  for (int i = 0; i < x.point; ++i) intPart += DigitAt(x, i);
  if (intPart.empty()) intPart = "0";
  if (groups) {
    // Working from the right keeps the remaining positions valid, and i > 0 prevents a leading
    // comma: 1234567 becomes 1234,567 and then 1,234,567.
    for (int i = static_cast<int>(intPart.size()) - 3; i > 0; i -= 3) intPart.insert(static_cast<std::size_t>(i), ",");
  }
  // The sign survives rounding to zero, so raw -1 in F2 prints as -0.00.
  std::string out = x.negative ? "-" : "";
  out += intPart;
  if (decimals > 0) {
    out += '.';
    for (int i = 0; i < decimals; ++i) out += DigitAt(x, x.point + i);
  }
  return out;
}

std::string Exponent(int e, int minDigits) {
  std::string digits = std::to_string(e < 0 ? -e : e);
  while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), '0');
  return std::string(e < 0 ? "-" : "+") + digits;
}

std::string Scientific(Digits x, int decimals, char e) {
  RoundTo(x, decimals + 1);
  // Taken after rounding: 9.5 with no decimals becomes "1" with point 2, so it prints 1E+001.
  const int exp = x.d.empty() ? 0 : x.point - 1;
  std::string out = x.negative ? "-" : "";
  out += DigitAt(x, 0);
  if (decimals > 0) {
    out += '.';
    for (int i = 1; i <= decimals; ++i) out += DigitAt(x, i);
  }
  return out + e + Exponent(exp, 3);
}

// General: fixed notation for exponents in (-5, precision), else scientific; no trailing zeros.
std::string General(Digits x, int precision, char e) {
  const std::string sign = x.negative ? "-" : "";
  if (x.d.empty()) return sign + "0";
  const int exp = x.point - 1;
  std::string out = sign;
  if (exp > -5 && exp < precision) {
    if (x.point <= 0) {
      out += "0." + std::string(static_cast<std::size_t>(-x.point), '0') + x.d;
    } else {
      // DigitAt supplies the zeros stripped from d, so "1" with point 3 prints as 100.
      for (int i = 0; i < x.point; ++i) out += DigitAt(x, i);
      if (static_cast<int>(x.d.size()) > x.point) out += "." + x.d.substr(static_cast<std::size_t>(x.point));
    }
    return out;
  }
  out += x.d[0];
  if (x.d.size() > 1) out += "." + x.d.substr(1);
  return out + e + Exponent(exp, 2);
}

}  // namespace

std::string LNumber::ToString() const { return ToString("F4"); }

std::string LNumber::ToString(std::string_view format) const {
  // Every format works from this double, so raws beyond 2^53 may lose their low bits in the text.
  const double v = static_cast<double>(*this);
  if (format.empty()) format = "G";
  const char kind = format[0];
  int precision = -1;
  if (format.size() > 1) {
    const std::string_view p = format.substr(1);
    // At most two digits, so atoi cannot overflow and precision stays within 0 to 99; -1 still
    // means none was given.
    if (p.size() > 2 || p.find_first_not_of("0123456789") != std::string_view::npos) {
      throw std::invalid_argument("Format specifier was invalid.");
    }
    precision = std::atoi(std::string(p).c_str());
  }
  switch (kind) {
    case 'F':
    case 'f':
      return Fixed(ExactDigits(v), precision < 0 ? 2 : precision, false);
    case 'N':
    case 'n':
      return Fixed(ExactDigits(v), precision < 0 ? 2 : precision, true);
    case 'E':
    case 'e':
      return Scientific(ExactDigits(v), precision < 0 ? 6 : precision, kind);
    case 'G':
    case 'g': {
      const char e = kind == 'G' ? 'E' : 'e';
      // G0 acts like plain G. Magnitudes reach at most 2^49, which has 15 digits, so only raw 1
      // and -1 turn scientific, as 6.103515625E-05.
      if (precision <= 0) return General(ShortestDigits(v), 15, e);
      Digits x = ExactDigits(v);
      // Rounding first lets General judge the final exponent: 99.5 in G2 becomes 100, whose
      // exponent 2 is no longer below the precision, so it prints 1E+02.
      RoundTo(x, precision);
      return General(x, precision, e);
    }
    default:
      throw std::invalid_argument("Format specifier was invalid.");
  }
}
