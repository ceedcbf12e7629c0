/*
 * Keeps a number as 32-bit limbs, lowest first, and works on them in place with 64-bit
 * intermediate results. Zero is the empty list and the top limb is never zero; isZero, bitLength
 * and compare depend on this, so operations that can clear the top limb end with trim.
 */
#include "numeric/big_unsigned.h"

#include <algorithm>

namespace leemap {

// 2^32 + 5 is stored as the limbs 5 and 1; zero stores none.
BigUnsigned::BigUnsigned(uint64_t value) {
  while (value != 0) {
    limbs_.push_back(static_cast<uint32_t>(value));
    value >>= 32;
  }
}

void BigUnsigned::trim() {
  while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
}

int BigUnsigned::bitLength() const {
  if (limbs_.empty()) return 0;
  // __builtin_clz is undefined for 0, so the top limb must not be zero. The limbs 5 and 1 give 32
  // + 1 = 33 bits.
  return static_cast<int>(32 * (limbs_.size() - 1)) + (32 - __builtin_clz(limbs_.back()));
}

void BigUnsigned::multiplySmall(uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& limb : limbs_) {
    // This cannot overflow: the largest limb times the largest factor plus the largest carry is
    // still below 2^64.
    uint64_t product = uint64_t{limb} * factor + carry;
    limb = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  trim();
}

void BigUnsigned::addSmall(uint32_t addend) {
  uint64_t carry = addend;
  for (size_t i = 0; carry != 0; ++i) {
    if (i == limbs_.size()) limbs_.push_back(0);
    uint64_t sum = uint64_t{limbs_[i]} + carry;
    limbs_[i] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
}

void BigUnsigned::shiftLeft(int bits) {
  if (limbs_.empty() || bits <= 0) return;
  limbs_.insert(limbs_.begin(), static_cast<size_t>(bits / 32), 0);
  int rest = bits % 32;
  // Without this return the loop would shift a 32-bit limb by 32, which is undefined.
  if (rest == 0) return;
  uint32_t carry = 0;
  for (uint32_t& limb : limbs_) {
    uint32_t next = limb >> (32 - rest);
    limb = (limb << rest) | carry;
    carry = next;
  }
  if (carry != 0) limbs_.push_back(carry);
}

uint32_t BigUnsigned::divideSmall(uint32_t divisor) {
  uint64_t remainder = 0;
  for (size_t i = limbs_.size(); i-- > 0;) {
    // The remainder is below the divisor, so each partial quotient fits in 32 bits. The divisor
    // must not be 0.
    uint64_t current = (remainder << 32) | limbs_[i];
    limbs_[i] = static_cast<uint32_t>(current / divisor);
    remainder = current % divisor;
  }
  trim();
  return static_cast<uint32_t>(remainder);
}

std::string BigUnsigned::decimalDigits() const {
  if (limbs_.empty()) return "0";
  BigUnsigned rest = *this;
  std::string digits;
  while (!rest.isZero()) {
    // 10^9 is the largest power of ten that fits in a limb. Each chunk gives nine digits, lowest
    // first, zeros included: 1000000005 splits into the chunks 5 and 1, and the surplus zeros at
    // the end go before the reversal.
    uint32_t chunk = rest.divideSmall(1000000000);
    for (int i = 0; i < 9; ++i) {
      digits.push_back(static_cast<char>('0' + chunk % 10));
      chunk /= 10;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::reverse(digits.begin(), digits.end());
  return digits;
}

int compare(const BigUnsigned& a, const BigUnsigned& b) {
  if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
  for (size_t i = a.limbs_.size(); i-- > 0;) {
    if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
  }
  return 0;
}

void subtract(BigUnsigned& a, const BigUnsigned& b) {
  int64_t borrow = 0;
  for (size_t i = 0; i < a.limbs_.size(); ++i) {
    int64_t difference = int64_t{a.limbs_[i]} - borrow - (i < b.limbs_.size() ? int64_t{b.limbs_[i]} : 0);
    borrow = difference < 0 ? 1 : 0;
    // A negative difference borrows 2^32 from the next limb. With a >= b no borrow is left after
    // the last one.
    a.limbs_[i] = static_cast<uint32_t>(difference + (borrow << 32));
  }
  a.trim();
}

BigUnsigned powerOfTen(int exponent) {
  BigUnsigned result(1);
  for (int i = 0; i < exponent; ++i) result.multiplySmall(10);
  return result;
}

uint64_t divideToSmallQuotient(const BigUnsigned& numerator, const BigUnsigned& denominator) {
  // Restoring division, one quotient bit at a time from the highest place the quotient can have.
  int shift = numerator.bitLength() - denominator.bitLength();
  // A numerator with fewer bits than the denominator is the smaller number, so the quotient is 0.
  if (shift < 0) return 0;
  BigUnsigned remainder = numerator;
  uint64_t quotient = 0;
  // For 13 / 3 the shift is 2: 12 is taken from 13, then 6 and 3 do not fit into the remainder 1,
  // and the bits 100 give 4.
  for (int place = shift; place >= 0; --place) {
    BigUnsigned scaled = denominator;
    scaled.shiftLeft(place);
    quotient <<= 1;
    if (compare(remainder, scaled) >= 0) {
      subtract(remainder, scaled);
      quotient |= 1;
    }
  }
  return quotient;
}

}  // namespace leemap
