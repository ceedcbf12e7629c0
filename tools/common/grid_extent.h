#pragma once
// The extent of a north-up grid as the documentation's coordinate lines hold it: the outer edges
// of the cells, worked out from the grid's geotransform.

#include <array>

namespace leemap::tools {

/// Beyond this magnitude a coordinate would not be a map coordinate of any system.
inline constexpr double LargestCoordinate = 1e15;

struct GridExtent {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
};

/// The extent of `columns` x `rows` cells placed by the geotransform (origin x, cell width, 0,
/// origin y, 0, cell height), whichever corner the origin is.
GridExtent gridExtent(const std::array<double, 6>& transform, int columns, int rows);

/// Whether every edge is a finite coordinate of at most LargestCoordinate in magnitude; the first
/// one that is not, otherwise.
bool withinMapCoordinates(const GridExtent& extent, double& outlier);

}  // namespace leemap::tools
