// The cost of one RealNum operation, beside a native double addition and multiplication.
//
// Every benchmark runs its operation over arrays of random valid RealNums (random signs, random
// 40-bit significands, magnitudes chosen so that no operation fails), each result kept by
// DoNotOptimize so that nothing is folded away. The counter per_op is the time of one operation.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "numeric/real_num.h"

namespace leemap {
namespace {

// Operands per array. The timing loops and the counters both rely on it: one benchmark iteration
// is Count operations, so arrays passed to them must hold at least this many values.
constexpr size_t Count = 4096;

enum class Signs { Both, Positive };

/// RealNums with magnitudes in [2^lowBinade, 2^(highBinade+1)) and random 40-bit significands.
std::vector<RealNum> randomReals(uint64_t seed, int lowBinade, int highBinade, Signs signs = Signs::Both) {
  // The fixed seed makes the operands repeat from run to run, so timings of two builds compare
  // like with like.
  std::mt19937_64 bits(seed);
  std::uniform_int_distribution<int> binade(lowBinade, highBinade);
  std::vector<RealNum> values(Count);
  for (RealNum& v : values) {
    // Bit 39 is forced on and the 39 bits below it are random, so the significand lies in [2^39,
    // 2^40) and has exactly 40 significant bits.
    uint64_t significand = (uint64_t{1} << 39) | (bits() & ((uint64_t{1} << 39) - 1));
    // Taking 39 off the exponent scales the significand into [1, 2) before the binade applies:
    // significand 2^39 with binade 3 gives 8. The result is exact, since 40 bits fit in a double.
    double magnitude = std::ldexp(static_cast<double>(significand), binade(bits) - 39);
    v = RealNum{signs == Signs::Both && (bits() & 1) != 0 ? -magnitude : magnitude};
  }
  return values;
}

void countOperations(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Count));
  // The rate flag multiplies Count by the iterations and divides by the time; the invert flag
  // turns that into seconds per operation. 4096 operations in 8.192 microseconds show as 2 ns.
  state.counters["per_op"] =
      benchmark::Counter(static_cast<double>(Count),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The operation is a template parameter, so the compiler can inline the lambda and no indirect
// call is timed.
template <typename Operation>
void runBinary(benchmark::State& state, const std::vector<RealNum>& a, const std::vector<RealNum>& b,
               Operation operation) {
  for (auto _ : state)
    for (size_t i = 0; i < Count; ++i) benchmark::DoNotOptimize(operation(a[i], b[i]));
  countOperations(state);
}

template <typename Operation>
void runUnary(benchmark::State& state, const std::vector<RealNum>& a, Operation operation) {
  for (auto _ : state)
    for (size_t i = 0; i < Count; ++i) benchmark::DoNotOptimize(operation(a[i]));
  countOperations(state);
}

// Built on the first call, which happens before the timed loop starts, then shared by the
// two-operand benchmarks so that they all see the same values.
const std::vector<RealNum>& moderateA() {
  static const std::vector<RealNum> values = randomReals(1, -30, 30);
  return values;
}
// A seed of its own keeps the pairs unequal; equal ones would make each difference 0 and each
// quotient 1.
const std::vector<RealNum>& moderateB() {
  static const std::vector<RealNum> values = randomReals(2, -30, 30);
  return values;
}

void DoubleAdd(benchmark::State& state) {
  runBinary(state, moderateA(), moderateB(), [](RealNum x, RealNum y) { return x.value + y.value; });
}
void DoubleMultiply(benchmark::State& state) {
  runBinary(state, moderateA(), moderateB(), [](RealNum x, RealNum y) { return x.value * y.value; });
}
void Add(benchmark::State& state) {
  runBinary(state, moderateA(), moderateB(), [](RealNum x, RealNum y) { return x + y; });
}
void Subtract(benchmark::State& state) {
  runBinary(state, moderateA(), moderateB(), [](RealNum x, RealNum y) { return x - y; });
}
void Multiply(benchmark::State& state) {
  runBinary(state, moderateA(), moderateB(), [](RealNum x, RealNum y) { return x * y; });
}
void Divide(benchmark::State& state) {
  runBinary(state, moderateA(), moderateB(), [](RealNum x, RealNum y) { return x / y; });
}
void SquareRoot(benchmark::State& state) {
  static const std::vector<RealNum> a = randomReals(3, -60, 60, Signs::Positive);
  runUnary(state, a, [](RealNum x) { return squareRoot(x); });
}
void Sine(benchmark::State& state) {
  static const std::vector<RealNum> a = randomReals(4, -4, 3);  // |x| < 16
  runUnary(state, a, [](RealNum x) { return sine(x); });
}
void Cosine(benchmark::State& state) {
  static const std::vector<RealNum> a = randomReals(5, -4, 3);
  runUnary(state, a, [](RealNum x) { return cosine(x); });
}
void ArcTangent(benchmark::State& state) {
  static const std::vector<RealNum> a = randomReals(6, -10, 10);
  runUnary(state, a, [](RealNum x) { return arcTangent(x); });
}
void RoundToLongInt(benchmark::State& state) {
  // Magnitudes stay below 2^30, so the rounded values fit a signed 32-bit integer.
  static const std::vector<RealNum> a = randomReals(7, -4, 29);
  runUnary(state, a, [](RealNum x) { return roundToLongInt(x); });
}

BENCHMARK(DoubleAdd);
BENCHMARK(DoubleMultiply);
BENCHMARK(Add);
BENCHMARK(Subtract);
BENCHMARK(Multiply);
BENCHMARK(Divide);
BENCHMARK(SquareRoot);
BENCHMARK(Sine);
BENCHMARK(Cosine);
BENCHMARK(ArcTangent);
BENCHMARK(RoundToLongInt);

}  // namespace
}  // namespace leemap

BENCHMARK_MAIN();
