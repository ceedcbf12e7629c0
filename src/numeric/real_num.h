#pragma once
// RealNum: the number type of all non-integer arithmetic.
//
// A binary floating-point number with a 40-bit significand, a single zero, and nonzero
// magnitudes from 2^-128 to (2 - 2^-39) x 2^126. There is no negative zero, no infinity and no
// not-a-number; a nonzero result below 2^-128 becomes 0.
//
// Every operation gives the exact result rounded to the nearest RealNum, a result exactly
// halfway between two neighbours going to the one farther from zero. A result beyond the largest
// magnitude ends the run with 205, a division by zero with 200, the square root of a negative
// number with 207.
//
// A RealNum is held as a double whose value is always one of the RealNum values, so that
// comparison is the double's own and an operation costs a few nanoseconds: the double operation
// gives the nearest 53-bit value, and one rounding step takes it to 40 bits. The double result
// can only mislead that step when it lies exactly halfway between two RealNums; there the exact
// remainder of the operation (an error-free transformation) tells on which side the exact result
// lies. Every value of the type ends in that one step (detail::roundToReal): the operations, the
// elementary functions from their long double values, and the decimal reading from its exact
// quotient.

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "numeric/error_codes.h"

namespace leemap {

struct RealNum {
  double value = 0;  // 0 or a value of the 40-bit form in range; never -0

