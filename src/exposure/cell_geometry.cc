#include "exposure/cell_geometry.h"

namespace leemap {

MidLatitudeCosine tryMidLatitudeCosine(const RasterDoc& doc) {
  CheckedSteps step;
  RealNum extent = step(trySubtract(doc.maxY, doc.minY), Operation::Subtract);
  // Halving and dividing by 180 only make a number smaller: they cannot overflow.
  RealNum midLatitude = step(tryAdd(tryDivide(extent, RealNum{2}).value, doc.minY), Operation::Add);
  RealNum scaled = step(tryMultiply(midLatitude, Pi), Operation::Multiply);
  return {cosine(tryDivide(scaled, RealNum{180}).value), step.failure()};
}

RealNum midLatitudeCosine(const RasterDoc& doc) {
  MidLatitudeCosine result = tryMidLatitudeCosine(doc);
  if (result.failure) failArithmetic(*result.failure);
  return result.cosine;
}

Refusal checkCellSize(const RasterDoc& doc, const CellSize& cellSize, const UnitTexts& units) {
  // A mid-latitude too large to turn into radians is left to the degree conversion, which
  // reports its overflow at the place where it has always met it.
  auto cosineBelowZero = [&] {
    MidLatitudeCosine cos = tryMidLatitudeCosine(doc);
    return !cos.failure && cos.cosine < RealNum{};
  };
  bool negative = doc.rows < 0 || doc.columns < 0 || cellSize.cellWidth < RealNum{} ||
                  cellSize.cellHeight < RealNum{} || (units.refSystemUpper == LatLongSystem && cosineBelowZero());
  if (negative) return {"Error : Negative cell sizes are not supported by this module"};
  return {};
}

CellSize groundCellSize(const RasterDoc& doc, const UnitTexts& units, const CellSize& cellSize) {
  if (units.refSystemUpper != LatLongSystem) return cellSize;
  RealNum cos = midLatitudeCosine(doc);
  // The unit check has refused every value unit but metres and feet.
  RealNum factor = units.valueUnitsUpper == "M" ? MetresPerDegree : FeetPerDegree;
  return {(cellSize.cellWidth * factor) * cos, cellSize.cellHeight * factor};
}

RealNum sweepThreshold(const CellSize& cellSize) {
  RealNum diagonal = (arcTangent(cellSize.cellWidth / cellSize.cellHeight) * RealNum{180}) / Pi;
  return RealNum{360} - diagonal;
}

}  // namespace leemap
