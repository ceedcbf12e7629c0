// The number type on cases worked out by hand, with literal bits: the edges of the rounding and
// of the range, exact ties, rounding to a 32-bit integer, and the operators' ends of the run.
// Needs nothing but the type itself; the exact reference test adds random operands on top.

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "numeric/real_num.h"
#include "support/real_num_cases.h"
#include "support/run_ended.h"

namespace leemap {
namespace {

using namespace testing::real_cases;

uint64_t bitsOf(double d) { return std::bit_cast<uint64_t>(d); }

std::string show(double d) {
  char text[80];
  std::snprintf(text, sizeof text, "%a [%016" PRIx64 "]", d, bitsOf(d));
  return text;
}

/// The code, and the exact bits where no code was raised.
::testing::AssertionResult gives(const HandCase& c) {
  RealResult got = computed(c.op, RealNum{c.a}, RealNum{c.b});
  if (got.code == c.code && (c.code != 0 || bitsOf(got.value.value) == bitsOf(c.want))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << nameOf(c.op) << "(" << show(c.a) << ", " << show(c.b) << ") gives "
                                       << show(got.value.value) << " code " << got.code << ", expected "
                                       << show(c.want) << " code " << c.code;
}

TEST(RealNum, HandWorkedCases) {
  for (const HandCase& c : HandCases) EXPECT_TRUE(gives(c)) << c.what;
}

TEST(RealNum, TiesGoAwayFromZero) {
  for (const HandCase& c : TieCases) EXPECT_TRUE(gives(c)) << c.what;
}

/// A long double rounded to 40 significant bits, halves away from zero, on its own terms: the
/// reference for the rounding of the elementary functions' values.
double roundedLongDouble(long double x) {
  int exponent = 0;
  long double fraction = std::frexp(x, &exponent);
  return static_cast<double>(std::ldexp(std::round(std::ldexp(fraction, 40)), exponent - 40));
}

TEST(RealNum, LongDoubleValuesRoundAsTheOperationsDo) {
  // The elementary functions round their long double values through the double nearest to them:
  // a double halfway between two RealNums leaves the decision to what the long double holds beyond.
  const long double halfway = 0x1.0000000001p0L;  // 1 + 2^-40, between 1 and 1 + 2^-39
  const long double place = 0x1p-63L;             // the long double's last place at 1
  struct Case {
    const char* what;
    long double value;
    double want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"halfway exactly: away from zero", halfway, 0x1.0000000002p0},
           {"a place above halfway", halfway + place, 0x1.0000000002p0},
           {"a place below halfway", halfway - place, 1.0},
           {"negative, halfway exactly", -halfway, -0x1.0000000002p0},
           {"negative, a place nearer zero", -(halfway - place), -1.0},
           {"below halfway by less than a double's place", halfway - 0x1p-55L, 1.0},
           {"halfway below 2: the carry reaches the exponent", 0x1.ffffffffffp0L, 2.0},
           {"a quarter place: down", 0x1.00000000008p0L, 1.0},
           {"zero", 0.0L, 0.0},
           {"negative zero is zero", -0.0L, 0.0},
           {"below the smallest magnitude", 0x1p-129L, 0.0},
       }) {
    RealResult got = detail::roundLongDoubleToReal(c.value);
    EXPECT_EQ(got.code, 0) << c.what;
    EXPECT_EQ(bitsOf(got.value.value), bitsOf(c.want)) << c.what << ": " << show(got.value.value);
  }
  // Around the halfway points of random significands, a few long double places on either side.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<uint64_t> significand(uint64_t{1} << 39, (uint64_t{1} << 40) - 1);
  std::uniform_int_distribution<int> exponent(-120, 120);
  for (int trial = 0; trial < 20000; ++trial) {
    int e = exponent(random);
    long double middle = std::ldexp(static_cast<long double>(2 * significand(random) + 1), e - 40);
    long double step = std::ldexp(1.0L, e - 63);
    for (int places = -3; places <= 3; ++places) {
      long double x = (trial % 2 == 0 ? 1 : -1) * (middle + places * step);
      ASSERT_EQ(bitsOf(detail::roundLongDoubleToReal(x).value.value), bitsOf(roundedLongDouble(x)))
          << std::hexfloat << static_cast<double>(x) << ", " << places << " places from halfway";
    }
  }
}

TEST(RealNum, DoublesRoundToTheNearestRealNumAndFloatsAreExact) {
  // The elevations of a raster of any type: a double rounds as a result of an operation, beyond
  // the largest magnitude it is refused, and a float or a 32-bit integer comes out as it is.
  struct Case {
    const char* what;
    double value;
    double want;
    int code;
  };
  const double largest = 0x1.fffffffffep126;
  for (const Case& c : std::initializer_list<Case>{
           {"halfway between 1 and its neighbour: away from zero", 0x1.0000000001p0, 0x1.0000000002p0, 0},
           {"a double's place below halfway", 0x1.0000000000fffp0, 1.0, 0},
           {"negative, halfway", -0x1.0000000001p0, -0x1.0000000002p0, 0},
           {"halfway below 2: the carry reaches the exponent", 0x1.ffffffffffp0, 2.0, 0},
           {"negative zero is zero", -0.0, 0.0, 0},
           {"the smallest magnitude", 0x1p-128, 0x1p-128, 0},
           {"below the smallest magnitude", 0x1.ffp-130, 0.0, 0},
           {"a double's place below the smallest: rounds up to it", 0x1.fffffffffffffp-129, 0x1p-128, 0},
           {"the largest magnitude", largest, largest, 0},
           {"the largest float below 2^127", 0x1.fffffep126, 0x1.fffffep126, 0},
           {"halfway beyond the largest", 0x1.ffffffffffp126, 0, RealOverflow},
           {"2^127, the largest float's exponent", 0x1p127, 0, RealOverflow},
           {"the largest float", 0x1.fffffep127, 0, RealOverflow},
           {"below the most negative", -0x1p127, 0, RealOverflow},
           {"an infinity", INFINITY, 0, RealOverflow},
           {"a negative infinity", -INFINITY, 0, RealOverflow},
           {"the largest 32-bit integer", 2147483647.0, 2147483647.0, 0},
           {"the smallest 32-bit integer", -2147483648.0, -2147483648.0, 0},
           {"a whole number beyond 40 bits, halfway", 0x10000000001p1, 0x10000000002p1, 0},
       }) {
    RealResult got = tryRealFromDouble(c.value);
    EXPECT_EQ(got.code, c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(bitsOf(got.value.value), bitsOf(c.want)) << c.what << ": " << show(got.value.value);
    }
  }
  // Floats of every exponent from 2^-128 to 2^126 and random significands.
  std::mt19937 random(11);
  std::uniform_int_distribution<uint32_t> fraction(0, (1u << 23) - 1);
  for (int exponent = -128; exponent <= 126; ++exponent) {
    for (int trial = 0; trial < 200; ++trial) {
      float value = std::ldexp(1.0f + static_cast<float>(fraction(random)) * 0x1p-23f, exponent);
      if (exponent < -126) value = std::ldexp(static_cast<float>(fraction(random) | 1u), exponent - 23);
      if (std::fabs(value) < 0x1p-128f) continue;
      for (double x : {static_cast<double>(value), -static_cast<double>(value)}) {
        RealResult got = tryRealFromDouble(x);
        ASSERT_EQ(got.code, 0) << show(x);
        ASSERT_EQ(bitsOf(got.value.value), bitsOf(x)) << show(x);
      }
    }
  }
}

TEST(RealNum, RoundingToALongIntTakesHalvesAwayFromZeroWithinThe32BitRange) {
  struct Case {
    double value;
    int32_t want;
    int code;
  };
  for (const Case& c : std::initializer_list<Case>{
           {2.5, 3, 0},
           {-2.5, -3, 0},
           {0.5, 1, 0},
           {-0.5, -1, 0},
           {1.5, 2, 0},
           {-1.5, -2, 0},
           {0x1.fffffffffep-2, 0, 0},  // a unit below a half
           {-0x1.fffffffffep-2, 0, 0},
           {0x1.0000000002p-1, 1, 0},  // a unit above a half
           {0.0, 0, 0},
           {Smallest, 0, 0},
           {2147483647.25, 2147483647, 0},
           {2147483647.5, 0, InvalidRealOperation},
           {2147483648.0, 0, InvalidRealOperation},
           {-2147483648.25, -2147483648, 0},
           {-2147483648.5, 0, InvalidRealOperation},
           {Largest, 0, InvalidRealOperation},
           {-Largest, 0, InvalidRealOperation},
       }) {
    LongIntResult got = tryRoundToLongInt(RealNum{c.value});
    EXPECT_EQ(got.code, c.code) << show(c.value);
    if (c.code == 0) {
      EXPECT_EQ(got.value, c.want) << show(c.value);
    }
  }
}

TEST(RealNum, UnaryMinusOfZeroIsPlusZero) {
  EXPECT_EQ(bitsOf((-RealNum{}).value), 0u);
  EXPECT_EQ((-RealNum{-2.5}).value, 2.5);
}

// ---------------------------------------------------------------------------------------------
// The operators end the run with the code of the failed operation.

std::optional<Failure> endingOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const testing::RunEnded& ended) {
    return ended.failure;
  }
  return std::nullopt;
}

