#include "exposure/cell_geometry.h"

#include "exposure/column_direction_sweep.h"
#include "exposure/row_direction_sweep.h"

namespace leemap {

RealNum midLatitudeCosine(const RasterDoc& doc) {
  RealNum midLatitude = (doc.maxY - doc.minY) / RealNum{2} + doc.minY;
  return cosine((midLatitude * Pi) / RealNum{180});
}

void convertDegreeCellSize(const RasterDoc& doc, const UnitTexts& units, CellSize& cellSize) {
  RealNum cos = midLatitudeCosine(doc);
  // The unit check has refused every value unit but metres and feet.
  RealNum factor = units.valueUnitsUpper == "M" ? MetresPerDegree : FeetPerDegree;
  cellSize.cellWidth = (cellSize.cellWidth * factor) * cos;
  cellSize.cellHeight = cellSize.cellHeight * factor;
}

RealNum sweepThreshold(const CellSize& cellSize) {
  RealNum diagonal = (arcTangent(cellSize.cellWidth / cellSize.cellHeight) * RealNum{180}) / Pi;
  return RealNum{360} - diagonal;
}

void classifyRaster(const RasterDoc& doc, const UnitTexts& units, CellSize& cellSize, const WindFrame& frame,
                    RowStreams& streams, SweepLines& lines) {
  if (units.refSystemUpper == LatLongSystem) convertDegreeCellSize(doc, units, cellSize);
  RealNum threshold = sweepThreshold(cellSize);
  SweepSetting setting{doc.rows, doc.columns, cellSize, frame.mappedDirection, frame.tanInflection};
  if (frame.mappedDirection < threshold) {
    rowDirectionSweep(setting, streams, lines);
  } else {
    columnDirectionSweep(setting, streams, lines);
  }
}

}  // namespace leemap
