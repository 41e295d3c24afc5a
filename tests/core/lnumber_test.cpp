/*
 * Pins down the arithmetic of LNumber, a signed 64-bit fixed-point number whose raw value counts
 * units of 1/16384, so 14 bits hold the fraction. Most tests build operands straight from raw
 * values and compare raw results, which makes rounding visible to the last unit. Addition,
 * subtraction and conversion from integers wrap on overflow, while multiplication and division
 * saturate and log an error. The saturating operators therefore run under a host fixture whose log
 * can be counted. Conversion to text is tested last, from the same raw values.
 */
#include "core/LNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/host_fixture.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Takes the value unscaled: Raw(1) is 1/16384, whereas LNumber(1) has the raw value 16384.
LNumber Raw(std::int64_t raw) { return LNumber::Create_Row(raw); }

}  // namespace

// MaxValue and MinValue are plus and minus (2^49 - 1) in raw units, far inside the 64-bit range,
// so they are not the limits at which the operators saturate. The two masks together must cover
// all 64 bits, which gives -1.
TEST(LNumberTest, Constants) {
  EXPECT_EQ(LNumber::MaxValue.raw, 562949953421311);
  EXPECT_EQ(LNumber::MinValue.raw, -562949953421311);
  EXPECT_EQ(LNumber::one.raw, 16384);
  EXPECT_EQ(LNumber::minus_one.raw, -16384);
  EXPECT_EQ(LNumber::epsilon.raw, 1);
  EXPECT_EQ(LNumber::zero, LNumber::Zero);
  EXPECT_EQ(LNumber::FRACTION_MASK | LNumber::INTEGER_MASK, -1);
}

// The second argument counts ten-thousandths: Create(3, 2500) is 3 * 16384 + 2500 * 16384 / 10000
// = 49152 + 4096 = 53248. The magnitudes are combined first and the sign applied afterwards, so -1
// with 5000 means -1.5, not -0.5.
TEST(LNumberTest, CreateTakesTheSignFromExactlyOneNegativePart) {
  struct Case {
    std::int64_t i, f, raw;
  };
  const std::vector<Case> cases = {
      {3, 2500, 53248},     // 3.25
      {0, 1, 1},            // floor(16384 / 10000)
      {0, 9999, 16382},     // floor(9999 * 16384 / 10000)
      {-1, 5000, -24576},   // -1.5
      {1, -5000, -24576},   // -1.5
      {-1, -5000, 24576},   // +1.5: both negative cancel
      {-3, 0, -49152},
  };
  for (const auto& c : cases) EXPECT_EQ(LNumber::Create(c.i, c.f).raw, c.raw) << c.i << ", " << c.f;
}

// Casting cuts toward zero, while Floor and Ceiling round down and up, so they differ mostly below
// zero. For raw -16385, just under -1, the cast gives -1, Floor -2 and Ceiling -1.
TEST(LNumberTest, ConversionsFloorAndCeiling) {
  struct Case {
    std::int64_t raw, toInt, floor, ceiling;
    double value;
  };
  const std::vector<Case> cases = {
      {-1, 0, -1, 0, -1.0 / 16384},  // toward zero, unlike Floor
      {1, 0, 0, 1, 1.0 / 16384},
      {16384, 1, 1, 1, 1.0},
      {-16384, -1, -1, -1, -1.0},
      {-16385, -1, -2, -1, -16385.0 / 16384},
      {24576, 1, 1, 2, 1.5},
      {-24576, -1, -2, -1, -1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    const LNumber n = Raw(c.raw);
    EXPECT_EQ(static_cast<std::int64_t>(n), c.toInt);
    EXPECT_EQ(n.Floor(), c.floor);
    EXPECT_EQ(n.Ceiling(), c.ceiling);
    EXPECT_EQ(static_cast<double>(n), c.value);
    EXPECT_EQ(static_cast<float>(n), static_cast<float>(c.value));
  }
  // From integers the raw wraps.
  EXPECT_EQ(LNumber(5).raw, 5 * 16384);
  EXPECT_EQ(LNumber(std::int64_t{-7}).raw, -7 * 16384);
  // (2^63 - 1) * 2^14 is 2^77 - 2^14, and its low 64 bits are -16384.
  EXPECT_EQ(LNumber(kMax).raw, -16384);
  // The double of a raw beyond 2^53 is the raw's value rounded once.
  EXPECT_EQ(static_cast<double>(Raw(kMax)), 562949953421312.0);
}

TEST(LNumberTest, AdditionSubtractionAndNegationWrap) {
  EXPECT_EQ((LNumber(2) + LNumber::Create(0, 5000)).raw, 40960);
  EXPECT_EQ((LNumber(2) - LNumber(3)).raw, -16384);
  EXPECT_EQ((Raw(kMax) + LNumber::epsilon).raw, kMin);
  EXPECT_EQ((Raw(kMin) - LNumber::epsilon).raw, kMax);
  EXPECT_EQ((-Raw(kMin)).raw, kMin);
  // The sum wraps to kMin + 16382, whose low 14 bits the shift drops. The ceiling of the largest
  // raw value is therefore a large negative number.
  EXPECT_EQ(Raw(kMax).Ceiling(), kMin >> 14);  // raw + 16383 wraps like the sums
  LNumber n = 1;
  n += 2;
  n *= LNumber::Create(0, 5000);
  EXPECT_EQ(n.raw, 24576);
}

class LNumberLogTest : public HostTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since log() is used right after it.
    HostTest::SetUp();
    log().echo(false);
  }
  // Counts error lines by part of their text, so a short prefix covers every line of one operator
  // and a longer part picks out a single overflow value.
  int Errors(const char* part) { return log().Count(platform::LogType::Error, part); }
};

