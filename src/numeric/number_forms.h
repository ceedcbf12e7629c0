#pragma once
// The text forms of numbers: the integer and real forms that numbers are read in, and the fixed
// form that real numbers are written in.
//
// Integer form: an optional sign, then decimal digits (a value from -2147483648 to 2147483647) or
// "$" and hexadecimal digits (at most 32 significant bits, taken as a 32-bit two's-complement
// pattern and negated when "-" stands first).
//
// Real form: an optional sign, a mantissa of digits with an optional point (digits may be missing
// on either side of the point, but without a point one digit is needed), then optionally "E" or
// "e" and an exponent in the integer form from -63 to 63. Its value is the exact decimal value
// rounded to the nearest RealNum, halves away from zero; a value below the smallest magnitude is
// 0, a value beyond the largest does not have the form.
//
// Fixed form with d decimals: the first 12 significant digits of the exact value of the RealNum,
// rounded to d decimals (halves away from zero) but to at most 11 significant digits, the places
// after them showing 0; a "-" for every negative value, even one that rounds to zero.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "numeric/real_num.h"

namespace leemap {

/// The value of a text of the integer form as a whole, or nothing.
std::optional<int32_t> parseIntegerForm(std::string_view text);

/// A real number converted from a text: failPosition 0 on success; otherwise value 0 and the
/// position in the text (its first character counting as 1) where the text leaves the form, or one
/// past the characters examined when it ends too early or the number is too large.
struct RealConversion {
  RealNum value;
  int failPosition = 0;
};

/// The text as a whole in the real form.
RealConversion parseRealForm(std::string_view text);

/// Leading blanks passed over, the rest of the text in the real form.
RealConversion parseRealNum(std::string_view text);

/// The exact decimal value digits x 10^exponent (digits a string of '0' to '9'), negated when
/// asked, rounded to the nearest RealNum; code 205 when it is beyond the largest.
RealResult realFromDecimal(bool negative, std::string_view digits, int exponent);

/// The first `count` significant decimal digits of the exact value of a nonzero x, and the power
/// of ten of the place of the first of them.
struct SignificantDigits {
  std::string digits;
  int firstPlace = 0;
};
SignificantDigits significantDigits(RealNum x, int count);

/// The fixed form of x with the given number of decimals (above 11 counts as 11).
std::string fixedForm(RealNum x, int decimals);

/// Blanks in front of the text up to the width; a longer text stays whole.
std::string alignRight(std::string_view text, int width);

/// The decimal digits of n, with "-" when negative, right-aligned in the width.
std::string longIntText(int32_t n, int width);

/// The fixed form cut to `maxLength` characters, right-aligned in a field of the width but at
/// most `maxLength` and at least the text.
std::string formatRealNum(RealNum x, int width, int decimals, int maxLength);

}  // namespace leemap
