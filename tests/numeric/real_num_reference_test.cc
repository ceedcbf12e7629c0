// The number type against an exact reference that shares nothing with it: GMP rationals give the
// exact results of the four operations, an exact integer square root that of the square root, and
// MPFR at 200 bits the elementary functions. The rounding to 40 bits, halves away from zero, and
// the range check on the rounded value are done here afresh on the exact value.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "numeric/real_num.h"
#include "support/arithmetic_chains.h"
#include "support/real_num_cases.h"
#include "support/run_ended.h"

#if defined(__SANITIZE_ADDRESS__)
#define LEEMAP_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEEMAP_UNDER_SANITIZER 1
#endif
#endif

namespace leemap {
namespace {

// Under the sanitizers the random samples are ten times smaller.
#ifdef LEEMAP_UNDER_SANITIZER
constexpr int SampleDivisor = 10;
#else
constexpr int SampleDivisor = 1;
#endif
constexpr int samples(int normalCount) { return normalCount / SampleDivisor; }

using namespace testing::real_cases;

constexpr int LowestBinade = -128;  // a nonzero value v lies in [2^binade, 2^(binade+1))
constexpr int HighestBinade = 126;

// ---------------------------------------------------------------------------------------------
// The exact reference.

mpq_class timesPowerOfTwo(mpq_class q, long exponent) {
  if (exponent >= 0)
    mpq_mul_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(exponent));
  else
    mpq_div_2exp(q.get_mpq_t(), q.get_mpq_t(), static_cast<mp_bitcnt_t>(-exponent));
  return q;
}

/// floor(log2(m)) of a positive rational.
long binadeOf(const mpq_class& m) {
  long k = static_cast<long>(mpz_sizeinbase(m.get_num_mpz_t(), 2)) -
           static_cast<long>(mpz_sizeinbase(m.get_den_mpz_t(), 2));
  // Now 2^(k-1) < m < 2^(k+1).
  if (m < timesPowerOfTwo(mpq_class(1), k)) --k;
  return k;
}

/// A nonzero rational split at the last place of 40 significant bits:
/// |x| = (whole + fraction) x 2^shift, 2^39 <= whole < 2^40, 0 <= fraction < 1.
struct Split40 {
  int sign = 0;
  mpz_class whole;
  mpq_class fraction;
  long shift = 0;
};

Split40 split40(const mpq_class& x) {
  Split40 s;
  s.sign = sgn(x);
  mpq_class magnitude = abs(x);
  s.shift = binadeOf(magnitude) - 39;
  mpq_class scaled = timesPowerOfTwo(magnitude, -s.shift);
  mpz_fdiv_q(s.whole.get_mpz_t(), scaled.get_num_mpz_t(), scaled.get_den_mpz_t());
  s.fraction = scaled - s.whole;
  return s;
}

bool liesHalfway(const mpq_class& x) { return sgn(x) != 0 && split40(x).fraction == mpq_class(1, 2); }

enum class Rounding { NearestAway, Down, Up };  // Down and Up: toward -infinity and +infinity

/// x rounded to 40 significant bits with an unbounded exponent.
mpq_class roundTo40Bits(const mpq_class& x, Rounding rounding) {
  if (sgn(x) == 0) return 0;
  Split40 s = split40(x);
  bool up = false;
  switch (rounding) {
    case Rounding::NearestAway: up = s.fraction >= mpq_class(1, 2); break;
    case Rounding::Down: up = s.sign < 0 && sgn(s.fraction) > 0; break;
    case Rounding::Up: up = s.sign > 0 && sgn(s.fraction) > 0; break;
  }
  if (up) s.whole += 1;
  mpq_class rounded = timesPowerOfTwo(mpq_class(s.whole), s.shift);
  return s.sign < 0 ? mpq_class(-rounded) : rounded;
}

/// The result for a value already rounded to 40 bits: the range is checked on it.
RealResult rangeChecked(const mpq_class& rounded) {
  static const mpq_class largest(Largest), smallest(Smallest);
  mpq_class magnitude = abs(rounded);
  if (magnitude > largest) return {RealNum{}, RealOverflow};
  if (magnitude < smallest) return {RealNum{}, 0};  // zero, or flushed to zero
  double value = rounded.get_d();
  if (mpq_class(value) != rounded) ADD_FAILURE() << "the reference lost its exact value";
  return {RealNum{value}, 0};
}

RealResult expectedFromExact(const mpq_class& exact) {
  return rangeChecked(roundTo40Bits(exact, Rounding::NearestAway));
}

RealResult expectedSquareRoot(RealNum a) {
  if (a.value < 0) return {RealNum{}, InvalidRealOperation};
  if (a.value == 0) return {RealNum{}, 0};
  // a = m x 2^e exactly with an integer m of at most 54 bits and an even e.
  int e = 0;
  double fraction = std::frexp(a.value, &e);
  mpz_class m(static_cast<unsigned long>(std::ldexp(fraction, 53)));
  e -= 53;
  if (e % 2 != 0) {
    m *= 2;
    e -= 1;
  }
  // sqrt(a) = sqrt(m x 2^80) x 2^(e/2 - 40); the integer part of that root has at least 66 bits.
  mpz_class big = m << 80;
  mpz_class root;
  mpz_sqrt(root.get_mpz_t(), big.get_mpz_t());
  if (!(root * root <= big && big < (root + 1) * (root + 1))) ADD_FAILURE() << "integer square root";
  // With the true root root + f, 0 <= f < 1: the dropped bits reach the half exactly when the
  // true root lies at or above the halfway point, and a half goes away from zero.
  long dropped = static_cast<long>(mpz_sizeinbase(root.get_mpz_t(), 2)) - 40;
  mpz_class kept = root >> static_cast<mp_bitcnt_t>(dropped);
  mpz_class rest = root - (kept << static_cast<mp_bitcnt_t>(dropped));
  if (rest >= (mpz_class(1) << static_cast<mp_bitcnt_t>(dropped - 1))) kept += 1;
  return rangeChecked(timesPowerOfTwo(mpq_class(kept), dropped + e / 2 - 40));
}

LongIntResult expectedLongInt(RealNum x) {
  mpq_class v(x.value);
  mpq_class shifted = abs(v) + mpq_class(1, 2);
  mpz_class n;
  mpz_fdiv_q(n.get_mpz_t(), shifted.get_num_mpz_t(), shifted.get_den_mpz_t());
  if (v < 0) n = -n;
  if (n < INT32_MIN || n > INT32_MAX) return {0, InvalidRealOperation};
  return {static_cast<int32_t>(n.get_si()), 0};
}

/// The RealNum nearest to a rational, e.g. "21474836474/10".
RealNum nearestReal(const char* rational) {
  mpq_class q(rational);
  q.canonicalize();
  return expectedFromExact(q).value;
}

// ---------------------------------------------------------------------------------------------
// Checking and showing results.

/// 0 (never -0), or a finite value of at most 40 significant bits from 2^-128 to the largest.
bool isValidReal(double d) {
  if (d == 0) return !std::signbit(d);
  if (!std::isfinite(d)) return false;
  double magnitude = std::fabs(d);
  if (magnitude < Smallest || magnitude > Largest) return false;
  int exponent = 0;
  double significand = std::ldexp(std::frexp(magnitude, &exponent), 40);
  return significand == std::floor(significand);
}

uint64_t bitsOf(double d) { return std::bit_cast<uint64_t>(d); }

std::string show(double d) {
  char text[80];
  std::snprintf(text, sizeof text, "%a [%016" PRIx64 "]", d, bitsOf(d));
  return text;
}
std::string show(RealNum x) { return show(x.value); }
std::string show(RealResult r) { return show(r.value) + " code " + std::to_string(r.code); }

/// The value matters only when no code was raised; a value must be valid in any case.
bool sameResult(RealResult got, RealResult want) {
  if (got.code != want.code || !isValidReal(got.value.value)) return false;
  return got.code != 0 || bitsOf(got.value.value) == bitsOf(want.value.value);
}

/// Collects the mismatches of a sample: the first few are reported in full, the rest counted.
class Mismatches {
 public:
  explicit Mismatches(std::string what) : what_(std::move(what)) {}
  Mismatches(const Mismatches&) = delete;
  Mismatches& operator=(const Mismatches&) = delete;
  ~Mismatches() {
    if (count_ > Shown) ADD_FAILURE() << what_ << ": " << count_ << " mismatches in all";
  }
  void add(const std::string& detail) {
    if (++count_ <= Shown) ADD_FAILURE() << what_ << ": " << detail;
  }

