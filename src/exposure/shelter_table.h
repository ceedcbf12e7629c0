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
// drops are worked out once per run, each exactly as above, the first time a lower cell needs
// them (where the float pre-filter decides, most numbers of columns never meet such a cell), and
// kept with the whole heights below the obstacle that they decide:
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
//
// For RealNum elevations the table gives the drop alone: the cell is then decided by the exact
// test with it, one RealNum subtraction and one comparison.

#include <cstdint>
#include <optional>
#include <vector>

#include "exposure/shelter_surface.h"
#include "numeric/real_num.h"

namespace leemap {

/// The three drops for one number of columns between a cell and its obstacle. Until they are
/// worked out, no lower cell is decided by the heights (every cell not lower is Exposed).
struct ShelterSteps {
  int32_t minProtectedHeight[3];
  int32_t maxExposedHeight[3];
  int32_t middleAcross;  // the rows that a line descends over these columns
  int32_t dropsAt;       // where its three drops begin in ShelterTable::drops; -1 until worked out
};

struct ShelterTable {
  CellSize cellSize;
  RealNum tanInflection;
  int32_t alongCount = 0;
  // Filled in as the sweep first needs each entry, through the table's views.
  mutable std::vector<ShelterSteps> steps;  // one for each number of columns
  // Three for each number of columns worked out, in the order they were worked out, where they
  // can be: only the memory of those is touched. Room for all is obtained up front, so that they
  // never move.
  mutable std::vector<std::optional<RealNum>> drops;

  /// Obtains room for a table of up to `capacity` columns.
  void reserve(int32_t capacity);
};

/// Sets the table up for up to `count` columns along the sweep, from lineOffset[1..count]; the
/// drops are worked out as they are first needed.
void prepareShelterTable(ShelterTable& table, const CellSize& cellSize, RealNum tanInflection,
                         const int32_t* lineOffset, int32_t count);

/// The table as the test of a cell reads it. A sweep holds it by value while it classifies a row,
/// so that its few words stay at hand while the row's classes are written.
struct ShelterTableView {
  ShelterSteps* steps = nullptr;
  const ShelterTable* table = nullptr;  // whose drops grow as they are worked out
  int32_t alongCount = 0;
  CellSize cellSize;
  RealNum tanInflection;

  // Not explicit: wherever a table is read, it is read through its view.
  ShelterTableView(const ShelterTable& table)
      : steps(table.steps.data()),
        table(&table),
        alongCount(table.alongCount),
        cellSize(table.cellSize),
        tanInflection(table.tanInflection) {}
};

/// Works out the three drops for `columnSteps` columns and the heights they decide.
void workOutDrops(const ShelterTableView& table, int32_t columnSteps);

/// The drop that the table holds for these steps, or nothing.
inline const std::optional<RealNum>* tableDrop(const ShelterTableView& table, int32_t columnSteps, int32_t rowSteps) {
  if (static_cast<uint32_t>(columnSteps) >= static_cast<uint32_t>(table.alongCount)) return nullptr;
  const ShelterSteps& steps = table.steps[columnSteps];
  auto column = static_cast<uint32_t>(rowSteps - steps.middleAcross + 1);
  if (column > 2) return nullptr;
  if (steps.dropsAt < 0) [[unlikely]]
    workOutDrops(table, columnSteps);
  return &table.table->drops[static_cast<size_t>(steps.dropsAt) + column];
}

/// The test for the cells the table leaves open.
bool isBelowSurfaceBeyondTable(ShelterTableView table, int16_t elevation, int16_t obstacleElevation,
                               int32_t columnSteps, int32_t rowSteps);

/// Whether a cell of RealNum elevation is Protected: lower than its obstacle and strictly below
/// the surface, by the exact test with the table's drop where it holds one.
inline bool isBelowSurface(const ShelterTableView& table, RealNum elevation, RealNum obstacleElevation,
                           int32_t columnSteps, int32_t rowSteps) {
  if (elevation >= obstacleElevation) return false;  // no distance is computed for such a cell
  const std::optional<RealNum>* drop = tableDrop(table, columnSteps, rowSteps);
  if (drop != nullptr && *drop) [[likely]]
    return elevation < obstacleElevation - **drop;
  return isBelowSurfaceExactly(table.cellSize, table.tanInflection, elevation, obstacleElevation, columnSteps,
                               rowSteps);
}

/// Whether a cell of whole elevation is Protected: lower than its obstacle and strictly below the
/// surface.
inline bool isBelowSurface(const ShelterTableView& table, int16_t elevation, int16_t obstacleElevation,
                           int32_t columnSteps, int32_t rowSteps) {
  int32_t height = obstacleElevation - elevation;
  if (static_cast<uint32_t>(columnSteps) < static_cast<uint32_t>(table.alongCount)) [[likely]] {
    const ShelterSteps& steps = table.steps[columnSteps];
    auto column = static_cast<uint32_t>(rowSteps - steps.middleAcross + 1);
    if (column <= 2) [[likely]] {
      if (height >= steps.minProtectedHeight[column]) return true;
      if (height <= steps.maxExposedHeight[column]) return false;
    }
  }
  return isBelowSurfaceBeyondTable(table, elevation, obstacleElevation, columnSteps, rowSteps);
}

}  // namespace leemap
