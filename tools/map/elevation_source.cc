#include "map/elevation_source.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <utility>

#include "common/gdal_errors.h"
#include "common/raster_checks.h"
#include "common/signed_bytes.h"
#include "common/source_file.h"
#include "common/tool_messages.h"
#include "map/block_rows.h"

namespace leemap::tools {
namespace {

/// Whether every value of a band of this type is a whole 16-bit elevation.
bool holdsWholeElevations(GDALDataType type) {
  // Unsigned 16-bit cells fall to the default because they reach 65535, beyond the 32767 of a
  // signed elevation; they are read as floating-point values instead.
  switch (type) {
    case GDT_Byte:
#if GDAL_VERSION_NUM >= GDAL_COMPUTE_VERSION(3, 7, 0)
    // GDT_Int8 exists only from GDAL 3.7 on, so older headers could not compile this case.
    case GDT_Int8:
#endif
    case GDT_Int16:
      return true;
    default:
      return false;
  }
}

/// The UTM system of WGS 84 whose zone holds the longitude, for the advice to reproject.
std::string utmCode(double longitude, double latitude) {
  // Zones are 6 degrees wide and start at 180 west: longitude 15 gives floor(195 / 6) + 1 = 33, so
  // EPSG:32633 in the north. Longitude 180 would give 61, which the clamp brings back to 60.
  int zone = std::clamp(static_cast<int>(std::floor((longitude + 180) / 6)) + 1, 1, 60);
  return "EPSG:" + std::to_string((latitude >= 0 ? 32600 : 32700) + zone);
}

/// The units of the coordinates, from the raster's coordinate system; the reason when they are
/// none that the model can relate to elevations.
bool describeCoordinates(const OGRSpatialReference* srs, const std::optional<LinearUnit>& bandUnit,
                         const std::string& source, RasterGeometry& geometry, ToolMessages& messages,
                         std::string& problem) {
  if (srs == nullptr || srs->IsEmpty()) {
    geometry.horizontalUnit = bandUnit.value_or(LinearUnit::Metre);
    messages.warning(source + " has no coordinate system; its coordinates are taken in " +
                     std::string(pluralName(geometry.horizontalUnit)));
    return true;
  }
  if (srs->IsGeographic()) {
    if (std::optional<std::string> degrees = angleUnitProblem(*srs)) {
      problem = *degrees;
      return false;
    }
    geometry.geographic = true;
    return true;
  }
  const char* name = nullptr;
  std::optional<LinearUnit> unit = linearUnitOfMetres(srs->GetLinearUnits(&name));
  if (!unit) {
    problem = "its coordinates are in " + quoted(name) +
              ", none of metres, feet and US survey feet (gdalwarp -t_srs reprojects it to a system in metres)";
    return false;
  }
  geometry.horizontalUnit = *unit;
  return true;
}

/// The band of the elevations: band `bandNumber` (from 1), or with 0 the raster's only band; null
/// and the reason when there is none such, or its cells are complex numbers.
GDALRasterBand* elevationBand(GDALDataset& dataset, int bandNumber, std::string& problem) {
  int bands = dataset.GetRasterCount();
  if (bandNumber == 0 && bands != 1) {
    problem = "it has " + std::to_string(bands) + " bands, an elevation raster has one (-b N takes band N)";
    return nullptr;
  }
  if (bandNumber > bands) {
    problem = "it has " + std::to_string(bands) + (bands == 1 ? " band" : " bands") + ", no band " +
              std::to_string(bandNumber);
    return nullptr;
  }
  GDALRasterBand* band = dataset.GetRasterBand(std::max(bandNumber, 1));
  if (std::optional<std::string> complex = complexCellsProblem(*band)) {
    problem = *complex;
    return nullptr;
  }
  return band;
}

/// The units of the coordinates and of the elevations, the unit of the band or, where it names
/// none, that of the coordinates (metres on a geographic raster), which is noted; false and the
/// reason when the band's unit or the coordinate system's is none that the model relates.
bool describeUnits(GDALDataset& dataset, GDALRasterBand& band, const std::string& path, RasterGeometry& geometry,
                   ToolMessages& messages, std::string& problem) {
  std::string unitType = band.GetUnitType() ? band.GetUnitType() : "";
  std::optional<LinearUnit> bandUnit = linearUnitOfName(unitType);
  if (!bandUnit && !unitType.empty()) {
    problem = "its elevation unit " + quoted(unitType.c_str()) + " is none of metres, feet and US survey feet";
    return false;
  }
  if (!describeCoordinates(dataset.GetSpatialRef(), bandUnit, path, geometry, messages, problem)) return false;
  LinearUnit coordinateUnit = geometry.geographic ? LinearUnit::Metre : geometry.horizontalUnit;
  geometry.elevationUnit = bandUnit.value_or(coordinateUnit);
  if (!bandUnit) {
    messages.note(path + " names no elevation unit; its elevations are taken in " +
                  std::string(pluralName(geometry.elevationUnit)) +
                  (geometry.geographic ? "" : ", the unit of its coordinates"));
  }
  return true;
}

/// Refuses latitudes beyond the poles, and warns of a span of latitude too wide for every cell
/// to be taken at the mid-latitude, with the command that reprojects the raster.
bool checkLatitudes(const RasterGeometry& geometry, const std::string& path, ToolMessages& messages,
                    std::string& problem) {
  const GridExtent& extent = geometry.extent;
  if (extent.minY < -90 || extent.maxY > 90) {
    problem = "its latitudes reach " + messageNumber(extent.minY < -90 ? extent.minY : extent.maxY) +
              ", beyond the poles";
    return false;
  }
  double span = extent.maxY - extent.minY;
  if (span > LatitudeSpanWarning) {
    double midLatitude = (extent.maxY + extent.minY) / 2, midLongitude = (extent.maxX + extent.minX) / 2;
    messages.warning(path + " spans " + messageNumber(span) + " degrees of latitude, and every cell is taken at the " +
                     "mid-latitude " + messageNumber(midLatitude) + "; for true distances reproject it first: " +
                     "gdalwarp -t_srs " + utmCode(midLongitude, midLatitude) + " -r bilinear " + path +
                     " projected.tif");
  }
  return true;
}

}  // namespace

std::unique_ptr<ElevationSource> ElevationSource::open(const std::string& path, int bandNumber,
                                                       ToolMessages& messages, ToolStatus& status) {
  if (std::optional<std::string> problem = unreadableSource(path)) {
    messages.failure(*problem);
    status = SourceUnreadable;
    return nullptr;
  }
  GDALAllRegister();
  std::unique_ptr<ElevationSource> source(new ElevationSource());
  source->path_ = path;
  source->bandNumber_ = bandNumber;
  // The rows are decoded on the run's own threads, a share of the blocks on each (map/block_rows.h).
  // A GeoTIFF's handles decode on their caller alone: with GDAL_NUM_THREADS set, each of their reads
  // would hand its few blocks to GDAL's threads and wait for them, most of a run spent waking them.
  GDALDriverH driver = GDALIdentifyDriver(path.c_str(), nullptr);
  if (driver != nullptr && std::string_view(GDALGetDriverShortName(driver)) == "GTiff") {
    source->openOptions_ = {"NUM_THREADS=1"};
  }
  std::string problem;
  source->dataset_ = source->openHandle(problem);
  if (source->dataset_ == nullptr) {
    messages.failure("cannot read " + path + " as a raster" + problem);
    status = SourceUnreadable;
    return nullptr;
  }
  if (!source->checkAndDescribe(messages, problem)) {
    messages.failure(path + ": " + problem);
    status = SourceRefused;
    return nullptr;
  }
  return source;
}

bool ElevationSource::checkAndDescribe(ToolMessages& messages, std::string& problem) {
  GDALDataset& dataset = *dataset_;
  band_ = elevationBand(dataset, bandNumber_, problem);
  if (band_ == nullptr) return false;
  GDALRasterBand& band = *band_;
  NorthUpGrid grid;
  std::optional<std::string> gridProblem = northUpGridOf(dataset, path_, "", grid);
  if (!gridProblem) gridProblem = extentProblem(grid.extent);
  if (gridProblem) {
    problem = *gridProblem;
    return false;
  }
  geometry_.columns = grid.columns;
  geometry_.rows = grid.rows;
  geometry_.extent = grid.extent;
  transform_ = grid.transform;
  if (!describeUnits(dataset, band, path_, geometry_, messages, problem)) return false;
  if (geometry_.geographic && !checkLatitudes(geometry_, path_, messages, problem)) return false;

  int hasScale = 0, hasOffset = 0;
  double scale = band.GetScale(&hasScale), offset = band.GetOffset(&hasOffset);
  scale_ = hasScale ? scale : 1;
  offset_ = hasOffset ? offset : 0;
  if (std::optional<std::string> scaling = scaleOrOffsetProblem(scale_, offset_)) {
    problem = *scaling;
    return false;
  }
  geometry_.wholeElevations = holdsWholeElevations(band.GetRasterDataType()) && scale_ == 1 && offset_ == 0;
  if (!(band.GetMaskFlags() & GMF_ALL_VALID)) mask_ = band.GetMaskBand();
  signedBytes_ = holdsSignedBytes(band);
  if (signedBytes_) signedNoData_ = signedByteNoData(band);
  return true;
}

std::unique_ptr<ElevationSource> ElevationSource::openAgain(ToolStatus& status) const {
  std::ostream silent(nullptr);  // the source said its notes when it was first opened
  ToolMessages quiet("", silent, true);
  std::unique_ptr<ElevationSource> again = open(path_, bandNumber_, quiet, status);
  if (again) again->decodeOnThreads(decodingThreads_);
  return again;
}

GDALDataset* ElevationSource::openHandle(std::string& problem) const {
  CPLStringList options;
  for (const std::string& option : openOptions_) options.AddString(option.c_str());
  auto* handle = GDALDataset::Open(path_.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, nullptr,
                                   options.List());
  if (handle == nullptr) problem = GdalErrors::lastFailure();
  return handle;
}

ElevationSource::~ElevationSource() {
  blockRows_.reset();
  if (dataset_ != nullptr) GDALClose(dataset_);
}

// An empty system is returned as null, so callers have one case to test. The pointer belongs to
// the dataset and must not outlive this object.
const OGRSpatialReference* ElevationSource::spatialReference() const {
  const OGRSpatialReference* srs = dataset_->GetSpatialRef();
  return srs != nullptr && !srs->IsEmpty() ? srs : nullptr;
}

std::vector<std::string> ElevationSource::files() const {
  std::vector<std::string> files;
  // The list belongs to the caller and may be null, which both the loop and CSLDestroy accept.
  char** list = dataset_->GetFileList();
  for (char** file = list; file != nullptr && *file != nullptr; ++file) files.emplace_back(*file);
  CSLDestroy(list);
  // A source that GDAL reads from no file of its own (a dataset in memory) is still its own path.
  if (files.empty()) files.push_back(path_);
  return files;
}

std::size_t ElevationSource::decodedRowsBytes() const {
  int blockColumns = 0, blockRows = 0;
  band_->GetBlockSize(&blockColumns, &blockRows);
  int rows = std::min(BlockRows::rowsOfBand(std::clamp(blockRows, 1, std::max(geometry_.rows, 1))), geometry_.rows);
  std::size_t cellBytes = (geometry_.wholeElevations ? sizeof(int16_t) : sizeof(double)) + (mask_ != nullptr ? 1 : 0);
  return 2 * static_cast<std::size_t>(rows) * static_cast<std::size_t>(geometry_.columns) * cellBytes;
}

std::size_t ElevationSource::blockRowBytes() const {
  auto bandRowBytes = [&](GDALRasterBand& band) {
    int blockColumns = 0, blockRows = 0;
    band.GetBlockSize(&blockColumns, &blockRows);
    blockColumns = std::max(blockColumns, 1);
    std::size_t blocks = (static_cast<std::size_t>(geometry_.columns) + static_cast<std::size_t>(blockColumns) - 1) /
                         static_cast<std::size_t>(blockColumns);
    // Whole blocks, of no more rows of blocks than the raster has.
    blockRows = std::max(blockRows, 1);
    int rows = std::min(BlockRows::rowsOfBand(blockRows), (geometry_.rows + blockRows - 1) / blockRows * blockRows);
    return blocks * static_cast<std::size_t>(blockColumns) * static_cast<std::size_t>(rows) *
           static_cast<std::size_t>(GDALGetDataTypeSizeBytes(band.GetRasterDataType()));
  };
  return bandRowBytes(*band_) + (mask_ != nullptr ? bandRowBytes(*mask_) : 0);
}

bool ElevationSource::readRow(int row, ElevationRow& elevations, std::string& problem) {
  int columns = geometry_.columns;
  auto cells = static_cast<std::size_t>(columns) + 1;
  // In processing order from index 1: cell c of the row (from 1) is stored cell c - 1, so GDAL
  // reads the row straight into place.
  bool whole = geometry_.wholeElevations;
  if (whole) {
    elevations.whole.resize(cells);
  } else {
    elevations.values.resize(cells);
  }
  elevations.withData.resize(cells, 1);
  if (!blockRows_) {
    int handles = BlockRows::handlesFor(decodingThreads_, *band_);
    std::vector<GDALDataset*> opened;
    for (int i = 0; i < handles; ++i) {
      GDALDataset* handle = openHandle(problem);
      if (handle == nullptr) {
        for (GDALDataset* each : opened) GDALClose(each);
        problem = "cannot read " + path_ + " again" + problem;
        return false;
      }
      opened.push_back(handle);
    }
    blockRows_ = std::make_unique<BlockRows>(std::move(opened), path_, std::max(bandNumber_, 1), mask_ != nullptr,
                                             whole ? GDT_Int16 : GDT_Float64);
  }
  void* place = whole ? static_cast<void*>(elevations.whole.data() + 1) : elevations.values.data() + 1;
  if (!blockRows_->readRow(row, place, elevations.withData.data() + 1, problem)) return false;
  if (mask_ == nullptr && signedNoData_) std::fill(elevations.withData.begin(), elevations.withData.end(), 1);
  if (signedBytes_) {
    if (whole) {
      restoreSigns(elevations.whole.data() + 1, cells - 1);
    } else {
      restoreSigns(elevations.values.data() + 1, cells - 1);
    }
    if (signedNoData_) {
      for (std::size_t c = 1; c < cells; ++c) {
        double value = whole ? elevations.whole[c] : elevations.values[c];
        if (value == *signedNoData_) elevations.withData[c] = 0;
      }
    }
  }
  if (!whole) {
    for (std::size_t c = 1; c < cells; ++c) elevations.values[c] = elevations.values[c] * scale_ + offset_;
  }
  elevations.everyCellWithData = (mask_ == nullptr && !signedNoData_) ||
                                 std::find(elevations.withData.begin() + 1, elevations.withData.end(), 0) ==
                                     elevations.withData.end();
  if (!someCellWithData_) {
    for (std::size_t c = 1; c < cells && !someCellWithData_; ++c) {
      someCellWithData_ = elevations.withData[c] != 0 && (whole || !std::isnan(elevations.values[c]));
    }
  }
  return true;
}

}  // namespace leemap::tools
