#pragma once
// RealNum values for tests: neighbours one place away, and random values of a range.

#include <cstdint>
#include <random>

#include "numeric/real_num.h"

namespace leemap::testing {

/// The neighbour of a nonzero RealNum `units` places up (or down, for a negative count).
inline RealNum nudged(RealNum x, int units) {
  RealParts parts = decomposeReal(x);
  int64_t significand = static_cast<int64_t>(parts.significand) + units;
  int exponent = parts.exponent;
  if (significand >= (int64_t{1} << 40)) {
    significand /= 2;
    ++exponent;
  } else if (significand < (int64_t{1} << 39)) {
    significand = significand * 2 + (units < 0 ? 1 : 0);
    --exponent;
  }
  return realFromParts(parts.negative, static_cast<uint64_t>(significand), exponent).value;
}

/// A random RealNum from 2^low to 2^high.
inline RealNum randomReal(std::mt19937_64& random, int low, int high) {
  std::uniform_int_distribution<int> exponent(low, high - 1);
  std::uniform_int_distribution<uint64_t> significand(uint64_t{1} << 39, (uint64_t{1} << 40) - 1);
  return realFromParts(false, significand(random), exponent(random) - 39).value;
}

}  // namespace leemap::testing
