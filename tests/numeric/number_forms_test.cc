// The integer, real and fixed forms of numbers.

#include "numeric/number_forms.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace leemap {
namespace {

std::string hex(RealNum x) {
  char text[48];
  std::snprintf(text, sizeof text, "%a", x.value);
  return text;
}

TEST(IntegerForm, AcceptsSignedDecimalAndHexadecimal) {
  struct Case {
    const char* text;
    int32_t value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"42", 42},
           {"+42", 42},
           {"-0042", -42},
           {"0", 0},
           {"$1F", 31},
           {"$1f", 31},
           {"$FFFFFFFF", -1},
           {"$80000000", -2147483648},
           {"-$1", -1},
           {"-$80000000", -2147483648},
           {"$00000000000000FF", 255},  // leading zeros are not significant bits
           {"2147483647", 2147483647},
           {"-2147483648", -2147483648},
           {"000000000000000000000000000012", 12},
       }) {
    std::optional<int32_t> value = parseIntegerForm(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(*value, c.value) << c.text;
  }
}

TEST(IntegerForm, RefusesEverythingElse) {
  for (const char* text : {"", "4.0", "42abc", "1,000", "+", "-", "$", "-$", "2147483648", "-2147483649",
                           "$100000000", "$G", " 42", "42 ", "0x1F", "1e3", "--1", "+-1", "$-1"}) {
    EXPECT_FALSE(parseIntegerForm(text).has_value()) << '"' << text << '"';
  }
}

TEST(RealForm, AcceptsTheFormsOfAMantissaAndAnExponent) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"12", 12},
           {"-0.5", -0.5},
           {".5", 0.5},
           {"5.", 5},
           {"1e3", 1000},
           {"1.5E-2", 0x1.eb851eb852p-7},
           {"+2.5e+01", 25},
           {".", 0},
           {"-.", 0},
           {"1e-60", 0},  // below the smallest magnitude
           {"1e-63", 0},
           {"1E$A", 1e10},  // the exponent is in the integer form
           {"30.0000000", 30},
       }) {
    RealConversion result = parseRealForm(c.text);
    EXPECT_EQ(result.failPosition, 0) << c.text;
    EXPECT_EQ(result.value.value, c.value) << c.text << " gives " << hex(result.value);
  }
}

TEST(RealForm, RefusesWithThePositionWhereTheTextLeavesTheForm) {
  struct Case {
    const char* text;
    int position;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", 1},
           {"unknown", 1},
           {"1.0m", 4},
           {"1,5", 2},
           {"e3", 1},
           {"1e", 3},   // ends too early: one past the characters examined
           {"1e+", 4},
           {"1e$", 4},
           {"1e$G", 4},
           {"1ex", 3},
           {"1e5x", 4},
           {"1e64", 5},  // the exponent is too large
           {"1e-64", 6},
           {"1.2.3", 4},
           {"-", 2},
           {"+x", 2},
           {"1.8e38", 7},  // beyond the largest RealNum
           {"1e38 ", 5},
           {"\t5", 1},
       }) {
    RealConversion result = parseRealForm(c.text);
    EXPECT_EQ(result.failPosition, c.position) << '"' << c.text << '"';
    EXPECT_EQ(result.value.value, 0) << c.text;
  }
}

TEST(RealForm, ParseRealNumPassesOverLeadingBlanksOnly) {
  EXPECT_EQ(parseRealNum("12.5").failPosition, 0);
  EXPECT_EQ(parseRealNum("12.5").value.value, 12.5);
  EXPECT_EQ(parseRealNum("-3.5E2").value.value, -350);
  EXPECT_EQ(parseRealNum("   7").value.value, 7);
  EXPECT_EQ(parseRealNum("").failPosition, 1);
  EXPECT_EQ(parseRealNum("  x").failPosition, 3);
  EXPECT_EQ(parseRealNum("unknown").failPosition, 1);
  EXPECT_NE(parseRealNum("\t7").failPosition, 0);
}

// The exact decimal value rounded to 40 bits, halves away from zero (expected values worked out
// with exact rational arithmetic).
TEST(RealForm, GivesTheExactValueRoundedToTheNearestRealNum) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"0.1", 0x1.999999999ap-4},
           {"0.3", 0x1.3333333334p-2},
           {"1e38", 0x1.2ced32a16ap+126},
           {"1.7e38", 0x1.ff933c78cep+126},
           {"1.7014118346e38", 0x1.fffffffffap+126},
           {"2.9387358770557187699e-39", 0x1p-128},
           {"2.93873587705e-39", 0},  // rounds to below the smallest magnitude
           {"123456.123456", 0x1.e2401f9adp+16},
           {"3.14159265358979", 0x1.921fb54442p+1},
           {"288776.2500008", 0x1.1a02100004p+18},
           // 1 + 2^-40 lies exactly halfway between 1 and 1 + 2^-39; a hair below it does not.
           {"1.0000000000009094947017729282379150390625", 0x1.0000000002p+0},
           {"-1.0000000000009094947017729282379150390625", -0x1.0000000002p+0},
           {"1.0000000000009094947017729282379150390624", 1},
       }) {
    RealConversion result = parseRealForm(c.text);
    EXPECT_EQ(result.failPosition, 0) << c.text;
    EXPECT_EQ(result.value.value, c.value) << c.text << " gives " << hex(result.value);
  }
}