 private:
  static constexpr int Shown = 10;
  std::string what_;
  int count_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The arithmetic under test, side by side with its reference.

/// The exact result, or nothing when the operation has none (division by zero, root of a negative).
std::optional<mpq_class> exactResult(Arithmetic op, RealNum a, RealNum b) {
  mpq_class x(a.value), y(b.value);
  switch (op) {
    case Arithmetic::Add: return mpq_class(x + y);
    case Arithmetic::Subtract: return mpq_class(x - y);
    case Arithmetic::Multiply: return mpq_class(x * y);
    case Arithmetic::Divide:
      if (sgn(y) == 0) return std::nullopt;
      return mpq_class(x / y);
    case Arithmetic::SquareRoot: return std::nullopt;  // irrational in general: see expected()
  }
  return std::nullopt;
}

RealResult expected(Arithmetic op, RealNum a, RealNum b) {
  if (op == Arithmetic::SquareRoot) return expectedSquareRoot(a);
  std::optional<mpq_class> exact = exactResult(op, a, b);
  if (!exact) return {RealNum{}, DivisionByZero};
  return expectedFromExact(*exact);
}

/// The double operation, used only to pick operands whose double result lies halfway.
double doubleResult(Arithmetic op, double a, double b) {
  switch (op) {
    case Arithmetic::Add: return a + b;
    case Arithmetic::Subtract: return a - b;
    case Arithmetic::Multiply: return a * b;
    case Arithmetic::Divide: return b == 0 ? 0 : a / b;
    case Arithmetic::SquareRoot: return a < 0 ? 0 : std::sqrt(a);
  }
  return 0;
}

std::string describe(Arithmetic op, RealNum a, RealNum b, RealResult got, RealResult want) {
  std::string text = std::string(nameOf(op)) + "(" + show(a);
  if (op != Arithmetic::SquareRoot) text += ", " + show(b);
  return text + ")\n  gives    " + show(got) + "\n  expected " + show(want);
}

void check(Arithmetic op, RealNum a, RealNum b, Mismatches& mismatches) {
  RealResult got = computed(op, a, b);
  RealResult want = expected(op, a, b);
  if (!sameResult(got, want)) mismatches.add(describe(op, a, b, got, want));
}

// ---------------------------------------------------------------------------------------------
// Operands.

constexpr uint64_t Top = uint64_t{1} << 39;            // the significand of a power of two
constexpr uint64_t AllOnes = (uint64_t{1} << 40) - 1;  // one unit below the next power of two

class Operands {
 public:
  enum class Patterns { Often, Never };
  explicit Operands(uint64_t seed, Patterns patterns = Patterns::Often)
      : bits_(seed), patterns_(patterns == Patterns::Often) {}

