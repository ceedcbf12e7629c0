#include "common/class_raster.h"

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "common/class_colours.h"
#include "common/gdal_errors.h"
#include "common/gdal_formats.h"
#include "numeric/number_forms.h"

namespace leemap::tools {
namespace {

/// BigTIFF where the cells could reach 4 GiB: classes of rough terrain hardly compress, and a
/// classic TIFF of 16 bands of 20000 x 20000 cells ends the run at its last rows.
constexpr std::string_view DefaultGeoTiffOptions[] = {"TILED=YES", "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER"};
/// The height of a GeoTIFF's tiles unless the options say otherwise, and of a COG's.
constexpr int GeoTiffTileRows = 256;
constexpr int CogTileRows = 512;
/// Classes come in long runs: at this level DEFLATE takes 40 per cent less time than at its usual
/// 6, for files a fifth larger.
constexpr std::string_view DefaultDeflateLevel = "ZLEVEL=3";
constexpr std::string_view DefaultCogOptions[] = {"COMPRESS=DEFLATE", "LEVEL=3"};
/// The work file of a copy: read once by the copy, so left uncompressed.
constexpr std::string_view WorkFileOptions[] = {"TILED=YES", "BIGTIFF=IF_SAFER"};
/// The size of the raster that tries a format before the output is written: a few blocks' worth of
/// cells in no order a codec could guess, small enough to cost nothing.
constexpr int TrialColumns = 67, TrialRows = 43;
/// Where the trials of a format that writes to GDAL's files in memory are written.
constexpr std::string_view TrialFolder = "/vsimem/leemap-trial/";

std::string upper(std::string_view text) {
  std::string result(text);
  // The cast to unsigned char is needed because toupper is undefined for the negative values a
  // plain char can hold.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// The part before the equals sign in capitals: "zlevel=6" gives ZLEVEL. An option without the sign
// is taken whole, since substr accepts npos as its length.
std::string optionName(std::string_view option) { return upper(option.substr(0, option.find('='))); }

// Only the options are put in capitals here, so the name asked for must already be in them.
bool hasOption(const std::vector<std::string>& options, std::string_view name) {
  return std::any_of(options.begin(), options.end(),
                     [&](const std::string& option) { return optionName(option) == name; });
}

void addDefaults(std::vector<std::string>& options, std::initializer_list<std::string_view> defaults) {
  for (std::string_view option : defaults) {
    if (!hasOption(options, optionName(option))) options.emplace_back(option);
  }
}

bool capable(GDALDriverH driver, const char* capability) {
  const char* value = GDALGetMetadataItem(driver, capability, nullptr);
  return value != nullptr && CPLTestBool(value);
}

/// The options as GDAL takes them: a list of texts that lives as long as it does.
class OptionList {
 public:
  explicit OptionList(const std::vector<std::string>& options) {
    for (const std::string& option : options) list_.AddString(option.c_str());
  }
  char** get() { return list_.List(); }

 private:
  CPLStringList list_;
};

void setColourEntry(GDALColorTable& table, int index, Rgb colour, short alpha) {
  GDALColorEntry entry{colour.r, colour.g, colour.b, alpha};
  table.SetColorEntry(index, &entry);
}

/// What a format could not keep of a layout besides the cells and the georeferencing, and GDAL's
/// first reason.
struct LayoutLosses {
  bool colours = false, noData = false, categories = false, descriptions = false, metadata = false;
  std::string reason;

  /// Notes that a GDAL call failed, keeping the first reason.
  bool lose(bool& what) {
    what = true;
    if (reason.empty()) reason = GdalErrors::lastFailure();
    return false;
  }
  bool any() const { return colours || noData || categories || descriptions || metadata; }
};

void setClassColours(GDALRasterBand& band, LayoutLosses& losses) {
  GDALColorTable table;
  setColourEntry(table, WithoutData, Rgb{0, 0, 0}, 0);
  setColourEntry(table, 1, ProtectedColour, 255);
  setColourEntry(table, 2, ExposedColour, 255);
  if (band.SetColorTable(&table) != CE_None || band.SetColorInterpretation(GCI_PaletteIndex) != CE_None) {
    losses.lose(losses.colours);
  }
}

void setClassCategories(GDALRasterBand& band, LayoutLosses& losses) {
  if (band.SetNoDataValue(WithoutData) != CE_None) losses.lose(losses.noData);
  CPLStringList names;
  for (std::string_view name : ClassNames) names.AddString(std::string(name).c_str());
  if (band.SetCategoryNames(names.List()) != CE_None) losses.lose(losses.categories);
}

void describeBand(GDALRasterBand& band, const BandDescription& description, bool classes, LayoutLosses& losses) {
  band.SetDescription(description.description.c_str());
  if (!description.unit.empty() && band.SetUnitType(description.unit.c_str()) != CE_None) losses.lose(losses.metadata);
  if (!description.description.empty() && band.GetDescription() != description.description) {
    losses.lose(losses.descriptions);
  }
  std::vector<std::pair<std::string, std::string>> items = description.metadata;
  if (classes) {
    for (std::size_t value = 0; value < ClassNames.size(); ++value) {
      items.emplace_back(std::string(ClassNameItemPrefix) + std::to_string(value), ClassNames[value]);
    }
  }
  for (const auto& [name, value] : items) {
    if (band.SetMetadataItem(name.c_str(), value.c_str()) != CE_None) losses.lose(losses.metadata);
  }
}

/// Sets the georeferencing and the bands' layout; false and the reason when the georeferencing
/// cannot be set. What the format cannot keep of the rest goes to `losses`: a format that holds no
/// colour table for several bands (GeoTIFF) refuses it for each of them.
bool applyLayout(GDALDataset& dataset, const ClassRasterLayout& layout, LayoutLosses& losses,
                 std::string& problem) {
  std::array<double, 6> transform = layout.transform;
  if (dataset.SetGeoTransform(transform.data()) != CE_None ||
      (layout.srs != nullptr && dataset.SetSpatialRef(layout.srs) != CE_None)) {
    problem = "GDAL cannot give it the georeferencing" + GdalErrors::lastFailure();
    return false;
  }
  for (std::size_t index = 0; index < layout.bands.size(); ++index) {
    GDALRasterBand& band = *dataset.GetRasterBand(static_cast<int>(index) + 1);
    if (layout.kind == BandKind::Classes) {
      setClassColours(band, losses);
      setClassCategories(band, losses);
    } else {
      double noData = layout.kind == BandKind::Shares ? ShareNoData : MeasureNoData;
      if (band.SetNoDataValue(noData) != CE_None) losses.lose(losses.noData);
    }
    describeBand(band, layout.bands[index], layout.kind == BandKind::Classes, losses);
  }
  return true;
}

/// What a format cannot keep, as a note on the output `target` in the format `driver`.
std::string lossesNote(const LayoutLosses& losses, const std::string& driver, const std::string& target,
                       std::size_t bands) {
  if (losses.colours && !losses.noData && !losses.categories && !losses.descriptions && !losses.metadata &&
      bands > 1) {
    return "the format " + driver + " keeps no colour table for a raster of several bands: the bands of " + target +
           " have their categories and no-data value without one";
  }
  std::vector<std::string> lost;
  if (losses.colours) lost.emplace_back("colour table");
  if (losses.noData) lost.emplace_back("no-data value");
  if (losses.categories) lost.emplace_back("category names");
  if (losses.descriptions) lost.emplace_back("band description");
  if (losses.metadata) lost.emplace_back("metadata");
  std::string list;
  for (std::size_t i = 0; i < lost.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == lost.size() ? " or " : ", ") + lost[i];
  }
  return "the format " + driver + " keeps no " + list + " in " + target + "; its cells and georeferencing are " +
         "written" + losses.reason;
}

/// The options of a work GeoTIFF of several bands: each band's blocks apart; and its bands grey
/// levels, for a GeoTIFF of three or four Byte bands is otherwise taken as red, green, blue and
/// alpha, which a GIS draws as a colour picture and, through the alpha band, as all but
/// transparent.
void separateBands(std::size_t bands, std::vector<std::string>& options) {
  if (bands < 2) return;
  if (!hasOption(options, "INTERLEAVE")) options.emplace_back("INTERLEAVE=BAND");
  if (!hasOption(options, "PHOTOMETRIC")) options.emplace_back("PHOTOMETRIC=MINISBLACK");
}

/// The options of a GeoTIFF of several bands written by the format itself: the bands of each cell
/// together, unless the options say otherwise (one of bands apart carries extra samples that
/// GDAL's readers decoding on several threads, GDAL_NUM_THREADS, refuse block by block with an
/// error, "Bad value 15 for ExtraSamples", though they read the cells), and grey levels.
void interleaveBands(const OutputFormat& format, std::size_t bands, std::vector<std::string>& options) {
  if (upper(format.driver) == "GTIFF" && bands > 1) addDefaults(options, {"INTERLEAVE=PIXEL", "PHOTOMETRIC=MINISBLACK"});
}

/// The cell type of the bands of a kind.
GDALDataType cellTypeOf(BandKind kind) { return kind == BandKind::Classes ? GDT_Byte : GDT_Float32; }

/// The cell of a trial raster: classes 0 to 2; shares from 0 to 1 with fractions of every binary
/// place and -1; measures of either sign and of many magnitudes, with NaN; in an order no codec
/// could guess, different in each band.
double trialCell(int row, int column, int band, BandKind kind) {
  uint32_t mix = static_cast<uint32_t>(row) * 73856093u ^ static_cast<uint32_t>(column) * 19349663u ^
                 static_cast<uint32_t>(band + 1) * 83492791u;
  mix ^= mix >> 13;
  mix *= 0x5bd1e995u;
  mix ^= mix >> 15;
  if (kind == BandKind::Classes) return row < 4 ? (column / 7 + band) % 3 : mix % 3;  // long runs in the first rows
  if (mix % 7 == 0) return kind == BandKind::Shares ? ShareNoData : MeasureNoData;
  double share = (mix % 8192) / 8191.0;
  if (kind == BandKind::Shares) return static_cast<float>(share);
  return static_cast<float>(std::ldexp(share - 0.25, static_cast<int>(mix % 23) - 8));
}

/// Whether a cell read back is the one written: NaN for NaN.
bool sameCell(double back, double written) { return back == written || (std::isnan(back) && std::isnan(written)); }

/// A GeoTIFF's tiles no taller than its rows, as far as tiles can be (GDAL's tiles are 16 rows or a
/// multiple of 16): GDAL holds every tile whole, and a raster of 3 rows in tiles of 256 would have
/// 253 rows of every tile held for nothing. Options that set the tiles' height are kept.
void tilesWithinRows(std::vector<std::string>& options, int rows) {
  bool tiled = std::any_of(options.begin(), options.end(), [](const std::string& option) {
    std::string text = upper(option);
    return text == "TILED=YES" || text == "TILED=TRUE" || text == "TILED=ON" || text == "TILED=1";
  });
  if (!tiled || hasOption(options, "BLOCKYSIZE") || rows >= GeoTiffTileRows) return;
  options.push_back("BLOCKYSIZE=" + std::to_string(std::max(16, (rows + 15) / 16 * 16)));
}

/// One way of writing a format: by the driver itself, or as a work GeoTIFF copied by the driver.
struct WriteWay {
  bool copied = false;
  std::vector<std::string> createOptions;  // of the driver, or of the work GeoTIFF
  std::vector<std::string> copyOptions;    // of the copy
};

/// The ways to try, the most direct first: the driver's own writing where it has it (every band
/// of a chunk of rows at once, each row of blocks written out once complete), then a copy (GDAL
/// copies into any format it writes), which some formats write more faithfully: a GeoPackage of
/// one band keeps its classes with their palette only when copied, and a format that cannot take
/// the rows of several bands this way is refused by its trial and copied.
std::vector<WriteWay> writeWays(const OutputFormat& format, std::size_t bands, int rows) {
  std::vector<std::string> work(std::begin(WorkFileOptions), std::end(WorkFileOptions));
  separateBands(bands, work);
  tilesWithinRows(work, rows);
  std::vector<std::string> direct = format.creationOptions, copyOptions = format.creationOptions;
  interleaveBands(format, bands, direct);
  interleaveBands(format, bands, copyOptions);
  if (upper(format.driver) == "GTIFF") {
    tilesWithinRows(direct, rows);
    tilesWithinRows(copyOptions, rows);
  }
  std::vector<WriteWay> ways;
  if (format.creates) ways.push_back({false, direct, {}});
  ways.push_back({true, work, copyOptions});
  return ways;
}

/// Creates a dataset of the layout at `path` in the way's first step: by the driver, or as the
/// work GeoTIFF of a copy. Nothing and the reason when GDAL cannot, or gives fewer bands.
GDALDataset* createLaidOut(const std::string& path, const OutputFormat& format, const WriteWay& way,
                           const ClassRasterLayout& layout, int columns, int rows, LayoutLosses& losses,
                           std::string& problem) {
  std::string driverName = way.copied ? "GTiff" : format.driver;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
  OptionList list(way.createOptions);
  auto bands = static_cast<int>(layout.bands.size());
  GDALDataset* dataset = driver == nullptr ? nullptr
                                           : driver->Create(path.c_str(), columns, rows, bands,
                                                            cellTypeOf(layout.kind), list.get());
  if (dataset == nullptr) {
    problem = "GDAL cannot create it" + GdalErrors::lastFailure();
    return nullptr;
  }
  if (dataset->GetRasterCount() != bands) {
    problem = "the format writes " + std::to_string(dataset->GetRasterCount()) + " bands, not " +
              std::to_string(bands);
    GDALClose(dataset);
    return nullptr;
  }
  if (!applyLayout(*dataset, layout, losses, problem)) {
    GDALClose(dataset);
    return nullptr;
  }
  return dataset;
}

/// Writes `count` rows from `firstRow` on to every band of the dataset, `cells[b]` those of band
/// b + 1, and writes out each row of blocks as soon as its last row is in: by this thread, and
/// before GDAL's cache has to make room for other blocks, which any thread might then write out for
/// it. A format that keeps the bands of a cell together writes each block once, with every band's
/// cells. `rowsInBlockRows` counts the rows written so far of the rows of blocks.
bool writeBlockRows(GDALDataset& dataset, GDALDataType type, std::vector<int>& rowsInBlockRows, int firstRow,
                    int count, const std::vector<const void*>& cells) {
  int columns = dataset.GetRasterXSize(), rows = dataset.GetRasterYSize();
  bool done = true;
  for (std::size_t band = 0; band < cells.size() && done; ++band) {
    done = dataset.GetRasterBand(static_cast<int>(band) + 1)
               ->RasterIO(GF_Write, 0, firstRow, columns, count, const_cast<void*>(cells[band]), columns, count, type,
                          0, 0, nullptr) == CE_None;
  }
  int blockColumns = 0, blockRows = 0;
  dataset.GetRasterBand(1)->GetBlockSize(&blockColumns, &blockRows);
  int blockRowCount = (rows + blockRows - 1) / blockRows;
  if (rowsInBlockRows.empty()) rowsInBlockRows.assign(static_cast<std::size_t>(blockRowCount), 0);
  for (int row = firstRow; row < firstRow + count && done;) {
    int blockRow = row / blockRows, end = std::min(firstRow + count, (blockRow + 1) * blockRows);
    int& rowsIn = rowsInBlockRows[static_cast<std::size_t>(blockRow)];
    rowsIn += end - row;
    if (rowsIn == std::min(blockRows, rows - blockRow * blockRows)) {
      for (std::size_t band = 0; band < cells.size() && done; ++band) {
        GDALRasterBand& written = *dataset.GetRasterBand(static_cast<int>(band) + 1);
        for (int blockColumn = 0; blockColumn * blockColumns < columns && done; ++blockColumn) {
          done = written.FlushBlock(blockColumn, blockRow) == CE_None;
        }
      }
    }
    row = end;
  }
  return done;
}

/// Removes what a trial wrote at `path`: the files the driver names, and a folder that some
/// formats write instead of a file.
void removeTrial(const std::string& path) {
  CPLPushErrorHandler(CPLQuietErrorHandler);
  if (GDALDriverH driver = GDALIdentifyDriver(path.c_str(), nullptr)) GDALDeleteDataset(driver, path.c_str());
  CPLPopErrorHandler();
  if (path.starts_with(TrialFolder)) {
    VSIRmdirRecursive(path.c_str());
  } else {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

/// Writes a trial raster of the layout's bands at `path` in the way given, as a run writes them
/// (every band of a chunk of rows at once, the chunks from either end in turn, so both down and up
/// the raster, each row of blocks written out when complete), closes it, removes the work file of
/// a copy and reads it back; true when the output
/// is one file that gives every band and cell back as written, otherwise false and the reason;
/// `created` when the format made its file, whatever came of it.
bool trialGivesTheCellsBack(const std::string& path, const std::string& workPath, const OutputFormat& format,
                            const WriteWay& way, const ClassRasterLayout& layout, std::string& problem,
                            bool& created) {
  int columns = std::min(layout.columns, TrialColumns), rows = std::min(layout.rows, TrialRows);
  auto bands = static_cast<int>(layout.bands.size());
  GDALDataType type = cellTypeOf(layout.kind);
  LayoutLosses losses;
  GDALDataset* dataset =
      createLaidOut(way.copied ? workPath : path, format, way, layout, columns, rows, losses, problem);
  if (dataset == nullptr) return false;
  created = !way.copied;
  long failures = GdalErrors::failures();  // what the format cannot keep of the layout fails no trial
  std::vector<std::vector<double>> cells(static_cast<std::size_t>(bands));
  std::vector<std::vector<float>> floats(cells.size());
  std::vector<std::vector<uint8_t>> classes(cells.size());
  for (int band = 0; band < bands; ++band) {
    std::vector<double>& values = cells[static_cast<std::size_t>(band)];
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) values.push_back(trialCell(row, column, band, layout.kind));
    }
    floats[static_cast<std::size_t>(band)].assign(values.begin(), values.end());
    if (layout.kind == BandKind::Classes) classes[static_cast<std::size_t>(band)].assign(values.begin(), values.end());
  }
  std::vector<int> rowsInBlockRows;
  constexpr int ChunkRows = 5;
  std::size_t rowBytes = static_cast<std::size_t>(columns) * static_cast<std::size_t>(GDALGetDataTypeSizeBytes(type));
  int chunks = (rows + ChunkRows - 1) / ChunkRows;
  bool written = true;
  for (int chunk = 0; chunk < chunks && written; ++chunk) {
    int first = (chunk % 2 == 0 ? chunk / 2 : chunks - 1 - chunk / 2) * ChunkRows, count = std::min(ChunkRows, rows - first);
    std::vector<const void*> places;
    for (std::size_t band = 0; band < cells.size(); ++band) {
      const auto* bytes =
          layout.kind == BandKind::Classes ? static_cast<const void*>(classes[band].data()) : floats[band].data();
      places.push_back(static_cast<const char*>(bytes) + static_cast<std::size_t>(first) * rowBytes);
    }
    written = writeBlockRows(*dataset, type, rowsInBlockRows, first, count, places);
  }
  if (written && way.copied) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format.driver.c_str());
    OptionList list(way.copyOptions);
    GDALDataset* copy = driver->CreateCopy(path.c_str(), dataset, FALSE, list.get(), nullptr, nullptr);
    written = copy != nullptr;
    VSIStatBufL info{};
    created = copy != nullptr || VSIStatL(path.c_str(), &info) == 0;
    if (copy != nullptr) GDALClose(copy);
  }
  GDALClose(dataset);
  if (way.copied) removeTrial(workPath);  // the output may not lean on it
  if (!written || GdalErrors::failures() != failures) {
    problem = "GDAL cannot write it" + GdalErrors::lastFailure();
    return false;
  }
  VSIStatBufL info{};
  if (VSIStatL(path.c_str(), &info) != 0 || !VSI_ISREG(info.st_mode)) {
    problem = "the format writes no single file at the output's name";
    return false;
  }
  GDALDatasetUniquePtr back(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!back) {
    problem = "GDAL cannot read it back as a raster" + GdalErrors::lastFailure();
    return false;
  }
  if (back->GetRasterCount() != bands) {
    problem = "it reads back as " + std::to_string(back->GetRasterCount()) + " bands, not " + std::to_string(bands);
    return false;
  }
  if (back->GetRasterXSize() != columns || back->GetRasterYSize() != rows) {
    problem = "it reads back as " + std::to_string(back->GetRasterXSize()) + " x " +
              std::to_string(back->GetRasterYSize()) + " cells, not " + std::to_string(columns) + " x " +
              std::to_string(rows);
    return false;
  }
  for (int band = 0; band < bands; ++band) {
    std::vector<double> values(cells[static_cast<std::size_t>(band)].size());
    if (back->GetRasterBand(band + 1)->RasterIO(GF_Read, 0, 0, columns, rows, values.data(), columns, rows,
                                                GDT_Float64, 0, 0, nullptr) != CE_None) {
      problem = "GDAL cannot read it back" + GdalErrors::lastFailure();
      return false;
    }
    const std::vector<double>& expected = cells[static_cast<std::size_t>(band)];
    std::size_t changed = 0;
    for (std::size_t i = 0; i < values.size(); ++i) changed += !sameCell(values[i], expected[i]);
    if (changed > 0) {
      problem = std::to_string(changed) + " of its " + std::to_string(values.size()) + " cells in band " +
                std::to_string(band + 1) + " read back with other values";
      return false;
    }
  }
  return true;
}

