#pragma once
// What the two versions of the row-direction blocks share: the block's rows lane by lane, the
// columns that the default version follows for the AVX2 one, and the AVX2 version's entry points.

#include <cstdint>

#include "exposure/row_direction_sweep.h"

namespace leemap {

inline constexpr int32_t Lanes = LockStepRows;

/// The block's rows, lane by lane: lane n is the row n rows before the last. Where
/// RowDirectionState::turnedRows, each lies turned end for end.
template <SweepElevation Elevation>
struct LaneRows {
  const Elevation* elevation[Lanes];
  uint8_t* classRow[Lanes];
  const uint8_t* withData[Lanes];
};

/// Follows the lanes over columns `first` to the last in the default version. `obstacles` are the
/// line arrays in the numbering of the block's last row.
template <SweepElevation Elevation>
void followLanesByDefault(const RowDirectionState<Elevation>& state, const LaneRows<Elevation>& lanes,
                          const LineObstacles<Elevation>& obstacles, int32_t first, bool masked);

#ifdef LEEMAP_QUICK_PASS_AVX2
/// Whether the AVX2 version takes the block's lanes: where the processor has AVX2 and every
/// column and line offset is held exactly in a float (see row_direction_block_avx2.cc).
bool avx2VersionTakes(const RowDirectionState<int16_t>& state);

/// Follows the lanes over every column from 2 in the AVX2 version.
void followLanesWithAvx2(const RowDirectionState<int16_t>& state, const LaneRows<int16_t>& lanes,
                         const LineObstacles<int16_t>& obstacles, bool masked);

/// Follows the RealNum lanes over every column from 2 in the AVX2 version (see
/// row_direction_real_block_avx2.cc).
void followRealLanesWithAvx2(const RowDirectionState<RealNum>& state, const LaneRows<RealNum>& lanes,
                             const LineObstacles<RealNum>& obstacles, bool masked);
#endif

}  // namespace leemap
