#include "driver/classify_raster.h"

#include "driver/run_end.h"
#include "exposure/cell_geometry.h"
#include "exposure/sweep.h"

namespace leemap {

static_assert(MaxBlockRows % LockStepRows == 0, "a take of rows holds whole blocks");

CellSize classifyRaster(const ModelGrid& grid, const WindFrame& frame, RowStreams& streams,
                        SweepLines<int16_t>& lines) {
  CellSize ground = groundCellSize(grid);
  Sweep<int16_t> sweep =
      startSweep({grid.rows, grid.columns, ground, frame.mappedDirection, frame.tanInflection}, lines);
  // Rows whose columns go right to left stay as they lie: the sweep takes them so.
  if (!streams.columnsLeftToRight) {
    takeTurnedRows(sweep);
    streams.rowsTurnedBySweep = true;
  }
  auto rowAt = [&](int32_t k) { return SweepRow<int16_t>{elevationRow(streams, k), classRowPlace(streams, k)}; };
  // Each row is stored as soon as it is classified, so that a row that ends the run finds the
  // rows before it stored; a block of rows never ends it.
  auto store = [&](int32_t k) {
    if (auto failure = storeRows(streams, k)) failRun(*failure);
    return true;
  };
  classifyInto(&streams);
  for (int32_t k = 1; k <= grid.rows;) {
    // The first row goes alone, so that the takes after it hold whole blocks.
    int32_t count = 0;
    if (auto failure = takeRows(streams, k, k == 1 ? 1 : MaxBlockRows, count)) failRun(*failure);
    k = classifySweepRows(sweep, k, k + count - 1, rowAt, store) + 1;
  }
  classifyInto(nullptr);
  return ground;
}

}  // namespace leemap