/// The extension of the path's last name with its point, or "".
std::string extensionOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t point = name.rfind('.');
  return point == std::string::npos || point == 0 ? std::string() : name.substr(point);
}

}  // namespace

std::optional<OutputFormat> outputFormat(std::string_view driver, const std::vector<std::string>& creationOptions,
                                         std::string& problem, GDALDataType cellType) {
  GDALAllRegister();
  GDALDriverH handle = GDALGetDriverByName(std::string(driver).c_str());
  if (handle == nullptr || !capable(handle, GDAL_DCAP_RASTER)) {
    problem = "GDAL has no raster format " + std::string(driver) + " (gdalinfo --formats lists them)";
    return std::nullopt;
  }
  bool creates = capable(handle, GDAL_DCAP_CREATE), copies = capable(handle, GDAL_DCAP_CREATECOPY);
  const char* types = GDALGetMetadataItem(handle, GDAL_DMD_CREATIONDATATYPES, nullptr);
  std::string typeName = GDALGetDataTypeName(cellType);
  if ((!creates && !copies) || (types != nullptr && std::string_view(types).find(typeName) == std::string_view::npos)) {
    problem = "GDAL cannot write " + typeName + " rasters in the format " + std::string(driver);
    return std::nullopt;
  }
  OutputFormat format{GDALGetDriverShortName(handle), creationOptions, creationOptions, creates, !creates};
  if (upper(driver) == "GTIFF") {
    addDefaults(format.creationOptions, {DefaultGeoTiffOptions[0], DefaultGeoTiffOptions[1], DefaultGeoTiffOptions[2]});
    bool deflate = std::any_of(format.creationOptions.begin(), format.creationOptions.end(),
                               [](const std::string& option) { return upper(option) == "COMPRESS=DEFLATE"; });
    if (deflate) addDefaults(format.creationOptions, {DefaultDeflateLevel});
  } else if (upper(driver) == "COG" && !hasOption(format.creationOptions, "COMPRESS")) {
    addDefaults(format.creationOptions, {DefaultCogOptions[0], DefaultCogOptions[1]});
  }
  return format;
}

