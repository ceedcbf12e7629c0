/*
 * Gives a verdict per cell, Undecided, ClearlyProtected or ClearlyExposed, for arrays of heights
 * or elevations and of column and row steps from their obstacles. Each of the three public
 * functions first lets its AVX2 helper decide whole groups of cells, if that version is built in,
 * available and not declined through `defaultVersion`. The helper returns how many cells it
 * decided, and a scalar loop goes on from that index to `count`. The verdicts land in the caller's
 * array at the index of their cell, so the two parts join without a gap, and no state outlives a
 * call.
 */
#include "support/float_verdicts.h"

#include "exposure/column_direction_sweep.h"
#include "exposure/float_verdicts_avx2.h"
#include "exposure/real_verdicts_avx2.h"

namespace leemap::testing {
namespace {

#ifdef LEEMAP_QUICK_PASS_AVX2
/// floatPreFilterVerdicts in AVX2, eight cells a step; gives how many it decided.
[[gnu::target("avx2")]] int32_t floatVerdictsWithAvx2(const FloatShelterTest& quick, const int32_t* height,
                                                      const int32_t* columnSteps, const int32_t* rowSteps,
                                                      uint8_t* verdict, int32_t count) {
  int32_t n = 0;
  // Stops before a group that would read past the arrays: with a count of 19 it decides cells 0 to
  // 15 and returns 16, with a count below 8 it returns 0. The caller finishes the rest.
  for (; n + 8 <= count; n += 8) {
    __m256i below, undecided, keep;
    floatVerdicts(_mm256_set1_ps(quick.widthDropSquared), _mm256_set1_ps(quick.heightDropSquared),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(height + n)),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columnSteps + n)),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowSteps + n)), below, undecided, keep);
    // The aligned store below requires an address divisible by 32. The inputs are read with
    // unaligned loads, so the caller's arrays need no alignment.
    alignas(32) int32_t lanes[8];
    // A lane mask with all bits set reads as -1, so 0 - (below + 2 * undecided) gives 1 for below,
    // 2 for undecided and 0 for neither. These numbers go out as verdicts without passing through
    // the enumerators, so renumbering the enumerators would break this version.
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(lanes),
        _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_add_epi32(below, _mm256_add_epi32(undecided, undecided))));
    for (int lane = 0; lane < 8; ++lane) verdict[n + lane] = static_cast<uint8_t>(lanes[lane]);
  }
  return n;
}

/// lockStepVerdicts in AVX2, eight cells a step; gives how many it decided.
[[gnu::target("avx2")]] int32_t lockStepVerdictsWithAvx2(const FloatShelterTest& quick, const int16_t* obstacle,
                                                         const int16_t* cell, const int32_t* columnSteps,
                                                         const int32_t* rowSteps, uint8_t* verdict, int32_t count) {
  int32_t n = 0;
  for (; n + 8 <= count; n += 8) {
    // Eight 16-bit elevations fill 128 bits; they are widened with their sign and then converted,
    // which a float holds exactly.
    __m256 obstacles =
        _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(obstacle + n))));
    __m256 cells =
        _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cell + n))));
    __m256 columns = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columnSteps + n)));
    __m256 rows = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowSteps + n)));
    __m256 keep, below;
    laneVerdicts(_mm256_set1_ps(quick.widthDropSquared), columns,
                 rowTermOf(rows, _mm256_set1_ps(quick.heightDropSquared)), obstacles, cells, keep, below);
    int kept = _mm256_movemask_ps(keep);
    int left = _mm256_movemask_ps(undecidedLanes(keep, below));
    for (int lane = 0; lane < 8; ++lane) {
      // The undecided bit is tested first, so that a lane whose keep bit is also set is not
      // reported as protected.
      verdict[n + lane] = (left >> lane & 1)   ? Undecided
                          : (kept >> lane & 1) ? ClearlyProtected
                                               : ClearlyExposed;
    }
  }
  return n;
}

