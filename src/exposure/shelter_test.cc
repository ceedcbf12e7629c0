#include "exposure/shelter_test.h"

#include <cmath>

namespace leemap {
namespace {

/// Zero, or a magnitude that keeps every step of the test within the range of RealNum for up to
/// MaxCells steps: squares of at least 2^-120, results of at most 2^125.
bool keepsTestInRange(RealNum x, double largest) {
  double magnitude = std::fabs(x.value);
  return magnitude == 0 || (magnitude >= 0x1p-60 && magnitude <= largest);
}

}  // namespace

ShelterTest prepareShelterTest(const CellSize& cellSize, RealNum tanInflection) {
  ShelterTest test{cellSize.cellWidth, cellSize.cellHeight, tanInflection};
  test.shortcut = keepsTestInRange(cellSize.cellWidth, 0x1p50) && keepsTestInRange(cellSize.cellHeight, 0x1p50) &&
                  keepsTestInRange(tanInflection, 0x1p20);
  double widthDrop = cellSize.cellWidth.value * tanInflection.value;
  double heightDrop = cellSize.cellHeight.value * tanInflection.value;
  test.widthDropSquared = widthDrop * widthDrop;
  test.heightDropSquared = heightDrop * heightDrop;
  return test;
}

bool isBelowSurfaceExactly(const ShelterTest& test, int16_t elevation, int16_t obstacleElevation,
                           int16_t columnSteps, int16_t rowSteps) {
  RealNum u = realFromLongInt(columnSteps) * test.cellWidth;
  RealNum v = realFromLongInt(rowSteps) * test.cellHeight;
  RealNum distance = squareRoot(u * u + v * v);
  RealNum drop = distance * test.tanInflection;
  return realFromLongInt(elevation) < realFromLongInt(obstacleElevation) - drop;
}

}  // namespace leemap
