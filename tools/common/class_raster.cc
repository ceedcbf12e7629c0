/*
 * Writes rasters of exposure classes or of wind shares through GDAL, one band per wind, to a
 * pending file that takes its final place at the end. A caller first has the format checked and
 * its options filled in, then describes the bands in a layout, and both go into the writer when it
 * is created. Rows are then written in pieces, and finish() closes the dataset and commits the
 * file. Failures travel back as a false or empty result with the reason in a problem text; GDAL's
 * own failure count, noted at creation, catches those that no call returned.
 */
#include "common/class_raster.h"

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cctype>

#include "common/class_colours.h"
#include "common/gdal_errors.h"
#include "numeric/number_forms.h"

namespace leemap::tools {
namespace {

constexpr std::string_view DefaultGeoTiffOptions[] = {"TILED=YES", "COMPRESS=DEFLATE"};
/// Classes come in long runs: at this level DEFLATE takes 40 per cent less time than at its usual
/// 6, for files a fifth larger.
constexpr std::string_view DefaultDeflateLevel = "ZLEVEL=3";
/// The work file of a copy-only format: read once by the copy, so left uncompressed.
constexpr std::string_view WorkFileOptions[] = {"TILED=YES", "BIGTIFF=IF_SAFER"};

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

bool describeBand(GDALRasterBand& band, const BandDescription& description) {
  band.SetDescription(description.description.c_str());
  bool done = true;
  for (const auto& [name, value] : description.metadata) {
    // Testing the earlier result first means that no further item is set once one has failed.
    done = done && band.SetMetadataItem(name.c_str(), value.c_str()) == CE_None;
  }
  return done;
}

bool setClassColours(GDALRasterBand& band) {
  GDALColorTable table;
  // The index in the table is the cell value itself. Alpha 0 makes no-data cells transparent,
  // while the two classes are opaque.
  setColourEntry(table, NoDataClass, Rgb{0, 0, 0}, 0);
  setColourEntry(table, 1, ProtectedColour, 255);
  setColourEntry(table, 2, ExposedColour, 255);
  return band.SetColorTable(&table) == CE_None && band.SetColorInterpretation(GCI_PaletteIndex) == CE_None;
}

/// The colours of a class band of a raster of several bands, which some formats (GeoTIFF) cannot
/// hold: refused quietly, the band keeping its categories and no-data value.
bool trySetClassColours(GDALRasterBand& band) {
  // The pushed handler receives errors in place of the one installed before, so a refused colour
  // table is not reported there. The pop must follow on every path, or later errors would go
  // unheard too.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  bool set = setClassColours(band);
  CPLPopErrorHandler();
  return set;
}

bool setClassCategories(GDALRasterBand& band) {
  CPLStringList names;
  // GDAL matches category names to cell values by position, so the order of ClassNames has to
  // follow the class numbers.
  for (std::string_view name : ClassNames) names.AddString(std::string(name).c_str());
  return band.SetNoDataValue(NoDataClass) == CE_None && band.SetCategoryNames(names.List()) == CE_None;
}

// Runs on the new dataset before any cell is written. The flag for colours turns false only where
// a class band among several was refused its table; a raster of shares leaves it true although it
// gets none.
bool applyLayout(GDALDataset& dataset, const ClassRasterLayout& layout, bool& coloured) {
  std::array<double, 6> transform = layout.transform;
  bool done = dataset.SetGeoTransform(transform.data()) == CE_None;
  if (layout.srs != nullptr) done = done && dataset.SetSpatialRef(layout.srs) == CE_None;
  coloured = true;
  for (std::size_t index = 0; index < layout.bands.size() && done; ++index) {
    // GDAL counts bands from 1, the layout from 0.
    GDALRasterBand& band = *dataset.GetRasterBand(static_cast<int>(index) + 1);
    if (layout.shares) {
      done = band.SetNoDataValue(ShareNoData) == CE_None;
    } else if (layout.bands.size() == 1) {
      // With a single class band the colour table is required, and a format that refuses it fails
      // the whole layout.
      done = setClassColours(band) && setClassCategories(band);
    } else {
      // The attempt stands before the flag so that each band is still tried after an earlier one
      // was refused.
      coloured = trySetClassColours(band) && coloured;
      done = setClassCategories(band);
    }
    done = done && describeBand(band, layout.bands[index]);
  }
  return done;
}

/// The options of a dataset of several bands: each band's blocks apart in a GeoTIFF, so that the
/// bands can be written one set at a time and each block once; and its bands grey levels, for a
/// GeoTIFF of three or four Byte bands is otherwise taken as red, green, blue and alpha, which a
/// GIS draws as a colour picture and, through the alpha band, as all but transparent.
void separateBands(std::string_view driver, std::size_t bands, std::vector<std::string>& options) {
  if (bands < 2 || upper(driver) != "GTIFF") return;
  // An interleaving or photometric option given by the caller is kept; only a missing one is
  // added.
  if (!hasOption(options, "INTERLEAVE")) options.emplace_back("INTERLEAVE=BAND");
  if (!hasOption(options, "PHOTOMETRIC")) options.emplace_back("PHOTOMETRIC=MINISBLACK");
}

}  // namespace

// Settles whether GDAL can write this cell type in this format, and with which options, before any
// file is made. On failure the reason is left in the problem text and nothing is returned.
std::optional<OutputFormat> outputFormat(std::string_view driver, const std::vector<std::string>& creationOptions,
                                         std::string& problem, GDALDataType cellType) {
  GDALAllRegister();
  GDALDriverH handle = GDALGetDriverByName(std::string(driver).c_str());
  auto capable = [&](const char* capability) {
    const char* value = GDALGetMetadataItem(handle, capability, nullptr);
    return value != nullptr && CPLTestBool(value);
  };
  if (handle == nullptr || !capable(GDAL_DCAP_RASTER)) {
    problem = "GDAL has no raster format " + std::string(driver) + " (gdalinfo --formats lists them)";
    return std::nullopt;
  }
  bool creates = capable(GDAL_DCAP_CREATE), copies = capable(GDAL_DCAP_CREATECOPY);
  const char* types = GDALGetMetadataItem(handle, GDAL_DMD_CREATIONDATATYPES, nullptr);
  std::string typeName = GDALGetDataTypeName(cellType);
  // A driver that lists no creation types is let through here; a type it cannot hold then shows
  // only when the dataset is made.
  if ((!creates && !copies) || (types != nullptr && std::string_view(types).find(typeName) == std::string_view::npos)) {
    problem = "GDAL cannot write " + typeName + " rasters in the format " + std::string(driver);
    return std::nullopt;
  }
  // The last value marks a format as copy-only: GDAL can copy a finished dataset into it but
  // cannot create one to be filled row by row.
  OutputFormat format{std::string(driver), creationOptions, !creates};
  if (upper(driver) == "GTIFF") {
    for (std::string_view option : DefaultGeoTiffOptions) {
      // Defaults fill gaps only. With no options the result is TILED=YES, COMPRESS=DEFLATE and
      // ZLEVEL=3; with COMPRESS=LZW it is that and TILED=YES, and no level is added because the
      // test below finds no DEFLATE.
      if (!hasOption(format.creationOptions, optionName(option))) format.creationOptions.emplace_back(option);
    }
    bool deflate = std::any_of(format.creationOptions.begin(), format.creationOptions.end(),
                               [](const std::string& option) { return upper(option) == "COMPRESS=DEFLATE"; });
    if (deflate && !hasOption(format.creationOptions, "ZLEVEL")) format.creationOptions.emplace_back(DefaultDeflateLevel);
  }
  return format;
}

std::optional<OutputFormat> outputFormat(const OutputOptions& options, ToolMessages& messages,
                                         GDALDataType cellType) {
  std::string problem;
  std::optional<OutputFormat> format = outputFormat(options.format, options.creationOptions, problem, cellType);
  if (!format) messages.failure(problem);
  return format;
}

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
                                                             std::string& problem) {
  std::optional<OutputTarget> target = resolveOutputTarget(path, problem);
  if (!target) return nullptr;
  // Checked ahead of the replace option, so that permission to replace a file never extends to one
  // of the inputs.
  if (std::optional<std::string> input = inputAtTarget(*target, inputs)) {
    problem = path + " is the input file " + *input;
    return nullptr;
  }
  if (target->existing && !replace) {
    problem = path + " exists (" + std::string(ReplaceOption) + " replaces it)";
    return nullptr;
  }
  std::unique_ptr<ClassRasterWriter> writer(new ClassRasterWriter());
  writer->files_ = PendingFileSet::create(*target, problem);
  if (!writer->files_) return nullptr;
  const PendingFileSet& files = *writer->files_;
  writer->target_ = path;
  writer->replace_ = replace;
  writer->inputs_ = inputs;
  writer->format_ = format;
  writer->columns_ = layout.columns;
  writer->bands_ = static_cast<int>(layout.bands.size());
  writer->cellType_ = layout.shares ? GDT_Float32 : GDT_Byte;
  // Noted before the dataset exists, so that finish() also sees failures raised while it is
  // created and filled.
  writer->failuresAtStart_ = GdalErrors::failures();

  // A copy-only format is written first as a work GeoTIFF, then copied by finish().
  std::string written = format.copyOnly ? files.workPath("copy.tif") : files.temporaryPath();
  std::string driverName = format.copyOnly ? "GTiff" : format.driver;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
  std::vector<std::string> options = format.creationOptions;
  // The caller's options belong to the final format and may mean nothing to a GeoTIFF, so the work
  // file drops them; finish() hands them to the copy.
  if (format.copyOnly) options.assign(std::begin(WorkFileOptions), std::end(WorkFileOptions));
  // Given the driver actually used, so a work file of several bands is separated as well.
  separateBands(driverName, layout.bands.size(), options);
  OptionList list(options);
  writer->dataset_ = driver == nullptr ? nullptr
                                       : driver->Create(written.c_str(), layout.columns, layout.rows, writer->bands_,
                                                        writer->cellType_, list.get());
  if (writer->dataset_ == nullptr) {
    problem = "cannot create " + path + GdalErrors::lastFailure();
    return nullptr;
  }
  if (!applyLayout(*writer->dataset_, layout, writer->coloured_)) {
    problem = "cannot describe the band of " + path + GdalErrors::lastFailure();
    return nullptr;
  }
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

bool ClassRasterWriter::writeRow(int row, const uint8_t* cells, std::string& problem) {
  return writeRows(1, row, 1, cells, problem);
}

// The cells must be packed row after row, count times the raster's columns of them, in the
// raster's cell type: bytes for classes, 32-bit floats for shares. RasterIO takes a pointer to
// mutable data for both directions but only reads from it when writing, hence the const_cast.
bool ClassRasterWriter::writeRows(int band, int firstRow, int count, const void* cells, std::string& problem) {
  GDALRasterBand& written = *dataset_->GetRasterBand(band);
  bool done = written.RasterIO(GF_Write, 0, firstRow, columns_, count, const_cast<void*>(cells), columns_, count,
                               cellType_, 0, 0, nullptr) == CE_None;
  // A row of blocks is written out as soon as its last row is in: by this thread, and before GDAL's
  // cache has to make room for other blocks, which any thread might then write out for it.
  int blockColumns = 0, blockRows = 0;
  written.GetBlockSize(&blockColumns, &blockRows);
  // Rounded up, so that a shorter last row of blocks counts too: 1000 rows in blocks of 256 make
  // 4.
  int blockRowCount = (dataset_->GetRasterYSize() + blockRows - 1) / blockRows;
  if (rowsInBlockRows_.empty()) rowsInBlockRows_.assign(static_cast<std::size_t>(bands_) * blockRowCount, 0);
  for (int row = firstRow; row < firstRow + count && done;) {
    // Splits the rows at block borders. With blocks of 256 rows, a write of 100 rows from row 200
    // adds 56 to block row 0 and 44 to block row 1.
    int blockRow = row / blockRows, end = std::min(firstRow + count, (blockRow + 1) * blockRows);
    int& rowsIn = rowsInBlockRows_[static_cast<std::size_t>(band - 1) * blockRowCount + blockRow];
    // This counts rows without noting which they are. They may come in any order, but each must be
    // written just once per band, or the count no longer tells when a block row is full.
    rowsIn += end - row;
    // The last block row is full sooner: of 1000 rows, block row 3 holds only 1000 - 768 = 232.
    if (rowsIn == std::min(blockRows, dataset_->GetRasterYSize() - blockRow * blockRows)) {
      for (int blockColumn = 0; blockColumn * blockColumns < columns_ && done; ++blockColumn) {
        done = written.FlushBlock(blockColumn, blockRow) == CE_None;
      }
    }
    row = end;
  }
  if (!done) {
    problem = "cannot write " + target_ + GdalErrors::lastFailure();
    return false;
  }
  return true;
}

// Ends the writing, and is to be called once, after the last row. The progress function is passed
// on only to the copy, so a format written directly never calls it.
bool ClassRasterWriter::finish(GDALProgressFunc progress, void* progressData, std::string& problem) {
  if (format_.copyOnly) {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format_.driver.c_str());
    OptionList list(format_.creationOptions);
    // FALSE asks for a copy that is not strict: the driver may adapt what its format cannot hold
    // exactly instead of refusing.
    GDALDataset* copy = driver->CreateCopy(files_->temporaryPath().c_str(), dataset_, FALSE, list.get(), progress,
                                           progressData);
    if (copy == nullptr) {
      problem = "cannot write " + target_ + GdalErrors::lastFailure();
      return false;
    }
    GDALClose(copy);
  }
  GDALClose(dataset_);
  // Cleared so that the destructor does not close the dataset a second time.
  dataset_ = nullptr;
  // GDAL writes most of a file when it closes it; a failure there is a failure of the output.
  if (GdalErrors::failures() != failuresAtStart_) {
    problem = "cannot write " + target_ + GdalErrors::lastFailure();
    return false;
  }
  // Comes after the close, since until then part of the file may exist only in GDAL's memory.
  // Every failure above returns before this point, leaving the pending file uncommitted.
  return files_->commit(replace_, ReplaceOption, inputs_, problem);
}

}  // namespace leemap::tools
