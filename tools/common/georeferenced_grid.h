#pragma once
// The grid of a georeferenced raster as the exposure model takes it, whatever reads the raster
// (leemap-map through GDAL, the Python package from an array's coordinates): the horizontal size
// of its cells in the unit of its elevations, from its extent as the documentation that
// leemap-import writes of it gives it.

#include <optional>
#include <string>

#include "common/grid_extent.h"
#include "common/linear_units.h"
#include "exposure/model_grid.h"

namespace leemap::tools {

struct GeoreferencedGrid {
  int columns = 0;
  int rows = 0;
  GridExtent extent;
  bool geographic = false;                        // coordinates in degrees of longitude and latitude
  LinearUnit horizontalUnit = LinearUnit::Metre;  // of the coordinates of a grid that is not geographic
  LinearUnit elevationUnit = LinearUnit::Metre;
};

/// The horizontal size of a cell in the unit of the elevations, from the texts of the extent that
/// leemap-import writes, read as the program reads them: degrees turned into metres or feet at
/// the mid-latitude, coordinates in another unit than the elevations converted into theirs.
/// Nothing and the reason when the arithmetic fails or a size comes out as 0 or below.
std::optional<CellSize> groundCellSize(const GeoreferencedGrid& grid, std::string& problem);

/// The same for the model's grid of a raster whose cell sizes are given (in degrees on a
/// geographic grid, every cell taken at its mid-latitude), a size of 0 given as it comes out.
std::optional<CellSize> groundCellSize(const ModelGrid& grid, std::string& problem);

}  // namespace leemap::tools