/// realLockStepVerdicts in AVX2, four cells a step; gives how many it decided.
[[gnu::target("avx2")]] int32_t realLockStepVerdictsWithAvx2(const ShelterTest& shelter, const RealNum* obstacle,
                                                             const RealNum* cell, const int32_t* columnSteps,
                                                             const int32_t* rowSteps, uint8_t* verdict,
                                                             int32_t count) {
  int32_t n = 0;
  for (; n + 4 <= count; n += 4) {
    __m256d columns = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columnSteps + n)));
    __m256d rows = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rowSteps + n)));
    __m256d keep, below;
    // Loading from `&obstacle[n].value` takes four doubles in a row, which relies on a RealNum
    // being exactly one double wide. The obstacle goes before the cell here, the reverse of
    // quickShelterVerdict in the scalar loop.
    realLaneVerdicts(_mm256_set1_pd(shelter.widthDropSquared), _mm256_set1_pd(shelter.heightDropSquared), columns,
                     rows, _mm256_loadu_pd(&obstacle[n].value), _mm256_loadu_pd(&cell[n].value), keep, below);
    int kept = _mm256_movemask_pd(keep);
    // Undecided means kept but not below. With keep 0111 and below 0011, lane 0 on the right, this
    // leaves 0100: lanes 0 and 1 are protected, lane 2 is undecided, lane 3 exposed.
    int left = _mm256_movemask_pd(_mm256_andnot_pd(below, keep));
    for (int lane = 0; lane < 4; ++lane) {
      verdict[n + lane] = (left >> lane & 1)   ? Undecided
                          : (kept >> lane & 1) ? ClearlyProtected
                                               : ClearlyExposed;
    }
  }
  return n;
}
#endif

}  // namespace

void floatPreFilterVerdicts(const FloatShelterTest& quick, const int32_t* height, const int32_t* columnSteps,
                            const int32_t* rowSteps, uint8_t* verdict, int32_t count, bool defaultVersion) {
  int32_t n = 0;
#ifdef LEEMAP_QUICK_PASS_AVX2
  // The helper is compiled for AVX2 whatever the rest of the build targets, so it may be entered
  // only after this check.
  if (!defaultVersion && quickPassHasAvx2Version()) {
    n = floatVerdictsWithAvx2(quick, height, columnSteps, rowSteps, verdict, count);
  }
#endif
  // Starts at 0 when the AVX2 version did not run, and otherwise takes the fewer than eight cells
  // left over.
  for (; n < count; ++n) {
    verdict[n] =
        quickFloatVerdict(quick.widthDropSquared, quick.heightDropSquared, height[n], columnSteps[n], rowSteps[n]);
  }
  (void)defaultVersion;
}

void lockStepVerdicts(const FloatShelterTest& quick, const int16_t* obstacle, const int16_t* cell,
                      const int32_t* columnSteps, const int32_t* rowSteps, uint8_t* verdict, int32_t count,
                      bool defaultVersion) {
  int32_t n = 0;
#ifdef LEEMAP_QUICK_PASS_AVX2
  if (!defaultVersion && quickPassHasAvx2Version()) {
    n = lockStepVerdictsWithAvx2(quick, obstacle, cell, columnSteps, rowSteps, verdict, count);
  }
#endif
  for (; n < count; ++n) {
    // The subtraction is done in int, so even 32767 - (-32768) = 65535 does not overflow.
    verdict[n] = quickFloatVerdict(quick.widthDropSquared, quick.heightDropSquared, obstacle[n] - cell[n],
                                   columnSteps[n], rowSteps[n]);
  }
  (void)defaultVersion;
}

void realLockStepVerdicts(const ShelterTest& shelter, const RealNum* obstacle, const RealNum* cell,
                          const int32_t* columnSteps, const int32_t* rowSteps, uint8_t* verdict, int32_t count,
                          bool defaultVersion) {
  int32_t n = 0;
#ifdef LEEMAP_QUICK_PASS_AVX2
  if (!defaultVersion && quickPassHasAvx2Version()) {
    n = realLockStepVerdictsWithAvx2(shelter, obstacle, cell, columnSteps, rowSteps, verdict, count);
  }
#endif
  // At most three cells are left here after the AVX2 version, which works in groups of four.
  for (; n < count; ++n) {
    verdict[n] = quickShelterVerdict(shelter.widthDropSquared, shelter.heightDropSquared, cell[n].value,
                                     obstacle[n].value, columnSteps[n], rowSteps[n]);
  }
  (void)defaultVersion;
}

}  // namespace leemap::testing