TEST(RealForm, AHalfwayValueBelowTheSmallestMagnitudeRoundsUpToIt) {
  // (2^41 - 1) x 2^-169 lies halfway between the two RealNums nearest to 2^-128; away from zero
  // is 2^-128 itself, which is in range.
  std::string digits =
      "29387358770543823875667952452325439263130881509908112053318267413470621798907377328084126848206647508732"
      "203277759253978729248046875";
  int exponent = -39 - static_cast<int>(digits.size() - 1);
  RealResult result = realFromDecimal(false, digits, exponent);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.value.value, 0x1p-128);
  EXPECT_EQ(realFromDecimal(true, digits, exponent).value.value, -0x1p-128);
}

TEST(RealForm, LongMantissasAreExact) {
  // 64 digits: the longest token of a number read from a text.
  std::string small = "0." + std::string(61, '0') + "5";
  EXPECT_EQ(parseRealForm(small + "e25").value.value, parseRealForm("5e-37").value.value);
  std::string nines(64, '9');
  EXPECT_EQ(parseRealForm(nines).failPosition, 65);  // 10^64 is beyond the largest RealNum
  EXPECT_EQ(parseRealForm(nines + "e-40").value.value, parseRealForm("1e24").value.value);
}

struct FixedCase {
  double value;
  int width;
  int decimals;
  const char* text;
};

TEST(FixedForm, WritesTheTableOfExamples) {
  for (const FixedCase& c : std::initializer_list<FixedCase>{
           {0, 9, 7, "0.0000000"},
           {1, 9, 7, "1.0000000"},
           {30, 9, 7, "30.0000000"},
           {-0.25, 9, 7, "-0.2500000"},
           {0x1.02c9dedbc4p-13 /* 0.0001234 */, 9, 7, "0.0001234"},
           {-0x1.5798ee2308p-27 /* -0.00000001 */, 9, 7, "-0.0000000"},
           {0x1.3ffffffaa2p+3 /* 9.99999999 */, 9, 7, "10.0000000"},
           {0x1.e2401f9adp+16 /* 123456.123456 */, 9, 7, "123456.1234600"},
           {2.5, 1, 0, "3"},
           {-2.5, 1, 0, "-3"},
           {0.25, 1, 0, "0"},
           {-0.25, 1, 0, "-0"},
       }) {
    EXPECT_EQ(alignRight(fixedForm(RealNum{c.value}, c.decimals), c.width), c.text) << c.value;
  }
}

TEST(FixedForm, FormatRealNumFillsItsFieldUpToTheMaximumLength) {
  for (const FixedCase& c : std::initializer_list<FixedCase>{
           {0, 5, 1, "  0.0"},
           {22.5, 5, 1, " 22.5"},
           {360, 5, 1, "360.0"},
           {5, 4, 1, " 5.0"},
           {89, 4, 1, "89.0"},
           {0, 4, 1, " 0.0"},
           {12.25, 5, 1, " 12.3"},    // halves away from zero
           {0x1p40, 5, 1, "1099511627"},  // cut to the maximum length
           {7, 20, 1, "       7.0"},  // the field is at most the maximum length
       }) {
    EXPECT_EQ(formatRealNum(RealNum{c.value}, c.width, c.decimals, 10), c.text) << c.value;
  }
}

TEST(FixedForm, ShowsAtMostElevenSignificantDigits) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0x1.1a02100004p+18 /* 288776.2500008 */, 7, "288776.2500000"},
           {0x1.921fb54442p+1, 11, "3.14159265360"},  // 11 digits, then a 0
           {0x1.921fb54442p+1, 20, "3.14159265360"},  // more than 11 decimals count as 11
           {0x1.fffffffffep+126, 0, "170141183460000000000000000000000000000"},
           {0x1p-128, 7, "0.0000000"},
           {-0x1p-128, 0, "-0"},
           {0.5, 0, "1"},  // the carry past the first digit makes it 1
           {0x1.eb851eb852p-1 /* 0.96 */, 1, "1.0"},
           {99999.5, 0, "100000"},
           {0x1.fffffffffep+0 /* 2 - 2^-39 */, 7, "2.0000000"},
           {1234567.875, 2, "1234567.88"},
           {0x1.5798ee2308p-27, 8, "0.00000001"},
       }) {
    EXPECT_EQ(fixedForm(RealNum{c.value}, c.decimals), c.text) << c.value;
  }
}

TEST(FixedForm, TakesTheDigitsOfTheExactValueUnrounded) {
  // 0.1 as a RealNum is 0.1000000000002910383045673370361328125: its 12 digits are
  // 100000000000, so the 11 kept stay as they are.
  SignificantDigits digits = significantDigits(RealNum{0x1.999999999ap-4}, 12);
  EXPECT_EQ(digits.digits, "100000000000");
  EXPECT_EQ(digits.firstPlace, -1);
  // 2/3 rounds up to 0.66666666666696983...; its 12 digits are cut, not rounded.
  EXPECT_EQ(significantDigits(RealNum{0x1.5555555556p-1}, 12).digits, "666666666666");
  EXPECT_EQ(significantDigits(RealNum{0x1p-128}, 12).digits, "293873587705");
  EXPECT_EQ(significantDigits(RealNum{0x1p-128}, 12).firstPlace, -39);
}

TEST(LongIntText, RightAlignsInItsWidthAndNeverCuts) {
  EXPECT_EQ(longIntText(3000, 6), "  3000");
  EXPECT_EQ(longIntText(7, 3), "  7");
  EXPECT_EQ(longIntText(1234, 3), "1234");
  EXPECT_EQ(longIntText(-12, 0), "-12");
  EXPECT_EQ(longIntText(-2147483647 - 1, 0), "-2147483648");
}

}  // namespace
}  // namespace leemap