  // The bias of the remainder is far below anything these samples could notice.
  int between(int low, int high) {
    return low + static_cast<int>(bits_() % static_cast<uint64_t>(high - low + 1));
  }
  bool oneIn(int n) { return bits_() % static_cast<uint64_t>(n) == 0; }
  uint64_t raw() { return bits_(); }

  /// A 40-bit significand, 2^39 <= s < 2^40: mostly uniform, often one of the patterns at which
  /// rounding and carries go wrong.
  uint64_t significand() {
    if (!patterns_) return Top | (raw() & (Top - 1));
    switch (between(0, 19)) {
      case 0: return Top;
      case 1: return Top + 1;
      case 2: return AllOnes;
      case 3: return Top + (raw() & 0xffff);
      case 4: return AllOnes - (raw() & 0xffff);
      case 5: {  // a few bits set
        uint64_t s = Top;
        for (int n = between(1, 4); n > 0; --n) s |= uint64_t{1} << between(0, 38);
        return s;
      }
      case 6: {  // a run of ones
        int low = between(0, 38), high = between(low, 38);
        return Top | (((uint64_t{2} << high) - 1) & ~((uint64_t{1} << low) - 1));
      }
      default: return Top | (raw() & (Top - 1));
    }
  }

  /// A RealNum of random sign in [2^binade, 2^(binade+1)) in magnitude.
  RealNum inBinade(int binade) {
    double magnitude = std::ldexp(static_cast<double>(significand()), binade - 39);
    return RealNum{oneIn(2) ? -magnitude : magnitude};
  }
  RealNum positiveInBinade(int binade) { return RealNum{std::fabs(inBinade(binade).value)}; }
  RealNum anywhere() { return inBinade(between(LowestBinade, HighestBinade)); }