  friend constexpr bool operator==(RealNum, RealNum) = default;
  friend constexpr auto operator<=>(RealNum a, RealNum b) { return a.value <=> b.value; }
};

/// A RealNum together with the code of the operation that gave it: 0, or 200, 205 or 207.
struct RealResult {
  RealNum value;
  int code = 0;
};

/// The largest magnitude, (2 - 2^-39) x 2^126, and the smallest nonzero one, 2^-128.
inline constexpr double MaxRealMagnitude = 0x1.fffffffffep126;
inline constexpr double MinRealMagnitude = 0x1p-128;

/// The RealNum nearest to pi, 3.14159265358830...
inline constexpr RealNum Pi{0x1.921fb54442p1};

/// The one exception to failures as values: a RealNum operator whose result leaves the range
/// (or that divides by zero, or takes the root of a negative number) ends the run at once through
/// this hook, and so does the model's arithmetic that is worked out step by step in their place.
/// Declared here, defined by each front end: the program's run driver ends the run with the
/// report of its current step; the tests and the tools define their own.
[[noreturn]] void failArithmetic(Failure failure);

namespace detail {

// A double keeps 52 fraction bits and a RealNum 39: the 13 bits below a RealNum's last place.
inline constexpr uint64_t DroppedBitsMask = (uint64_t{1} << 13) - 1;
inline constexpr uint64_t HalfLastPlace = uint64_t{1} << 12;

/// The one rounding of RealNum: rounds an exact result to the nearest RealNum, halves away from
/// zero, and checks the range on the rounded value. `nearest` is the double nearest to the exact
/// result (an infinity rounds as a result beyond the largest); `remainderSign` is called only when
/// `nearest` lies exactly halfway between two RealNums and gives a number whose sign is that of
/// (exact result - nearest), or 0 when they are equal.
template <typename RemainderSign>
inline RealResult roundToReal(double nearest, RemainderSign remainderSign) {
  uint64_t bits = std::bit_cast<uint64_t>(nearest);
  bool towardZero = false;
  if ((bits & DroppedBitsMask) == HalfLastPlace) {
    double remainder = remainderSign();
    towardZero = remainder != 0 && (remainder < 0) != (nearest < 0);
  }
  if (!towardZero) bits += HalfLastPlace;  // a carry moves into the exponent, as it should
  bits &= ~DroppedBitsMask;
  double rounded = std::bit_cast<double>(bits);
  double magnitude = std::fabs(rounded);
  if (magnitude > MaxRealMagnitude) return {RealNum{}, RealOverflow};
  if (magnitude < MinRealMagnitude) return {RealNum{}, 0};
  return {RealNum{rounded}, 0};
}

/// Rounds a value of higher precision to the nearest RealNum (used by the elementary functions).
RealResult roundLongDoubleToReal(long double exact);

inline RealNum orFail(RealResult result, Operation operation) {
  if (result.code != 0) [[unlikely]]
    failArithmetic({result.code, operation});
  return result.value;
}

}  // namespace detail

inline RealResult tryAdd(RealNum a, RealNum b) {
  double sum = a.value + b.value;
  return detail::roundToReal(sum, [&] {
    // Two-sum: the exact error of the double addition.
    double bPart = sum - a.value;
    return (a.value - (sum - bPart)) + (b.value - bPart);
  });
}

inline RealResult trySubtract(RealNum a, RealNum b) { return tryAdd(a, RealNum{-b.value}); }

inline RealResult tryMultiply(RealNum a, RealNum b) {
  double product = a.value * b.value;
  return detail::roundToReal(product, [&] { return std::fma(a.value, b.value, -product); });
}

inline RealResult tryDivide(RealNum a, RealNum b) {
  if (b.value == 0) return {RealNum{}, DivisionByZero};
  double quotient = a.value / b.value;
  return detail::roundToReal(quotient, [&] {
    // a - quotient x b is exact; divided by b it is (exact quotient - quotient).
    double remainder = std::fma(-quotient, b.value, a.value);
    return b.value < 0 ? -remainder : remainder;
  });
}

inline RealResult trySquareRoot(RealNum a) {
  if (a.value < 0) return {RealNum{}, InvalidRealOperation};
  double root = std::sqrt(a.value);
  return detail::roundToReal(root, [&] { return std::fma(-root, root, a.value); });
}

/// The nearest 32-bit integer, halves away from zero; code 207 outside the 32-bit range.
struct LongIntResult {
  int32_t value = 0;
  int code = 0;
};
inline LongIntResult tryRoundToLongInt(RealNum x) {
  double nearest = std::round(x.value);
  if (nearest < -2147483648.0 || nearest > 2147483647.0) return {0, InvalidRealOperation};
  return {static_cast<int32_t>(nearest), 0};
}

inline RealNum operator+(RealNum a, RealNum b) { return detail::orFail(tryAdd(a, b), Operation::Add); }
inline RealNum operator-(RealNum a, RealNum b) {
  return detail::orFail(trySubtract(a, b), Operation::Subtract);
}
inline RealNum operator*(RealNum a, RealNum b) {
  return detail::orFail(tryMultiply(a, b), Operation::Multiply);
}
inline RealNum operator/(RealNum a, RealNum b) {
  return detail::orFail(tryDivide(a, b), Operation::Divide);
}
inline RealNum operator-(RealNum a) { return RealNum{a.value == 0 ? 0.0 : -a.value}; }

/// A chain of operations worked out step by step with each result checked, for arithmetic that
/// gives its failure back instead of ending the run: the first step that fails is kept with its
/// kind of operation, and every step after it gives 0 and changes nothing.
class CheckedSteps {
 public:
  RealNum operator()(RealResult result, Operation operation) {
    if (result.code != 0 && !failure_) failure_ = Failure{result.code, operation};
    return failure_ ? RealNum{} : result.value;
  }
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  std::optional<Failure> failure_;
};

/// Every 32-bit integer is a RealNum exactly.
inline RealNum realFromLongInt(int32_t n) { return RealNum{static_cast<double>(n)}; }

/// The RealNum nearest to a double that is a number (not NaN), rounded as the result of an
/// operation: halves away from zero, 0 below the smallest magnitude, and code 205 beyond the
/// largest (an infinity among them). Every 32-bit integer and every float of magnitude below 2^127
/// (and 0 or at least 2^-128) comes out as it is.
inline RealResult tryRealFromDouble(double x) { return detail::roundToReal(x, [] { return 0.0; }); }

inline RealNum square(RealNum x) { return x * x; }
inline RealNum squareRoot(RealNum x) { return detail::orFail(trySquareRoot(x), Operation::SquareRoot); }
inline int32_t roundToLongInt(RealNum x) {
  LongIntResult result = tryRoundToLongInt(x);
  if (result.code != 0) [[unlikely]]
    failArithmetic({result.code, Operation::RoundToLongInt});
  return result.value;
}

/// Sine and cosine of an angle in radians, and arctangent in radians from -pi/2 to pi/2: the
/// exact function value rounded to the nearest RealNum, except where it lies within about 2^-63 of
/// a halfway point, which stays within one unit in the last place.
RealNum sine(RealNum x);
RealNum cosine(RealNum x);
RealNum arcTangent(RealNum x);

/// The parts of a nonzero RealNum: its value is (-1)^negative x significand x 2^exponent, with
/// 2^39 <= significand < 2^40. Zero gives significand 0 and exponent 0.
struct RealParts {
  bool negative = false;
  uint64_t significand = 0;
  int exponent = 0;
};
RealParts decomposeReal(RealNum x);

/// The RealNum nearest to (-1)^negative x significand x 2^exponent, for a significand of at most 53
/// bits: rounded and range-checked as the result of an operation, halves away from zero.
RealResult realFromParts(bool negative, uint64_t significand, int exponent);

}  // namespace leemap