// The raw result is (a * b + 8192) >> 14, where 8192 is half a unit. For 1 * 8192 that is 16384 >>
// 14 = 1, and for -1 * 8192 it is 0 >> 14 = 0, so ties go up and not away from zero.
TEST_F(LNumberLogTest, MultiplicationRoundsHalfUpAndSaturatesWithOneLogLine) {
  struct Case {
    std::int64_t a, b, raw;
  };
  const std::int64_t p31 = std::int64_t{1} << 31, p34 = std::int64_t{1} << 34;
  const std::vector<Case> cases = {
      {24576, 32768, 49152},                 // 1.5 * 2 = 3
      {1, 8192, 1},                          // tiny * 0.5: half rounds up
      {-1, 8192, 0},                         // ... toward +infinity
      {3, 8192, 2},
      {p31, 1, 131072},                      // 128-bit path: (2^31 + 8192) >> 14
      {-p31, 1, -131072},                    // floor shift in 128 bits too
      {p34, p34, std::int64_t{1} << 54},     // 2^20 * 2^20 = 2^40 exactly
      {-p34, p34, -(std::int64_t{1} << 54)},
  };
  for (const auto& c : cases) EXPECT_EQ((Raw(c.a) * Raw(c.b)).raw, c.raw) << c.a << " * " << c.b;
  EXPECT_EQ(Errors("LNumber*"), 0);

  // Raw 2^54, so the square is 2^108 >> 14 = 2^94, the long number in the log text. The line
  // reports the value before it was clamped.
  const LNumber big = LNumber(std::int64_t{1} << 40);
  EXPECT_EQ((big * big).raw, kMax);
  EXPECT_EQ(Errors("LNumber*已越界>19807040628566084398385987584"), 1);
  EXPECT_EQ((-big * big).raw, kMin);
  EXPECT_EQ((big * -big).raw, kMin);
  EXPECT_EQ((-big * -big).raw, kMax);
  EXPECT_EQ(Errors("LNumber*已越界>-19807040628566084398385987584"), 2);
  // A product landing exactly on a 64-bit limit counts as saturated and is logged too.
  EXPECT_EQ((Raw(kMax) * LNumber::one).raw, kMax);
  EXPECT_EQ((Raw(kMin) * LNumber::one).raw, kMin);
  EXPECT_EQ(Errors("LNumber*已越界>9223372036854775807"), 1);
  EXPECT_EQ(Errors("LNumber*已越界>-9223372036854775808"), 1);
  EXPECT_EQ(Errors("LNumber*"), 6);
}

// With a negative divisor the listed quotients come out one raw unit below the exact value: 1 / -1
// is -16385 rather than -16384, and -1 / -1 is 16383 rather than 16384. Rounding that looks tidier
// would break these rows.
TEST_F(LNumberLogTest, DivisionFollowsItsExactFormula) {
  struct Case {
    std::int64_t a, b, raw;
  };
  const std::int64_t p48 = std::int64_t{1} << 48;
  const std::vector<Case> cases = {
      {16384, 49152, 5461},            // 1 / 3
      {7 * 16384, 2 * 16384, 57344},   // 7 / 2 = 3.5
      {16384, -16384, -16385},         // 1 / -1: the rounding quirk
      {-16384, -16384, 16383},         // -1 / -1
      {0, 5, 0},
      {5, 0, 0},                       // division by zero gives zero
      {p48, 16384, p48},               // 128-bit path
      {-p48, -1, (std::int64_t{1} << 62) - 1},  // would overflow 64 bits: -2^63 / -1
      {16384, -1, -268435457},
  };
  for (const auto& c : cases) EXPECT_EQ((Raw(c.a) / Raw(c.b)).raw, c.raw) << c.a << " / " << c.b;
  EXPECT_EQ(Errors("LNumber/"), 0);

  // The exact quotient is 2^77; the logged number is 2^77 - 1, as the divisor is negative here
  // too.
  EXPECT_EQ((Raw(kMin) / Raw(-1)).raw, kMax);
  EXPECT_EQ(Errors("LNumber/已越界>151115727451828646838271"), 1);
  EXPECT_EQ((Raw(kMax) / Raw(1)).raw, kMax);
  EXPECT_EQ((Raw(kMax) / Raw(-1)).raw, kMin);
  EXPECT_EQ(Errors("LNumber/"), 3);
}

