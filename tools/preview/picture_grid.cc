/*
 * Both functions cut a raster into blocks of shrink x shrink cells and fill a row-major grid from
 * them. The same raster size and shrink give both grids the same shape, so one index can read
 * both. Elevations take a mean without the flagged cells, classes one sampled cell.
 */
#include "preview/picture_grid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace leemap::tools {

// Rounds up so that a partial last block counts: 10 cells with shrink 4 give 13 / 4 = 3 blocks, of
// 4, 4 and 2 cells.
int gridCells(int cells, int shrink) { return (cells + shrink - 1) / shrink; }

ElevationGrid elevationGrid(const ElevationRaster& raster, const GroundCell& cell, int shrink) {
  const int columns = raster.doc.columns, rows = raster.doc.rows;
  ElevationGrid grid{
      gridCells(columns, shrink), gridCells(rows, shrink), {cell.width * shrink, cell.height * shrink}, {}};
  grid.cells.assign(static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows), NAN);
  std::optional<int> flag;
  // Rounded once to an integer, so that the comparison with the 16-bit cells is exact.
  if (raster.doc.flagValue) flag = static_cast<int>(std::lround(*raster.doc.flagValue));
  for (int gy = 0; gy < grid.rows; ++gy) {
    for (int gx = 0; gx < grid.columns; ++gx) {
      double sum = 0;
      int count = 0;
      for (int row = gy * shrink; row < std::min(rows, (gy + 1) * shrink); ++row) {
        for (int column = gx * shrink; column < std::min(columns, (gx + 1) * shrink); ++column) {
          int16_t value = raster.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                                       static_cast<std::size_t>(column)];
          if (flag && value == *flag) continue;
          sum += value;
          ++count;
        }
      }
      // A block of flagged cells alone keeps the NaN it was assigned above, and nothing is divided
      // by zero.
      if (count > 0) {
        grid.cells[static_cast<std::size_t>(gy) * static_cast<std::size_t>(grid.columns) +
                   static_cast<std::size_t>(gx)] = sum / count;
      }
    }
  }
  return grid;
}

Overlay classOverlay(const ClassRaster& raster, int shrink) {
  const int columns = raster.doc.columns, rows = raster.doc.rows;
  Overlay overlay;
  overlay.columns = gridCells(columns, shrink);
  overlay.rows = gridCells(rows, shrink);
  overlay.values.resize(static_cast<std::size_t>(overlay.columns) * static_cast<std::size_t>(overlay.rows));
  // With 10 cells and shrink 4 the blocks sample cells 2, 6 and 9: the last block starts at 8 and
  // is clipped to 2 cells, which keeps the index inside the raster.
  auto middle = [shrink](int block, int cells) {
    return block * shrink + (std::min(cells, (block + 1) * shrink) - block * shrink) / 2;
  };
  for (int gy = 0; gy < overlay.rows; ++gy) {
    int row = middle(gy, rows);
    for (int gx = 0; gx < overlay.columns; ++gx) {
      int column = middle(gx, columns);
      overlay.values[static_cast<std::size_t>(gy) * static_cast<std::size_t>(overlay.columns) +
                     static_cast<std::size_t>(gx)] =
          raster.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                       static_cast<std::size_t>(column)];
    }
  }
  overlay.wind = parseWindTitle(raster.doc.title);
  return overlay;
}

}  // namespace leemap::tools
