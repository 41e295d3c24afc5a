#pragma once
// A seedable 48-bit linear congruential generator; the same seed gives the same sequence on every device.
#include <cstdint>

class RandomExt {
 public:
  // State 100, taken as it is (not scrambled).
  RandomExt() = default;
  explicit RandomExt(std::int64_t seed) { SetSeed(seed); }

  void SetSeed(std::int64_t seed);
  // An integer in [0, n) from one step; throws std::invalid_argument "n must be positive" when n <= 0.
  std::int32_t NextInt(std::int32_t n);

 protected:
  // One step, then the state shifted right by (48 - bits) & 63.
  std::int64_t Next(std::int32_t bits);

  std::int64_t seed = 100;

 private:
  std::uint64_t Step();
};
