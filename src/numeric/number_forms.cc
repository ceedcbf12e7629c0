#include "numeric/number_forms.h"

#include <algorithm>
#include <cstdlib>

#include "numeric/big_unsigned.h"

namespace leemap {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/// Reads the integer form from text[pos] to the end of the text. On success gives the value;
/// otherwise the failure position (1-based) by the rules of the real form's code.
struct IntegerScan {
  bool ok = false;
  int64_t value = 0;  // within the 32-bit range when ok
  int failPosition = 0;
};

IntegerScan scanIntegerForm(std::string_view text, size_t pos) {
  const int end = static_cast<int>(text.size()) + 1;  // one past the characters examined
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos == text.size()) return {false, 0, end};
  bool tooLarge = false;
  int64_t value = 0;
  if (text[pos] == '$') {
    ++pos;
    if (pos == text.size()) return {false, 0, end};
    uint64_t pattern = 0;
    size_t first = pos;
    for (; pos < text.size() && hexDigitValue(text[pos]) >= 0; ++pos) {
      pattern = (pattern << 4) | static_cast<uint64_t>(hexDigitValue(text[pos]));
      if (pattern > 0xFFFFFFFFu) tooLarge = true;
      pattern &= 0xFFFFFFFFu;  // keeps the shift defined; tooLarge already tells the overflow
    }
    if (pos == first || pos < text.size()) return {false, 0, static_cast<int>(pos) + 1};
    value = static_cast<int32_t>(static_cast<uint32_t>(pattern));
    if (negative) value = static_cast<int32_t>(0u - static_cast<uint32_t>(value));
  } else {
    size_t first = pos;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
      value = value * 10 + (text[pos] - '0');
      if (value > 2147483648LL) {
        tooLarge = true;
        value = 2147483648LL;
      }
    }
    if (pos == first || pos < text.size()) return {false, 0, static_cast<int>(pos) + 1};
    if (negative) value = -value;
    if (value > 2147483647LL) tooLarge = true;
  }
  if (tooLarge) return {false, 0, end};
  return {true, value, 0};
}

RealConversion failAt(int position) { return {RealNum{}, position}; }

}  // namespace

std::optional<int32_t> parseIntegerForm(std::string_view text) {
  IntegerScan scan = scanIntegerForm(text, 0);
  if (!scan.ok) return std::nullopt;
  return static_cast<int32_t>(scan.value);
}

RealConversion parseRealForm(std::string_view text) {
  const int end = static_cast<int>(text.size()) + 1;
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::string digits;
  int fractionDigits = 0;
  bool point = false;
  for (; pos < text.size() && isDigit(text[pos]); ++pos) digits.push_back(text[pos]);
  if (pos < text.size() && text[pos] == '.') {
    point = true;
    for (++pos; pos < text.size() && isDigit(text[pos]); ++pos) {
      digits.push_back(text[pos]);
      ++fractionDigits;
    }
  }
  if (digits.empty() && !point) return failAt(pos < text.size() ? static_cast<int>(pos) + 1 : end);
  int exponent = 0;
  if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
    IntegerScan scan = scanIntegerForm(text, pos + 1);
    if (!scan.ok) return failAt(scan.failPosition);
    if (scan.value < -63 || scan.value > 63) return failAt(end);
    exponent = static_cast<int>(scan.value);
  } else if (pos < text.size()) {
    return failAt(static_cast<int>(pos) + 1);
  }
  RealResult value = realFromDecimal(negative, digits, exponent - fractionDigits);
  if (value.code != 0) return failAt(end);
  return {value.value, 0};
}

RealConversion parseRealNum(std::string_view text) {
  size_t blanks = 0;
  while (blanks < text.size() && text[blanks] == ' ') ++blanks;
  RealConversion result = parseRealForm(text.substr(blanks));
  if (result.failPosition != 0) result.failPosition += static_cast<int>(blanks);
  return result;
}

