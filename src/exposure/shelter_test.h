#pragma once
// The distance test of the sweeps: whether a cell lower than the obstacle of its line lies
// strictly below the sheltering surface that descends from the obstacle's top downwind,
//
//   elevation < obstacleElevation - sqrt(u x u + v x v) x tanInflection,
//   u = columnSteps x cellWidth,  v = rowSteps x cellHeight,
//
// every operation in RealNum and in this order. The class must be exactly the one that RealNum
// arithmetic gives. Most cells are decided far from the surface, so the test first compares in
// double arithmetic without the square root (the square of the drop against the square of the
// height below the obstacle), with a margin far wider than the rounding of both; only a cell
// inside the margin is decided by RealNum. The shortcut is taken only where the cell sizes and
// the tangent keep every RealNum step of the test clear of overflow and of the flush to zero, so
// it never hides a failure that RealNum would raise.

#include <cstdint>
#include <cstdlib>

#include "idrisi/raster_doc.h"
#include "numeric/real_num.h"

namespace leemap {

struct ShelterTest {
  RealNum cellWidth;
  RealNum cellHeight;
  RealNum tanInflection;
  bool shortcut = false;           // the double comparison may decide
  double widthDropSquared = 0;     // (cellWidth x tanInflection)^2
  double heightDropSquared = 0;    // (cellHeight x tanInflection)^2
};

ShelterTest prepareShelterTest(const CellSize& cellSize, RealNum tanInflection);

/// The test in RealNum arithmetic alone, exactly as the sweeps state it.
bool isBelowSurfaceExactly(const ShelterTest& test, int16_t elevation, int16_t obstacleElevation,
                           int16_t columnSteps, int16_t rowSteps);

/// The test for a cell lower than its obstacle (elevation < obstacleElevation).
inline bool isBelowSurface(const ShelterTest& test, int16_t elevation, int16_t obstacleElevation,
                           int16_t columnSteps, int16_t rowSteps) {
  if (test.shortcut) {
    double columns = columnSteps;
    double rows = rowSteps;
    double dropSquared = columns * columns * test.widthDropSquared + rows * rows * test.heightDropSquared;
    double height = obstacleElevation - elevation;  // at least 1
    double margin = 0x1p-28 * (height + std::abs(obstacleElevation) + 1);
    double clearlyBelow = height - margin;
    double clearlyAbove = height + margin;
    if (dropSquared < clearlyBelow * clearlyBelow) return true;
    if (dropSquared > clearlyAbove * clearlyAbove) return false;
  }
  return isBelowSurfaceExactly(test, elevation, obstacleElevation, columnSteps, rowSteps);
}

}  // namespace leemap
