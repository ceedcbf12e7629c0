#pragma once
// The double pre-filter for RealNum elevations (quickShelterVerdict) four cells at a time in AVX2:
// lane by lane the same operations in the same order, each rounded to nearest and none fused
// with another, so that each lane's verdict is quickShelterVerdict's for its cell.

#ifdef LEEMAP_QUICK_PASS_AVX2
#include <immintrin.h>

#include "exposure/shelter_surface.h"

namespace leemap {

/// The double comparison for four lanes from their column and row steps, their obstacles' and
/// their cells' elevations, each the double that quickShelterVerdict takes or converts: all ones
/// in `keep` for a cell that does not become its line's obstacle (clearly below the surface or
/// undecided), in `below` for one clearly below.
//
// Every lane below is kept: where clearlyBelow is above 0, so is the height, which makes the cell
// lower than its obstacle, and clearlyAbove, rounded from larger operands in every step, is at
// least clearlyBelow, so the drop squared is below its square too. The lanes kept and not below
// are exactly the undecided ones.
[[gnu::target("avx2"), gnu::always_inline]] inline void realLaneVerdicts(__m256d widthDropSquared,
                                                                         __m256d heightDropSquared,
                                                                         __m256d columnSteps, __m256d rowSteps,
                                                                         __m256d obstacle, __m256d cell,
                                                                         __m256d& keep, __m256d& below) {
  __m256d dropSquared = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(columnSteps, columnSteps), widthDropSquared),
                                      _mm256_mul_pd(_mm256_mul_pd(rowSteps, rowSteps), heightDropSquared));
  __m256d height = _mm256_sub_pd(obstacle, cell);
  __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), obstacle);
  __m256d margin = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(RealShortcutObstacleShare), magnitude),
                                 _mm256_set1_pd(RealShortcutLeastMargin));
  __m256d clearlyBelow = _mm256_sub_pd(_mm256_mul_pd(height, _mm256_set1_pd(1 - RealShortcutShare)), margin);
  __m256d clearlyAbove = _mm256_add_pd(_mm256_mul_pd(height, _mm256_set1_pd(1 + RealShortcutShare)), margin);
  __m256d lower = _mm256_cmp_pd(obstacle, cell, _CMP_GT_OQ);
  __m256d above = _mm256_cmp_pd(dropSquared, _mm256_mul_pd(clearlyAbove, clearlyAbove), _CMP_GT_OQ);
  keep = _mm256_andnot_pd(above, lower);
  below = _mm256_and_pd(_mm256_and_pd(lower, _mm256_cmp_pd(clearlyBelow, _mm256_setzero_pd(), _CMP_GT_OQ)),
                        _mm256_cmp_pd(dropSquared, _mm256_mul_pd(clearlyBelow, clearlyBelow), _CMP_LT_OQ));
}

}  // namespace leemap

#endif
