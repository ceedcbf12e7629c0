#pragma once
// The sweep of one tile of a raster, for rasters taken a tile at a time: the classes of the tile
// are those of a sweep of the whole raster, whatever its tiles.
//
// A wind line crosses tiles. In processing order the wind comes from the upper left, so the lines
// enter a tile through its top edge, from the tile above, and through its left edge, from the
// tile before it (one line, at the corner, from the tile above that one): the tile takes the
// obstacles of those lines as the tiles upwind hand them on, and hands on the obstacles of the
// lines that leave it through its bottom and right edges. The tiles of a raster so make a
// wavefront from its first tile, each started when the tile above and the tile before are done.
//
//          column before the tile
//             |
//   row above +--+-----------------+      above: the lines that cross the row above at each of
//   the tile  |c | above           |             the tile's columns (the tile above's below)
//             +--+-----------------+      before: the lines that cross the column before the
//             |b |                 |              tile at the corner c and at each of its rows
//             |e |    the tile     | after        (the tile before's after)
//             |f |                 |      -> after: the same for the tile's last column
//             |o |                 |      -> below: the lines that cross the tile's last row at
//             |re|                 |                each of its columns
//             +--+-----------------+
//                      below
//
// The tile's sweep is the raster's, with the lines of the whole raster, over a window of it that
// holds the row above the tile and the column before it where the tile has them: their cells are
// never classified, their lines take the obstacles handed on instead. Obstacles travel between
// tiles in the raster's processing rows and columns and its own numbering of the line offsets.
// The state that crosses an edge is one obstacle a row or column, so a tile's memory is that of
// its rows and its edges.

#include <cstdint>
#include <vector>

#include "exposure/sweep.h"

namespace leemap {

template <SweepElevation Elevation>
struct TileSweep {
  Sweep<Elevation> sweep;  // over the tile's window
  SweepWindow tile;        // the tile in the raster, in processing order
  bool rowAbove = false;   // the window begins with the row above the tile
  bool columnBefore = false;  // and with the column before it
  // A line's index and offset in the window are those in the raster less these.
  int32_t indexShift = 0;
  int32_t offsetShift = 0;
  LineObstacle<Elevation> corner;  // the line of the row above at the tile's last column
  // By row of the window, from 1, in its numbering.
  std::vector<LineObstacle<Elevation>> entering;
  std::vector<LineObstacle<Elevation>> leaving;
};

/// Starts the sweep of `tile` in the raster of `setting`: `above` holds, from [1], an obstacle for
/// each of the tile's columns (unused where the tile begins at the raster's first row), `before`
/// one for the row above the tile where it has one and then for each of its rows (unused where
/// the tile begins at the raster's first column). Only those that the tile uses are read: the
/// lines that leave a column-direction tile through its right edge leave it where the lines step
/// right, so `before` is read only at the rows before such a step.
template <SweepElevation Elevation>
TileSweep<Elevation> startTileSweep(const SweepSetting& setting, const SweepWindow& tile, SweepLines<Elevation>& lines,
                                    const LineObstacle<Elevation>* above, const LineObstacle<Elevation>* before);

/// Where the tile's rows hold their cells: the cell of the tile's column c at [c +
/// columnsBefore(tile)] of its elevations, classes and marks of data (what lies before is never
/// read or written).
template <SweepElevation Elevation>
int32_t columnsBefore(const TileSweep<Elevation>& tile) {
  return tile.columnBefore ? 1 : 0;
}

/// Classifies the tile's rows 1 to its last through classifySweepRows, `rowAt` and `classified`
/// taking the tile's own row numbers. Gives the last row classified.
template <SweepElevation Elevation, typename RowAt, typename Classified>
int32_t classifyTileRows(TileSweep<Elevation>& tile, RowAt&& rowAt, Classified&& classified) {
  const int32_t above = tile.rowAbove ? 1 : 0;
  int32_t last = classifySweepRows(
      tile.sweep, 1 + above, tile.tile.rows + above, [&](int32_t k) { return rowAt(k - above); },
      [&](int32_t k) { return classified(k - above); });
  return last - above;
}

/// After the tile's last row, hands on the lines that leave it: `below`, from [1], an obstacle for
/// each of its columns, `after` one for the row above it where it has one and then for each of
/// its rows, as the tile below and the tile after take them.
template <SweepElevation Elevation>
void handOnTileLines(TileSweep<Elevation>& tile, LineObstacle<Elevation>* below, LineObstacle<Elevation>* after);

}  // namespace leemap
