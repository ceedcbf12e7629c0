#include "driver/documented_grid.h"

namespace leemap {

ModelGrid documentedGrid(const RasterDoc& doc, const UnitTexts& units) {
  ModelGrid grid;
  grid.rows = doc.rows;
  grid.columns = doc.columns;
  grid.cellSize = {doc.cellWidth, doc.cellHeight};
  grid.minY = doc.minY;
  grid.maxY = doc.maxY;
  grid.geographic = units.refSystemUpper == LatLongSystem;
  // The unit check has refused every value unit of a latitude/longitude raster but metres and feet.
  grid.elevationUnit = units.valueUnitsUpper == "FT" ? LinearUnit::Foot : LinearUnit::Metre;
  return grid;
}

}  // namespace leemap
