#pragma once
// Small rasters written through GDAL itself, as the sources of imports.

#include <gdal.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace leemap::tools::testing {

struct SourceRaster {
  int columns = 4;
  int rows = 3;
  std::vector<double> values;  // the file's rows in order, top row first; band 1 (and any others)
  std::optional<std::array<double, 6>> transform = std::array<double, 6>{500000, 30, 0, 4000090, 0, -30};
  std::string srs = "EPSG:32633";  // any text GDAL takes as a coordinate system; empty for none
  GDALDataType type = GDT_Float32;
  std::optional<double> noData;
  std::string unitType;
  std::optional<double> scale;
  std::optional<double> offset;
  int bands = 1;
  std::vector<std::string> creationOptions;  // NAME=VALUE, of the driver
};

/// Writes the raster with the GDAL driver ("GTiff", "AAIGrid", ...); throws when GDAL cannot.
void writeRaster(const std::string& path, const std::string& driver, const SourceRaster& raster);

/// The raster as signed bytes, its values from -128 to 127, written as GDAL of this build writes
/// them: of the type Int8 where GDAL has it, else as bytes that a GeoTIFF marks as signed
/// (PIXELTYPE=SIGNEDBYTE), each value given as the unsigned byte of its bits.
SourceRaster signedBytes(SourceRaster raster);

}  // namespace leemap::tools::testing
