#pragma once
// The float pre-filter (quickFloatVerdict) eight cells at a time in AVX2, for the versions of the
// sweeps compiled for processors that have it: lane by lane the same operations in the same order
// as quickFloatVerdict, so each lane's verdict is its verdict.

#ifdef LEEMAP_QUICK_PASS_AVX2
#include <immintrin.h>

#include "exposure/shelter_surface.h"

namespace leemap {

/// The magnitudes of eight floats, std::fabs lane by lane: their sign bits cleared.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 absoluteLanes(__m256 x) {
  return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
}

/// The float pre-filter for eight lanes: all ones in `below` for a cell clearly below the
/// surface, in `undecided` for one it leaves to the exact paths, and in `keep` for either, a cell
/// that does not become its line's obstacle.
//
// A cell is either where it is not clearly above, below the upper bound: the scalings of the
// signed square of a height by 1 - 2^-17 < 1 + 2^-17, each rounded to nearest, keep the order of
// the factors where the square is above 0, and where it is 0 or below 0 no drop (never below 0)
// is below the lower bound. A drop below the lower bound is then below the upper one, so the
// clearly below cells are among the cells not clearly above.
[[gnu::target("avx2"), gnu::always_inline]] inline void floatVerdicts(__m256 widthDropSquared, __m256 heightDropSquared,
                                                                      __m256i height, __m256i columnSteps,
                                                                      __m256i rowSteps, __m256i& below,
                                                                      __m256i& undecided, __m256i& keep) {
  __m256 columns = _mm256_cvtepi32_ps(columnSteps);
  __m256 rows = _mm256_cvtepi32_ps(rowSteps);
  __m256 dropSquared = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(columns, columns), widthDropSquared),
                                     _mm256_mul_ps(_mm256_mul_ps(rows, rows), heightDropSquared));
  __m256 whole = _mm256_cvtepi32_ps(height);
  __m256 heightSquared = _mm256_mul_ps(whole, absoluteLanes(whole));
  __m256 belowSquared = _mm256_mul_ps(heightSquared, _mm256_set1_ps(1 - FloatShortcutShare));
  __m256 aboveSquared = _mm256_mul_ps(heightSquared, _mm256_set1_ps(1 + FloatShortcutShare));
  below = _mm256_castps_si256(_mm256_cmp_ps(dropSquared, belowSquared, _CMP_LT_OQ));
  keep = _mm256_castps_si256(_mm256_cmp_ps(dropSquared, aboveSquared, _CMP_LT_OQ));
  undecided = _mm256_andnot_si256(below, keep);
}

/// The row steps' term of the squared drop, fl(fl(r r) h), as quickFloatVerdict computes it.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 rowTermOf(__m256 rowSteps, __m256 heightDropSquared) {
  return _mm256_mul_ps(_mm256_mul_ps(rowSteps, rowSteps), heightDropSquared);
}

/// The float comparison for eight lanes from their column steps, the row steps' term of the
/// squared drop and their obstacles' and cells' elevations, all in float form, each holding
/// exactly the value that quickFloatVerdict converts or computes: all ones in `keep` for a cell
/// that does not become its line's obstacle (clearly below the surface or undecided), in `below`
/// for one clearly below.
//
// Where quickFloatVerdict finds a cell below, it is not clearly above (see floatVerdicts): every
// lane below is kept, and the lanes kept and not below are exactly the undecided ones.
[[gnu::target("avx2"), gnu::always_inline]] inline void laneVerdicts(__m256 widthDropSquared, __m256 columnSteps,
                                                                     __m256 rowTerm, __m256 obstacle, __m256 cell,
                                                                     __m256& keep, __m256& below) {
  __m256 dropSquared = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(columnSteps, columnSteps), widthDropSquared), rowTerm);
  __m256 whole = _mm256_sub_ps(obstacle, cell);
  __m256 heightSquared = _mm256_mul_ps(whole, absoluteLanes(whole));
  __m256 belowSquared = _mm256_mul_ps(heightSquared, _mm256_set1_ps(1 - FloatShortcutShare));
  __m256 aboveSquared = _mm256_mul_ps(heightSquared, _mm256_set1_ps(1 + FloatShortcutShare));
  keep = _mm256_cmp_ps(dropSquared, aboveSquared, _CMP_LT_OQ);
  below = _mm256_cmp_ps(dropSquared, belowSquared, _CMP_LT_OQ);
}

/// The lanes that laneVerdicts leaves to the exact paths: kept, and not below.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 undecidedLanes(__m256 keep, __m256 below) {
  return _mm256_andnot_ps(below, keep);
}

/// `kept` in the 32-bit lanes where `keep` is all ones, `replaced` where it is 0. Taken by the
/// lanes' sign bits, which the compiler then uses as they are, without testing each byte.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i keepLanes(__m256i replaced, __m256i kept, __m256i keep) {
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(replaced), _mm256_castsi256_ps(kept), _mm256_castsi256_ps(keep)));
}

/// Two registers of 8 lanes as one of 16 lanes of 16 bits, in lane order.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i packLanes(__m256i low, __m256i high) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
}

/// 16 lanes of 16 bits as 16 bytes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i lanesAsBytes(__m256i lanes) {
  return _mm_packs_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
}

/// The classes of 16 lanes, Exposed less 1 where `minus` (two registers packed by
/// _mm256_packs_epi32, all ones or 0 a lane) is all ones: 16 bytes in lane order.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i classBytes(__m256i minus) {
  // The packs work within halves of 128 bits, so the bytes of lanes 4 to 7 and 8 to 11 trade
  // places, and a shuffle within the 16 bytes puts them back. (A permutation across the halves of
  // the register costs several times as much on processors that work 128 bits at a time.)
  __m128i ordered =
      _mm_shuffle_epi8(lanesAsBytes(minus), _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15));
  return _mm_add_epi8(_mm_set1_epi8(Exposed), ordered);
}

}  // namespace leemap

#endif
