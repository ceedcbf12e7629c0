/*
 * Chooses one of two sweeps over a window and hides the choice from callers. startSweep settles
 * the direction once in alongRows, and every later call branches on that flag and uses only the
 * matching state, so it has to come first. Obstacles cross the window's edge by column:
 * enterLinesOfFirstRow files them under the sweep's own line numbers, and linesOfLastRow reads
 * them back out. Between the two, rows are classified singly or gathered by blockOf into a
 * lock-step block.
 */
#include "exposure/sweep.h"

#include "exposure/cell_geometry.h"

namespace leemap {

template <SweepElevation Elevation>
Sweep<Elevation> startSweep(const SweepSetting& setting, SweepLines<Elevation>& lines, const SweepWindow& window) {
  Sweep<Elevation> sweep;
  // The comparison is strict, so a direction equal to the threshold takes the column-direction
  // sweep: were the threshold 45, 44.9 would go by rows and 45 by columns.
  sweep.alongRows = setting.mappedDirection < sweepThreshold(setting.cellSize);
  if (sweep.alongRows) {
    sweep.rowDirection = startRowDirectionSweep(setting, lines, window);
  } else {
    sweep.columnDirection = startColumnDirectionSweep(setting, lines, window);
  }
  return sweep;
}

template <SweepElevation Elevation>
void enterLinesOfFirstRow(Sweep<Elevation>& sweep, const LineObstacle<Elevation>* crossing) {
  auto enter = [](const LineObstacles<Elevation>& obstacles, int32_t line, const LineObstacle<Elevation>& obstacle) {
    obstacles.index[line] = obstacle.index;
    obstacles.offset[line] = obstacle.offset;
    obstacles.elevation[line] = obstacle.elevation;
  };
  if (sweep.alongRows) {
    RowDirectionState<Elevation>& state = sweep.rowDirection;
    // The row's lines as the sweep numbers them, renumbered as at the start of any row; the cell of
    // column i lies on line lineOffset[i] + 1.
    state.lines->renumberLines(state.lastOffset);
    // Taken only after renumberLines, so that the writes below follow the new numbering.
    const LineObstacles<Elevation> obstacles = state.lines->obstacles();
    const int32_t* offset = state.lines->lineOffset.data();
    // crossing is indexed from 1 like the columns, so it needs columns + 1 entries; entry 0 is not
    // read.
    for (int32_t i = 1; i <= state.columns; ++i) enter(obstacles, offset[i] + 1, crossing[i]);
  } else {
    ColumnDirectionState<Elevation>& state = sweep.columnDirection;
    // The cell of column i lies on the line at its place.
    const LineObstacles<Elevation> obstacles = state.lines->obstacles();
    for (int32_t i = 1; i <= state.columns; ++i) {
      enter(obstacles, state.turnedRows ? state.columns + 1 - i : i, crossing[i]);
    }
  }
}

template <SweepElevation Elevation>
void linesOfLastRow(Sweep<Elevation>& sweep, LineObstacle<Elevation>* crossing) {
  auto take = [](const LineObstacles<Elevation>& obstacles, int32_t line) {
    return LineObstacle<Elevation>{obstacles.index[line], obstacles.offset[line], obstacles.elevation[line]};
  };
  if (sweep.alongRows) {
    const RowDirectionState<Elevation>& state = sweep.rowDirection;
    const LineObstacles<Elevation> obstacles = state.lines->obstacles();
    const int32_t* offset = state.lines->lineOffset.data();
    // Nothing is renumbered here: the offsets must still be those of the last row swept.
    for (int32_t i = 1; i <= state.columns; ++i) crossing[i] = take(obstacles, offset[i] + 1);
  } else {
    const ColumnDirectionState<Elevation>& state = sweep.columnDirection;
    const LineObstacles<Elevation> obstacles = state.lines->obstacles();
    for (int32_t i = 1; i <= state.columns; ++i) {
      // The same mirroring as on entry, so crossing is in column order whichever way the rows are
      // turned.
      crossing[i] = take(obstacles, state.turnedRows ? state.columns + 1 - i : i);
    }
  }
}

template <SweepElevation Elevation>
void classifySweepRow(Sweep<Elevation>& sweep, int32_t k, const Elevation* elevation, uint8_t* classRow,
                      const uint8_t* withData) {
  if (sweep.alongRows) {
    classifyRowDirectionRow(sweep.rowDirection, k, elevation, classRow, withData);
  } else {
    classifyColumnDirectionRow(sweep.columnDirection, k, elevation, classRow, withData);
  }
}

template <SweepElevation Elevation>
RowBlock<Elevation> blockOf(Sweep<Elevation>& sweep, int32_t k, const SweepRow<Elevation>* rows) {
  RowBlock<Elevation> block;
  block.first = k;
  // Reads exactly LockStepRows entries, so the caller must supply that many rows.
  for (int32_t n = 0; n < LockStepRows; ++n) {
    block.elevation[n] = rows[n].elevation;
    block.classRow[n] = rows[n].classRow;
    block.withData[n] = rows[n].withData;
    block.masked |= rows[n].withData != nullptr;
  }
  // With no mask in any row, the withData pointers stay null and readers must go by masked.
  if (!block.masked) return block;
  SweepLines<Elevation>& lines = sweep.alongRows ? *sweep.rowDirection.lines : *sweep.columnDirection.lines;
  int32_t columns = sweep.alongRows ? sweep.rowDirection.columns : sweep.columnDirection.columns;
  auto entries = static_cast<size_t>(columns) + 1;
  // Refilled only when the column count changes. Blocks share this row of ones, so nobody may
  // write to it.
  if (lines.everyCellWithData.size() != entries) lines.everyCellWithData.assign(entries, 1);
  for (const uint8_t*& withData : block.withData) {
    // If one row alone has a mask, the others point here, and a masked block holds no null
    // pointer.
    if (withData == nullptr) withData = lines.everyCellWithData.data();
  }
  return block;
}

// The template bodies live in this source file, so another elevation type needs its own
// instantiations here to link.
template Sweep<int16_t> startSweep(const SweepSetting&, SweepLines<int16_t>&, const SweepWindow&);
template Sweep<RealNum> startSweep(const SweepSetting&, SweepLines<RealNum>&, const SweepWindow&);
template void enterLinesOfFirstRow(Sweep<int16_t>&, const LineObstacle<int16_t>*);
template void enterLinesOfFirstRow(Sweep<RealNum>&, const LineObstacle<RealNum>*);
template void linesOfLastRow(Sweep<int16_t>&, LineObstacle<int16_t>*);
template void linesOfLastRow(Sweep<RealNum>&, LineObstacle<RealNum>*);
template void classifySweepRow(Sweep<int16_t>&, int32_t, const int16_t*, uint8_t*, const uint8_t*);
template void classifySweepRow(Sweep<RealNum>&, int32_t, const RealNum*, uint8_t*, const uint8_t*);
template RowBlock<int16_t> blockOf(Sweep<int16_t>&, int32_t, const SweepRow<int16_t>*);
template RowBlock<RealNum> blockOf(Sweep<RealNum>&, int32_t, const SweepRow<RealNum>*);

}  // namespace leemap
