/*
 * Turns raster files back into plain structs through GDAL and compares grids of cells, so that a
 * test can check what was written. Both readers open the file through one helper; when that fails,
 * the test is marked as failed and the caller gets a struct of defaults. One reader takes the
 * first band as bytes, the other takes each band as doubles. Failures are recorded without
 * stopping the test, so checks after a failed read still run. Comparison yields text, empty for
 * equal grids, which a test can print as it is.
 */
#include "support/class_rasters.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cstdio>

namespace leemap::tools::testing {
namespace {

// GDAL hands out a list ended by a null pointer, or null when the band has no categories, which
// gives an empty vector. The names are copied because the list belongs to the band.
std::vector<std::string> categoryNames(GDALRasterBand& band) {
  std::vector<std::string> categories;
  if (char** names = band.GetCategoryNames()) {
    for (char** name = names; *name != nullptr; ++name) categories.emplace_back(*name);
  }
  return categories;
}

// Splits each KEY=VALUE item at its first equals sign, so "A=b=c" becomes key "A" with value
// "b=c". An item without an equals sign is passed over.
std::map<std::string, std::string> bandMetadata(GDALRasterBand& band) {
  std::map<std::string, std::string> metadata;
  if (char** items = band.GetMetadata()) {
    for (char** item = items; *item != nullptr; ++item) {
      std::string text = *item;
      std::size_t equals = text.find('=');
      if (equals != std::string::npos) metadata[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  return metadata;
}

std::string cellText(uint8_t cell) { return std::to_string(cell); }

// Nine significant digits, so one third prints as 0.333333333. The longest such text, with sign
// and exponent, fits well within the buffer.
std::string cellText(double cell) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", cell);
  return text;
}

template <typename Cell>
std::string differenceOf(const std::vector<Cell>& expected, const std::vector<Cell>& actual, int columns) {
  // Sizes are compared first, so that the loop can index both grids by the same number.
  if (expected.size() != actual.size()) {
    return std::to_string(actual.size()) + " cells, not " + std::to_string(expected.size());
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Cells must match exactly, without tolerance, and a NaN differs even from another NaN. The
    // index counts along rows: with 3 columns, cell 7 is row 2, column 1, both from zero.
    if (expected[i] != actual[i]) {
      return "row " + std::to_string(i / static_cast<std::size_t>(columns)) + ", column " +
             std::to_string(i % static_cast<std::size_t>(columns)) + ": " + cellText(actual[i]) + ", not " +
             cellText(expected[i]);
    }
  }
  return "";
}

/// The raster opened for reading; a failure of the test when GDAL cannot open it.
GDALDatasetUniquePtr openRaster(const std::string& path) {
  // Drivers must be registered before a file can be opened; registering them again does no harm.
  GDALAllRegister();
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!dataset) ADD_FAILURE() << "GDAL cannot open " << path << ": " << CPLGetLastErrorMsg();
  return dataset;
}

std::optional<double> noDataValue(GDALRasterBand& band) {
  int hasNoData = 0;
  // The flag is needed because GDAL returns a number even when the band has no such value.
  double noData = band.GetNoDataValue(&hasNoData);
  return hasNoData ? std::optional<double>(noData) : std::nullopt;
}

}  // namespace

ClassRasterFile readClassRasterFile(const std::string& path) {
  ClassRasterFile file;
  GDALDatasetUniquePtr dataset = openRaster(path);
  if (!dataset) return file;
  file.columns = dataset->GetRasterXSize();
  file.rows = dataset->GetRasterYSize();
  file.bands = dataset->GetRasterCount();
  dataset->GetGeoTransform(file.transform.data());
  if (const OGRSpatialReference* srs = dataset->GetSpatialRef(); srs != nullptr && !srs->IsEmpty()) {
    char* wkt = nullptr;
    // GDAL allocates the text and leaves it to the caller to free, so it is copied into the struct
    // first.
    srs->exportToWkt(&wkt);
    file.srsWkt = wkt;
    CPLFree(wkt);
  }
  if (const char* compression = dataset->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE")) {
    file.compression = compression;
  }
  // Without a band the struct keeps its size, transform and coordinate system, and the remaining
  // fields stay at their defaults.
  if (file.bands < 1) return file;
  GDALRasterBand& band = *dataset->GetRasterBand(1);
  file.dataType = GDALGetDataTypeName(band.GetRasterDataType());
  file.noData = noDataValue(band);
  if (const GDALColorTable* table = band.GetColorTable()) {
    for (int index = 0; index < std::min(3, table->GetColorEntryCount()); ++index) {
      const GDALColorEntry* entry = table->GetColorEntry(index);
      file.colours.push_back({entry->c1, entry->c2, entry->c3, entry->c4});
    }
  }
  file.categories = categoryNames(band);
  file.description = band.GetDescription();
  file.metadata = bandMetadata(band);
  band.GetBlockSize(&file.blockColumns, &file.blockRows);
  // RasterIO writes straight into the vector, so it needs its full size beforehand. The factors
  // are widened before multiplying to keep a large grid from overflowing int.
  file.cells.resize(static_cast<std::size_t>(file.columns) * static_cast<std::size_t>(file.rows));
  // GDAL converts to bytes whatever type the band has, so the stored type shows only in dataType.
  if (band.RasterIO(GF_Read, 0, 0, file.columns, file.rows, file.cells.data(), file.columns, file.rows, GDT_Byte, 0,
                    0, nullptr) != CE_None) {
    ADD_FAILURE() << "GDAL cannot read the cells of " << path;
  }
  return file;
}

RasterBandsFile readRasterBands(const std::string& path) {
  RasterBandsFile file;
  GDALDatasetUniquePtr dataset = openRaster(path);
  if (!dataset) return file;
  file.columns = dataset->GetRasterXSize();
  file.rows = dataset->GetRasterYSize();
  dataset->GetGeoTransform(file.transform.data());
  if (const char* interleave = dataset->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE")) file.interleave = interleave;
  for (int index = 1; index <= dataset->GetRasterCount(); ++index) {
    GDALRasterBand& band = *dataset->GetRasterBand(index);
    // The initialisers follow the order in which the struct declares its fields; the empty braces
    // hold the place of the values, read below.
    RasterBandFile read{GDALGetDataTypeName(band.GetRasterDataType()), noDataValue(band), categoryNames(band),
                        band.GetDescription(), bandMetadata(band), {},
                        GDALGetColorInterpretationName(band.GetColorInterpretation())};
    read.values.resize(static_cast<std::size_t>(file.columns) * static_cast<std::size_t>(file.rows));
    if (band.RasterIO(GF_Read, 0, 0, file.columns, file.rows, read.values.data(), file.columns, file.rows, GDT_Float64,
                      0, 0, nullptr) != CE_None) {
      ADD_FAILURE() << "GDAL cannot read band " << index << " of " << path;
    }
    file.bands.push_back(std::move(read));
  }
  return file;
}

// Works out for each target cell where it comes from. With 2 columns, cells 1 2 3 4 become 3 4 1 2
// when the south row is first, 2 1 4 3 when the east column is first, and 4 3 2 1 when both are.
// The number of columns must not be zero, since the row count is found by dividing by it.
std::vector<uint8_t> northUp(const std::vector<uint8_t>& cells, int columns, bool southRowFirst,
                             bool eastColumnFirst) {
  auto width = static_cast<std::size_t>(columns);
  std::size_t rows = cells.size() / width;
  std::vector<uint8_t> turned(cells.size());
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t column = 0; column < width; ++column) {
      std::size_t fromRow = southRowFirst ? rows - 1 - row : row;
      std::size_t fromColumn = eastColumnFirst ? width - 1 - column : column;
      turned[row * width + column] = cells[fromRow * width + fromColumn];
    }
  }
  return turned;
}

std::string firstDifference(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual, int columns) {
  return differenceOf(expected, actual, columns);
}

std::string firstDifference(const std::vector<double>& expected, const std::vector<double>& actual, int columns) {
  return differenceOf(expected, actual, columns);
}

// Compares the parsed systems, not their text, so different spellings can still agree. Text that
// cannot be parsed gives false, even when both strings are equal.
bool sameCoordinateSystem(const std::string& a, const std::string& b) {
  OGRSpatialReference first, second;
  if (first.importFromWkt(a.c_str()) != OGRERR_NONE || second.importFromWkt(b.c_str()) != OGRERR_NONE) return false;
  return first.IsSame(&second);
}

}  // namespace leemap::tools::testing
