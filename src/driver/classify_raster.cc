#include "driver/classify_raster.h"

#include "driver/run_end.h"
#include "exposure/cell_geometry.h"
#include "exposure/sweep.h"

namespace leemap {
namespace {

static_assert(MaxBlockRows % LockStepRows == 0, "a take of rows holds whole blocks");

/// Rows k onward of the rows taken, as a block.
RowBlock blockOfRows(const RowStreams& streams, int32_t k) {
  RowBlock block;
  block.first = k;
  for (int32_t n = 0; n < LockStepRows; ++n) {
    block.elevation[n] = elevationRow(streams, k + n);
    block.classRow[n] = classRowPlace(streams, k + n);
    block.withData[n] = nullptr;
  }
  return block;
}

}  // namespace

CellSize classifyRaster(const ModelGrid& grid, const WindFrame& frame, RowStreams& streams, SweepLines<int16_t>& lines) {
  CellSize ground = groundCellSize(grid);
  Sweep<int16_t> sweep = startSweep({grid.rows, grid.columns, ground, frame.mappedDirection, frame.tanInflection}, lines);
  const int32_t together = rowsInLockStep(sweep);
  // Rows whose columns go right to left stay as they lie: the sweep takes them so.
  if (!streams.columnsLeftToRight) {
    takeTurnedRows(sweep);
    streams.rowsTurnedBySweep = true;
  }
  classifyInto(&streams);
  for (int32_t k = 1; k <= grid.rows;) {
    // The first row goes alone, so that the takes after it hold whole blocks.
    int32_t count = 0;
    if (auto failure = takeRows(streams, k, k == 1 ? 1 : MaxBlockRows, count)) failRun(*failure);
    // Each row is stored as soon as it is classified, so that a row that ends the run finds the
    // rows before it stored; a block of rows never ends it.
    for (int32_t end = k + count; k < end;) {
      if (together > 1 && k > 1 && end - k >= together) {
        classifySweepBlock(sweep, blockOfRows(streams, k));
        k += together;
      } else {
        classifySweepRow(sweep, k, elevationRow(streams, k), classRowPlace(streams, k));
        ++k;
      }
      if (auto failure = storeRows(streams, k - 1)) failRun(*failure);
    }
  }
  classifyInto(nullptr);
  return ground;
}

}  // namespace leemap
