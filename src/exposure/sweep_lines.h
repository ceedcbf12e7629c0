#pragma once
// What both sweeps share: the fixed setting of the run and the arrays of the wind lines.

#include <array>
#include <cstdint>

#include "exposure/shelter_table.h"
#include "idrisi/raster_doc.h"
#include "raster/raster_grid.h"

namespace leemap {

struct SweepSetting {
  int32_t rows = 0;
  int32_t columns = 0;
  CellSize cellSize;
  RealNum mappedDirection;
  RealNum tanInflection;
};

/// The line arrays, indexed from 1. Only one sweep runs in a run; the row-direction sweep numbers
/// its lines by their offset, the column-direction sweep by their column.
struct SweepLines {
  std::array<int16_t, MaxCells + 2> lineOffset{};         // rounded line offset per column or row
  std::array<int16_t, MaxCells + 2> obstacleIndex{};      // column or row of each line's obstacle
  std::array<int16_t, MaxCells + 2> obstacleElevation{};  // elevation of each line's obstacle
  // The line offset at each line's obstacle, lineOffset[obstacleIndex]: kept beside the index so
  // that the sweeps read it in order instead of looking it up for every cell.
  std::array<int16_t, MaxCells + 2> obstacleOffset{};
  // The cells of a row that the double comparison left to RealNum (column-direction sweep).
  std::array<uint8_t, MaxCells + 2> undecided{};
  ShelterTable shelterTable;  // the drops of the row-direction sweep
};

/// Fills lineOffset[1..count] with Round((((n - 1) x slope) x along) / across), where slope is the
/// tangent of `angleDegrees`.
void computeLineOffsets(SweepLines& lines, int32_t count, RealNum angleDegrees, RealNum along, RealNum across);

}  // namespace leemap