// The remainder is taken on the raw values, which needs no scaling as both sides share one scale:
// 24576 % 16384 = 8192, which is 0.5.
TEST(LNumberTest, ModuloKeepsTheLeftSign) {
  struct Case {
    std::int64_t a, b, raw;
  };
  const std::vector<Case> cases = {
      {7 * 16384, 2 * 16384, 16384},
      {-7 * 16384, 2 * 16384, -16384},
      {7 * 16384, -2 * 16384, 16384},
      {24576, 16384, 8192},   // 1.5 % 1
      {12345, 0, 12345},      // right zero: the left value
      {12345, -1, 0},
      {kMin, -1, 0},          // no overflow trap
  };
  for (const auto& c : cases) EXPECT_EQ((Raw(c.a) % Raw(c.b)).raw, c.raw) << c.a << " % " << c.b;
}

TEST(LNumberTest, ComparisonEqualityAndHash) {
  EXPECT_LT(Raw(-1), LNumber::zero);
  EXPECT_EQ(Raw(3).CompareTo(Raw(5)), -1);
  EXPECT_EQ(Raw(5).CompareTo(Raw(5)), 0);
  // Subtracting to compare would wrap here, as kMax - kMin is -1 in 64 bits, and would report the
  // larger value as the smaller.
  EXPECT_EQ(Raw(kMax).CompareTo(Raw(kMin)), 1);
  EXPECT_TRUE(LNumber(2).Equals(LNumber(2)));
  EXPECT_FALSE(LNumber(2).Equals(2));  // not an LNumber
  // The hash is the low 32 bits XOR the high 32 bits: 5 ^ 1 = 4 here, and for -1 two equal halves
  // cancel to 0.
  EXPECT_EQ(Raw((std::int64_t{1} << 32) + 5).GetHashCode(), 4);
  EXPECT_EQ(Raw(-1).GetHashCode(), 0);
  EXPECT_EQ(Raw(kMin).GetHashCode(), INT32_MIN);
  // Mixed with integers the exact operators are chosen, not the float conversion.
  const LNumber h = LNumber::Create(0, 5000);
  EXPECT_EQ((h * 3).raw, 24576);
  EXPECT_EQ((3 - h).raw, 40960);
  EXPECT_TRUE(h < 1);
  EXPECT_TRUE(1 > h);
  EXPECT_TRUE(LNumber(4) == 4);
}

// Ties matter because multiples of 1/16384 can end exactly on one: raw 512 is 0.03125, which must
// give 0.0313, where rounding half to even would give 0.0312. The exponent is padded to three
// digits under E and to two under G.
TEST(LNumberTest, TextRoundsTiesAwayFromZero) {
  struct Case {
    std::int64_t raw;
    const char* format;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, nullptr, "0.0000"},
      {53248, nullptr, "3.2500"},
      {512, nullptr, "0.0313"},      // 0.03125: a tie
      {-512, nullptr, "-0.0313"},
      {1536, nullptr, "0.0938"},     // 0.09375
      {2560, nullptr, "0.1563"},     // 0.15625
      {1, nullptr, "0.0001"},        // 0.000061...
      {-1, nullptr, "-0.0001"},
      {5461, nullptr, "0.3333"},
      {562949953421311, nullptr, "34359738367.9999"},
      {kMax, nullptr, "562949953421312.0000"},  // the double's value
      {40960, "F0", "3"},            // 2.5
      {-40960, "f0", "-3"},
      {8192, "F2", "0.50"},
      {std::int64_t{1234567} * 16384 + 8192, "N2", "1,234,567.50"},
      {-1000 * 16384, "N0", "-1,000"},
      {24576, "E3", "1.500E+000"},
      {1, "e2", "6.10e-005"},
      {53248, "G", "3.25"},
      {53248, "", "3.25"},
      {1, "G", "6.103515625E-05"},
      {5461, "G3", "0.333"},
      {-24576, "G", "-1.5"},
  };
  for (const auto& c : cases) {
    const LNumber n = Raw(c.raw);
    // A null format stands for the overload without arguments, which writes four decimals, so the
    // null pointer never reaches ToString.
    EXPECT_EQ(c.format ? n.ToString(c.format) : n.ToString(), c.text) << c.raw << " " << (c.format ? c.format : "");
  }
  // An unknown format letter and a precision of 100 both throw rather than fall back to a default
  // format.
  EXPECT_THROW(Raw(1).ToString("X"), std::invalid_argument);
  EXPECT_THROW(Raw(1).ToString("F100"), std::invalid_argument);
}
