#pragma once
// What the tools that read elevations through GDAL check of a raster before they read a cell,
// each check said in the same words by each of them: the reason it is refused, or nothing.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/grid_extent.h"

class GDALDataset;
class GDALRasterBand;
class OGRSpatialReference;

namespace leemap::tools {

/// A band of complex numbers, which hold no elevations.
std::optional<std::string> complexCellsProblem(GDALRasterBand& band);

/// A band scale or offset that makes no elevation a number: a scale of NaN would make every cell
/// no data, an infinite one every elevation infinite.
std::optional<std::string> scaleOrOffsetProblem(double scale, double offset);

/// The grid of a raster that the tools take: georeferenced, north up, of cells of a finite size.
struct NorthUpGrid {
  int columns = 0;
  int rows = 0;
  std::array<double, 6> transform{};
  GridExtent extent;
};

/// The grid of the raster at `path`; a grid that is rotated or skewed is refused with `rotatedLead`
/// before the way to turn it north up.
std::optional<std::string> northUpGridOf(GDALDataset& dataset, const std::string& path, std::string_view rotatedLead,
                                         NorthUpGrid& grid);

/// An extent beyond any map coordinate.
std::optional<std::string> extentProblem(const GridExtent& extent);

/// A geographic coordinate system whose angles are not degrees.
std::optional<std::string> angleUnitProblem(const OGRSpatialReference& srs);

/// A text in the messages' quotes: "text", or "?" for none.
std::string quoted(const char* text);

}  // namespace leemap::tools