 private:
  std::mt19937_64 bits_;
  bool patterns_;
};

int clampBinade(int binade) { return std::clamp(binade, LowestBinade, HighestBinade); }

/// x moved by `units` units of its last place; nothing when that leaves the range.
std::optional<RealNum> movedByUnits(RealNum x, int units) {
  int exponent = 0;
  std::frexp(x.value, &exponent);
  double moved = x.value + units * std::ldexp(1.0, exponent - 40);
  if (!isValidReal(moved)) return std::nullopt;
  return RealNum{moved};
}

/// A random operand pair for `op`, its magnitudes spread so that every kind of result occurs:
/// unrelated magnitudes, overlapping significands and cancellation, results at both ends of the
/// range and beyond them, zeros.
std::pair<RealNum, RealNum> randomPair(Arithmetic op, Operands& r) {
  if (r.oneIn(100)) return {RealNum{}, r.anywhere()};
  if (r.oneIn(100)) return {r.anywhere(), RealNum{}};
  int kind = r.between(0, 7);
  int ea = r.between(LowestBinade, HighestBinade);
  if (op == Arithmetic::Add || op == Arithmetic::Subtract) {
    if (kind <= 1) return {r.inBinade(ea), r.anywhere()};
    if (kind <= 4) return {r.inBinade(ea), r.inBinade(clampBinade(ea + r.between(-42, 42)))};
    if (kind == 5) {  // nearly equal magnitudes, signs that cancel
      RealNum a = r.inBinade(ea);
      RealNum b = movedByUnits(a, r.between(-3, 3)).value_or(a);
      if (op == Arithmetic::Add) b = -b;
      return {a, b};
    }
    if (kind == 6)
      return {r.inBinade(r.between(122, HighestBinade)), r.inBinade(r.between(122, HighestBinade))};
    return {r.inBinade(r.between(LowestBinade, LowestBinade + 6)),
            r.inBinade(r.between(LowestBinade, LowestBinade + 6))};
  }
  // Multiply and Divide: pick the binade of the result, then the operands around it.
  if (kind <= 1) return {r.inBinade(ea), r.anywhere()};
  int target = kind <= 5 ? r.between(-120, 120) : kind == 6 ? r.between(123, 129) : r.between(-133, -126);
  int low = LowestBinade, high = HighestBinade;
  if (op == Arithmetic::Multiply) {  // eb = target - ea
    low = std::max(low, target - HighestBinade);
    high = std::min(high, target - LowestBinade);
  } else {  // eb = ea - target
    low = std::max(low, target + LowestBinade);
    high = std::min(high, target + HighestBinade);
  }
  ea = r.between(low, high);
  int eb = op == Arithmetic::Multiply ? target - ea : ea - target;
  return {r.inBinade(ea), r.inBinade(eb)};
}

/// A double whose value lies exactly halfway between two 40-bit values.
bool onHalfwayPoint(double d) {
  if (d == 0) return false;
  int exponent = 0;
  double scaled = std::ldexp(std::frexp(std::fabs(d), &exponent), 40);
  return scaled - std::floor(scaled) == 0.5;
}

// ---------------------------------------------------------------------------------------------
// The hand-worked cases and the ties (support/real_num_cases.h), which the number type's own
// test checks against the implementation: here the reference must give them too.


TEST(RealNumReference, HandWorkedCases) {
  for (const HandCase& c : HandCases) {
    SCOPED_TRACE(c.what);
    RealNum a{c.a}, b{c.b};
    RealResult want{RealNum{c.want}, c.code};
    RealResult got = computed(c.op, a, b);
    EXPECT_TRUE(sameResult(got, want)) << describe(c.op, a, b, got, want);
    RealResult reference = expected(c.op, a, b);
    EXPECT_TRUE(sameResult(reference, want)) << "the reference: " << describe(c.op, a, b, reference, want);
  }
}

TEST(RealNumReference, TheTiesLieHalfwayAndGoAwayFromZero) {
  for (const HandCase& c : TieCases) {
    SCOPED_TRACE(c.what);
    RealNum a{c.a}, b{c.b};
    ASSERT_TRUE(liesHalfway(*exactResult(c.op, a, b))) << "not a tie";
    RealResult reference = expected(c.op, a, b);
    EXPECT_TRUE(sameResult(reference, {RealNum{c.want}, c.code}))
        << "the reference: " << describe(c.op, a, b, reference, {RealNum{c.want}, c.code});
  }
}

// ---------------------------------------------------------------------------------------------
// Random operands.

class RandomArithmetic : public ::testing::TestWithParam<Arithmetic> {};

TEST_P(RandomArithmetic, MatchesTheExactResultRounded) {
  Arithmetic op = GetParam();
  Operands r(0x5eed0000u + static_cast<unsigned>(op));
  Mismatches mismatches(nameOf(op));
  int overflows = 0, flushes = 0;
  for (int i = 0; i < samples(300000); ++i) {
    auto [a, b] = op == Arithmetic::SquareRoot
                      ? std::pair{r.positiveInBinade(r.between(LowestBinade, HighestBinade)), RealNum{}}
                      : randomPair(op, r);
    check(op, a, b, mismatches);
    RealResult want = expected(op, a, b);
    overflows += want.code == RealOverflow;
    flushes += want.code == 0 && want.value.value == 0 && a.value != 0 && b.value != 0;
  }
  // The sample must reach both ends of the range.
  if (op == Arithmetic::Multiply || op == Arithmetic::Divide || op == Arithmetic::Add) {
    EXPECT_GT(overflows, samples(1000));
    EXPECT_GT(flushes, samples(1000));
  }
}

INSTANTIATE_TEST_SUITE_P(RealNumOperations, RandomArithmetic,
                         ::testing::Values(Arithmetic::Add, Arithmetic::Subtract, Arithmetic::Multiply,
                                           Arithmetic::Divide, Arithmetic::SquareRoot),
                         [](const ::testing::TestParamInfo<Arithmetic>& info) { return nameOf(info.param); });

// Operands whose double result lies exactly halfway between two RealNums while the exact result
// does not: only the exact remainder can tell which way the result goes. (Exact ties have tests
// of their own below.)
TEST_P(RandomArithmetic, DoubleResultHalfwayIsDecidedByTheExactValue) {
  Arithmetic op = GetParam();
  // Uniform significands: the patterned ones put the exact value mostly on one side.
  Operands r(0x7a1f0000u + static_cast<unsigned>(op), Operands::Patterns::Never);
  Mismatches mismatches(nameOf(op));
  int below = 0, above = 0;  // where the exact value lies against the halfway point, in magnitude
  const int wanted = samples(1000);
  auto operands = [&]() -> std::pair<RealNum, RealNum> {
    if (op == Arithmetic::SquareRoot)
      return {r.positiveInBinade(r.between(LowestBinade, HighestBinade)), RealNum{}};
    if (op == Arithmetic::Multiply || op == Arithmetic::Divide) return randomPair(op, r);
    // Sums of magnitudes 14 to 52 binades apart: the double sum is never exact.
    int ea = r.between(LowestBinade + 52, HighestBinade);
    return {r.inBinade(ea), r.inBinade(ea - r.between(14, 52))};
  };
  for (long tries = 0; below + above < wanted && tries < 100'000'000; ++tries) {
    auto [a, b] = operands();
    double halfway = doubleResult(op, a.value, b.value);
    if (!onHalfwayPoint(halfway)) continue;
    check(op, a, b, mismatches);
    int side = op == Arithmetic::SquareRoot  // compare a with the square of the halfway point
                   ? cmp(mpq_class(a.value), mpq_class(halfway) * mpq_class(halfway))
                   : cmp(abs(*exactResult(op, a, b)), abs(mpq_class(halfway)));
    below += side < 0;
    above += side > 0;
  }
  EXPECT_EQ(below + above, wanted);
  EXPECT_GT(below, wanted / 10);
  EXPECT_GT(above, wanted / 10);
}

// ---------------------------------------------------------------------------------------------
// Exact ties.

TEST(RealNumTies, SumsHalfwayGoAwayFromZero) {
  Operands r(0x71e5);
  Mismatches mismatches("sum ties");
  int ties = 0, count = 0;
  for (int i = 0; i < samples(100000); ++i) {
    // b = s x 2^(ea - 40) with an odd s: a + b is an odd number of half units of a's last place,
    // so a tie whenever the sum stays in a's binade.
    int ea = r.between(LowestBinade, HighestBinade);
    RealNum a = r.inBinade(ea);
    int length = r.between(1, 40);
    uint64_t s = (r.raw() & ((uint64_t{1} << length) - 1)) | 1 | (uint64_t{1} << (length - 1));
    double b = std::ldexp(static_cast<double>(s), ea - 40);
    if (r.oneIn(2)) b = -b;
    if (!isValidReal(b)) continue;
    Arithmetic op = r.oneIn(2) ? Add : Subtract;
    check(op, a, RealNum{op == Add ? b : -b}, mismatches);
    ++count;
    ties += liesHalfway(mpq_class(a.value) + mpq_class(b));
  }
  EXPECT_GT(ties, count / 3);
}

TEST(RealNumTies, ProductsHalfwayGoAwayFromZero) {
  Operands r(0x71e6);
  Mismatches mismatches("product ties");
  int overflows = 0, flushes = 0, keptAtTheBottom = 0;
  for (int i = 0; i < samples(100000); ++i) {
    // Odd s1 x odd s2 with 2^40 <= s1 x s2 < 2^41: 41 significant bits ending in a one.
    int length = r.between(2, 39);
    uint64_t s1 = (r.raw() & ((uint64_t{1} << length) - 1)) | 1 | (uint64_t{1} << (length - 1));
    uint64_t low = ((uint64_t{1} << 40) + s1 - 1) / s1, high = ((uint64_t{1} << 41) - 1) / s1;
    if (low > high) continue;
    uint64_t s2 = low + r.raw() % (high - low + 1);
    if (s2 % 2 == 0) s2 = s2 + 1 <= high ? s2 + 1 : s2 - 1;
    if (s2 < low || s2 >= (uint64_t{1} << 40)) continue;
    // The product s1 s2 2^(x+y) lies in binade 40 + x + y.
    int target = r.oneIn(4) ? r.between(-130, 127) : r.between(-100, 100);
    int x = r.between(-140, 100);
    int y = target - 40 - x;
    double a = std::ldexp(static_cast<double>(s1), x), b = std::ldexp(static_cast<double>(s2), y);
    if (r.oneIn(2)) a = -a;
    if (r.oneIn(2)) b = -b;
    if (!isValidReal(a) || !isValidReal(b)) continue;
    if (!liesHalfway(mpq_class(a) * mpq_class(b))) {
      ADD_FAILURE() << "not a tie: " << show(a) << " x " << show(b);
      continue;
    }
    check(Multiply, RealNum{a}, RealNum{b}, mismatches);
    RealResult want = expected(Multiply, RealNum{a}, RealNum{b});
    overflows += want.code == RealOverflow;
    flushes += want.code == 0 && want.value.value == 0;
    keptAtTheBottom += want.code == 0 && std::fabs(want.value.value) < 0x1p-127 && want.value.value != 0;
  }
  EXPECT_GT(overflows, 0);
  EXPECT_GT(flushes, 0);
  EXPECT_GT(keptAtTheBottom, 0);
}

// ---------------------------------------------------------------------------------------------
// Rounding to a 32-bit integer and conversion from one.

TEST(RealNumLongInt, RoundsHalvesAwayFromZeroWithinThe32BitRange) {
  struct Case {
    const char* value;  // a rational; the RealNum nearest to it is rounded
    int32_t want;
    int code;
  };
  const Case cases[] = {
      {"21474836474/10", 2147483647, 0},
      {"21474836475/10", 0, InvalidRealOperation},
      {"2147483647", 2147483647, 0},
      {"2147483648", 0, InvalidRealOperation},
      {"4294967293/2", 2147483647, 0},
      {"-21474836484/10", -2147483648, 0},
      {"-21474836485/10", 0, InvalidRealOperation},
      {"-2147483648", -2147483648, 0},
      {"-2147483649", 0, InvalidRealOperation},
      {"5/2", 3, 0},
      {"-5/2", -3, 0},
      {"1/2", 1, 0},
      {"-1/2", -1, 0},
      {"49/100", 0, 0},
      {"-49/100", 0, 0},
      {"3/2", 2, 0},
      {"-3/2", -2, 0},
      {"0", 0, 0},
      {"1/1180591620717411303424", 0, 0},  // 2^-70
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RealNum x = nearestReal(c.value);
    LongIntResult got = tryRoundToLongInt(x);
    EXPECT_EQ(got.code, c.code) << show(x);
    if (c.code == 0) {
      EXPECT_EQ(got.value, c.want) << show(x);
    }
    LongIntResult reference = expectedLongInt(x);
    EXPECT_EQ(reference.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(reference.value, c.want);
    }
  }
  // Just under a half rounds down, the ends of the range and beyond fail.
  const std::pair<double, int> more[] = {
      {0x1.fffffffffep-2, 0}, {-0x1.fffffffffep-2, 0},         {Smallest, 0},
      {-Smallest, 0},         {Largest, InvalidRealOperation}, {-Largest, InvalidRealOperation}};
  for (auto [value, code] : more) {
    LongIntResult got = tryRoundToLongInt(RealNum{value});
    EXPECT_EQ(got.code, code) << show(value);
    if (code == 0) {
      EXPECT_EQ(got.value, 0) << show(value);
    }
  }
}

TEST(RealNumLongInt, RandomValuesMatchTheExactRounding) {
  Operands r(0x10e6);
  Mismatches mismatches("roundToLongInt");
  for (int i = 0; i < samples(200000); ++i) {
    RealNum x;
    if (r.oneIn(3)) {  // a half, or a unit either side of one
      double n = static_cast<double>(static_cast<int64_t>(r.raw() >> 30) - (int64_t{1} << 33));
      if (r.oneIn(2)) n = std::ldexp(n, -r.between(1, 33));
      x = movedByUnits(RealNum{std::floor(n) + 0.5}, r.between(-1, 1)).value_or(RealNum{0.5});
    } else {
      x = r.inBinade(r.between(LowestBinade, 33));
    }
    LongIntResult got = tryRoundToLongInt(x), want = expectedLongInt(x);
    if (got.code != want.code || (want.code == 0 && got.value != want.value))
      mismatches.add(show(x) + " gives " + std::to_string(got.value) + " code " + std::to_string(got.code) +
                     ", expected " + std::to_string(want.value) + " code " + std::to_string(want.code));
  }
}

TEST(RealNumLongInt, EveryIntegerConvertsExactly) {
  std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
  for (int k = 0; k < 31; ++k)
    for (int32_t sign : {1, -1})
      for (int32_t delta : {-1, 0, 1})
        values.push_back(sign * static_cast<int32_t>((int64_t{1} << k) + delta));
  Operands r(0x1ce6);
  for (int i = 0; i < samples(200000); ++i)
    values.push_back(static_cast<int32_t>(static_cast<uint32_t>(r.raw())));
  Mismatches mismatches("realFromLongInt");
  for (int32_t n : values) {
    RealNum x = realFromLongInt(n);
    if (!isValidReal(x.value) || mpq_class(x.value) != mpq_class(static_cast<long>(n)))
      mismatches.add(std::to_string(n) + " gives " + show(x));
  }
}

// ---------------------------------------------------------------------------------------------
// The elementary functions against MPFR.

/// An MPFR number of a fixed precision.
class Mpfr {
 public:
  explicit Mpfr(mpfr_prec_t bits) { mpfr_init2(value_, bits); }
  ~Mpfr() { mpfr_clear(value_); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  mpfr_ptr get() { return value_; }

  /// The exact value as a rational.
  mpq_class exact() {
    if (mpfr_zero_p(value_)) return 0;
    mpz_class z;
    long exponent = mpfr_get_z_2exp(z.get_mpz_t(), value_);
    return timesPowerOfTwo(mpq_class(z), exponent);
  }
  /// One unit in the last place.
  mpq_class unit() { return timesPowerOfTwo(mpq_class(1), mpfr_get_exp(value_) - mpfr_get_prec(value_)); }

 private:
  mpfr_t value_;
};

using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

struct ElementaryFunction {
  const char* name;
  RealNum (*function)(RealNum);
  MpfrFunction reference;
  bool periodic;
};

void PrintTo(const ElementaryFunction& f, std::ostream* out) { *out << f.name; }

/// The RealNums nearest to multiples of pi/2, for small and for large multiples.
std::vector<RealNum> nearMultiplesOfHalfPi(Operands& r, int count) {
  std::vector<RealNum> result;
  Mpfr multiple(400);
  for (int i = 0; i < count; ++i) {
    unsigned long k =
        i % 2 == 0 ? static_cast<unsigned long>(r.between(1, 2000)) : (r.raw() >> r.between(1, 63)) | 1;
    mpfr_const_pi(multiple.get(), MPFR_RNDN);
    mpfr_mul_ui(multiple.get(), multiple.get(), k, MPFR_RNDN);
    mpfr_div_2ui(multiple.get(), multiple.get(), 1, MPFR_RNDN);
    RealResult nearest = expectedFromExact(multiple.exact());
    if (nearest.code == 0) result.push_back(nearest.value);
  }
  return result;
}

class ElementaryFunctions : public ::testing::TestWithParam<ElementaryFunction> {};

TEST_P(ElementaryFunctions, WithinOneUnitOfTheTrueValue) {
  const ElementaryFunction& f = GetParam();
  Operands r(0xe1e0 + static_cast<unsigned>(f.name[0]) + static_cast<unsigned>(f.name[1]));
  std::vector<RealNum> halfPis = nearMultiplesOfHalfPi(r, 2000);
  Mismatches mismatches(f.name);
  Mpfr argument(53), value(200);
  int count = 0, notCorrectlyRounded = 0;
  std::string firstNotCorrectlyRounded;
  const int total = samples(100000);
  for (int i = 0; i < total; ++i) {
    RealNum x;
    switch (r.between(0, 7)) {
      case 0:
      case 1: x = r.anywhere(); break;
      case 2:
      case 3:
      case 4: x = r.inBinade(r.between(-8, 8)); break;
      case 5: x = r.inBinade(r.between(LowestBinade, -18)); break;
      default:
        if (f.periodic) {
          RealNum m = halfPis[static_cast<size_t>(r.between(0, static_cast<int>(halfPis.size()) - 1))];
          x = movedByUnits(r.oneIn(2) ? m : -m, r.between(-3, 3)).value_or(m);
        } else {
          x = r.oneIn(2) ? r.inBinade(r.between(-1, 0)) : r.inBinade(r.between(20, HighestBinade));
        }
    }
    if (i == 0) x = RealNum{};
    RealNum got = f.function(x);
    ++count;

    // The true value lies within one unit of the 200-bit value.
    mpfr_set_d(argument.get(), x.value, MPFR_RNDN);
    int inexact = f.reference(value.get(), argument.get(), MPFR_RNDN);
    mpq_class approximation = value.exact();
    mpq_class low = approximation, high = approximation;
    if (inexact != 0) {
      mpq_class unit = value.unit();
      low -= unit;
      high += unit;
    }
    mpq_class below = roundTo40Bits(low, Rounding::Down), above = roundTo40Bits(high, Rounding::Up);
    mpq_class nearest = roundTo40Bits(low, Rounding::NearestAway);
    if (nearest != roundTo40Bits(high, Rounding::NearestAway))
      ADD_FAILURE() << f.name << "(" << show(x) << ") lies too near a halfway point for the reference";
    mpq_class result(got.value);
    if (!isValidReal(got.value) || result < below || result > above) {
      mismatches.add(std::string("(").append(show(x)).append(")\n  gives   ").append(show(got)).append(
          "\n  nearest ").append(show(nearest.get_d())));
    } else if (result != nearest) {
      if (++notCorrectlyRounded == 1)
        firstNotCorrectlyRounded = std::string("(").append(show(x)).append(") gives ").append(show(got)).append(
            ", nearest ").append(show(nearest.get_d()));
    }
  }
  std::printf("[ stats    ] %s: %d arguments, %d not correctly rounded%s%s\n", f.name, count,
              notCorrectlyRounded, notCorrectlyRounded ? ", e.g. " : "", firstNotCorrectlyRounded.c_str());
  // Only arguments whose value lies within about 2^-63 of a halfway point may round the other way:
  // a handful in a sample. Many more means the rounding itself has gone wrong.
  EXPECT_LT(notCorrectlyRounded, count / 1000);
  RecordProperty("arguments", count);
  RecordProperty("notCorrectlyRounded", notCorrectlyRounded);
}

INSTANTIATE_TEST_SUITE_P(RealNumFunctions, ElementaryFunctions,
                         ::testing::Values(ElementaryFunction{"sine", sine, mpfr_sin, true},
                                           ElementaryFunction{"cosine", cosine, mpfr_cos, true},
                                           ElementaryFunction{"arcTangent", arcTangent, mpfr_atan, false}),
                         [](const ::testing::TestParamInfo<ElementaryFunction>& info) {
                           return info.param.name;
                         });

// ---------------------------------------------------------------------------------------------
// The arithmetic chains that decide classes, each step recomputed from the exact value of its
// operands: the pinned bits of every step are the exact result rounded.

/// The exact value of a decimal text such as 572.957213354.
mpq_class decimalValue(const char* text) {
  std::string digits;
  mpz_class denominator = 1;
  bool afterPoint = false;
  for (const char* c = text; *c != 0; ++c) {
    if (*c == '.') {
      afterPoint = true;
    } else {
      digits += *c;
      if (afterPoint) denominator *= 10;
    }
  }
  mpq_class value(mpz_class(digits), denominator);
  value.canonicalize();
  return value;
}

RealNum rounded(const mpq_class& exact) {
  RealResult result = expectedFromExact(exact);
  EXPECT_EQ(result.code, 0);
  return result.value;
}

mpq_class q(RealNum x) { return mpq_class(x.value); }
RealNum exactProduct(RealNum a, RealNum b) { return rounded(q(a) * q(b)); }
RealNum exactQuotient(RealNum a, RealNum b) { return rounded(q(a) / q(b)); }
RealNum exactSum(RealNum a, RealNum b) { return rounded(q(a) + q(b)); }
RealNum exactDifference(RealNum a, RealNum b) { return rounded(q(a) - q(b)); }
RealNum exactRoot(RealNum a) { return expectedSquareRoot(a).value; }

/// The function value rounded to the nearest RealNum, from 200 bits that must leave no doubt
/// about the side of the halfway point.
RealNum exactFunction(MpfrFunction f, RealNum x) {
  Mpfr argument(53), value(200);
  mpfr_set_d(argument.get(), x.value, MPFR_RNDN);
  int inexact = f(value.get(), argument.get(), MPFR_RNDN);
  mpq_class low = value.exact(), high = value.exact();
  if (inexact != 0) {
    low -= value.unit();
    high += value.unit();
  }
  mpq_class nearest = roundTo40Bits(low, Rounding::NearestAway);
  EXPECT_EQ(nearest, roundTo40Bits(high, Rounding::NearestAway)) << "too near a halfway point: " << show(x);
  return rangeChecked(nearest).value;
}

/// The step against its pinned bits.
void expectStep(const char* step, RealNum exact, double pinned) {
  EXPECT_EQ(bitsOf(exact.value), bitsOf(pinned)) << step << ": exactly " << show(exact) << ", pinned " << show(pinned);
}

/// (degrees x pi) / 180, its cosine, its sine and their quotient, against the pinned steps.
void expectTangentChain(RealNum degrees, double product, double radians, double cos, double sin, double tangent) {
  expectStep("degrees x pi", exactProduct(degrees, Pi), product);
  expectStep("/ 180", exactQuotient(RealNum{product}, RealNum{180}), radians);
  expectStep("cosine", exactFunction(mpfr_cos, RealNum{radians}), cos);
  expectStep("sine", exactFunction(mpfr_sin, RealNum{radians}), sin);
  expectStep("sine / cosine", exactQuotient(RealNum{sin}, RealNum{cos}), tangent);
}

TEST(ArithmeticChainsReference, TheTangentOfTheInflectionAngle) {
  for (const testing::chains::TangentChain& c : testing::chains::TangentChains) {
    SCOPED_TRACE(c.angle);
    expectStep("the angle read", rounded(decimalValue(c.angle)), c.degrees);
    expectTangentChain(RealNum{c.degrees}, c.product, c.radians, c.cosine, c.sine, c.tangent);
  }
}

TEST(ArithmeticChainsReference, TheMappedDirectionAndTheSlopeOfItsLines) {
  for (const testing::chains::DirectionChain& c : testing::chains::DirectionChains) {
    SCOPED_TRACE(c.direction);
    RealNum d = rounded(decimalValue(c.direction));
    expectStep("the direction read", d, c.degrees);
    RealNum mapped = c.rowsTopDown && !c.columnsLeftToRight    ? exactDifference(RealNum{360}, d)
                     : !c.rowsTopDown && !c.columnsLeftToRight ? exactSum(d, RealNum{180})
                     : !c.rowsTopDown                          ? exactDifference(RealNum{540}, d)
                                                               : d;
    expectStep("mapped", mapped, c.mapped);
    RealNum angle = c.byRows ? exactDifference(mapped, RealNum{270}) : exactDifference(RealNum{360}, mapped);
    expectStep("the angle of the lines", angle, c.angle);
    expectTangentChain(angle, c.product, c.radians, c.cosine, c.sine, c.slope);
  }
}

TEST(ArithmeticChainsReference, TheThresholdOfTheCellDiagonal) {
  for (const testing::chains::ThresholdChain& c : testing::chains::ThresholdChains) {
    SCOPED_TRACE(std::string(c.cellWidth) + " x " + c.cellHeight);
    expectStep("width", rounded(decimalValue(c.cellWidth)), c.width);
    expectStep("height", rounded(decimalValue(c.cellHeight)), c.height);
    expectStep("width / height", exactQuotient(RealNum{c.width}, RealNum{c.height}), c.quotient);
    expectStep("arctangent", exactFunction(mpfr_atan, RealNum{c.quotient}), c.arcTangent);
    expectStep("x 180", exactProduct(RealNum{c.arcTangent}, RealNum{180}), c.product);
    expectStep("/ pi", exactQuotient(RealNum{c.product}, Pi), c.diagonal);
    expectStep("360 -", exactDifference(RealNum{360}, RealNum{c.diagonal}), c.threshold);
  }
}

TEST(ArithmeticChainsReference, DegreeCellsOnTheGround) {
  for (const testing::chains::GroundChain& c : testing::chains::GroundChains) {
    SCOPED_TRACE(c.valueUnits);
    RealNum size = rounded(decimalValue(testing::chains::GroundCellSize));
    RealNum minY = rounded(decimalValue(testing::chains::GroundMinY));
    RealNum maxY = rounded(decimalValue(testing::chains::GroundMaxY));
    RealNum factor{std::string(c.valueUnits) == "M" ? 111195.0 : 364812.0};
    expectStep("maxY - minY", exactDifference(maxY, minY), c.extent);
    expectStep("/ 2", exactQuotient(RealNum{c.extent}, RealNum{2}), c.half);
    expectStep("+ minY", exactSum(RealNum{c.half}, minY), c.midLatitude);
    expectStep("x pi", exactProduct(RealNum{c.midLatitude}, Pi), c.product);
    expectStep("/ 180", exactQuotient(RealNum{c.product}, RealNum{180}), c.radians);
    expectStep("cosine", exactFunction(mpfr_cos, RealNum{c.radians}), c.cosine);
    expectStep("width x factor", exactProduct(size, factor), c.widthTimesFactor);
    expectStep("x cosine", exactProduct(RealNum{c.widthTimesFactor}, RealNum{c.cosine}), c.width);
    expectStep("height x factor", exactProduct(size, factor), c.height);
    expectStep("width / height", exactQuotient(RealNum{c.width}, RealNum{c.height}), c.quotient);
    expectStep("arctangent", exactFunction(mpfr_atan, RealNum{c.quotient}), c.arcTangent);
    RealNum degrees = exactQuotient(exactProduct(RealNum{c.arcTangent}, RealNum{180}), Pi);
    expectStep("the threshold", exactDifference(RealNum{360}, degrees), c.threshold);
  }
}

TEST(ArithmeticChainsReference, LineOffsetsNearAHalf) {
  for (const testing::chains::OffsetChain& c : testing::chains::OffsetChains) {
    SCOPED_TRACE(std::string(c.mapped) + ", entry " + std::to_string(c.n));
    RealNum mapped = rounded(decimalValue(c.mapped));
    RealNum width = rounded(decimalValue(c.cellWidth));
    RealNum height = rounded(decimalValue(c.cellHeight));
    RealNum angle = c.byRows ? exactDifference(mapped, RealNum{270}) : exactDifference(RealNum{360}, mapped);
    expectStep("the angle of the lines", angle, c.angle);
    RealNum radians = exactQuotient(exactProduct(angle, Pi), RealNum{180});
    expectStep("the slope", exactQuotient(exactFunction(mpfr_sin, radians), exactFunction(mpfr_cos, radians)),
               c.slope);
    expectStep("(n - 1) x slope", exactProduct(RealNum{static_cast<double>(c.n - 1)}, RealNum{c.slope}), c.steps);
    expectStep("x along", exactProduct(RealNum{c.steps}, c.byRows ? width : height), c.scaled);
    expectStep("/ across", exactQuotient(RealNum{c.scaled}, c.byRows ? height : width), c.offset);
    EXPECT_EQ(expectedLongInt(RealNum{c.offset}).value, c.rounded);
  }
}

TEST(ArithmeticChainsReference, DropsNearAWholeNumber) {
  for (const testing::chains::DropChain& c : testing::chains::DropChains) {
    SCOPED_TRACE(std::string(c.cellWidth) + " x " + c.cellHeight + ", angle " + c.angle);
    RealNum width = rounded(decimalValue(c.cellWidth));
    RealNum height = rounded(decimalValue(c.cellHeight));
    expectStep("u", exactProduct(RealNum{static_cast<double>(c.columnSteps)}, width), c.u);
    expectStep("v", exactProduct(RealNum{static_cast<double>(c.rowSteps)}, height), c.v);
    expectStep("u x u", exactProduct(RealNum{c.u}, RealNum{c.u}), c.uu);
    expectStep("v x v", exactProduct(RealNum{c.v}, RealNum{c.v}), c.vv);
    expectStep("the sum", exactSum(RealNum{c.uu}, RealNum{c.vv}), c.sum);
    expectStep("the distance", exactRoot(RealNum{c.sum}), c.distance);
    expectStep("the drop", exactProduct(RealNum{c.distance}, RealNum{c.tangent}), c.drop);
    RealNum surface = exactDifference(RealNum{static_cast<double>(c.obstacle)}, RealNum{c.drop});
    expectStep("the surface", surface, c.surface);
    EXPECT_LT(mpq_class(c.highestProtected), q(surface));
    EXPECT_GE(mpq_class(c.highestProtected + 1), q(surface));
  }
}

}  // namespace
}  // namespace leemap
