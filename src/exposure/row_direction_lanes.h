#pragma once
// What the two versions of the row-direction blocks share: the block's rows lane by lane, the
// columns that the default version follows for the AVX2 one, and the AVX2 version's entry points.

#include <cstdint>

#include "exposure/row_direction_sweep.h"

namespace leemap {

inline constexpr int32_t Lanes = LockStepRows;

/// The block's rows, lane by lane: lane n is the row n rows before the last. Where
/// RowDirectionState::turnedRows, each lies turned end for end.
struct LaneRows {
  const int16_t* elevation[Lanes];
  uint8_t* classRow[Lanes];
  const uint8_t* withData[Lanes];
};

/// Follows the lanes over columns `first` to the last in the default version. `obstacles` are the
/// line arrays in the numbering of the block's last row.
void followLanesByDefault(const RowDirectionState<int16_t>& state, const LaneRows& lanes,
                          const LineObstacles<int16_t>& obstacles, int32_t first, bool masked);

#ifdef LEEMAP_QUICK_PASS_AVX2
/// Whether the AVX2 version takes the block's lanes: where the processor has AVX2 and every
/// column and line offset is held exactly in a float (see row_direction_block_avx2.cc).
bool avx2VersionTakes(const RowDirectionState<int16_t>& state);

/// Follows the lanes over every column from 2 in the AVX2 version.
void followLanesWithAvx2(const RowDirectionState<int16_t>& state, const LaneRows& lanes,
                         const LineObstacles<int16_t>& obstacles, bool masked);
#endif

}  // namespace leemap
