/*
 * Writes a small raster by filling a dataset in memory and handing it to the driver that is to
 * store it. Going through memory lets cells, position and coordinate system be set the same way
 * for a driver that can only copy an existing dataset. Whatever fails along the checked steps is
 * thrown as a runtime_error, not reported as a test failure. The signed byte helper only adapts
 * the description, so it is applied before the writing.
 */
#include "support/gdal_rasters.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <stdexcept>

namespace leemap::tools::testing {

void writeRaster(const std::string& path, const std::string& driver, const SourceRaster& raster) {
  GDALAllRegister();
  GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* target = GetGDALDriverManager()->GetDriverByName(driver.c_str());
  if (memory == nullptr || target == nullptr) throw std::runtime_error("no GDAL driver " + driver);
  GDALDatasetUniquePtr dataset(memory->Create("", raster.columns, raster.rows, raster.bands, raster.type, nullptr));
  if (!dataset) throw std::runtime_error("cannot make a raster in memory");
  // The write below reads columns times rows cells, so a shorter list is filled up with zeros and
  // a longer one cut: no values at 4 by 3 give 12 zeros. Every band gets these same cells.
  std::vector<double> values = raster.values;
  values.resize(static_cast<std::size_t>(raster.columns) * static_cast<std::size_t>(raster.rows), 0.0);
  for (int b = 1; b <= raster.bands; ++b) {
    GDALRasterBand* band = dataset->GetRasterBand(b);
    if (raster.noData) band->SetNoDataValue(*raster.noData);
    if (!raster.unitType.empty()) band->SetUnitType(raster.unitType.c_str());
    if (raster.scale) band->SetScale(*raster.scale);
    if (raster.offset) band->SetOffset(*raster.offset);
    if (band->RasterIO(GF_Write, 0, 0, raster.columns, raster.rows, values.data(), raster.columns, raster.rows, GDT_Float64,
                       0, 0, nullptr) != CE_None) {
      throw std::runtime_error("cannot fill the raster");
    }
  }
  if (raster.transform) {
    std::array<double, 6> transform = *raster.transform;
    dataset->SetGeoTransform(transform.data());
  }
  if (!raster.srs.empty()) {
    OGRSpatialReference srs;
    if (srs.SetFromUserInput(raster.srs.c_str()) != OGRERR_NONE) throw std::runtime_error("no such system " + raster.srs);
    // Puts easting or longitude first, as the transform does, even where the system's definition
    // puts latitude first.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    dataset->SetSpatialRef(&srs);
  }
  CPLStringList options;
  for (const std::string& option : raster.creationOptions) options.AddString(option.c_str());
  // FALSE lets the driver store an approximation of what its format cannot hold exactly. The copy
  // is closed on return, which completes the file.
  GDALDatasetUniquePtr copy(target->CreateCopy(path.c_str(), dataset.get(), FALSE, options.List(), nullptr, nullptr));
  if (!copy) throw std::runtime_error("GDAL cannot write " + path + ": " + CPLGetLastErrorMsg());
}

SourceRaster signedBytes(SourceRaster raster) {
#if GDAL_VERSION_NUM >= GDAL_COMPUTE_VERSION(3, 7, 0)
  raster.type = GDT_Int8;
#else
  raster.type = GDT_Byte;
  raster.creationOptions.push_back("PIXELTYPE=SIGNEDBYTE");
  // -128 becomes 128 and -1 becomes 255, while 0 to 127 stay as they are.
  for (double& value : raster.values) value = value < 0 ? value + 256 : value;
#endif
  return raster;
}

}  // namespace leemap::tools::testing
