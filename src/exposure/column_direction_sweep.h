#pragma once
// The sweep for winds along the cell diagonal or nearer the column direction.
//
// In processing order the wind comes from the upper left at b = 360 - mapped degrees from the
// columns, so a wind line moves at most one column right per row. Each line is followed row by
// row; in the current row a line is numbered by the column it crosses, so the cell in column i
// lies on line i. Where lineOffset steps by one between two rows, every line moves one column
// right (its number grows by one, its obstacle staying with it), the line of the last column
// leaves through the right edge, and a new line enters through the left edge at column 1:
//
//   row      1   2   3   4   5            lineOffset  0   0   1   1   1
//   line of column 1 in row 3 is new; the line of column 1 in rows 1 and 2 is in column 2 there.

#include <cstdint>

#include "exposure/shelter_surface.h"
#include "exposure/sweep_lines.h"

namespace leemap {

template <SweepElevation Elevation>
struct ColumnDirectionState {
  SweepLines<Elevation>* lines = nullptr;
  int32_t columns = 0;
  ShelterTest shelter;
  FloatShelterTest quick{};  // for whole elevations, the float comparison where it may decide
  // Whether blocks of rows may be classified together: for whole elevations, where the float
  // pre-filter may decide, on rasters at least a block wide. Where they may, no cell meets a
  // RealNum step that fails (ShelterTest::shortcut), so a block never ends the run.
  bool inLockStep = false;
  int32_t rows = 0;  // the raster's rows
  // The quick pass runs in its AVX2 version where the processor has one; set, it runs in the
  // default version instead, as on every other processor (the tests run both).
  bool defaultQuickPass = false;
  // Set, the rows come turned end for end, as the images hold them where the columns go right to
  // left: the cell of column i of the elevations, the classes and the marks of data lies at
  // [columns + 1 - i]. The sweep reads and writes them where they lie, and holds the obstacle of
  // each line at the place of its cell, so that no row needs to be turned on its way in or out.
  bool turnedRows = false;
  // On a tile of a raster whose column 1 is the column before the tile (see tile_sweep.h): set,
  // the line of column 1 in each row k takes lineEntering[k] as its obstacle, where a new line
  // would start at its cell or the line there would meet it, and the cell is left unclassified.
  const LineObstacle<Elevation>* lineEntering = nullptr;
  // Set, lineLeaving[k] receives the obstacle of the line of the last column after row k, for each
  // row k after which the lines step right: the line that leaves through the right edge then.
  LineObstacle<Elevation>* lineLeaving = nullptr;
};

/// Whether this build has an AVX2 version of the quick passes (this one and the row-direction
/// blocks) and the processor can run it (the sanitizer and fuzz builds carry the default version
/// alone).
bool quickPassHasAvx2Version();

/// Sizes the lines for the window of the raster and computes the line offsets of its rows.
template <SweepElevation Elevation>
ColumnDirectionState<Elevation> startColumnDirectionSweep(const SweepSetting& setting, SweepLines<Elevation>& lines,
                                                          const SweepWindow& window);
template <SweepElevation Elevation>
ColumnDirectionState<Elevation> startColumnDirectionSweep(const SweepSetting& setting, SweepLines<Elevation>& lines) {
  return startColumnDirectionSweep(setting, lines, wholeRaster(setting));
}

/// Classifies processing row k (elevation, withData and classRow indexed from 1): moves the lines
/// where they step right, then decides the cells by the quick pass and the rest in RealNum. The
/// sweep runs every row through it. `withData` is nonzero for each cell that holds data, or null
/// when every cell does.
template <SweepElevation Elevation>
void classifyColumnDirectionRow(ColumnDirectionState<Elevation>& state, int32_t k, const Elevation* elevation,
                                uint8_t* classRow, const uint8_t* withData = nullptr);

/// Classifies the block's LockStepRows processing rows, not the first, together: each line is
/// followed down the block's rows before the next, sixteen lines at a time, its obstacle held in
/// registers from row to row. The classes are those that classifying the rows one after the
/// other gives. Only where state.inLockStep.
void classifyColumnDirectionBlock(ColumnDirectionState<int16_t>& state, const RowBlock<int16_t>& block);

}  // namespace leemap
