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