std::optional<OutputFormat> outputFormat(const OutputOptions& options, const std::string& target,
                                         ToolMessages& messages, GDALDataType cellType) {
  std::string problem;
  std::optional<std::string> driver = options.format;
  if (driver->empty()) driver = formatOfExtension(target, problem);
  std::optional<OutputFormat> format =
      driver ? outputFormat(*driver, options.creationOptions, problem, cellType) : std::nullopt;
  if (!format) messages.failure(problem);
  return format;
}

bool writtenByCopy(const OutputFormat& format) { return format.copyOnly; }

// Adds the option only if the driver's own list of creation options names it, more than one thread
// is asked for and the caller has not set it. The writer keeps a copy of the format, so this has
// to come before create().
void compressOnThreads(OutputFormat& format, int threads) {
  GDALDriverH handle = GDALGetDriverByName(format.driver.c_str());
  const char* options = handle == nullptr ? nullptr : GDALGetMetadataItem(handle, GDAL_DMD_CREATIONOPTIONLIST, nullptr);
  bool takesThreads = options != nullptr && std::string_view(options).find("name='NUM_THREADS'") != std::string_view::npos;
  if (threads > 1 && takesThreads && !hasOption(format.creationOptions, "NUM_THREADS")) {
    format.creationOptions.push_back("NUM_THREADS=" + std::to_string(threads));
  }
}

