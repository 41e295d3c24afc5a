/*
 * Pins the random generator to fixed numbers, so that a change to the seeding, the step or the
 * reduction to a bound fails a comparison. The tests draw bounded numbers through the public call,
 * and a small subclass reads the raw step beneath it.
 */
#include "core/RandomExt.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <vector>

namespace {

// Takes the generator by value, so drawing does not advance the caller's copy.
std::vector<int> Draw(RandomExt r, int n, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(r.NextInt(n));
  return out;
}

// Reaches the step kept for subclasses.
class Probe : public RandomExt {
 public:
  using RandomExt::RandomExt;
  std::int64_t Bits(int bits) { return Next(bits); }
};

}  // namespace

TEST(RandomExtTest, SequencesAreFixedBySeed) {
  EXPECT_EQ(Draw(RandomExt(42), 100, 5), (std::vector<int>{30, 63, 48, 84, 70}));
  EXPECT_EQ(Draw(RandomExt(42), 16, 5), (std::vector<int>{11, 0, 10, 0, 4}));  // power of two: high bits
  EXPECT_EQ(Draw(RandomExt(), 100, 5), (std::vector<int>{45, 16, 49, 44, 89}));  // state 100, unscrambled

  // The draw before the reseed moves the state on; SetSeed must leave no trace of it.
  RandomExt reseeded(7);
  reseeded.NextInt(100);
  reseeded.SetSeed(42);
  EXPECT_EQ(Draw(reseeded, 100, 5), (std::vector<int>{30, 63, 48, 84, 70}));
}

TEST(RandomExtTest, ResultsStayInRangeAtTheExtremes) {
  RandomExt r(-1);
  for (int i = 0; i < 1000; ++i) {
    const int a = r.NextInt(INT_MAX);
    const int b = r.NextInt(1 << 30);
    const int c = r.NextInt(1);
    ASSERT_TRUE(a >= 0 && b >= 0 && b < (1 << 30) && c == 0);
  }
}

TEST(RandomExtTest, NonPositiveBoundThrows) {
  RandomExt r(1);
  for (int n : {0, -1, INT_MIN}) {
    try {
      r.NextInt(n);
      ADD_FAILURE() << n;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "n must be positive");
    }
  }
}

TEST(RandomExtTest, NextShiftsTheStepByBits) {
  // One step of state 100 is 100 * 0x5DEECE66D + 11 (below 2^48, so unmasked).
  const std::int64_t step = 100 * 0x5DEECE66DLL + 11;
  // The step is 2521490391711. Shifted right by 48 - 31 = 17 it is 19237445, whose remainder by
  // 100 is 45, the first number expected above from a default generator.
  EXPECT_EQ(Probe().Bits(48), step);
  EXPECT_EQ(Probe().Bits(31), step >> 17);
  EXPECT_EQ(Probe().Bits(49), 0);  // (48 - 49) & 63 = 63
  EXPECT_EQ(Probe().Bits(INT_MIN), 0);  // (48 - INT_MIN) & 63 = 48, computed without overflow
}
