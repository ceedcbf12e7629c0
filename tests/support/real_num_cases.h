#pragma once
// Cases of the number type worked out by hand, with their results as literal bits: the edges of
// the rounding and of the range, and results that lie exactly halfway between two RealNums,
// which go away from zero. The number type's own test checks the implementation against them;
// the exact reference test checks that its reference gives them too.

#include <ostream>

#include "numeric/real_num.h"

namespace leemap::testing::real_cases {

// The range, written out here rather than taken from the type.
inline constexpr double Largest = 0x1.fffffffffep126;
inline constexpr double Smallest = 0x1p-128;

enum class Arithmetic { Add, Subtract, Multiply, Divide, SquareRoot };

inline const char* nameOf(Arithmetic op) {
  switch (op) {
    case Arithmetic::Add: return "Add";
    case Arithmetic::Subtract: return "Subtract";
    case Arithmetic::Multiply: return "Multiply";
    case Arithmetic::Divide: return "Divide";
    case Arithmetic::SquareRoot: return "SquareRoot";
  }
  return "?";
}

inline void PrintTo(Arithmetic op, std::ostream* out) { *out << nameOf(op); }

inline RealResult computed(Arithmetic op, RealNum a, RealNum b) {
  switch (op) {
    case Arithmetic::Add: return tryAdd(a, b);
    case Arithmetic::Subtract: return trySubtract(a, b);
    case Arithmetic::Multiply: return tryMultiply(a, b);
    case Arithmetic::Divide: return tryDivide(a, b);
    case Arithmetic::SquareRoot: return trySquareRoot(a);
  }
  return {};
}


struct HandCase {
  const char* what;
  Arithmetic op;
  double a, b;
  double want;  // meaningful when code is 0
  int code;
};

inline constexpr Arithmetic Add = Arithmetic::Add, Subtract = Arithmetic::Subtract, Multiply = Arithmetic::Multiply,
                     Divide = Arithmetic::Divide, SquareRoot = Arithmetic::SquareRoot;

// 2^41 - 1 = 13367 x 164511353: a product of two RealNums that lies exactly halfway.
inline constexpr double F1 = 13367, F2 = 164511353;

inline const HandCase HandCases[] = {
    // Halves go away from zero, for both signs; a hair either side decides.
    {"1 + half a unit", Add, 1, 0x1p-40, 0x1.0000000002p0, 0},
    {"-1 - half a unit", Add, -1, -0x1p-40, -0x1.0000000002p0, 0},
    {"1 + a hair under half a unit", Add, 1, 0x1.fffffffffep-41, 1, 0},
    {"1 + a hair over half a unit", Add, 1, 0x1.0000000002p-40, 0x1.0000000002p0, 0},
    {"all ones + half a unit carries into the exponent", Add, 0x1.fffffffffep0, 0x1p-40, 2, 0},
    {"-(all ones) - half a unit", Subtract, -0x1.fffffffffep0, 0x1p-40, -2, 0},
    {"1 - half a unit below 1", Subtract, 1, 0x1p-41, 1, 0},
    {"1 - a hair over half a unit below 1", Subtract, 1, 0x1.0000000002p-41, 0x1.fffffffffep-1, 0},
    {"product halfway", Multiply, F1, F2, 0x1p41, 0},
    {"negative product halfway", Multiply, -F1, F2, -0x1p41, 0},
    {"product a hair under halfway", Multiply, 0x1.0000000002p0, 0x1.fffffffffep-1, 1, 0},
    {"negative product a hair under halfway", Multiply, 0x1.0000000002p0, -0x1.fffffffffep-1, -1, 0},
    {"root a hair under halfway above 1", SquareRoot, 0x1.0000000002p0, 0, 1, 0},
    {"root a hair under halfway below 1", SquareRoot, 0x1.fffffffffep-1, 0, 0x1.fffffffffep-1, 0},
    {"root of 4", SquareRoot, 4, 0, 2, 0},
    // The top of the range.
    {"largest + 1", Add, Largest, 1, Largest, 0},
    {"largest + a hair under half a unit", Add, Largest, 0x1.fffffffffcp85, Largest, 0},
    {"largest + half a unit overflows", Add, Largest, 0x1p86, 0, RealOverflow},
    {"-largest - half a unit overflows", Subtract, -Largest, 0x1p86, 0, RealOverflow},
    {"largest - (-largest)", Subtract, Largest, -Largest, 0, RealOverflow},
    {"largest + (-largest)", Add, Largest, -Largest, 0, 0},
    {"largest x 1", Multiply, Largest, 1, Largest, 0},
    {"largest x (1 - 2^-40)", Multiply, Largest, 0x1.fffffffffep-1, 0x1.fffffffffcp126, 0},
    {"product halfway above the largest overflows", Multiply, std::ldexp(F1, 43), std::ldexp(F2, 43), 0,
     RealOverflow},
    {"largest / 0.5", Divide, Largest, 0.5, 0, RealOverflow},
    {"largest / (1 - 2^-40)", Divide, Largest, 0x1.fffffffffep-1, 0, RealOverflow},
    {"largest / smallest", Divide, Largest, Smallest, 0, RealOverflow},
    {"root of the largest", SquareRoot, Largest, 0, 0x1.6a09e667f4p63, 0},
    // The bottom of the range.
    {"product halfway below 2^-128 rounds up to it", Multiply, std::ldexp(F1, -84), std::ldexp(F2, -85),
     0x1p-128, 0},
    {"negative product halfway below 2^-128", Multiply, -std::ldexp(F1, -84), std::ldexp(F2, -85), -0x1p-128,
     0},
    {"product a hair under 2^-128 rounds up to it", Multiply, 0x1.0000000002p-64, 0x1.fffffffffcp-65,
     0x1p-128, 0},
    {"product rounding to a value below 2^-128 flushes", Multiply, 0x1.fffffffffep-65, 0x1.fffffffffep-65, 0,
     0},
    {"smallest x (1 - 2^-40) flushes", Multiply, Smallest, 0x1.fffffffffep-1, 0, 0},
    {"smallest x 1", Multiply, Smallest, 1, Smallest, 0},
    {"smallest / 2 flushes", Divide, Smallest, 2, 0, 0},
    {"1 / largest rounds up", Divide, 1, Largest, 0x1.0000000002p-127, 0},
    {"smallest / largest flushes", Divide, Smallest, Largest, 0, 0},
    {"difference exactly the smallest", Subtract, 0x1p-127, 0x1p-128, 0x1p-128, 0},
    {"difference one unit below the smallest flushes", Subtract, 0x1p-127, 0x1.0000000002p-128, 0, 0},
    {"difference of neighbours at the smallest flushes", Subtract, 0x1.0000000004p-128, 0x1.0000000002p-128,
     0, 0},
    {"root of the smallest", SquareRoot, Smallest, 0, 0x1p-64, 0},
    // Division by zero and roots of negatives.
    {"1 / 0", Divide, 1, 0, 0, DivisionByZero},
    {"0 / 0", Divide, 0, 0, 0, DivisionByZero},
    {"-largest / 0", Divide, -Largest, 0, 0, DivisionByZero},
    {"smallest / 0", Divide, Smallest, 0, 0, DivisionByZero},
    {"root of -smallest", SquareRoot, -Smallest, 0, 0, InvalidRealOperation},
    {"root of -1", SquareRoot, -1, 0, 0, InvalidRealOperation},
    {"root of -largest", SquareRoot, -Largest, 0, 0, InvalidRealOperation},
    // A zero result is always +0.
    {"-1 x 0", Multiply, -1, 0, 0, 0},
    {"0 x -largest", Multiply, 0, -Largest, 0, 0},
    {"0 / -1", Divide, 0, -1, 0, 0},
    {"-1 + 1", Add, -1, 1, 0, 0},
    {"-3 - (-3)", Subtract, -3, -3, 0, 0},
    {"-smallest x smallest flushes to +0", Multiply, -Smallest, Smallest, 0, 0},
    {"-smallest / 2 flushes to +0", Divide, -Smallest, 2, 0, 0},
    {"negative difference below the smallest flushes to +0", Add, -0x1.0000000002p-128, 0x1p-128, 0, 0},
    {"root of 0", SquareRoot, 0, 0, 0, 0},
};

/// Exact ties of sums, differences and products in several binades and of both signs. (A
/// quotient or a square root of RealNums is never exactly halfway.)
inline const HandCase TieCases[] = {
    {"3 + half a unit", Add, 3, 0x1p-39, 0x1.8000000002p1, 0},
    {"-3 - half a unit", Subtract, -3, 0x1p-39, -0x1.8000000002p1, 0},
    {"1000 + half a unit", Add, 1000, 0x1p-31, 0x1.f400000002p9, 0},
    {"an odd last place + half a unit", Add, 0x1.0000000002p0, 0x1p-40, 0x1.0000000004p0, 0},
    {"2 - half a unit below 2", Subtract, 2, 0x1p-40, 2, 0},
    {"-2 + half a unit below 2", Add, -2, 0x1p-40, -2, 0},
    {"a tie far below 1", Add, 0x1p-100, 0x1p-140, 0x1.0000000002p-100, 0},
    {"a tie far above 1", Add, -0x1p100, -0x1p60, -0x1.0000000002p100, 0},
    {"(2^21 + 1) x (2^20 - 1)", Multiply, 2097153, 1048575, 0x1.fffffp40, 0},
    {"-(2^21 + 1) x (2^20 - 1)", Multiply, -2097153, 1048575, -0x1.fffffp40, 0},
    {"(2^21 + 1) x -(2^20 - 1) scaled down", Multiply, 2097153 * 0x1p-60, -1048575 * 0x1p-30, -0x1.fffffp-50, 0},
    {"13367 x 164511353 scaled up", Multiply, 13367 * 0x1p40, 164511353 * 0x1p30, 0x1p111, 0},
};

}  // namespace leemap::testing::real_cases
