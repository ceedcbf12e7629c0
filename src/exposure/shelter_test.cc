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

Drop tryDrop(const CellSize& cellSize, RealNum tanInflection, int16_t columnSteps, int16_t rowSteps) {
  // u = columnSteps x cellWidth, v = rowSteps x cellHeight, drop = sqrt(u x u + v x v) x tanInflection
  RealResult u = tryMultiply(realFromLongInt(columnSteps), cellSize.cellWidth);
  if (u.code != 0) return {RealNum{}, u.code, Operation::Multiply};
  RealResult v = tryMultiply(realFromLongInt(rowSteps), cellSize.cellHeight);
  if (v.code != 0) return {RealNum{}, v.code, Operation::Multiply};
  RealResult uu = tryMultiply(u.value, u.value);
  if (uu.code != 0) return {RealNum{}, uu.code, Operation::Multiply};
  RealResult vv = tryMultiply(v.value, v.value);
  if (vv.code != 0) return {RealNum{}, vv.code, Operation::Multiply};
  RealResult sum = tryAdd(uu.value, vv.value);
  if (sum.code != 0) return {RealNum{}, sum.code, Operation::Add};
  RealResult distance = trySquareRoot(sum.value);  // of a sum of squares: never negative
  RealResult drop = tryMultiply(distance.value, tanInflection);
  if (drop.code != 0) return {RealNum{}, drop.code, Operation::Multiply};
  return {drop.value};
}

bool isBelowSurfaceExactly(const CellSize& cellSize, RealNum tanInflection, int16_t elevation,
                           int16_t obstacleElevation, int16_t columnSteps, int16_t rowSteps) {
  Drop drop = tryDrop(cellSize, tanInflection, columnSteps, rowSteps);
  if (drop.code != 0) failArithmetic({drop.code, drop.failed});
  // An obstacle of at most 32768 in magnitude less a drop in range never overflows.
  return realFromLongInt(elevation) < realFromLongInt(obstacleElevation) - drop.drop;
}

}  // namespace leemap
