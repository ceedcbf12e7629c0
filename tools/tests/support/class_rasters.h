#pragma once
// Class rasters read back through GDAL, as a GIS reads them, and compared cell by cell.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace leemap::tools::testing {

struct ColourEntry {
  short r = 0, g = 0, b = 0, a = 0;
  bool operator==(const ColourEntry&) const = default;
};

struct ClassRasterFile {
  int columns = 0;
  int rows = 0;
  int bands = 0;
  std::string dataType;
  std::array<double, 6> transform{};
  std::string srsWkt;  // empty without a coordinate system
  std::optional<double> noData;
  std::vector<ColourEntry> colours;  // the first three entries of the colour table
  std::vector<std::string> categories;
  std::string description;
  std::map<std::string, std::string> metadata;  // of the band
  std::string compression;
  int blockColumns = 0, blockRows = 0;
  std::vector<uint8_t> cells;  // as stored, first row first
};

/// Reads a raster written by leemap-map or leemap-export; fails the test when GDAL cannot.
ClassRasterFile readClassRasterFile(const std::string& path);

/// A band of a raster of several bands, or of shares, as a GIS reads it.
struct RasterBandFile {
  std::string dataType;
  std::optional<double> noData;
  std::vector<std::string> categories;
  std::string description;
  std::map<std::string, std::string> metadata;
  std::vector<double> values;  // as stored, first row first
  std::string colourInterpretation;  // as GDAL names it: Gray, Palette, Red, Alpha, Undefined, ...
};

struct RasterBandsFile {
  int columns = 0;
  int rows = 0;
  std::array<double, 6> transform{};
  std::string interleave;  // of the image structure: BAND, PIXEL, or none
  std::vector<RasterBandFile> bands;
};

/// Reads every band of a raster; fails the test when GDAL cannot.
RasterBandsFile readRasterBands(const std::string& path);

/// The cells of a grid of `columns` turned over as a grid stored south row first or east column
/// first is turned to north row first, west column first.
std::vector<uint8_t> northUp(const std::vector<uint8_t>& cells, int columns, bool southRowFirst,
                             bool eastColumnFirst);

/// "" when the cells agree, otherwise where they first differ: "row R, column C: X, not Y".
std::string firstDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual, int columns);
std::string firstDifference(const std::vector<double>& expected, const std::vector<double>& actual, int columns);

/// Whether two coordinate systems (as WKT) are the same system.
bool sameCoordinateSystem(const std::string& a, const std::string& b);

}  // namespace leemap::tools::testing
