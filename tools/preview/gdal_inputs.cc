/*
 * Turns raster files into the grids that a preview is drawn from. The two open functions check the
 * file, the band and its cell type, then hand the open dataset to an input object that owns it.
 * Its read sizes the block cache, brings the band onto the shrunken grid by means or by sampling,
 * and turns the grid north up. Elevations and floating-point overlays get NaN for their no-data
 * value; the overlay's legend is filled from metadata. Elevations may be read only when cell()
 * gives a size, so callers ask for that first.
 */
#include "preview/gdal_inputs.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/class_raster.h"
#include "common/gdal_errors.h"
#include "common/linear_units.h"
#include "common/share_band.h"

namespace leemap::tools {
namespace {

constexpr double Pi = 3.14159265358979323846;
/// Room in GDAL's block cache beyond two rows of blocks of the band being read.
constexpr std::size_t CacheMargin = std::size_t{8} << 20;

GDALDatasetUniquePtr openRaster(const std::string& path, std::vector<std::string>& files, std::string& problem) {
  struct stat info {};
  // GDAL also opens directories and connection strings, so the path has to pass as a regular file
  // first. stat follows links, so a link to a regular file passes.
  if (::stat(path.c_str(), &info) != 0) {
    problem = "cannot open " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = "cannot read " + path + ": it is not a regular file";
    return nullptr;
  }
  GDALAllRegister();
  GDALDatasetUniquePtr dataset(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
  if (!dataset) {
    problem = "cannot read " + path + " as a raster" + GdalErrors::lastFailure();
    return nullptr;
  }
  if (dataset->GetRasterCount() < 1) {
    problem = path + " holds no raster band";
    return nullptr;
  }
  char** list = dataset->GetFileList();
  for (char** file = list; file != nullptr && *file != nullptr; ++file) files.emplace_back(*file);
  CSLDestroy(list);
  // GDAL's list may be empty or spell the path differently. Adding the path, even a second time,
  // makes sure that the caller's check of the output against its inputs sees it.
  files.push_back(path);
  return dataset;
}

/// Which way the stored rows and columns run; the picture has north at the top, west at the left.
struct Orientation {
  bool southRowFirst = false;
  bool eastColumnFirst = false;
};

// transform[5] is the step in y from one row to the next, negative when rows run south, and
// transform[1] the step in x from column to column. A dataset without a geotransform is taken as
// north up already.
Orientation orientationOf(GDALDataset& dataset) {
  double transform[6];
  if (dataset.GetGeoTransform(transform) != CE_None) return {};
  return {transform[5] > 0, transform[1] < 0};
}

template <typename T>
void turnNorthUp(std::vector<T>& cells, int columns, int rows, Orientation orientation) {
  auto rowStart = [&](int row) { return cells.begin() + static_cast<std::ptrdiff_t>(row) * columns; };
  if (orientation.southRowFirst) {
    // Swaps rows from the outside in: of 5 rows, 0 with 4 and 1 with 3, while the middle one
    // stays.
    for (int row = 0; row < rows / 2; ++row)
      std::swap_ranges(rowStart(row), rowStart(row + 1), rowStart(rows - 1 - row));
  }
  if (orientation.eastColumnFirst) {
    for (int row = 0; row < rows; ++row) std::reverse(rowStart(row), rowStart(row + 1));
  }
}

/// Sizes GDAL's block cache for reading the band strip by strip: two rows of its blocks (a strip
/// may straddle them) and of its mask's, so that no block is read twice.
void holdBlockRows(GDALRasterBand& band) {
  int blockColumns = 0, blockRows = 0;
  band.GetBlockSize(&blockColumns, &blockRows);
  blockColumns = std::max(blockColumns, 1);
  // Rounded up, since a block at the right edge takes its full size in the cache: 1000 columns in
  // blocks of 256 make 4 blocks, 1024 cells across. With 256 rows of Float32 that is 1 MiB for a
  // row of blocks, so the limit becomes 2 MiB plus the margin.
  std::size_t blocks = (static_cast<std::size_t>(band.GetXSize()) + static_cast<std::size_t>(blockColumns) - 1) /
                       static_cast<std::size_t>(blockColumns);
  std::size_t cells =
      blocks * static_cast<std::size_t>(blockColumns) * static_cast<std::size_t>(std::max(blockRows, 1));
  std::size_t bytes = cells * static_cast<std::size_t>(GDALGetDataTypeSizeBytes(band.GetRasterDataType()));
  // A mask takes one byte for each cell.
  if (!(band.GetMaskFlags() & GMF_ALL_VALID)) bytes += cells;
  // The limit holds for the whole process, so each read sets it again for its own band.
  GDALSetCacheMax64(static_cast<GIntBig>(2 * bytes + CacheMargin));
}

/// Reads the band on the grid of blocks of shrink x shrink cells, as stored, resampled by
/// `method`. A strip of whole blocks about a row of the band's own blocks high is read at once,
/// in two parts: its blocks of full width and the narrower blocks at the end of its rows, so that
/// GDAL takes every block to be exactly the cells it covers; a last row of lower blocks is read
/// on its own.
template <typename T>
bool readGrid(GDALRasterBand& band, int shrink, GDALRIOResampleAlg method, std::vector<T>& cells,
              const std::string& path, std::string& problem) {
  const int columns = band.GetXSize(), rows = band.GetYSize();
  const int gridColumns = gridCells(columns, shrink), gridRows = gridCells(rows, shrink);
  // Of 10 columns with a shrink of 4, two whole blocks fill the first two grid columns, and the
  // remaining 2 columns make the third.
  const int wholeBlocks = columns / shrink, lastWidth = columns - wholeBlocks * shrink;
  int blockColumns = 0, blockRows = 0;
  band.GetBlockSize(&blockColumns, &blockRows);
  // At least one grid row, even where shrink exceeds the band's block height. Blocks of 256 rows
  // with a shrink of 3 give strips of 85 grid rows, or 255 raster rows.
  const int stripRows = std::max(1, blockRows / shrink);
  constexpr GDALDataType type = std::is_same_v<T, double> ? GDT_Float64 : GDT_Float32;
  // The bytes from one grid row to the next. Both reads below step by it, so that the narrow last
  // column lands beside the whole blocks of its own row instead of being packed over them.
  const auto lineSpace = static_cast<GSpacing>(sizeof(T)) * gridColumns;
  cells.resize(static_cast<std::size_t>(gridColumns) * static_cast<std::size_t>(gridRows));
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = method;
  for (int gy = 0; gy < gridRows;) {
    const int top = gy * shrink;
    // A strip of blocks of full height, or the last row of blocks when it is lower.
    const int strip = rows - top < shrink ? 1 : std::min(stripRows, (rows - top) / shrink);
    // With 10 rows, a shrink of 4 and strips of 2, the first pass reads rows 0 to 7 into grid rows
    // 0 and 1. The second has 2 rows left, fewer than shrink, and reads them alone as grid row 2.
    const int height = std::min(strip * shrink, rows - top);
    T* first = cells.data() + static_cast<std::size_t>(gy) * static_cast<std::size_t>(gridColumns);
    // A part without columns is skipped: a raster narrower than shrink has no whole block, and a
    // width that is a multiple of shrink leaves no remainder.
    bool read = wholeBlocks == 0 || band.RasterIO(GF_Read, 0, top, wholeBlocks * shrink, height, first, wholeBlocks,
                                                  strip, type, sizeof(T), lineSpace, &extra) == CE_None;
    read = read &&
           (lastWidth == 0 || band.RasterIO(GF_Read, wholeBlocks * shrink, top, lastWidth, height, first + wholeBlocks,
                                            1, strip, type, sizeof(T), lineSpace, &extra) == CE_None);
    if (!read) {
      problem = "cannot read lines " + std::to_string(top) + " to " + std::to_string(top + height - 1) + " of " + path +
                GdalErrors::lastFailure();
      return false;
    }
    gy += strip;
  }
  return true;
}

// Replaces the band's no-data value by NaN. It matches exact values, so it has to run before a
// scale or offset changes them. It works on averaged grids too, as GDAL leaves no-data cells out
// of a mean and gives the flag to a block that holds nothing else.
template <typename T>
void clearNoData(GDALRasterBand& band, std::vector<T>& cells) {
  int hasNoData = 0;
  double noData = band.GetNoDataValue(&hasNoData);
  // A NaN flag already is what the cells should hold, and it would compare equal to none of them.
  if (!hasNoData || std::isnan(noData)) return;
  // The flag is brought to the cells' type first: 0.1 as a double differs from 0.1 stored as a
  // float and would match nothing.
  const auto flag = static_cast<T>(noData);
  std::replace(cells.begin(), cells.end(), flag, static_cast<T>(NAN));
}

// Reads the whole text as one finite number, apart from spaces at its ends. strtod stops at the
// first character it cannot use, so its end pointer must reach the end of the text: "12 m" gives
// nothing, and so do "inf" and an empty text.
std::optional<double> numberOf(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::string digits(text);
  char* end = nullptr;
  double value = std::strtod(digits.c_str(), &end);
  if (digits.empty() || end != digits.c_str() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

/// The numbers of a list parted by commas; nothing when any of them is none.
std::optional<std::vector<double>> numbersOf(std::string_view text) {
  // "0,45,90" gives three numbers, while "0,,90" and "0,45," give nothing. A list that is returned
  // therefore holds at least one number, and an absent metadata item, which arrives as empty text,
  // gives none.
  std::vector<double> numbers;
  for (;;) {
    std::size_t comma = text.find(',');
    std::optional<double> number = numberOf(text.substr(0, comma));
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    if (comma == std::string_view::npos) return numbers;
    text.remove_prefix(comma + 1);
  }
}

// Owns the dataset, to which band_ belongs. The constructor takes band_ from dataset_, so dataset_
// must stay declared before it.
class RasterElevations final : public ElevationInput {
 public:
  RasterElevations(GDALDatasetUniquePtr dataset, std::string path)
      : dataset_(std::move(dataset)), band_(dataset_->GetRasterBand(1)), path_(std::move(path)) {}
  int columns() const override { return dataset_->GetRasterXSize(); }
  int rows() const override { return dataset_->GetRasterYSize(); }

  /// The geotransform's cell in the coordinates' unit turned into the unit of the elevations: the
  /// band's unit type, or without one the coordinates' unit (metres for degrees); degrees turned
  /// into ground distance at the mid-latitude.
  std::optional<GroundCell> cell() const override {
    double transform[6];
    if (dataset_->GetGeoTransform(transform) != CE_None) return std::nullopt;
    // Steps are negative for rows that run south or columns that run west; only their size matters
    // here.
    GroundCell cell{std::fabs(transform[1]), std::fabs(transform[5])};
    const char* unitType = band_->GetUnitType();
    std::optional<LinearUnit> elevationUnit = linearUnitOfName(unitType != nullptr ? unitType : "");
    const OGRSpatialReference* srs = dataset_->GetSpatialRef();
    if (srs != nullptr && srs->IsGeographic()) {
      // Elevations without a known unit count as metres here. A cell of 0.01 degrees at latitude
      // 60 becomes 1111.95 m high and, with a cosine of 0.5, about 556 m wide.
      double perDegree = MetresPerDegree / metresPer(elevationUnit.value_or(LinearUnit::Metre));
      // The latitude halfway down the raster: a first edge at 50 and 200 rows of -0.01 degrees
      // give 49.
      double midLatitude = transform[3] + transform[5] * rows() / 2;
      cell.width *= perDegree * std::cos(midLatitude * Pi / 180);
      cell.height *= perDegree;
    } else if (srs != nullptr && !srs->IsEmpty() && elevationUnit) {
      // Metres per coordinate unit over metres per elevation unit: a cell of 10 m becomes about
      // 32.8 under elevations in feet of 0.3048 m. Without a known elevation unit or a coordinate
      // system, the size stays as stored.
      double toElevationUnit = srs->GetLinearUnits() / metresPer(*elevationUnit);
      cell.width *= toElevationUnit;
      cell.height *= toElevationUnit;
    }
    // Written as "not greater than zero" so that NaN is refused too.
    if (!(cell.width > 0) || !(cell.height > 0) || !std::isfinite(cell.width) || !std::isfinite(cell.height)) {
      return std::nullopt;
    }
    return cell;
  }

  bool read(int shrink, ElevationGrid& grid, std::string& problem) override {
    holdBlockRows(*band_);
    if (!readGrid(*band_, shrink, GRIORA_Average, grid.cells, path_, problem)) return false;
    // Comes before the scaling, because the flag is given in stored values. NaN then stays NaN
    // through the arithmetic.
    clearNoData(*band_, grid.cells);
    int hasScale = 0, hasOffset = 0;
    double scale = band_->GetScale(&hasScale), offset = band_->GetOffset(&hasOffset);
    if (hasScale || hasOffset) {
      // A scale the band does not set counts as 1, an offset as 0. Scaling the means gives the
      // same as averaging scaled cells, since the step is linear.
      for (double& value : grid.cells) value = value * (hasScale ? scale : 1) + (hasOffset ? offset : 0);
    }
    grid.columns = gridCells(columns(), shrink);
    grid.rows = gridCells(rows(), shrink);
    turnNorthUp(grid.cells, grid.columns, grid.rows, orientationOf(*dataset_));
    // Needs cell() to give a size, which the caller checks before it reads. A grid cell spans
    // shrink cells each way, so 10 m cells with a shrink of 4 give 40 m.
    GroundCell one = *cell();
    grid.cell = {one.width * shrink, one.height * shrink};
    return true;
  }

 private:
  GDALDatasetUniquePtr dataset_;
  GDALRasterBand* band_;
  std::string path_;
};

class RasterExposure final : public ExposureInput {
 public:
  RasterExposure(GDALDatasetUniquePtr dataset, int band, OverlayKind kind, std::string path)
      : dataset_(std::move(dataset)), band_(dataset_->GetRasterBand(band)), kind_(kind) {
    // Built before the next line moves the string out of path.
    name_ = dataset_->GetRasterCount() > 1 ? path + " band " + std::to_string(band) : path;
    path_ = std::move(path);
  }
  int columns() const override { return dataset_->GetRasterXSize(); }
  int rows() const override { return dataset_->GetRasterYSize(); }
  OverlayKind kind() const override { return kind_; }

  bool read(int shrink, Overlay& overlay, ToolMessages& messages, std::string& problem) override {
    holdBlockRows(*band_);
    bool classes = kind_ == OverlayKind::Classes;
    overlay = Overlay{};
    overlay.kind = kind_;
    overlay.columns = gridCells(columns(), shrink);
    overlay.rows = gridCells(rows(), shrink);
    // Classes take a stored cell, because a mean would invent one: 0 and 2 average to 1. Shares
    // and measures are averaged.
    if (!readGrid(*band_, shrink, classes ? GRIORA_NearestNeighbour : GRIORA_Average, overlay.values, path_, problem)) {
      return false;
    }
    turnNorthUp(overlay.values, overlay.columns, overlay.rows, orientationOf(*dataset_));
    if (classes) {
      describeClasses(overlay, messages);
    } else if (kind_ == OverlayKind::Shares) {
      describeShares(overlay, messages);
    } else {
      describeMeasure(overlay, messages);
    }
    return true;
  }

 private:
  /// A metadata item of the band, or else of the dataset.
  std::string item(std::string_view name) const {
    std::string key(name);
    const char* value = band_->GetMetadataItem(key.c_str());
    if (value == nullptr) value = dataset_->GetMetadataItem(key.c_str());
    return value != nullptr ? value : "";
  }

  void describeClasses(Overlay& overlay, ToolMessages& messages) const {
    int hasNoData = 0;
    double noData = band_->GetNoDataValue(&hasNoData);
    // The flag is compared as a float, the type in which the cells were read. Cells that hold it
    // count as without data and are left out of the warning.
    auto unclassified = std::count_if(overlay.values.begin(), overlay.values.end(), [&](float value) {
      return value != WithoutData && value != Protected && value != Exposed && !(hasNoData && value == static_cast<float>(noData));
    });
    if (unclassified > 0) {
      messages.warning(name_ + " holds " + std::to_string(unclassified) + " cell" + (unclassified == 1 ? "" : "s") +
                       " neither 0 (no data), 1 (Protected) nor 2 (Exposed) among the cells drawn, drawn as relief "
                       "alone");
    }
    std::optional<double> wind = numberOf(item(WindItem)), angle = numberOf(item(AngleItem));
    if (wind && angle) {
      overlay.wind = WindTitle{*wind, *angle};
    } else {
      messages.warning(name_ + " names no wind direction and inflection angle (" + std::string(WindItem) + ", " +
                       std::string(AngleItem) + "); no arrow drawn");
    }
  }

  void describeShares(Overlay& overlay, ToolMessages& messages) const {
    clearNoData(*band_, overlay.values);
    // Comparisons with NaN are false, so cells without data are not counted; this relies on the
    // clearing just before. The values beyond are counted but left as they are.
    auto beyond =
        std::count_if(overlay.values.begin(), overlay.values.end(), [](float value) { return value < 0 || value > 1; });
    if (beyond > 0) {
      messages.warning(name_ + " holds " + std::to_string(beyond) + " value" + (beyond == 1 ? "" : "s") +
                       " beyond the shares 0 to 1 among the cells drawn, drawn as relief alone");
    }
    overlay.angle = numberOf(item(AngleItem));
    std::optional<std::vector<double>> directions = numbersOf(item(WindItem)), weights = numbersOf(item(WeightsItem));
    // Directions and weights are paired by position, so the lengths must agree, and one negative
    // weight refuses the whole rose. The overlay then keeps its angle but gets no rose.
    bool rose = directions && weights && directions->size() == weights->size() &&
                std::all_of(weights->begin(), weights->end(), [](double weight) { return weight >= 0; });
    if (!rose) {
      messages.warning(name_ + " names no wind rose (" + std::string(WindItem) + " and " + std::string(WeightsItem) +
                       ", lists of the same length); no rose drawn");
      return;
    }
    for (std::size_t i = 0; i < directions->size(); ++i) overlay.rose.push_back({(*directions)[i], (*weights)[i]});
  }

  /// A measure's ramp from its least to its largest value among the cells drawn, and what its
  /// legend says: the measure, its unit and reach or angle, and its wind or directions.
  void describeMeasure(Overlay& overlay, ToolMessages& messages) const {
    clearNoData(*band_, overlay.values);
    bool any = false;
    for (float value : overlay.values) {
      if (!std::isfinite(value)) continue;
      // The first finite value sets both ends, whatever they held before, and later ones widen the
      // range: 4, 9 and 2 end as 2 to 9.
      overlay.least = any ? std::min(overlay.least, static_cast<double>(value)) : value;
      overlay.largest = any ? std::max(overlay.largest, static_cast<double>(value)) : value;
      any = true;
    }
    if (!any) messages.warning(name_ + " holds no value of its measure among the cells drawn, drawn as relief alone");
    // Gives the ramp a width when all values are equal or there are none: a flat 5 runs from 5 to
    // 6.
    if (!(overlay.largest > overlay.least)) overlay.largest = overlay.least + 1;
    overlay.measure = item(MeasureItem);
    overlay.unit = item(UnitItem);
    overlay.reach = item(ReachItem);
    overlay.angle = numberOf(item(AngleItem));
    std::optional<std::vector<double>> directions = numbersOf(item(WindItem)), weights = numbersOf(item(WeightsItem));
    if (!directions || directions->empty()) return;
    // A single direction is titled as a wind rather than a rose, and a missing angle counts as 0
    // without a warning, unlike for classes.
    if (directions->size() == 1) {
      overlay.wind = WindTitle{directions->front(), overlay.angle.value_or(0)};
      return;
    }
    // Several directions: a wind rose's of its weights, or directions added alike (TOPEX's eight).
    overlay.roseWeighed = weights && weights->size() == directions->size();
    // A negative weight counts as 0 here, where describeShares would refuse the rose. Without a
    // matching list of weights, each direction counts as 1.
    for (std::size_t i = 0; i < directions->size(); ++i) {
      overlay.rose.push_back({(*directions)[i], overlay.roseWeighed ? std::max((*weights)[i], 0.0) : 1});
    }
  }

  GDALDatasetUniquePtr dataset_;
  GDALRasterBand* band_;
  OverlayKind kind_;
  std::string path_;
  std::string name_;  // the raster, and its band when it has several
};

}  // namespace

std::unique_ptr<ElevationInput> openRasterElevations(const std::string& path, std::vector<std::string>& files,
                                                     std::string& problem) {
  GDALDatasetUniquePtr dataset = openRaster(path, files, problem);
  if (!dataset) return nullptr;
  // Reading complex cells into real ones would silently drop their imaginary part, so they are
  // refused before any read.
  if (GDALDataTypeIsComplex(dataset->GetRasterBand(1)->GetRasterDataType())) {
    problem = path + ": its cells are complex numbers, not elevations";
    return nullptr;
  }
  return std::make_unique<RasterElevations>(std::move(dataset), path);
}

std::unique_ptr<ExposureInput> openRasterExposure(const std::string& path, int band, std::vector<std::string>& files,
                                                  std::string& problem) {
  GDALDatasetUniquePtr dataset = openRaster(path, files, problem);
  if (!dataset) return nullptr;
  int bands = dataset->GetRasterCount();
  // Bands count from 1, so the count itself is the last valid number. This comes before the band
  // is used below, since GetRasterBand gives null for a number beyond it.
  if (band > bands) {
    problem = path + " has " + std::to_string(bands) + " band" + (bands == 1 ? "" : "s") + ": --band " +
              std::to_string(band) + " names none of them";
    return nullptr;
  }
  GDALDataType type = dataset->GetRasterBand(band)->GetRasterDataType();
  // The cell type decides how the band is read and described: Byte keeps this kind, floats are
  // told apart by metadata, and other types are refused. The measure is looked up on the band
  // alone here, whereas item() falls back on the dataset.
  OverlayKind kind = OverlayKind::Classes;
  if (type == GDT_Float32 || type == GDT_Float64) {
    // A band that names its measure is one; any other band of floats holds shares.
    const char* measure = dataset->GetRasterBand(band)->GetMetadataItem(std::string(MeasureItem).c_str());
    kind = measure != nullptr ? OverlayKind::Measures : OverlayKind::Shares;
  } else if (type != GDT_Byte) {
    problem = path + (bands > 1 ? " band " + std::to_string(band) : std::string()) + " holds cells of " +
              GDALGetDataTypeName(type) + ": neither classes (Byte) nor shares of the wind or measures (Float32)";
    return nullptr;
  }
  return std::make_unique<RasterExposure>(std::move(dataset), band, kind, path);
}

}  // namespace leemap::tools
