#include "numeric/real_num.h"

namespace leemap {
namespace detail {

RealResult roundLongDoubleToReal(long double exact) {
  if (exact == 0) return {RealNum{}, 0};
  int exponent = 0;
  long double fraction = std::frexp(exact, &exponent);  // 0.5 <= |fraction| < 1
  long double significand = std::round(std::ldexp(fraction, 40));  // halves away from zero
  double rounded = static_cast<double>(std::ldexp(significand, exponent - 40));
  double magnitude = std::fabs(rounded);
  if (magnitude > MaxRealMagnitude) return {RealNum{}, RealOverflow};
  if (magnitude < MinRealMagnitude) return {RealNum{}, 0};
  return {RealNum{rounded}, 0};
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
  if (significand == 0) return {RealNum{}, 0};
  // Far outside the range the scaled value may leave the double's range too; it is then only
  // compared, and infinity and zero compare the right way.
  double magnitude = std::ldexp(static_cast<double>(significand), exponent);
  if (magnitude > MaxRealMagnitude) return {RealNum{}, RealOverflow};
  if (magnitude < MinRealMagnitude) return {RealNum{}, 0};
  return {RealNum{negative ? -magnitude : magnitude}, 0};
}

}  // namespace leemap
