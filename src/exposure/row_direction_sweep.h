#pragma once
// The sweep for winds nearer the row direction (mapped directions below the cell diagonal).
//
// In processing order the wind comes from the upper left at a = mapped - 270 degrees above the
// rows, so a wind line descends less than one row per column. Each line is followed column by
// column; the cell in row k and column i lies on line lineOffset[i] + 1, counted from the line
// that crosses column 1 in row k:
//
//   column   1   2   3   4   5 ...        lineOffset  0   1   1   2   2
//   row k    L1  L2  L2  L3  L3           (mapped 300, square cells)
//   row k+1  L1  L2  L2  L3  L3           the line that was L1 in row k is L2 in row k+1
//
// So at each new row every line's number grows by one, its obstacle staying with it (see
// SweepLines::renumberLines).

#include <cstdint>

#include "exposure/shelter_surface.h"
#include "exposure/sweep_lines.h"

namespace leemap {

template <SweepElevation Elevation>
struct RowDirectionState {
  SweepLines<Elevation>* lines = nullptr;
  int32_t columns = 0;
  int32_t lastOffset = 0;
  int32_t steps = 0;  // the most columns or rows between a cell and its obstacle: the raster's
  ShelterTest shelter{};     // the double pre-filter of the blocks of RealNum elevations
  FloatShelterTest quick{};  // the float pre-filter of the blocks of whole elevations
  // Whether blocks of rows may be classified in lock step: on rasters at least a block wide, where
  // the pre-filter of the elevations may decide (the float one for whole elevations, the double
  // one for RealNums). Where it may, no cell of a block can meet a RealNum step that fails
  // (ShelterTest::shortcut), so a block never ends the run.
  bool inLockStep = false;
  // The blocks run in their AVX2 version where the processor has one; set, they run in the
  // default version instead, as on every other processor (the tests run both).
  bool defaultQuickPass = false;
  // Set, the rows come turned end for end, as the images hold them where the columns go right to
  // left: the cell of column i of the elevations, the classes and the marks of data lies at
  // [columns + 1 - i]. The rows and the blocks read and write them where they lie, so that no row
  // needs to be turned on its way in or out.
  bool turnedRows = false;
  // On a tile of a raster whose column 1 is the column before the tile (see tile_sweep.h): set,
  // line 1 of each row k takes lineEntering[k] as its obstacle, where it would start at its cell
  // of column 1, which is left unclassified.
  const LineObstacle<Elevation>* lineEntering = nullptr;
  // Set, lineLeaving[k] receives the obstacle of the line of the last column after row k: the line
  // that leaves through the right edge.
  LineObstacle<Elevation>* lineLeaving = nullptr;
};

/// Sizes the lines for the window of the raster and computes the line offsets of its columns and
/// their drops.
template <SweepElevation Elevation>
RowDirectionState<Elevation> startRowDirectionSweep(const SweepSetting& setting, SweepLines<Elevation>& lines,
                                                    const SweepWindow& window);
template <SweepElevation Elevation>
RowDirectionState<Elevation> startRowDirectionSweep(const SweepSetting& setting, SweepLines<Elevation>& lines) {
  return startRowDirectionSweep(setting, lines, wholeRaster(setting));
}

/// Classifies the next LockStepRows processing rows, not the first, together: one row a lane, all
/// at the same column. The classes are those that classifying the rows one after the other gives.
/// Only where state.inLockStep.
template <SweepElevation Elevation>
void classifyRowDirectionBlock(RowDirectionState<Elevation>& state, const RowBlock<Elevation>& block);

/// Classifies processing row k (elevation, withData and classRow indexed from 1). `withData` is
/// nonzero for each cell that holds data, or null when every cell does.
template <SweepElevation Elevation>
void classifyRowDirectionRow(RowDirectionState<Elevation>& state, int32_t k, const Elevation* elevation,
                             uint8_t* classRow, const uint8_t* withData = nullptr);

}  // namespace leemap
