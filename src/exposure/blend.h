#pragma once
// A choice between two values without a branch, as the sweeps' loops make it so that the compiler
// can vectorize them.

#include <bit>
#include <cstdint>

#include "numeric/real_num.h"

namespace leemap {

/// `kept` where `keep` is all ones, `replaced` where it is 0.
[[gnu::always_inline]] inline int32_t blend(int32_t keep, int32_t kept, int32_t replaced) {
  return (kept & keep) | (replaced & ~keep);
}
[[gnu::always_inline]] inline int16_t blend(int32_t keep, int16_t kept, int16_t replaced) {
  return static_cast<int16_t>((kept & keep) | (replaced & ~keep));
}
[[gnu::always_inline]] inline RealNum blend(int32_t keep, RealNum kept, RealNum replaced) {
  auto mask = static_cast<uint64_t>(static_cast<int64_t>(keep));
  return RealNum{std::bit_cast<double>((std::bit_cast<uint64_t>(kept.value) & mask) |
                                       (std::bit_cast<uint64_t>(replaced.value) & ~mask))};
}

}  // namespace leemap
