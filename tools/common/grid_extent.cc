/*
 * Works out a grid's outer edges and checks that they are plausible map coordinates.
 */
#include "common/grid_extent.h"

#include <cmath>

namespace leemap::tools {

GridExtent gridExtent(const std::array<double, 6>& transform, int columns, int rows) {
  double westX = transform[0], northY = transform[3];
  // With origin y 100 and 10 rows of height -5, southY is 50; a positive height puts it above
  // northY, hence the fmin and fmax.
  double eastX = westX + columns * transform[1], southY = northY + rows * transform[5];
  return {std::fmin(westX, eastX), std::fmax(westX, eastX), std::fmin(northY, southY), std::fmax(northY, southY)};
}

bool withinMapCoordinates(const GridExtent& extent, double& outlier) {
  for (double coordinate : {extent.minX, extent.maxX, extent.minY, extent.maxY}) {
    // NaN would pass the magnitude comparison alone.
    if (!std::isfinite(coordinate) || std::fabs(coordinate) > LargestCoordinate) {
      outlier = coordinate;
      return false;
    }
  }
  return true;
}

}  // namespace leemap::tools
