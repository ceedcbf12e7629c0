#pragma once
// The grid of a raster as the model knows it, whatever its front end read it from: its rows and
// columns, the size of its cells, whether its coordinates are degrees of longitude and latitude,
// and the units of length of its coordinates and of its elevations. The console program's
// documentation files and leemap-map's rasters each translate into it; the model turns it into
// the horizontal size of a cell in the unit of the elevations (see cell_geometry.h), which is all
// the sweeps take of it.

#include <cstdint>
#include <optional>

#include "numeric/real_num.h"

namespace leemap {

/// The extent of one cell along a row and along a column.
struct CellSize {
  RealNum cellWidth;
  RealNum cellHeight;
};

/// The units of length that the model converts between.
enum class LinearUnit : uint8_t { Metre, Foot, UsSurveyFoot };

struct ModelGrid {
  int32_t rows = 0;
  int32_t columns = 0;
  CellSize cellSize;  // in the unit of the coordinates: degrees on a geographic grid
  RealNum minY, maxY;  // the extent south to north, whose middle is the latitude of geographic cells
  bool geographic = false;  // coordinates in degrees of longitude and latitude
  LinearUnit elevationUnit = LinearUnit::Metre;
  // The unit of the coordinates of a grid that is not geographic; none where it is the unit of
  // the elevations, whatever that is.
  std::optional<LinearUnit> coordinateUnit;
};

}  // namespace leemap
