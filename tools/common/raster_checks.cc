/*
 * Examines an open GDAL raster before its cells are read. A check answers with a phrase about the
 * raster, for a message to take in, or with nothing when the raster passes. They share no state;
 * northUpGridOf also fills the caller's grid, whose extent is of the type that extentProblem
 * takes.
 */
#include "common/raster_checks.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <utility>

#include "common/tool_messages.h"

namespace leemap::tools {

std::optional<std::string> complexCellsProblem(GDALRasterBand& band) {
  if (GDALDataTypeIsComplex(band.GetRasterDataType())) return "its cells are complex numbers";
  return std::nullopt;
}

std::optional<std::string> scaleOrOffsetProblem(double scale, double offset) {
  // The scale is looked at first, so when both are NaN or infinite the reason names the scale
  // alone.
  for (auto [what, value] : {std::pair{"scale", scale}, std::pair{"offset", offset}}) {
    if (!std::isfinite(value)) {
      return "its band's " + std::string(what) + " " + messageNumber(value) + " makes no elevation a number";
    }
  }
  return std::nullopt;
}

std::optional<std::string> northUpGridOf(GDALDataset& dataset, const std::string& path, std::string_view rotatedLead,
                                         NorthUpGrid& grid) {
  grid.columns = dataset.GetRasterXSize();
  grid.rows = dataset.GetRasterYSize();
  std::array<double, 6>& transform = grid.transform;
  // GDAL writes straight into the caller's grid: after a refusal its columns and rows are already
  // set, but its extent is not, so only a grid returned without a reason may be used.
  if (dataset.GetGeoTransform(transform.data()) != CE_None) {
    return "it has no georeferencing, so its cell size is unknown "
           "(gdal_translate -a_ullr ULX ULY LRX LRY -a_srs ... gives it one)";
  }
  if (transform[2] != 0 || transform[4] != 0) {
    return "its grid is rotated or skewed (geotransform terms " + messageNumber(transform[2]) + " and " +
           messageNumber(transform[4]) + "); " + std::string(rotatedLead) + "gdalwarp " + path +
           " northup.tif turns it north up";
  }
  for (double size : {transform[1], transform[5]}) {
    // The negated comparison refuses NaN as well as 0. The sign is not looked at: a cell height of
    // -30 or of 30 passes.
    if (!(std::fabs(size) > 0) || !std::isfinite(size)) {
      return "its cells have no size (geotransform " + messageNumber(transform[1]) + ", " +
             messageNumber(transform[5]) + ")";
    }
  }
  grid.extent = gridExtent(transform, grid.columns, grid.rows);
  return std::nullopt;
}

std::optional<std::string> angleUnitProblem(const OGRSpatialReference& srs) {
  constexpr double RadiansPerDegree = 0.017453292519943295;
  const char* name = nullptr;
  double radians = srs.GetAngularUnits(&name);
  // The tolerance takes in the rounding of stored definitions only: gradians, at about 0.015708
  // radians, are 0.0017 away and refused.
  if (std::fabs(radians - RadiansPerDegree) > 1e-12) {
    return "its geographic coordinates are in " + quoted(name) +
           ", not degrees (gdalwarp -t_srs EPSG:4326 turns them into degrees)";
  }
  return std::nullopt;
}

std::string quoted(const char* text) { return std::string("\"") + (text ? text : "?") + "\""; }

std::optional<std::string> extentProblem(const GridExtent& extent) {
  double outlier = 0;
  if (!withinMapCoordinates(extent, outlier)) {
    return "its extent reaches " + messageNumber(outlier) + ", beyond any map coordinate";
  }
  return std::nullopt;
}

}  // namespace leemap::tools
