#pragma once
// A small unsigned integer of any size, for the exact conversions between decimal texts and
// RealNum. Only what those conversions need; speed does not matter there.

#include <cstdint>
#include <string>
#include <vector>

namespace leemap {

class BigUnsigned {
 public:
  BigUnsigned() = default;
  explicit BigUnsigned(uint64_t value);

  bool isZero() const { return limbs_.empty(); }
  /// The number of bits up to and including the highest set bit; 0 for zero.
  int bitLength() const;

  void multiplySmall(uint32_t factor);
  void addSmall(uint32_t addend);
  void shiftLeft(int bits);
  /// Divides by `divisor` in place and returns the remainder.
  uint32_t divideSmall(uint32_t divisor);
  /// The decimal digits, without leading zeros ("0" for zero).
  std::string decimalDigits() const;

  friend int compare(const BigUnsigned& a, const BigUnsigned& b);
  /// a -= b, for a >= b.
  friend void subtract(BigUnsigned& a, const BigUnsigned& b);

 private:
  void trim();
  std::vector<uint32_t> limbs_;  // least significant first, no leading zero limbs
};

/// 10^exponent.
BigUnsigned powerOfTen(int exponent);

/// The quotient floor(numerator / denominator) for a quotient below 2^64; denominator > 0.
uint64_t divideToSmallQuotient(const BigUnsigned& numerator, const BigUnsigned& denominator);

}  // namespace leemap
