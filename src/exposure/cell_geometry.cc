#include "exposure/cell_geometry.h"

#include "numeric/number_forms.h"

namespace leemap {
namespace {

RealNum metresPer(LinearUnit unit) {
  switch (unit) {
    case LinearUnit::Foot:
      return parseRealNum("0.3048").value;
    case LinearUnit::UsSurveyFoot:
      return RealNum{1200} / RealNum{3937};
    case LinearUnit::Metre:
      break;
  }
  return RealNum{1};
}

}  // namespace

MidLatitudeCosine tryMidLatitudeCosine(const ModelGrid& grid) {
  CheckedSteps step;
  RealNum extent = step(trySubtract(grid.maxY, grid.minY), Operation::Subtract);
  // Halving and dividing by 180 only make a number smaller: they cannot overflow.
  RealNum midLatitude = step(tryAdd(tryDivide(extent, RealNum{2}).value, grid.minY), Operation::Add);
  RealNum scaled = step(tryMultiply(midLatitude, Pi), Operation::Multiply);
  return {cosine(tryDivide(scaled, RealNum{180}).value), step.failure()};
}

RealNum midLatitudeCosine(const ModelGrid& grid) {
  MidLatitudeCosine result = tryMidLatitudeCosine(grid);
  if (result.failure) failArithmetic(*result.failure);
  return result.cosine;
}

bool hasNegativeCellSize(const ModelGrid& grid) {
  // A mid-latitude too large to turn into radians is left to the degree conversion, which
  // reports its overflow at the place where it has always met it.
  auto cosineBelowZero = [&] {
    MidLatitudeCosine cos = tryMidLatitudeCosine(grid);
    return !cos.failure && cos.cosine < RealNum{};
  };
  return grid.rows < 0 || grid.columns < 0 || grid.cellSize.cellWidth < RealNum{} ||
         grid.cellSize.cellHeight < RealNum{} || (grid.geographic && cosineBelowZero());
}

CellSize groundCellSize(const ModelGrid& grid) {
  CellSize cell = grid.cellSize;
  std::optional<LinearUnit> unit = grid.coordinateUnit;
  if (grid.geographic) {
    // Degrees become metres, or feet for elevations in feet; US survey feet are reached from metres.
    RealNum cos = midLatitudeCosine(grid);
    unit = grid.elevationUnit == LinearUnit::Foot ? LinearUnit::Foot : LinearUnit::Metre;
    RealNum factor = unit == LinearUnit::Foot ? FeetPerDegree : MetresPerDegree;
    cell = {(cell.cellWidth * factor) * cos, cell.cellHeight * factor};
  }
  if (unit && *unit != grid.elevationUnit) {
    // Into the unit of the elevations, which stay exactly as they are.
    RealNum from = metresPer(*unit), to = metresPer(grid.elevationUnit);
    cell = {(cell.cellWidth * from) / to, (cell.cellHeight * from) / to};
  }
  return cell;
}

RealNum sweepThreshold(const CellSize& cellSize) {
  RealNum diagonal = (arcTangent(cellSize.cellWidth / cellSize.cellHeight) * RealNum{180}) / Pi;
  return RealNum{360} - diagonal;
}

}  // namespace leemap
