#include "import/import_raster.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "common/grid_extent.h"
#include "common/idrisi_text.h"
#include "common/output_file.h"
#include "common/signed_bytes.h"
#include "common/source_file.h"
#include "import/elevation_cells.h"
#include "import/reference_system.h"

namespace leemap::tools {
namespace {

constexpr std::string_view Me = "leemap-import: ";
/// Cells without data while reading; no rounded elevation takes this value.
constexpr int32_t NoDataCell = std::numeric_limits<int32_t>::min();

/// GDAL's messages are kept for the reports of this tool instead of being printed.
class QuietGdal {
 public:
  QuietGdal() {
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
  static std::string lastMessage() {
    const char* message = CPLGetLastErrorMsg();
    return message && *message ? std::string(": ") + message : std::string();
  }
};

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

/// The last part of a path, as the title names the source.
std::string baseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// A text for a documentation line: no control characters, at most DocTextLength bytes, not cut
/// inside a UTF-8 sequence.
std::string docText(std::string text) {
  for (char& c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte == 127) c = '?';
  }
  if (text.size() > static_cast<std::size_t>(DocTextLength)) {
    auto cut = static_cast<std::size_t>(DocTextLength);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

/// A value rounded up to 4 significant digits, so that cells of that size fit the limit.
double roundedUp(double value) {
  double step = std::pow(10.0, std::floor(std::log10(value)) - 3);
  return std::ceil(value / step - 1e-9) * step;
}

/// The elevations of the raster, north row first, in the unit they are written in.
struct Elevations {
  std::vector<int32_t> cells;  // rounded, NoDataCell where there is no data
  long long noDataCells = 0;
  // The lowest and the highest rounded elevation, as the source gives them.
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -std::numeric_limits<double>::infinity();
};

ImportStatus readElevations(GDALRasterBand& band, int columns, int rows, bool flipRows, bool flipColumns,
                            double factor, const std::string& source, Elevations& elevations, std::ostream& err) {
  int hasScale = 0, hasOffset = 0;
  double scale = band.GetScale(&hasScale);
  double offset = band.GetOffset(&hasOffset);
  if (!hasScale) scale = 1;
  if (!hasOffset) offset = 0;
  GDALRasterBand* mask = (band.GetMaskFlags() & GMF_ALL_VALID) ? nullptr : band.GetMaskBand();
  bool signedBytes = holdsSignedBytes(band);
  std::optional<int> signedNoData = signedBytes ? signedByteNoData(band) : std::nullopt;

  std::vector<double> values(static_cast<std::size_t>(columns));
  std::vector<unsigned char> valid(static_cast<std::size_t>(columns), 1);
  elevations.cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
  for (int row = 0; row < rows; ++row) {
    int fileRow = flipRows ? rows - 1 - row : row;
    bool read = band.RasterIO(GF_Read, 0, fileRow, columns, 1, values.data(), columns, 1, GDT_Float64, 0, 0,
                              nullptr) == CE_None;
    if (read && mask != nullptr) {
      read = mask->RasterIO(GF_Read, 0, fileRow, columns, 1, valid.data(), columns, 1, GDT_Byte, 0, 0,
                            nullptr) == CE_None;
    }
    if (!read) {
      err << Me << "cannot read row " << fileRow << " of " << source << QuietGdal::lastMessage() << "\n";
      return ImportUnreadable;
    }
    if (signedBytes) {
      restoreSigns(values.data(), values.size());
      for (std::size_t column = 0; signedNoData && column < values.size(); ++column) {
        if (mask == nullptr) valid[column] = 1;
        if (values[column] == *signedNoData) valid[column] = 0;
      }
    }
    int32_t* cells = elevations.cells.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
    for (int column = 0; column < columns; ++column) {
      std::size_t fileColumn = static_cast<std::size_t>(flipColumns ? columns - 1 - column : column);
      double elevation = std::round((values[fileColumn] * scale + offset) * factor);
      // A cell that is not a finite number (NaN, or infinite) has no data, like a masked one.
      if (valid[fileColumn] == 0 || !std::isfinite(elevation)) {
        cells[column] = NoDataCell;
        ++elevations.noDataCells;
        continue;
      }
      if (elevation < elevations.lowest) elevations.lowest = elevation;
      if (elevation > elevations.highest) elevations.highest = elevation;
      // Held within 32 bits; anything this far out is clamped again when written.
      cells[column] = static_cast<int32_t>(std::clamp(elevation, -2e9, 2e9));
    }
  }
  return ImportOk;
}


/// The files an import writes, each checked where it lands under the lock of the image's name,
/// then a set of new files begun beside them: nothing and the reason on `err` when another run
/// holds the lock, or one of them is (or leads to) a file of the source, is neither a regular
/// file the user may write nor a link, or exists already without `force`.
std::optional<PendingFileSet> beginOutputs(const ImportRequest& request, const std::vector<std::string>& sourceFiles,
                                           std::ostream& err) {
  const RasterTarget& target = request.target;
  std::vector<std::string> paths = {target.imagePath(), target.docPath()};
  if (request.writeEnvironment) paths.push_back(target.environmentPath());
  std::string problem;
  std::optional<OutputLock> lock = OutputLock::take(paths[0], problem);
  if (!lock) {
    err << Me << problem << "\n";
    return std::nullopt;
  }
  std::vector<std::string> existing;
  for (const std::string& path : paths) {
    std::optional<OutputTarget> output = outputTarget(path, problem);
    if (!output) {
      err << Me << problem << "\n";
      return std::nullopt;
    }
    if (std::optional<std::string> file = inputAtTarget(*output, sourceFiles)) {
      err << Me << path << " is the source's file " << *file << ": an import never writes over its source\n";
      return std::nullopt;
    }
    if (output->exists) existing.push_back(path);
  }
  if (!request.force && !existing.empty()) {
    std::string list;
    for (std::size_t i = 0; i < existing.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == existing.size() ? " and " : ", ") + existing[i];
    }
    err << Me << list << (existing.size() == 1 ? " exists" : " exist") << " already: --force replaces "
        << (existing.size() == 1 ? "it" : "them") << "\n";
    return std::nullopt;
  }
  std::vector<std::string> notes;
  std::optional<PendingFileSet> outputs = PendingFileSet::create(std::move(*lock), notes, problem);
  for (const std::string& note : notes) err << Me << "note: " << note << "\n";
  if (!outputs) err << Me << problem << "\n";
  return outputs;
}

/// The environment file's data folder: the raster's own folder, absolute, so that a run of
/// leemap started anywhere finds the raster through it. Nothing, with a warning, when that
/// folder does not fit the file: its runs must then start in that folder.
std::optional<std::string> environmentDataFolder(const RasterTarget& target, std::ostream& err) {
  std::string folder = target.folder.empty() ? "." : target.folder;
  char absolute[PATH_MAX];
  std::optional<std::string> dataFolder;
  if (::realpath(folder.c_str(), absolute) != nullptr) {
    dataFolder = environmentFolder(absolute);
    folder = absolute;
  }
  if (!dataFolder) {
    err << Me << "warning: the folder " << folder << " does not fit the " << DataFolderLength
        << " characters of a data folder in " << target.environmentPath()
        << ", which names the current folder instead: start leemap in " << folder << " to find " << target.name
        << "\n";
  }
  return dataFolder;
}

}  // namespace

std::vector<std::string> sizeAdvice(const std::string& source, int columns, int rows, double cellWidth,
                                    double cellHeight) {
  int partColumns = std::min(columns, MaxCells), partRows = std::min(rows, MaxCells);
  double cell = roundedUp(std::fmax(columns * cellWidth, rows * cellHeight) / MaxCells);
  int outColumns = columns, outRows = rows;
  if (columns >= rows) {
    outColumns = MaxCells;
    outRows = std::max(1, static_cast<int>(std::floor(static_cast<double>(rows) * MaxCells / columns)));
  } else {
    outRows = MaxCells;
    outColumns = std::max(1, static_cast<int>(std::floor(static_cast<double>(columns) * MaxCells / rows)));
  }
  return {
      "cut out a part of at most " + std::to_string(MaxCells) + " x " + std::to_string(MaxCells) +
          " cells (-srcwin XOFF YOFF COLUMNS ROWS):",
      "  gdal_translate -srcwin 0 0 " + std::to_string(partColumns) + " " + std::to_string(partRows) + " " +
          source + " part.tif",
      "or resample it to coarser cells:",
      "  gdalwarp -r average -tr " + number(cell) + " " + number(cell) + " " + source + " coarse.tif",
      "  gdal_translate -r average -outsize " + std::to_string(outColumns) + " " + std::to_string(outRows) + " " +
          source + " coarse.tif",
  };
}

ImportStatus importRaster(const ImportRequest& request, std::ostream& out, std::ostream& err) {
  QuietGdal gdal;
  const std::string& source = request.source;
  if (std::optional<std::string> problem = unreadableSource(source)) {
    err << Me << *problem << "\n";
    return ImportUnreadable;
  }
  GDALDatasetUniquePtr dataset(GDALDataset::Open(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
  if (!dataset) {
    err << Me << "cannot read " << source << " as a raster" << QuietGdal::lastMessage() << "\n";
    return ImportUnreadable;
  }
  auto refuse = [&](const std::string& reason) {
    err << Me << source << ": " << reason << "\n";
    return ImportRefused;
  };

  int bands = dataset->GetRasterCount();
  if (bands != 1) {
    return refuse("it has " + std::to_string(bands) +
                  " bands, an elevation raster has one (gdal_translate -b N picks band N)");
  }
  GDALRasterBand& band = *dataset->GetRasterBand(1);
  if (GDALDataTypeIsComplex(band.GetRasterDataType())) return refuse("its cells are complex numbers");
  // A scale of NaN would make every cell no data, an infinite one every elevation infinite.
  for (auto [what, value] : {std::pair{"scale", band.GetScale()}, std::pair{"offset", band.GetOffset()}}) {
    if (!std::isfinite(value)) {
      return refuse("its band's " + std::string(what) + " " + number(value) + " makes no elevation a number");
    }
  }

  int columns = dataset->GetRasterXSize(), rows = dataset->GetRasterYSize();
  std::array<double, 6> transform{};
  if (dataset->GetGeoTransform(transform.data()) != CE_None) {
    return refuse("it has no georeferencing, so its cell size is unknown "
                  "(gdal_translate -a_ullr ULX ULY LRX LRY -a_srs ... gives it one)");
  }
  if (transform[2] != 0 || transform[4] != 0) {
    return refuse("its grid is rotated or skewed (geotransform terms " + number(transform[2]) + " and " +
                  number(transform[4]) + "); leemap takes north-up grids only: gdalwarp " + source +
                  " northup.tif turns it north up");
  }
  double cellWidth = std::fabs(transform[1]), cellHeight = std::fabs(transform[5]);
  if (!(cellWidth > 0) || !(cellHeight > 0) || !std::isfinite(cellWidth) || !std::isfinite(cellHeight)) {
    return refuse("its cells have no size (geotransform " + number(transform[1]) + ", " + number(transform[5]) + ")");
  }
  if (columns > MaxCells || rows > MaxCells) {
    err << Me << source << ": it has " << columns << " columns and " << rows << " rows; leemap takes at most "
        << MaxCells << " of each.\n";
    for (const std::string& line : sizeAdvice(source, columns, rows, cellWidth, cellHeight)) err << line << "\n";
    return ImportRefused;
  }
  GridExtent extent = gridExtent(transform, columns, rows);
  double outlier = 0;
  if (!withinMapCoordinates(extent, outlier)) {
    return refuse("its extent reaches " + number(outlier) + ", beyond any map coordinate");
  }
  Documentation doc;
  doc.minX = extent.minX;
  doc.maxX = extent.maxX;
  doc.minY = extent.minY;
  doc.maxY = extent.maxY;

  // The reference system, and the unit the elevations are written in.
  std::string bandUnitName = band.GetUnitType() ? band.GetUnitType() : "";
  std::optional<LinearUnit> bandUnit = linearUnitOfName(bandUnitName);
  std::optional<LinearUnit> sourceUnit = request.sourceUnit ? request.sourceUnit : bandUnit;
  if (request.sourceUnit && !bandUnitName.empty() && bandUnit != request.sourceUnit) {
    err << Me << "note: --units " << unitName(*request.sourceUnit) << " taken for the elevations, which " << source
        << " gives in \"" << bandUnitName << "\"\n";
  }
  const OGRSpatialReference* srs = dataset->GetSpatialRef();
  Reference reference;
  LinearUnit valueUnit = LinearUnit::Metre;
  if (srs == nullptr || srs->IsEmpty()) {
    reference.refSystem = "plane";
    reference.linearUnit = sourceUnit.value_or(LinearUnit::Metre);
    valueUnit = reference.linearUnit;
    err << Me << "warning: " << source << " has no coordinate reference system; written as \"plane\" with "
        << "coordinates taken in " << pluralName(valueUnit) << "\n";
  } else {
    std::string problem;
    std::optional<Reference> described = describeReference(*srs, problem);
    if (!described) return refuse(problem);
    reference = *described;
    // Degrees become metres or feet, the documentation's feet: US survey feet are turned into them.
    valueUnit = reference.geographic ? (sourceUnit.value_or(LinearUnit::Metre) == LinearUnit::Metre ? LinearUnit::Metre
                                                                                                    : LinearUnit::Foot)
                                     : reference.linearUnit;
  }
  if (reference.geographic) {
    // As written with 7 decimals: a pole reached up to rounding is still the pole.
    for (double latitude : {doc.minY, doc.maxY}) {
      if (std::fabs(latitude) > 90 + 0.5e-7) {
        return refuse("its latitudes reach " + number(latitude) + " degrees, beyond the poles at -90 and 90");
      }
    }
  }
  // Elevations without a unit are taken in the unit they are written in; the summary says so.
  std::string assumption;
  if (!sourceUnit) {
    std::string assumed = std::string(pluralName(valueUnit)) +
                          (srs != nullptr && !srs->IsEmpty() && !reference.geographic ? ", the unit of its coordinates" : "");
    if (bandUnitName.empty()) {
      assumption = " (" + baseName(source) + " gives no unit for them: taken as " + assumed + "; --units m|ft chooses)";
    } else {
      err << Me << "warning: the elevation unit \"" << bandUnitName << "\" is neither metres nor feet: taken as "
          << assumed << " (--units m|ft chooses)\n";
    }
  }
  double factor = sourceUnit ? unitFactor(*sourceUnit, valueUnit) : 1.0;
  if (factor != 1.0) {
    err << Me << "note: elevations in " << messageName(*sourceUnit) << " converted to " << messageName(valueUnit)
        << ", the unit of the coordinates\n";
  }

  // The outputs are settled, and their new files made beside them, before the cells are read.
  std::vector<std::string> sourceFiles = {source};
  if (char** files = dataset->GetFileList()) {
    for (char** file = files; *file != nullptr; ++file) sourceFiles.emplace_back(*file);
    CSLDestroy(files);
  }
  std::optional<PendingFileSet> outputs = beginOutputs(request, sourceFiles, err);
  if (!outputs) return ImportWriteFailed;

  Elevations elevations;
  ImportStatus read = readElevations(band, columns, rows, transform[5] > 0, transform[1] < 0, factor, source,
                                     elevations, err);
  if (read != ImportOk) return read;
  std::size_t cellCount = elevations.cells.size();
  if (elevations.noDataCells == static_cast<long long>(cellCount)) return refuse("every cell is without data");

  // The flag value is kept for cells without data: elevations then stop one above it.
  bool flagged = elevations.noDataCells > 0;
  int lowest = flagged ? NoDataFlag + 1 : LowestCell;
  std::string image(cellCount * 2, '\0');
  long long clamped = 0;
  int minValue = HighestCell, maxValue = LowestCell;
  for (std::size_t i = 0; i < cellCount; ++i) {
    int value = NoDataFlag;
    if (elevations.cells[i] != NoDataCell) {
      WholeCell cell = wholeCell(elevations.cells[i], lowest, HighestCell);
      clamped += cell.clamped;
      value = cell.value;
      minValue = std::min(minValue, value);
      maxValue = std::max(maxValue, value);
    }
    uint16_t bits = static_cast<uint16_t>(static_cast<int16_t>(value));
    image[2 * i] = static_cast<char>(bits & 0xFF);
    image[2 * i + 1] = static_cast<char>(bits >> 8);
  }
  if (clamped > 0) {
    err << Me << clamped << " cell" << (clamped == 1 ? "" : "s") << " outside " << lowest << " to " << HighestCell
        << " clamped to that range (the values reached " << number(elevations.lowest) << " to "
        << number(elevations.highest) << ")\n";
  }

  doc.title = docText("imported from " + baseName(source));
  doc.columns = columns;
  doc.rows = rows;
  doc.refSystem = reference.refSystem;
  doc.refUnits = reference.refUnits();
  doc.resolution = cellWidth;
  doc.minValue = minValue;
  doc.maxValue = maxValue;
  doc.valueUnits = std::string(unitName(valueUnit));
  if (flagged) {
    doc.flagValue = NoDataFlag;
    doc.flagDefn = "no data";
  }

  const RasterTarget& target = request.target;
  std::optional<std::string> dataFolder;
  if (request.writeEnvironment) dataFolder = environmentDataFolder(target, err);
  std::string problem;
  auto bytes = [](const std::string& text) {
    return [&text](int fd, std::string& reason) { return writeAll(fd, text, reason); };
  };
  std::string documentation = documentationText(doc);
  std::string environment = environmentText(dataFolder.value_or("none"));
  std::vector<std::string> notes;
  bool written = outputs->writeFile(target.name + std::string(ImageExtension), bytes(image), problem) &&
                 outputs->writeFile(target.name + std::string(DocExtension), bytes(documentation), problem) &&
                 (!request.writeEnvironment ||
                  outputs->writeFile(std::string(EnvFileName), bytes(environment), problem)) &&
                 outputs->commit({request.force, "--force", sourceFiles}, notes, problem);
  if (!written) {
    err << Me << problem << "\n";
    return ImportWriteFailed;
  }

  out << "wrote " << target.imagePath() << " and " << target.docPath();
  if (request.writeEnvironment) {
    out << " and " << target.environmentPath();
    if (dataFolder) out << " (data folder " << *dataFolder << ")";
  }
  out << ": " << columns << " columns, " << rows << " rows, " << doc.refSystem << ", elevations " << minValue
      << " to " << maxValue << " " << doc.valueUnits << assumption;
  if (flagged) {
    out << ", " << elevations.noDataCells << " cells without data written as " << NoDataFlag
        << " (leemap classifies them as elevations; leemap-map leaves them out)";
  }
  out << "\n";
  return ImportOk;
}

}  // namespace leemap::tools
