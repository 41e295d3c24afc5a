/*
 * Keeps one 48-bit state and cuts results from its upper bits. Both draw methods go through Step,
 * which stores the new state, so a result depends on the seed and on how many draws came before.
 */
#include "core/RandomExt.h"

#include <stdexcept>

namespace {
constexpr std::uint64_t kMultiplier = 0x5DEECE66DULL;
constexpr std::uint64_t kMask = (std::uint64_t{1} << 48) - 1;
}  // namespace

void RandomExt::SetSeed(std::int64_t value) {
  seed = static_cast<std::int64_t>((static_cast<std::uint64_t>(value) ^ kMultiplier) & kMask);
}

std::uint64_t RandomExt::Step() {
  const std::uint64_t next = (static_cast<std::uint64_t>(seed) * kMultiplier + 11) & kMask;
  seed = static_cast<std::int64_t>(next);
  return next;
}

std::int64_t RandomExt::Next(std::int32_t bits) {
  const unsigned shift = (48u - static_cast<unsigned>(bits)) & 63u;
  return static_cast<std::int64_t>(Step() >> shift);
}

std::int32_t RandomExt::NextInt(std::int32_t n) {
  if (n <= 0) throw std::invalid_argument("n must be positive");
  // Leaves the top 31 of the 48 bits. For n = 8 and a draw of 2^30, the power-of-two branch gives
  // 8 * 2^30 >> 31 = 4.
  const auto draw = static_cast<std::int64_t>(Step() >> 17);
  // No rejection of the uneven tail: the sequences of existing seeds depend on it.
  if ((n & (n - 1)) == 0) return static_cast<std::int32_t>((static_cast<std::int64_t>(n) * draw) >> 31);
  return static_cast<std::int32_t>(draw % n);
}