TEST(RealNumOperators, EndTheRunWithTheCodeOfTheFailure) {
  const RealNum largest{Largest}, smallest{Smallest}, one{1};
  struct Case {
    const char* what;
    std::function<void()> action;
    int code;
    Operation operation;
  };
  const Case cases[] = {
      {"sum beyond the largest", [&] { (void)(largest + largest); }, RealOverflow, Operation::Add},
      {"difference beyond the largest", [&] { (void)(-largest - largest); }, RealOverflow,
       Operation::Subtract},
      {"square beyond the largest", [&] { (void)square(largest); }, RealOverflow, Operation::Multiply},
      {"quotient beyond the largest", [&] { (void)(largest / smallest); }, RealOverflow, Operation::Divide},
      {"division by zero", [&] { (void)(one / RealNum{}); }, DivisionByZero, Operation::Divide},
      {"zero by zero", [&] { (void)(RealNum{} / RealNum{}); }, DivisionByZero, Operation::Divide},
      {"root of a negative", [&] { (void)squareRoot(-smallest); }, InvalidRealOperation,
       Operation::SquareRoot},
      {"rounding beyond 32 bits", [&] { (void)roundToLongInt(RealNum{2147483647.5}); }, InvalidRealOperation,
       Operation::RoundToLongInt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.action(), testing::RunEnded);
    std::optional<Failure> ending = endingOf(c.action);
    ASSERT_TRUE(ending.has_value());
    EXPECT_EQ(ending->code, c.code);
    EXPECT_EQ(ending->operation, c.operation);
  }
  // A result below the smallest magnitude is 0 and ends nothing.
  EXPECT_FALSE(endingOf([&] { EXPECT_EQ(bitsOf((smallest * -smallest).value), 0u); }).has_value());
  EXPECT_FALSE(endingOf([&] { EXPECT_EQ((smallest / RealNum{2}).value, 0.0); }).has_value());
}

}  // namespace
}  // namespace leemap
