#pragma once
// The sweep of a raster: the one of the two sweeps that the cell diagonal chooses for the wind,
// started from its setting and then fed one elevation row at a time in processing order, handing
// back one class row. It never opens a file: its front end brings the rows in and takes the
// classes out. It takes whole 16-bit elevations or RealNums (see SweepElevation), and rows with
// cells without data: such a cell is written as WithoutData and is no obstacle, so that the next
// cell with data along its line starts the line afresh.

#include <cstdint>

#include "exposure/column_direction_sweep.h"
#include "exposure/row_direction_sweep.h"
#include "exposure/sweep_lines.h"

namespace leemap {

template <SweepElevation Elevation>
struct Sweep {
  bool alongRows = true;  // the row-direction sweep runs; else the column-direction sweep
  RowDirectionState<Elevation> rowDirection;
  ColumnDirectionState<Elevation> columnDirection;
};

/// Chooses the row-direction sweep for a mapped direction below the threshold of the setting's
/// cells and the column-direction sweep from the threshold on, and starts it on lines sized for
/// the setting's rows and columns.
template <SweepElevation Elevation>
Sweep<Elevation> startSweep(const SweepSetting& setting, SweepLines<Elevation>& lines);

/// Classifies processing row k (elevation, classRow and withData indexed from 1); rows come in
/// order from 1. `withData` is nonzero for each cell that holds data, or null when every cell does;
/// the elevation of a cell without data is never used (it may be anything, a NaN too).
template <SweepElevation Elevation>
void classifySweepRow(Sweep<Elevation>& sweep, int32_t k, const Elevation* elevation, uint8_t* classRow,
                      const uint8_t* withData = nullptr);

/// Has the sweep take its rows turned end for end, as the images hold them where the columns go
/// right to left.
template <SweepElevation Elevation>
void takeTurnedRows(Sweep<Elevation>& sweep) {
  if (sweep.alongRows) {
    sweep.rowDirection.turnedRows = true;
  } else {
    sweep.columnDirection.turnedRows = true;
  }
}

/// The rows that the sweep classifies together after its first row: LockStepRows where it follows
/// blocks of rows together (either sweep on whole elevations where the float pre-filter may
/// decide, see inLockStep in their states), else 1.
template <SweepElevation Elevation>
int32_t rowsInLockStep(const Sweep<Elevation>& sweep) {
  bool inLockStep = sweep.alongRows ? sweep.rowDirection.inLockStep : sweep.columnDirection.inLockStep;
  return inLockStep ? LockStepRows : 1;
}

/// Classifies the block's rows, the next LockStepRows rows after the first row, together; only
/// where rowsInLockStep gives LockStepRows. A block never ends the run.
inline void classifySweepBlock(Sweep<int16_t>& sweep, const RowBlock& block) {
  if (sweep.alongRows) {
    classifyRowDirectionBlock(sweep.rowDirection, block);
  } else {
    classifyColumnDirectionBlock(sweep.columnDirection, block);
  }
}

}  // namespace leemap