std::string degreesText(RealNum degrees) {
  std::string text = fixedForm(degrees, 10);
  // Zeros may be stripped only behind a decimal point: 270.0000000000 becomes 270, but a plain 270
  // would otherwise shrink to 27.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// Each call appends one band, so the order of the calls fixes the band numbers that writeRows()
// takes. The metadata holds the same texts as the description.
void describeWind(ClassRasterLayout& layout, RealNum wind, RealNum angle) {
  std::string direction = degreesText(wind), inflection = degreesText(angle);
  layout.bands.push_back({"Exposure to wind from " + direction + " degrees, inflection angle " + inflection + " degrees",
                          {{std::string(WindItem), direction}, {std::string(AngleItem), inflection}}});
}

std::unique_ptr<ClassRasterWriter> ClassRasterWriter::create(const std::string& path, bool replace,
                                                             const std::vector<std::string>& inputs,
                                                             const OutputFormat& format, const ClassRasterLayout& layout,
                                                             ToolMessages& messages, std::string& problem,
                                                             ToolStatus& status) {
  status = TargetNotWritten;
  // What stands at the target is checked under its lock, which the files hold until they are in place.
  std::optional<OutputLock> lock = OutputLock::take(path, problem);
  std::optional<OutputTarget> target = lock ? outputTarget(path, problem) : std::nullopt;
  if (!target) return nullptr;
  if (std::optional<std::string> input = inputAtTarget(*target, inputs)) {
    problem = path + " is the input file " + *input;
    return nullptr;
  }
  if (target->exists && !replace) {
    problem = path + " exists (" + std::string(ReplaceOption) + " replaces it)";
    return nullptr;
  }
  std::unique_ptr<ClassRasterWriter> writer(new ClassRasterWriter());
  std::vector<std::string> notes;
  writer->files_ = PendingFileSet::create(std::move(*lock), notes, problem);
  for (const std::string& note : notes) messages.note(note);
  if (!writer->files_) return nullptr;
  writer->messages_ = &messages;
  const PendingFileSet& files = *writer->files_;
  writer->target_ = path;
  writer->replace_ = replace;
  writer->inputs_ = inputs;
  writer->format_ = format;
  writer->columns_ = layout.columns;
  writer->rows_ = layout.rows;
  writer->bands_ = static_cast<int>(layout.bands.size());
  writer->cellType_ = cellTypeOf(layout.kind);

  // The first way of writing the format whose trial gives every cell back, said before the run
  // with the warnings GDAL gave on it; a format of none is refused before the output is begun.
  GdalErrors::sayWarnings(messages);
  std::optional<WriteWay> chosen;
  std::string why;
  std::vector<WriteWay> ways = writeWays(format, layout.bands.size(), layout.rows);
  // In GDAL's files in memory first, where no limit or failure of the disk passes for the format's;
  // beside the target only where the format cannot create its file in memory (a format may write
  // files of other names beside its own, which must never land in the target's folder).
  GDALDriverH driver = GDALGetDriverByName(format.driver.c_str());
  bool virtualFiles = capable(driver, GDAL_DCAP_VIRTUALIO);
  for (std::size_t at = 0; at < ways.size() && !chosen; ++at) {
    bool created = false;
    for (bool inMemory : {true, false}) {
      if (chosen || (inMemory && !virtualFiles) || (!inMemory && created)) continue;
      std::string name = "trial" + std::to_string(at);
      auto place = [&](const std::string& file) {
        return inMemory ? std::string(TrialFolder) + file : files.workPath(file);
      };
      std::string trialPath = place(name + extensionOf(path)), workPath = place(name + "-work.tif");
      std::string reason;
      bool exact = trialGivesTheCellsBack(trialPath, workPath, format, ways[at], layout, reason, created);
      removeTrial(trialPath);
      removeTrial(workPath);
      if (exact) {
        chosen = ways[at];
        GdalErrors::sayWarnings(messages);
      } else {
        if (why.empty() && (!inMemory || created)) why = reason;  // of the trial that decided
        GdalErrors::dropWarnings();
      }
    }
  }
  if (!chosen) {
    std::size_t count = layout.bands.size();
    std::string bands = layout.kind == BandKind::Shares     ? "the Float32 band of shares"
                        : layout.kind == BandKind::Measures ? (count == 1 ? "the Float32 band of a measure"
                                                                          : "the " + std::to_string(count) +
                                                                                " Float32 bands of measures")
                        : count == 1                        ? "the Byte band of classes"
                                                            : "the " + std::to_string(count) + " Byte bands of classes";
    std::string options;
    for (const std::string& option : format.givenOptions) options += (options.empty() ? " with " : " ") + option;
    problem = "the format " + format.driver + options + " cannot hold " + bands + " exactly: on a trial, " + why;
    status = UsageError;
    return nullptr;
  }
  writer->copied_ = chosen->copied;
  writer->copyOptions_ = chosen->copyOptions;

  std::string written = chosen->copied ? files.workPath("copy.tif") : files.temporaryPath();
  LayoutLosses losses;
  writer->dataset_ = createLaidOut(written, format, *chosen, layout, layout.columns, layout.rows, losses, problem);
  if (writer->dataset_ == nullptr) {
    problem = "cannot write " + path + ": " + problem;
    return nullptr;
  }
  // What the format cannot keep of the layout is said, and fails nothing further on.
  writer->failuresAtStart_ = GdalErrors::failures();
  if (losses.any()) messages.note(lossesNote(losses, format.driver, path, layout.bands.size()));
  GdalErrors::sayWarnings(messages);
  return writer;
}

ClassRasterWriter::~ClassRasterWriter() {
  // Reached with an open dataset when writing was given up or failed; finish() clears the pointer
  // after closing. Members are destroyed after this body, so the dataset is closed before the
  // pending files are let go.
  if (dataset_ != nullptr) GDALClose(dataset_);
}

// The size of one full row of blocks in a band, padding at the right edge included. For 1000
// columns of bytes in blocks of 256 by 256, (1000 + 255) / 256 gives 4 blocks, or 262144 bytes;
// shares take four times that.
std::size_t ClassRasterWriter::bandBlockRowBytes() const {
  int blockColumns = 0, blockRows = 0;
  dataset_->GetRasterBand(1)->GetBlockSize(&blockColumns, &blockRows);
  std::size_t blocks = (static_cast<std::size_t>(columns_) + static_cast<std::size_t>(blockColumns) - 1) /
                       static_cast<std::size_t>(std::max(blockColumns, 1));
  return blocks * static_cast<std::size_t>(blockColumns) * static_cast<std::size_t>(blockRows) *
         static_cast<std::size_t>(GDALGetDataTypeSizeBytes(cellType_));
}

std::size_t ClassRasterWriter::copyRowBytes() const {
  if (!copied_) return 0;
  int blockRows = upper(format_.driver) == "COG" ? CogTileRows : GeoTiffTileRows;
  for (const std::string& option : copyOptions_) {
    std::string name = optionName(option);
    if (name == "BLOCKYSIZE" || name == "BLOCKSIZE") {
      blockRows = std::max(1, std::atoi(option.c_str() + name.size() + 1));
    }
  }
  return static_cast<std::size_t>(bands_) * static_cast<std::size_t>(columns_) *
         static_cast<std::size_t>(std::min(blockRows, std::max(rows_, 1))) *
         static_cast<std::size_t>(GDALGetDataTypeSizeBytes(cellType_));
}

bool ClassRasterWriter::writeRow(int row, const uint8_t* cells, std::string& problem) {
  return writeRows(row, 1, {cells}, problem);
}

bool ClassRasterWriter::writeRows(int firstRow, int count, const std::vector<const void*>& cells,
                                  std::string& problem) {
  if (!writeBlockRows(*dataset_, cellType_, rowsInBlockRows_, firstRow, count, cells)) {
    problem = "cannot write " + target_ + GdalErrors::lastFailure();
    return false;
  }
  return true;
}

bool ClassRasterWriter::finish(GDALProgressFunc progress, void* progressData, std::string& problem) {
  if (copied_) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format_.driver.c_str());
    OptionList list(copyOptions_);
    GDALDataset* copy = driver->CreateCopy(files_->temporaryPath().c_str(), dataset_, FALSE, list.get(), progress,
                                           progressData);
    if (copy == nullptr) {
      problem = "cannot write " + target_ + GdalErrors::lastFailure();
      return false;
    }
    GDALClose(copy);
  }
  GDALClose(dataset_);
  dataset_ = nullptr;
  // GDAL writes most of a file when it closes it; a failure there is a failure of the output.
  if (GdalErrors::failures() != failuresAtStart_) {
    problem = "cannot write " + target_ + GdalErrors::lastFailure();
    return false;
  }
  std::vector<std::string> notes;
  bool committed = files_->commit({replace_, ReplaceOption, inputs_}, notes, problem);
  for (const std::string& note : notes) messages_->note(note);
  return committed;
}

}  // namespace leemap::tools
