#include "import/import_raster.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "common/idrisi_text.h"
#include "common/output_file.h"
#include "common/raster_checks.h"
#include "common/signed_bytes.h"
#include "common/source_file.h"
#include "common/tool_messages.h"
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
  // Has to be constructed before the source is opened: it registers the drivers and clears an
  // older error that lastMessage could otherwise report.
  QuietGdal() {
    GDALAllRegister();
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  // Takes the handler off again on whichever return importRaster leaves by.
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
  // Begins with a colon, or is empty, so that it can be appended to a finished message as it is.
  static std::string lastMessage() {
    const char* message = CPLGetLastErrorMsg();
    return message && *message ? std::string(": ") + message : std::string();
  }
};

/// The last part of a path, as the title names the source.
std::string baseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// A text for a documentation line: no control characters, at most DocTextLength bytes, not cut
/// inside a UTF-8 sequence.
std::string docText(std::string text) {
  for (char& c : text) {
    // Compared as unsigned, since the bytes of multi-byte UTF-8 sequences are 128 and above; a
    // signed char would make them negative, thus less than a blank.
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < ' ' || byte == 127) c = '?';
  }
  // If the byte at the limit continues a character, the cut moves back to that character's first
  // byte and the whole character goes.
  if (text.size() > static_cast<std::size_t>(DocTextLength)) {
    auto cut = static_cast<std::size_t>(DocTextLength);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

/// A value rounded up to 4 significant digits, so that cells of that size fit the limit.
double roundedUp(double value) {
  // For 12.3456 the step is 0.01, the quotient 1234.56 goes up to 1235 and the result is 12.35.
  // Taking off 1e-9 keeps a value that already lies on a step from going up by another one through
  // floating-point error. The value has to be positive for the logarithm.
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
  // An empty folder means the current one, which realpath needs spelled as a dot.
  std::string folder = target.folder.empty() ? "." : target.folder;
  char absolute[PATH_MAX];
  std::optional<std::string> dataFolder;
  // When realpath fails, dataFolder stays empty as well, and the warning names the folder as it
  // was given.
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

/// A source open for its import, and what its checks found of it.
struct Source {
  GDALDatasetUniquePtr dataset;
  GDALRasterBand* band = nullptr;
  NorthUpGrid grid;
  std::vector<std::string> files;  // its path and the files GDAL lists for it, which no output may be
};

/// The refusal of a source, named in it.
ImportStatus refused(const std::string& source, const std::string& reason, std::ostream& err) {
  err << Me << source << ": " << reason << "\n";
  return ImportRefused;
}

/// Opens the source as a raster; ImportUnreadable, with the reason, when it is none that GDAL reads.
ImportStatus openSource(const std::string& path, Source& source, std::ostream& err) {
  if (std::optional<std::string> problem = unreadableSource(path)) {
    err << Me << *problem << "\n";
    return ImportUnreadable;
  }
  source.dataset.reset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
  if (!source.dataset) {
    err << Me << "cannot read " << path << " as a raster" << QuietGdal::lastMessage() << "\n";
    return ImportUnreadable;
  }
  source.files = {path};
  if (char** files = source.dataset->GetFileList()) {
    for (char** file = files; *file != nullptr; ++file) source.files.emplace_back(*file);
    CSLDestroy(files);
  }
  return ImportOk;
}

/// Refuses a raster that the program cannot take: of other than one band of real numbers, a
/// scale or offset that makes no elevation a number, no north-up grid, more than MaxCells columns
/// or rows (with the ways to fewer) or an extent beyond map coordinates.
ImportStatus checkRaster(const std::string& path, Source& source, std::ostream& err) {
  GDALDataset& dataset = *source.dataset;
  int bands = dataset.GetRasterCount();
  if (bands != 1) {
    return refused(path, "it has " + std::to_string(bands) +
                             " bands, an elevation raster has one (gdal_translate -b N picks band N)", err);
  }
  source.band = dataset.GetRasterBand(1);
  std::optional<std::string> problem = complexCellsProblem(*source.band);
  if (!problem) problem = scaleOrOffsetProblem(source.band->GetScale(), source.band->GetOffset());
  if (!problem) problem = northUpGridOf(dataset, path, "leemap takes north-up grids only: ", source.grid);
  if (problem) return refused(path, *problem, err);
  const NorthUpGrid& grid = source.grid;
  if (grid.columns > MaxCells || grid.rows > MaxCells) {
    err << Me << path << ": it has " << grid.columns << " columns and " << grid.rows << " rows; leemap takes at most "
        << MaxCells << " of each.\n";
    for (const std::string& line : sizeAdvice(path, grid.columns, grid.rows, std::fabs(grid.transform[1]),
                                              std::fabs(grid.transform[5]))) {
      err << line << "\n";
    }
    return ImportRefused;
  }
  if (std::optional<std::string> extent = extentProblem(grid.extent)) return refused(path, *extent, err);
  return ImportOk;
}

/// The units of what an import writes: its reference system, the unit of its elevations, the
/// factor from the source's elevations into it, and what the summary says of a unit taken for
/// the elevations.
struct OutputUnits {
  Reference reference;
  LinearUnit valueUnit = LinearUnit::Metre;
  double factor = 1;
  std::string assumption;
};

/// The units of the import of `source`, the unit of its elevations as --units names it or else
/// as its band does, said where it is taken or converted; refused where its coordinate system
/// cannot be written or its latitudes pass the poles.
ImportStatus chooseUnits(const ImportRequest& request, const Source& source, OutputUnits& units, std::ostream& err) {
  const std::string& path = request.source;
  std::string bandUnitName = source.band->GetUnitType() ? source.band->GetUnitType() : "";
  std::optional<LinearUnit> bandUnit = linearUnitOfName(bandUnitName);
  std::optional<LinearUnit> sourceUnit = request.sourceUnit ? request.sourceUnit : bandUnit;
  if (request.sourceUnit && !bandUnitName.empty() && bandUnit != request.sourceUnit) {
    err << Me << "note: --units " << unitName(*request.sourceUnit) << " taken for the elevations, which " << path
        << " gives in \"" << bandUnitName << "\"\n";
  }
  const OGRSpatialReference* srs = source.dataset->GetSpatialRef();
  bool withSystem = srs != nullptr && !srs->IsEmpty();
  Reference& reference = units.reference;
  if (!withSystem) {
    reference.refSystem = "plane";
    reference.linearUnit = sourceUnit.value_or(LinearUnit::Metre);
    units.valueUnit = reference.linearUnit;
    err << Me << "warning: " << path << " has no coordinate reference system; written as \"plane\" with "
        << "coordinates taken in " << pluralName(units.valueUnit) << "\n";
  } else {
    std::string problem;
    std::optional<Reference> described = describeReference(*srs, problem);
    if (!described) return refused(path, problem, err);
    reference = *described;
    // Degrees become metres or feet, the documentation's feet: US survey feet are turned into them.
    bool inMetres = sourceUnit.value_or(LinearUnit::Metre) == LinearUnit::Metre;
    units.valueUnit = !reference.geographic ? reference.linearUnit : inMetres ? LinearUnit::Metre : LinearUnit::Foot;
  }
  if (reference.geographic) {
    // As written with 7 decimals: a pole reached up to rounding is still the pole.
    for (double latitude : {source.grid.extent.minY, source.grid.extent.maxY}) {
      if (std::fabs(latitude) > 90 + 0.5e-7) {
        return refused(path,
                       "its latitudes reach " + messageNumber(latitude) + " degrees, beyond the poles at -90 and 90",
                       err);
      }
    }
  }
  // Elevations without a unit are taken in the unit they are written in; the summary says so.
  if (!sourceUnit) {
    std::string assumed = std::string(pluralName(units.valueUnit)) +
                          (withSystem && !reference.geographic ? ", the unit of its coordinates" : "");
    if (bandUnitName.empty()) {
      units.assumption =
          " (" + baseName(path) + " gives no unit for them: taken as " + assumed + "; --units m|ft chooses)";
    } else {
      err << Me << "warning: the elevation unit \"" << bandUnitName << "\" is neither metres nor feet: taken as "
          << assumed << " (--units m|ft chooses)\n";
    }
  }
  units.factor = sourceUnit ? unitFactor(*sourceUnit, units.valueUnit) : 1.0;
  if (units.factor != 1.0) {
    err << Me << "note: elevations in " << messageName(*sourceUnit) << " converted to " << messageName(units.valueUnit)
        << ", the unit of the coordinates\n";
  }
  return ImportOk;
}

/// The program's input image of the elevations: two bytes a cell, low byte first.
struct WholeImage {
  std::string bytes;
  int minValue = HighestCell, maxValue = LowestCell;
  bool flagged = false;  // cells without data hold NoDataFlag
};

/// The elevations as whole 16-bit cells: the flag value kept for cells without data, where there
/// are some, and the other elevations clamped above it, which is said with the range they reached.
WholeImage wholeImageOf(const Elevations& elevations, std::ostream& err) {
  WholeImage image;
  image.flagged = elevations.noDataCells > 0;
  int lowest = image.flagged ? NoDataFlag + 1 : LowestCell;
  std::size_t cellCount = elevations.cells.size();
  image.bytes.assign(cellCount * 2, '\0');
  long long clamped = 0;
  for (std::size_t i = 0; i < cellCount; ++i) {
    int value = NoDataFlag;
    if (elevations.cells[i] != NoDataCell) {
      WholeCell cell = wholeCell(elevations.cells[i], lowest, HighestCell);
      clamped += cell.clamped;
      value = cell.value;
      image.minValue = std::min(image.minValue, value);
      image.maxValue = std::max(image.maxValue, value);
    }
    uint16_t bits = static_cast<uint16_t>(static_cast<int16_t>(value));
    image.bytes[2 * i] = static_cast<char>(bits & 0xFF);
    image.bytes[2 * i + 1] = static_cast<char>(bits >> 8);
  }
  if (clamped > 0) {
    err << Me << clamped << " cell" << (clamped == 1 ? "" : "s") << " outside " << lowest << " to " << HighestCell
        << " clamped to that range (the values reached " << messageNumber(elevations.lowest) << " to "
        << messageNumber(elevations.highest) << ")\n";
  }
  return image;
}

/// The documentation of the image.
Documentation documentationOf(const std::string& path, const NorthUpGrid& grid, const OutputUnits& units,
                              const WholeImage& image) {
  Documentation doc;
  doc.title = docText("imported from " + baseName(path));
  doc.columns = grid.columns;
  doc.rows = grid.rows;
  doc.refSystem = units.reference.refSystem;
  doc.refUnits = units.reference.refUnits();
  doc.minX = grid.extent.minX;
  doc.maxX = grid.extent.maxX;
  doc.minY = grid.extent.minY;
  doc.maxY = grid.extent.maxY;
  doc.resolution = std::fabs(grid.transform[1]);
  doc.minValue = image.minValue;
  doc.maxValue = image.maxValue;
  doc.valueUnits = std::string(unitName(units.valueUnit));
  if (image.flagged) {
    doc.flagValue = NoDataFlag;
    doc.flagDefn = "no data";
  }
  return doc;
}

/// Writes the image, its documentation and, where asked, the environment file that names
/// `dataFolder` (or none), and moves them into place; false, with the reason, when they cannot be.
bool writeOutputs(const ImportRequest& request, const std::vector<std::string>& sourceFiles, PendingFileSet& outputs,
                  const WholeImage& image, const Documentation& doc, const std::optional<std::string>& dataFolder,
                  std::ostream& err) {
  const RasterTarget& target = request.target;
  auto bytes = [](const std::string& text) {
    return [&text](int fd, std::string& reason) { return writeAll(fd, text, reason); };
  };
  std::string documentation = documentationText(doc);
  std::string environment = environmentText(dataFolder.value_or("none"));
  std::string problem;
  std::vector<std::string> notes;
  bool written = outputs.writeFile(target.name + std::string(ImageExtension), bytes(image.bytes), problem) &&
                 outputs.writeFile(target.name + std::string(DocExtension), bytes(documentation), problem) &&
                 (!request.writeEnvironment ||
                  outputs.writeFile(std::string(EnvFileName), bytes(environment), problem)) &&
                 outputs.commit({request.force, "--force", sourceFiles}, notes, problem);
  if (!written) err << Me << problem << "\n";
  return written;
}

/// The line that says what an import wrote.
void sayWritten(const ImportRequest& request, const std::optional<std::string>& dataFolder, const Documentation& doc,
                const WholeImage& image, const OutputUnits& units, long long noDataCells, std::ostream& out) {
  const RasterTarget& target = request.target;
  out << "wrote " << target.imagePath() << " and " << target.docPath();
  if (request.writeEnvironment) {
    out << " and " << target.environmentPath();
    if (dataFolder) out << " (data folder " << *dataFolder << ")";
  }
  out << ": " << doc.columns << " columns, " << doc.rows << " rows, " << doc.refSystem << ", elevations "
      << image.minValue << " to " << image.maxValue << " " << doc.valueUnits << units.assumption;
  if (noDataCells > 0) {
    out << ", " << noDataCells << " cells without data written as " << NoDataFlag
        << " (leemap classifies them as elevations; leemap-map leaves them out)";
  }
  out << "\n";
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
      "  gdalwarp -r average -tr " + messageNumber(cell) + " " + messageNumber(cell) + " " + source + " coarse.tif",
      "  gdal_translate -r average -outsize " + std::to_string(outColumns) + " " + std::to_string(outRows) + " " +
          source + " coarse.tif",
  };
}

ImportStatus importRaster(const ImportRequest& request, std::ostream& out, std::ostream& err) {
  QuietGdal gdal;
  const std::string& path = request.source;
  Source source;
  if (ImportStatus opened = openSource(path, source, err); opened != ImportOk) return opened;
  if (ImportStatus checked = checkRaster(path, source, err); checked != ImportOk) return checked;
  OutputUnits units;
  if (ImportStatus chosen = chooseUnits(request, source, units, err); chosen != ImportOk) return chosen;
  // The outputs are settled, and their new files made beside them, before the cells are read.
  std::optional<PendingFileSet> outputs = beginOutputs(request, source.files, err);
  if (!outputs) return ImportWriteFailed;

  const NorthUpGrid& grid = source.grid;
  Elevations elevations;
  ImportStatus read = readElevations(*source.band, grid.columns, grid.rows, grid.transform[5] > 0,
                                     grid.transform[1] < 0, units.factor, path, elevations, err);
  if (read != ImportOk) return read;
  if (elevations.noDataCells == static_cast<long long>(elevations.cells.size())) {
    return refused(path, "every cell is without data", err);
  }
  WholeImage image = wholeImageOf(elevations, err);
  Documentation doc = documentationOf(path, grid, units, image);
  std::optional<std::string> dataFolder;
  if (request.writeEnvironment) dataFolder = environmentDataFolder(request.target, err);
  if (!writeOutputs(request, source.files, *outputs, image, doc, dataFolder, err)) return ImportWriteFailed;
  sayWritten(request, dataFolder, doc, image, units, elevations.noDataCells, out);
  return ImportOk;
}

}  // namespace leemap::tools
