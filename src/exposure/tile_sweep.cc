/*
 * Turns the obstacles handed on by the tiles upwind into the starting state of a tile's sweep, and
 * the finished sweep's state back into obstacles for the tiles downwind. In between, the caller
 * classifies the tile's rows, which must be done before the lines are handed on. Inside the sweep
 * obstacles are numbered from the window's first row and column, so each one is shifted on its way
 * in and shifted back on its way out.
 */
#include "exposure/tile_sweep.h"

namespace leemap {
namespace {

// The index can come out zero or negative, as an obstacle may lie upwind of the window: with
// indexShift 99, raster index 95 becomes -4. Differences between a cell and its obstacle are the
// same in both numberings.
template <SweepElevation Elevation>
LineObstacle<Elevation> intoWindow(const TileSweep<Elevation>& tile, const LineObstacle<Elevation>& obstacle) {
  return {obstacle.index - tile.indexShift, obstacle.offset - tile.offsetShift, obstacle.elevation};
}

template <SweepElevation Elevation>
LineObstacle<Elevation> intoRaster(const TileSweep<Elevation>& tile, const LineObstacle<Elevation>& obstacle) {
  return {obstacle.index + tile.indexShift, obstacle.offset + tile.offsetShift, obstacle.elevation};
}

}  // namespace

template <SweepElevation Elevation>
TileSweep<Elevation> startTileSweep(const SweepSetting& setting, const SweepWindow& tile, SweepLines<Elevation>& lines,
                                    const LineObstacle<Elevation>* above, const LineObstacle<Elevation>* before) {
  TileSweep<Elevation> sweep;
  sweep.tile = tile;
  sweep.rowAbove = tile.firstRow > 1;
  sweep.columnBefore = tile.firstColumn > 1;
  const int32_t rowsAbove = sweep.rowAbove ? 1 : 0;
  const int32_t columnsBefore = sweep.columnBefore ? 1 : 0;
  // A tile of 50 rows from raster row 101 gets a window of 51 rows from row 100.
  const SweepWindow window{tile.firstRow - rowsAbove, tile.firstColumn - columnsBefore, tile.rows + rowsAbove,
                           tile.columns + columnsBefore};
  sweep.sweep = startSweep(setting, lines, window);
  // An obstacle's index is its column in the row-direction sweep, its row in the other.
  sweep.indexShift = (sweep.sweep.alongRows ? window.firstColumn : window.firstRow) - 1;
  // Read only after startSweep, which settles the direction and the lines that both shifts depend
  // on.
  sweep.offsetShift = lines.firstOffset;

  // Until a line leaves, its place is held by a line that shelters nothing.
  const auto rows = static_cast<size_t>(window.rows) + 1;
  sweep.leaving.assign(rows, {1, 0, lowestObstacle<Elevation>()});
  if (sweep.columnBefore) {
    sweep.entering.assign(rows, {1, 0, lowestObstacle<Elevation>()});
    const bool alongRows = sweep.sweep.alongRows;
    const int32_t* offset = lines.lineOffset.data();
    for (int32_t k = 1; k <= window.rows; ++k) {
      // A column-direction tile reads a line of the column before only where the lines step right
      // after it: every other one is replaced at the next row.
      bool read = alongRows || (k < window.rows && offset[k + 1] - offset[k] == 1);
      if (read) sweep.entering[static_cast<size_t>(k)] = intoWindow(sweep, before[k]);
    }
    if (alongRows) {
      sweep.sweep.rowDirection.lineEntering = sweep.entering.data();
    } else {
      sweep.sweep.columnDirection.lineEntering = sweep.entering.data();
    }
  }
  // The state holds a bare pointer into the vector's buffer: moving the TileSweep keeps it valid,
  // but resizing the vector, or copying the TileSweep and dropping the original, does not.
  if (sweep.sweep.alongRows) {
    sweep.sweep.rowDirection.lineLeaving = sweep.leaving.data();
  } else {
    sweep.sweep.columnDirection.lineLeaving = sweep.leaving.data();
  }
  if (sweep.rowAbove) {
    // The row above: the corner from the tile before, the rest from the tile above.
    std::vector<LineObstacle<Elevation>> crossing(static_cast<size_t>(window.columns) + 1);
    if (sweep.columnBefore) crossing[1] = sweep.entering[1];
    for (int32_t c = 1; c <= tile.columns; ++c) {
      crossing[static_cast<size_t>(c + columnsBefore)] = intoWindow(sweep, above[c]);
    }
    // Kept as a copy in raster numbering, so it is still there for handOnTileLines even if the
    // caller writes `below` over the array of `above`.
    sweep.corner = above[tile.columns];
    enterLinesOfFirstRow(sweep.sweep, crossing.data());
  }
  return sweep;
}

template <SweepElevation Elevation>
void handOnTileLines(TileSweep<Elevation>& tile, LineObstacle<Elevation>* below, LineObstacle<Elevation>* after) {
  const int32_t columnsBefore = tile.columnBefore ? 1 : 0;
  std::vector<LineObstacle<Elevation>> crossing(static_cast<size_t>(tile.tile.columns + columnsBefore) + 1);
  linesOfLastRow(tile.sweep, crossing.data());
  for (int32_t c = 1; c <= tile.tile.columns; ++c) {
    // Where the window has a column before the tile, crossing[1] belongs to that column and is
    // passed over.
    below[c] = intoRaster(tile, crossing[static_cast<size_t>(c + columnsBefore)]);
  }
  const int32_t rowsAbove = tile.rowAbove ? 1 : 0;
  // The corner was never shifted into the window, so it goes out without intoRaster. With a row
  // above, a tile of 50 rows fills after[1] to after[51].
  if (tile.rowAbove) after[1] = tile.corner;
  for (int32_t k = 1; k <= tile.tile.rows; ++k) {
    after[k + rowsAbove] = intoRaster(tile, tile.leaving[static_cast<size_t>(k + rowsAbove)]);
  }
}

template TileSweep<int16_t> startTileSweep(const SweepSetting&, const SweepWindow&, SweepLines<int16_t>&,
                                           const LineObstacle<int16_t>*, const LineObstacle<int16_t>*);
template TileSweep<RealNum> startTileSweep(const SweepSetting&, const SweepWindow&, SweepLines<RealNum>&,
                                           const LineObstacle<RealNum>*, const LineObstacle<RealNum>*);
template void handOnTileLines(TileSweep<int16_t>&, LineObstacle<int16_t>*, LineObstacle<int16_t>*);
template void handOnTileLines(TileSweep<RealNum>&, LineObstacle<RealNum>*, LineObstacle<RealNum>*);

}  // namespace leemap
