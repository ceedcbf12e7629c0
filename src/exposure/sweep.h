#pragma once
// The sweep of a raster: the one of the two sweeps that the cell diagonal chooses for the wind,
// started from its setting and then fed its elevation rows in processing order, handing back
// their class rows. It never opens a file: its front end brings the rows in and takes the classes
// out, through classifySweepRows. It takes whole 16-bit elevations or RealNums (see
// SweepElevation), and rows with cells without data: such a cell is written as WithoutData and is
// no obstacle, so that the next cell with data along its line starts the line afresh.

#include <cstdint>
#include <vector>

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
/// the window's rows and columns (the whole raster's unless given), its rows and columns then
/// numbered from the window's first.
template <SweepElevation Elevation>
Sweep<Elevation> startSweep(const SweepSetting& setting, SweepLines<Elevation>& lines, const SweepWindow& window);
template <SweepElevation Elevation>
Sweep<Elevation> startSweep(const SweepSetting& setting, SweepLines<Elevation>& lines) {
  return startSweep(setting, lines, wholeRaster(setting));
}

/// Takes the lines of processing row 1 from `crossing` instead of classifying the row: for each
/// column i from 1, the obstacle of the line that crosses it there, after its cell (the last of a
/// line's columns gives the line's). The sweep goes on at row 2.
template <SweepElevation Elevation>
void enterLinesOfFirstRow(Sweep<Elevation>& sweep, const LineObstacle<Elevation>* crossing);

/// For each column i from 1, the obstacle of the line that crosses it in the last row classified,
/// after that row, into crossing[i].
template <SweepElevation Elevation>
void linesOfLastRow(Sweep<Elevation>& sweep, LineObstacle<Elevation>* crossing);

/// Classifies processing row k (elevation, classRow and withData indexed from 1); rows come in
/// order from 1. `withData` is nonzero for each cell that holds data, or null when every cell does;
/// the elevation of a cell without data is never used (it may be anything, a NaN too).
template <SweepElevation Elevation>
void classifySweepRow(Sweep<Elevation>& sweep, int32_t k, const Elevation* elevation, uint8_t* classRow,
                      const uint8_t* withData = nullptr);

/// The line offsets by which the sweep follows its lines, from 1: of the columns in the
/// row-direction sweep, of the rows in the column-direction sweep.
template <SweepElevation Elevation>
const std::vector<int32_t>& sweepLineOffsets(const Sweep<Elevation>& sweep) {
  return sweep.alongRows ? sweep.rowDirection.lines->lineOffset : sweep.columnDirection.lines->lineOffset;
}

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
/// blocks of rows together (see inLockStep in the states: the row-direction sweep where no RealNum
/// step of its cells can fail, the column-direction sweep on whole elevations where the float
/// pre-filter may decide), else 1.
template <SweepElevation Elevation>
int32_t rowsInLockStep(const Sweep<Elevation>& sweep) {
  bool inLockStep = sweep.alongRows ? sweep.rowDirection.inLockStep : sweep.columnDirection.inLockStep;
  return inLockStep ? LockStepRows : 1;
}

/// Classifies the block's rows, the next LockStepRows rows after the first row, together; only
/// where rowsInLockStep gives LockStepRows. A block never ends the run.
template <SweepElevation Elevation>
void classifySweepBlock(Sweep<Elevation>& sweep, const RowBlock<Elevation>& block) {
  if constexpr (std::same_as<Elevation, int16_t>) {
    if (!sweep.alongRows) {
      classifyColumnDirectionBlock(sweep.columnDirection, block);
      return;
    }
  }
  classifyRowDirectionBlock(sweep.rowDirection, block);
}

/// A processing row as a front end hands it to the sweep, each part indexed from 1: its
/// elevations, the place of its classes, and which of its cells hold data (null where every one
/// does). A row without elevations is one that its front end refuses.
template <SweepElevation Elevation>
struct SweepRow {
  const Elevation* elevation = nullptr;
  uint8_t* classRow = nullptr;
  const uint8_t* withData = nullptr;
};

/// The block of the rows from processing row k: masked where any of its rows has cells without
/// data, each row without such cells then marked as every cell with data.
template <SweepElevation Elevation>
RowBlock<Elevation> blockOf(Sweep<Elevation>& sweep, int32_t k, const SweepRow<Elevation>* rows);

/// Classifies processing rows `first` to `last`, the sweep's next rows, in order: in blocks of
/// LockStepRows where the sweep takes blocks (never from the raster's first row) and the rows up to
/// `last` fill one, the others one at a time. `rowAt(k)` gives row k; it is asked for every row of
/// a block before the block is classified, and what it gives stays valid until `classified` has
/// been called for the row. `classified(k)` follows each row and each block, k its last row; the
/// loop ends where it gives false, and before a row that its front end refuses (a block's rows up
/// to that one are classified one at a time). Gives the last row classified.
template <SweepElevation Elevation, typename RowAt, typename Classified>
int32_t classifySweepRows(Sweep<Elevation>& sweep, int32_t first, int32_t last, RowAt&& rowAt,
                          Classified&& classified) {
  const int32_t together = rowsInLockStep(sweep);
  for (int32_t k = first; k <= last;) {
    if (together > 1 && k > 1 && last - k + 1 >= together) {
      SweepRow<Elevation> rows[LockStepRows];
      int32_t taken = 0;
      for (; taken < LockStepRows; ++taken) {
        rows[taken] = rowAt(k + taken);
        if (rows[taken].elevation == nullptr) break;
      }
      if (taken == LockStepRows) {
        classifySweepBlock(sweep, blockOf(sweep, k, rows));
        k += LockStepRows;
        if (!classified(k - 1)) return k - 1;
        continue;
      }
      for (int32_t n = 0; n < taken; ++n, ++k) {
        classifySweepRow(sweep, k, rows[n].elevation, rows[n].classRow, rows[n].withData);
        if (!classified(k)) return k;
      }
      return k - 1;
    }
    SweepRow<Elevation> row = rowAt(k);
    if (row.elevation == nullptr) return k - 1;
    classifySweepRow(sweep, k, row.elevation, row.classRow, row.withData);
    if (!classified(k)) return k;
    ++k;
  }
  return last;
}

}  // namespace leemap
