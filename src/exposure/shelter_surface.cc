#include "exposure/shelter_surface.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace leemap {
namespace {

/// Zero, or a magnitude that keeps every step of the drop within the range of RealNum: squares of
/// at least 2^-120, results of at most 2^125.
bool keepsTestInRange(RealNum x, double largest) {
  double magnitude = std::fabs(x.value);
  return magnitude == 0 || (magnitude >= 0x1p-60 && magnitude <= largest);
}

}  // namespace

ShelterTest prepareShelterTest(const CellSize& cellSize, RealNum tanInflection, int32_t steps) {
  ShelterTest test{cellSize.cellWidth, cellSize.cellHeight, tanInflection};
  // Fewer than 2^s steps of a cell size up to 2^(62 - s) keep u and v below 2^62, their squares
  // and sum below 2^125, and the drop below 2^83 with a tangent up to 2^20.
  int stepBits = std::bit_width(static_cast<uint32_t>(std::max(steps, 1)));
  double largestCell = std::ldexp(1.0, 62 - stepBits);
  test.shortcut = keepsTestInRange(cellSize.cellWidth, largestCell) &&
                  keepsTestInRange(cellSize.cellHeight, largestCell) && keepsTestInRange(tanInflection, 0x1p20);
  double widthDrop = cellSize.cellWidth.value * tanInflection.value;
  double heightDrop = cellSize.cellHeight.value * tanInflection.value;
  test.widthDropSquared = widthDrop * widthDrop;
  test.heightDropSquared = heightDrop * heightDrop;
  return test;
}

FloatShelterTest prepareFloatShelterTest(const ShelterTest& test, int32_t steps) {
  auto inFloatRange = [](double x) { return x == 0 || (x >= 0x1p-100 && x <= 0x1p100); };
  double most = std::max(test.widthDropSquared, test.heightDropSquared);
  double stepsSquared = static_cast<double>(steps) * steps;
  FloatShelterTest quick;
  quick.usable = test.shortcut && steps < (1 << 24) && inFloatRange(test.widthDropSquared) &&
                 inFloatRange(test.heightDropSquared) && stepsSquared * most <= 0x1p124;
  quick.widthDropSquared = static_cast<float>(test.widthDropSquared);
  quick.heightDropSquared = static_cast<float>(test.heightDropSquared);
  return quick;
}

Drop tryDrop(const CellSize& cellSize, RealNum tanInflection, int32_t columnSteps, int32_t rowSteps) {
  // u = columnSteps x cellWidth, v = rowSteps x cellHeight, drop = sqrt(u x u + v x v) x tanInflection
  CheckedSteps step;
  RealNum u = step(tryMultiply(realFromLongInt(columnSteps), cellSize.cellWidth), Operation::Multiply);
  RealNum v = step(tryMultiply(realFromLongInt(rowSteps), cellSize.cellHeight), Operation::Multiply);
  RealNum uu = step(tryMultiply(u, u), Operation::Multiply);
  RealNum vv = step(tryMultiply(v, v), Operation::Multiply);
  RealNum sum = step(tryAdd(uu, vv), Operation::Add);
  RealNum distance = step(trySquareRoot(sum), Operation::SquareRoot);  // of a sum of squares: never negative
  RealNum drop = step(tryMultiply(distance, tanInflection), Operation::Multiply);
  return {drop, distance, step.failure()};
}

bool isBelowSurfaceExactly(const CellSize& cellSize, RealNum tanInflection, RealNum elevation,
                           RealNum obstacleElevation, int32_t columnSteps, int32_t rowSteps) {
  Drop drop = tryDrop(cellSize, tanInflection, columnSteps, rowSteps);
  if (drop.failure) [[unlikely]]
    failArithmetic(*drop.failure);
  // A whole 16-bit obstacle less a drop in range never overflows; a RealNum obstacle may.
  return elevation < obstacleElevation - drop.drop;
}

}  // namespace leemap