RealResult realFromDecimal(bool negative, std::string_view digits, int exponent) {
  BigUnsigned numerator;
  for (char digit : digits) {
    numerator.multiplySmall(10);
    numerator.addSmall(static_cast<uint32_t>(digit - '0'));
  }
  if (numerator.isZero()) return {RealNum{}, 0};
  BigUnsigned denominator(1);
  if (exponent >= 0) {
    for (int i = 0; i < exponent; ++i) numerator.multiplySmall(10);
  } else {
    denominator = powerOfTen(-exponent);
  }
  // Scale by 2^shift so that the quotient has 41 or 42 bits: the 40 to keep and at least the one
  // below them, which alone decides the rounding when halves go away from zero. The quotient is
  // cut toward zero, which never takes a value from a halfway point or beyond it to below it: the
  // quotient rounds to the RealNum that the exact value rounds to.
  int shift = 41 - (numerator.bitLength() - denominator.bitLength());
  if (shift >= 0) {
    numerator.shiftLeft(shift);
  } else {
    denominator.shiftLeft(-shift);
  }
  return realFromParts(negative, divideToSmallQuotient(numerator, denominator), -shift);
}

SignificantDigits significantDigits(RealNum x, int count) {
  RealParts parts = decomposeReal(x);
  BigUnsigned exact(parts.significand);
  int firstPlace = 0;
  if (parts.exponent >= 0) {
    exact.shiftLeft(parts.exponent);
  } else {
    // significand x 2^-k = significand x 5^k / 10^k
    for (int i = 0; i < -parts.exponent; ++i) exact.multiplySmall(5);
    firstPlace = parts.exponent;
  }
  std::string digits = exact.decimalDigits();
  firstPlace += static_cast<int>(digits.size()) - 1;
  digits.resize(static_cast<size_t>(count), '0');
  return {digits, firstPlace};
}

std::string fixedForm(RealNum x, int decimals) {
  decimals = std::clamp(decimals, 0, 11);
  // 1. The first 12 significant digits, unrounded, and the place of the first.
  SignificantDigits exact = x.value == 0 ? SignificantDigits{std::string(12, '0'), 0}
                                         : significantDigits(x, 12);
  std::string digits = exact.digits;
  int firstPlace = exact.firstPlace;
  // 2. The digits kept: those down to the last decimal place, at most 11.
  int kept = std::min(firstPlace + 1 + decimals, 11);
  // 3. Round at the first digit dropped.
  if (kept < 0) {
    kept = 0;
  } else if (digits[static_cast<size_t>(kept)] >= '5') {
    int place = kept - 1;
    while (place >= 0 && digits[static_cast<size_t>(place)] == '9') digits[static_cast<size_t>(place--)] = '0';
    if (place >= 0) {
      ++digits[static_cast<size_t>(place)];
    } else {
      digits[0] = '1';  // the carry ran past the first digit: 1 at the next place up
      kept = 1;
      ++firstPlace;
    }
  }
  // 4. Write each place from the highest down to the last decimal.
  auto digitAt = [&](int place) {
    int index = firstPlace - place;
    return index >= 0 && index < kept ? digits[static_cast<size_t>(index)] : '0';
  };
  std::string text = x.value < 0 ? "-" : "";
  if (firstPlace < 0) {
    text.push_back('0');
  } else {
    for (int place = firstPlace; place >= 0; --place) text.push_back(digitAt(place));
  }
  if (decimals > 0) {
    text.push_back('.');
    for (int place = -1; place >= -decimals; --place) text.push_back(digitAt(place));
  }
  return text;
}

std::string alignRight(std::string_view text, int width) {
  std::string result;
  if (width > static_cast<int>(text.size())) result.assign(static_cast<size_t>(width) - text.size(), ' ');
  result.append(text);
  return result;
}

std::string longIntText(int32_t n, int width) { return alignRight(std::to_string(n), width); }

std::string formatRealNum(RealNum x, int width, int decimals, int maxLength) {
  std::string text = fixedForm(x, decimals);
  if (static_cast<int>(text.size()) > maxLength) text.resize(static_cast<size_t>(maxLength));
  return alignRight(text, std::min(width, maxLength));
}

}  // namespace leemap
