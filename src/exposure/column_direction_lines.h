#pragma once
// What the column-direction blocks hand their AVX2 version: the block's rows as its lines cross
// them.

#include <cstdint>

#include "exposure/column_direction_sweep.h"

namespace leemap {

/// The rows of a block as its lines cross them. The line at entry e of the line arrays, in the
/// numbering of the block's last row, crosses row j at place e + placeShift[j] of that row.
struct BlockLines {
  int32_t first = 0;  // the processing row of the block's first row
  const int16_t* elevation[LockStepRows];
  uint8_t* classRow[LockStepRows];
  int32_t placeShift[LockStepRows];
  int32_t offset[LockStepRows + 1];  // the line offsets of the row before the block and of its rows
};

#ifdef LEEMAP_QUICK_PASS_AVX2
/// Whether the AVX2 version takes the sweep's blocks: where the processor has AVX2 and every row
/// and line offset is held exactly in a float (see column_direction_block_avx2.cc).
bool columnBlocksHaveAvx2Version(const ColumnDirectionState<int16_t>& state);

/// Follows the lines at entries `firstEntry` to `firstEntry` + `entries` - 1 (a multiple of 16)
/// down every row of the block, in the AVX2 version. Each of them crosses every row of the block
/// and none starts in it.
void followLinesWithAvx2(const ColumnDirectionState<int16_t>& state, const BlockLines& rows,
                         const LineObstacles<int16_t>& obstacles, int32_t firstEntry, int32_t entries);
#endif

}  // namespace leemap
