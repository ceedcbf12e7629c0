#include "exposure/shelter_surface.h"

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

Drop tryDrop(const CellSize& cellSize, RealNum tanInflection, int16_t columnSteps, int16_t rowSteps) {
  // u = columnSteps x cellWidth, v = rowSteps x cellHeight, drop = sqrt(u x u + v x v) x tanInflection
  CheckedSteps step;
  RealNum u = step(tryMultiply(realFromLongInt(columnSteps), cellSize.cellWidth), Operation::Multiply);
  RealNum v = step(tryMultiply(realFromLongInt(rowSteps), cellSize.cellHeight), Operation::Multiply);
  RealNum uu = step(tryMultiply(u, u), Operation::Multiply);
  RealNum vv = step(tryMultiply(v, v), Operation::Multiply);
  RealNum sum = step(tryAdd(uu, vv), Operation::Add);
  RealNum distance = step(trySquareRoot(sum), Operation::SquareRoot);  // of a sum of squares: never negative
  RealNum drop = step(tryMultiply(distance, tanInflection), Operation::Multiply);
  return {drop, step.failure()};
}

bool isBelowSurfaceExactly(const CellSize& cellSize, RealNum tanInflection, int16_t elevation,
                           int16_t obstacleElevation, int16_t columnSteps, int16_t rowSteps) {
  Drop drop = tryDrop(cellSize, tanInflection, columnSteps, rowSteps);
  if (drop.failure) [[unlikely]]
    failArithmetic(*drop.failure);
  // An obstacle of at most 32768 in magnitude less a drop in range never overflows.
  return realFromLongInt(elevation) < realFromLongInt(obstacleElevation) - drop.drop;
}

}  // namespace leemap
