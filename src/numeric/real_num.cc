#include "numeric/real_num.h"

#include <limits>

namespace leemap {
namespace detail {

// The elementary functions are worked out in long double, within a unit or so of its last place,
// and rounded from there: only a value within about 2^-63 of a halfway point between two RealNums
// can then round to the neighbour one place away. That bound holds for a 64-bit significand.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the elementary functions need a long double with a 64-bit significand");

RealResult roundLongDoubleToReal(long double exact) {
  // The double nearest to the value, and the rest of it: exact - nearest is exact in a long
  // double, since nearest lies within half a double's last place of exact.
  double nearest = static_cast<double>(exact);
  return roundToReal(nearest, [&] { return static_cast<double>(exact - static_cast<long double>(nearest)); });
}

}  // namespace detail

// The elementary functions never leave the range of RealNum, so they raise no code.
RealNum sine(RealNum x) { return detail::roundLongDoubleToReal(std::sin(static_cast<long double>(x.value))).value; }
RealNum cosine(RealNum x) { return detail::roundLongDoubleToReal(std::cos(static_cast<long double>(x.value))).value; }
RealNum arcTangent(RealNum x) {
  return detail::roundLongDoubleToReal(std::atan(static_cast<long double>(x.value))).value;
}

RealParts decomposeReal(RealNum x) {
  if (x.value == 0) return {};
  int exponent = 0;
  double fraction = std::frexp(std::fabs(x.value), &exponent);
  return {x.value < 0, static_cast<uint64_t>(std::ldexp(fraction, 40)), exponent - 40};
}

RealResult realFromParts(bool negative, uint64_t significand, int exponent) {
  // A significand of at most 53 bits is a double exactly. Far outside the range the double gives
  // an infinity, which rounds as a result beyond the largest, or a value far below the smallest.
  double magnitude = std::ldexp(static_cast<double>(significand), exponent);
  return detail::roundToReal(negative ? -magnitude : magnitude, [] { return 0.0; });
}

}  // namespace leemap
