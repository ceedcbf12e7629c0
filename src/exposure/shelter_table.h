#pragma once
// The distance test of the row-direction sweep, from a table of drops: whether a cell lower than
// the obstacle of its line lies strictly below the sheltering surface that descends from the
// obstacle's top downwind,
//
//   elevation < obstacleElevation - drop,
//   drop = sqrt(u x u + v x v) x tanInflection,  u = columnSteps x cellWidth,  v = rowSteps x cellHeight,
//
// every operation in RealNum and in this order. The drop depends only on the steps between the
// cell and its obstacle, and along the sweep those steps take few values: for each number of
// columns between them, the rows between them are one of the three nearest the line's own. So the
// drops are worked out once per run, each exactly as above, and kept with the whole heights below
// the obstacle that they decide:
//
//   a cell at least minProtectedHeight below its obstacle is Protected;
//   a cell at most maxExposedHeight below its obstacle is Exposed (every cell not lower than its
//   obstacle among them, for which no distance is computed);
//   a cell in between, and a cell whose steps the table does not hold, is decided in RealNum.
//
// Why whole heights suffice: obstacleElevation - drop is rounded to 40 bits, off the exact
// difference by at most 2^-40 of its magnitude. Unless the drop lies within 2^-30 x (32769 +
// drop) of a whole number, that rounding cannot carry the difference across the cell's whole
// elevation, so the cell is Protected exactly when its height below the obstacle exceeds the
// drop. A drop that cannot be worked out (a RealNum step that fails) leaves every lower cell to
// the full test, which then fails as it would have without the table, at the first cell that
// needs it.

#include <array>
#include <cstdint>
#include <optional>

#include "exposure/shelter_surface.h"
#include "idrisi/raster_doc.h"
#include "numeric/real_num.h"
#include "raster/raster_grid.h"

namespace leemap {

/// The three drops for one number of columns between a cell and its obstacle.
struct ShelterSteps {
  int32_t minProtectedHeight[3];
  int32_t maxExposedHeight[3];
  int16_t middleAcross;  // the rows that a line descends over these columns
};

struct ShelterTable {
  CellSize cellSize;
  RealNum tanInflection;
  int32_t alongCount = 0;
  std::array<ShelterSteps, MaxCells> steps{};
  std::array<std::optional<RealNum>, 3 * MaxCells> drops{};  // each drop, where it can be worked out
};

/// Works out the drops for up to `count` columns along the sweep, from lineOffset[1..count].
void prepareShelterTable(ShelterTable& table, const CellSize& cellSize, RealNum tanInflection,
                         const int16_t* lineOffset, int32_t count);

/// The test for the cells the table leaves open.
bool isBelowSurfaceBeyondTable(const ShelterTable& table, int16_t elevation, int16_t obstacleElevation,
                               int16_t columnSteps, int16_t rowSteps);

/// Whether a cell is Protected: lower than its obstacle and strictly below the surface.
inline bool isBelowSurface(const ShelterTable& table, int16_t elevation, int16_t obstacleElevation,
                           int32_t columnSteps, int32_t rowSteps) {
  int32_t height = obstacleElevation - elevation;
  if (static_cast<uint32_t>(columnSteps) < static_cast<uint32_t>(table.alongCount)) [[likely]] {
    const ShelterSteps& steps = table.steps[static_cast<size_t>(columnSteps)];
    auto column = static_cast<uint32_t>(rowSteps - steps.middleAcross + 1);
    if (column <= 2) [[likely]] {
      if (height >= steps.minProtectedHeight[column]) return true;
      if (height <= steps.maxExposedHeight[column]) return false;
    }
  }
  return isBelowSurfaceBeyondTable(table, elevation, obstacleElevation, static_cast<int16_t>(columnSteps),
                                   static_cast<int16_t>(rowSteps));
}

}  // namespace leemap
