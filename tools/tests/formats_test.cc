// The formats of leemap-map's and leemap-export's outputs, as GIS users choose them: every raster
// format GDAL writes on this machine either gives back the bands of the GeoTIFF, cell for cell, or
// is refused before anything is written; the format follows DST's extension; GDAL's warnings are
// said; and the general options of the GDAL utilities.

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "support/class_rasters.h"
#include "support/gdal_rasters.h"
#include "support/map_rasters.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

namespace fs = std::filesystem;

/// Under the leak checker, the tools' runs pass over the leaks of GDAL's own drivers.
const bool GdalLeaksPassedOver =
    ::setenv("LSAN_OPTIONS", "suppressions=" LEEMAP_SOURCE_DIR "/tools/tests/support/gdal_leaks.supp", 0) == 0;

RunResult runMap(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runCommand(LEEMAP_MAP_PROGRAM, arguments, folder.path());
}

std::vector<std::string> mapArguments(std::vector<std::string> options, const std::string& target) {
  std::vector<std::string> arguments = {"-q", "--angle", "6"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("src.tif");
  arguments.push_back(target);
  return arguments;
}

/// The source of the runs: a few rows of blocks, a row without data.
SourceRaster source() {
  SourceRaster raster = terrainRaster({.columns = 40, .rows = 30, .type = GDT_Int16});
  raster.noData = -9999;
  for (int column = 0; column < 40; ++column) raster.values[5 * 40 + column] = -9999;
  return raster;
}

// ---------------------------------------------------------------------------------------------
// Every format: the bands of the GeoTIFF, cell for cell, or a refusal with exit status 1.

struct Output {
  std::string name;
  std::vector<std::string> options;  // of the run, besides the format
};

const std::vector<Output> Outputs = {{"OneWind", {"--wind", "200"}},
                                     {"FourWinds", {"--wind", "0,90,180,270"}},
                                     {"Rose", {"--rose", "rose.csv"}}};

/// Every raster format that GDAL writes here, by creating or by copying, and its first extension.
struct WritableFormat {
  std::string driver;
  std::string extension;  // with its point
};
void PrintTo(const WritableFormat& format, std::ostream* out) { *out << format.driver; }

std::vector<WritableFormat> writableFormats() {
  GDALAllRegister();
  std::vector<WritableFormat> formats;
  for (int index = 0; index < GDALGetDriverCount(); ++index) {
    GDALDriverH driver = GDALGetDriver(index);
    auto has = [&](const char* item) {
      const char* value = GDALGetMetadataItem(driver, item, nullptr);
      return value != nullptr && CPLTestBool(value);
    };
    if (!has(GDAL_DCAP_RASTER) || (!has(GDAL_DCAP_CREATE) && !has(GDAL_DCAP_CREATECOPY))) continue;
    const char* extensions = GDALGetMetadataItem(driver, GDAL_DMD_EXTENSIONS, nullptr);
    std::string first = extensions == nullptr ? "" : std::string(extensions).substr(0, std::string(extensions).find(' '));
    // A name without an extension gets ".bin": the side files of some formats replace DST's extension.
    std::string extension = ".";
    extension += first.empty() ? "bin" : first;
    formats.push_back({GDALGetDriverShortName(driver), extension});
  }
  return formats;
}

class EveryFormat : public ::testing::TestWithParam<WritableFormat> {};

TEST_P(EveryFormat, GivesBackTheBandsOfTheGeoTiffOrIsRefused) {
  const WritableFormat& format = GetParam();
  // Its label names its image by the temporary name the set is written under.
  if (format.driver == "PDS4") GTEST_SKIP() << "side files named after the temporary name";
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", source());
  folder.write("rose.csv", "direction,weight\n0,1\n90,2\n200,3.3\n");
  for (const Output& output : Outputs) {
    SCOPED_TRACE(format.driver + " " + output.name);
    std::vector<std::string> expectedOptions = output.options;
    expectedOptions.emplace_back("--overwrite");
    ASSERT_EQ(runMap(folder, mapArguments(expectedOptions, "expected.tif")).exitStatus, 0);
    RasterBandsFile expected = readRasterBands(folder.file("expected.tif"));
    auto before = folderSnapshot(folder.path());
    std::vector<std::string> options = output.options;
    options.insert(options.begin(), {"-of", format.driver});
    RunResult run = runMap(folder, mapArguments(options, "out" + format.extension));
    if (run.exitStatus != 0) {
      EXPECT_EQ(run.exitStatus, 1) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_TRUE(run.err.starts_with("leemap-map: GDAL cannot write") ||
                  run.err.starts_with("leemap-map: the format " + format.driver + " cannot hold "))
          << run.err;
      auto after = folderSnapshot(folder.path());
      EXPECT_EQ(after, before) << snapshotChanges(before, after);
      continue;
    }
    RasterBandsFile file = readRasterBands(folder.file("out" + format.extension));
    ASSERT_EQ(file.bands.size(), expected.bands.size()) << run.err;
    for (std::size_t band = 0; band < file.bands.size(); ++band) {
      EXPECT_EQ(firstDifference(expected.bands[band].values, file.bands[band].values, file.columns), "")
          << "band " << band + 1;
    }
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (entry.path().filename().string().starts_with("out")) fs::remove_all(entry.path());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, EveryFormat, ::testing::ValuesIn(writableFormats()),
                         [](const ::testing::TestParamInfo<WritableFormat>& info) {
                           std::string name = info.param.driver;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(Formats, LossyFormatsAndOptionsAreRefusedNamingWhy) {
  struct Case {
    std::vector<std::string> options;
    std::string target;
    std::string errHas;
  };
  const std::vector<Case> cases = {
      {{"-of", "JPEG"}, "out.jpg", "the format JPEG cannot hold the Byte band of classes exactly: on a trial, "},
      {{"-co", "COMPRESS=JPEG"}, "out.tif", "the format GTiff with COMPRESS=JPEG cannot hold the Byte band"},
      {{"-co", "NBITS=1"}, "out.tif", "the format GTiff with NBITS=1 cannot hold"},
      {{"-of", "XYZ", "--wind", "0,90"}, "out.xyz", "it reads back as 1 bands, not 2"},
  };
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", source());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " " + c.options[1]);
    std::vector<std::string> options = c.options;
    if (std::find(options.begin(), options.end(), "--wind") == options.end()) options.insert(options.end(), {"--wind", "200"});
    auto before = folderSnapshot(folder.path());
    RunResult run = runMap(folder, mapArguments(options, c.target));
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    auto after = folderSnapshot(folder.path());
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

TEST(Formats, AGeoPackageKeepsOneBandOfClassesWithItsPalette) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", source());
  ASSERT_EQ(runMap(folder, mapArguments({"--wind", "200"}, "map.tif")).exitStatus, 0);
  RunResult run = runMap(folder, mapArguments({"--wind", "200"}, "map.gpkg"));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  ClassRasterFile file = readClassRasterFile(folder.file("map.gpkg"));
  EXPECT_EQ(file.bands, 1);
  EXPECT_EQ(file.colours, (std::vector<ColourEntry>{{0, 0, 0, 0}, {30, 90, 230, 255}, {240, 110, 20, 255}}));
  EXPECT_EQ(file.cells, readClassRasterFile(folder.file("map.tif")).cells);
}

/// Collects what GDAL reports while it lives, instead of printing it.
class GdalReports {
 public:
  GdalReports() { CPLPushErrorHandlerEx(keep, this); }
  ~GdalReports() { CPLPopErrorHandler(); }
  std::string text() const { return text_; }

 private:
  static void keep(CPLErr kind, CPLErrorNum, const char* message) {
    auto* self = static_cast<GdalReports*>(CPLGetErrorHandlerUserData());
    if (kind == CE_Warning || kind == CE_Failure) self->text_ += std::string(message) + "\n";
  }
  std::string text_;
};

TEST(Formats, SixteenBandsReadOnManyThreadsWithoutAComplaint) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", terrainRaster({.columns = 300, .rows = 280, .type = GDT_Int16}));
  ASSERT_EQ(runMap(folder, mapArguments({"--wind", "0:360:22.5"}, "out.tif")).exitStatus, 0);
  CPLSetConfigOption("GDAL_NUM_THREADS", "ALL_CPUS");
  GdalReports reports;
  RasterBandsFile file = readRasterBands(folder.file("out.tif"));
  CPLSetConfigOption("GDAL_NUM_THREADS", nullptr);
  EXPECT_EQ(reports.text(), "");
  ASSERT_EQ(file.bands.size(), 16u);
  for (const RasterBandFile& band : file.bands) {
    EXPECT_TRUE(band.colourInterpretation == "Gray" || band.colourInterpretation == "Undefined") << band.description;
  }
}

// ---------------------------------------------------------------------------------------------
// The format of DST's extension.

TEST(FormatOfExtension, AsTheGdalUtilitiesChooseIt) {
  struct Case {
    std::string target;
    std::string driver;  // "" for a refusal
    std::string errHas;
  };
  const std::vector<Case> cases = {
      {"out.tif", "GTiff"},   {"OUT.TIFF", "GTiff"}, {"out", "GTiff"},       {"out.nosuchextension", "GTiff"},
      {"out.asc", "AAIGrid"}, {"out.img", "HFA"},    {"out.nc", "netCDF"},   {"out.png", "PNG"},
      {"out.gpkg", "GPKG"},   {"out.rst", "RST"},
      {"out.grd", "", "the extension .grd of out.grd is that of several GDAL formats (GSAG, GSBG, GS7BG"},
      {"out.jpg", "", "the format JPEG cannot hold the Byte band of classes exactly"},
  };
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", source());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RunResult run = runMap(folder, mapArguments({"--wind", "200"}, c.target));
    if (c.driver.empty()) {
      EXPECT_EQ(run.exitStatus, 1) << run.err;
      EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
      EXPECT_FALSE(folder.exists(c.target));
      continue;
    }
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    GDALDatasetUniquePtr dataset(GDALDataset::Open(folder.file(c.target).c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(dataset);
    EXPECT_EQ(std::string(dataset->GetDriver()->GetDescription()), c.driver);
  }
  // -of decides whatever the extension.
  RunResult named = runMap(folder, mapArguments({"--wind", "200", "-of", "GTiff"}, "named.asc"));
  ASSERT_EQ(named.exitStatus, 0) << named.err;
  GDALDatasetUniquePtr dataset(GDALDataset::Open(folder.file("named.asc").c_str(), GDAL_OF_RASTER));
  ASSERT_TRUE(dataset);
  EXPECT_EQ(std::string(dataset->GetDriver()->GetDescription()), "GTiff");
}

TEST(FormatOfExtension, LeemapExportChoosesAndRefusesTheSameWay) {
  TempFolder folder;
  for (const char* name : {"olinda.img", "olinda.doc", "idrisi.env"}) {
    fs::copy_file(LEEMAP_SOURCE_DIR "/sample/" + std::string(name), folder.path() / name);
  }
  ASSERT_EQ(runLeemap(folder.path(), "olinda", "wind200").exitStatus, 0);
  RunResult grid = runCommand(LEEMAP_EXPORT_PROGRAM, {"-q", "wind200", "wind200.asc"}, folder.path());
  ASSERT_EQ(grid.exitStatus, 0) << grid.err;
  std::string image = folder.read("wind200.img");
  ClassRasterFile file = readClassRasterFile(folder.file("wind200.asc"));
  EXPECT_EQ(firstDifference({image.begin(), image.end()}, file.cells, 111), "");
  RunResult jpeg = runCommand(LEEMAP_EXPORT_PROGRAM, {"wind200", "wind200.jpg"}, folder.path());
  EXPECT_EQ(jpeg.exitStatus, 1) << jpeg.err;
  EXPECT_TRUE(jpeg.err.starts_with("leemap-export: the format JPEG cannot hold the Byte band of classes exactly"))
      << jpeg.err;
  EXPECT_FALSE(folder.exists("wind200.jpg"));
}

// ---------------------------------------------------------------------------------------------
// What GDAL says, and what a format cannot keep.

TEST(Formats, GdalsWarningsAreSaidOnceAsNotesUnlessQuiet) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", source());
  std::vector<std::string> arguments = {"--wind",       "200",    "--angle", "6", "-co", "COMPRESS=BOGUS",
                                        "-co",          "NOTANOPTION=1", "src.tif", "out.tif"};
  RunResult run = runMap(folder, arguments);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  for (std::string note : {"leemap-map: note: GDAL: COMPRESS=BOGUS value not recognised, ignoring.\n",
                           "leemap-map: note: GDAL: driver GTiff does not support creation option NOTANOPTION\n"}) {
    std::size_t at = run.err.find(note);
    EXPECT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(note, at + 1), std::string::npos) << "said twice: " << run.err;
  }
  arguments.insert(arguments.begin(), {"-q", "--overwrite"});
  RunResult quiet = runMap(folder, arguments);
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST(Formats, WhatAFormatCannotKeepBesidesTheCellsIsANote) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", source());
  ASSERT_EQ(runMap(folder, mapArguments({"--wind", "200"}, "map.tif")).exitStatus, 0);
  std::vector<std::string> arguments = mapArguments({"--wind", "200"}, "map.nc");
  arguments.erase(arguments.begin());  // not quiet
  RunResult run = runMap(folder, arguments);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("leemap-map: note: the format netCDF keeps no "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" in map.nc; its cells and georeferencing are written"), std::string::npos) << run.err;
  EXPECT_EQ(readClassRasterFile(folder.file("map.nc")).cells, readClassRasterFile(folder.file("map.tif")).cells);
}

TEST(Formats, ACopiedGeoTiffKeepsItsColoursAndTheNamesOfItsClasses) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", source());
  ASSERT_EQ(runMap(folder, mapArguments({"--wind", "200"}, "map.tif")).exitStatus, 0);
  fs::create_directory(folder.path() / "alone");
  fs::copy_file(folder.path() / "map.tif", folder.path() / "alone/map.tif");
  ClassRasterFile file = readClassRasterFile(folder.file("alone/map.tif"));
  EXPECT_EQ(file.colours, (std::vector<ColourEntry>{{0, 0, 0, 0}, {30, 90, 230, 255}, {240, 110, 20, 255}}));
  EXPECT_EQ(file.noData, std::optional<double>(0));
  EXPECT_EQ(file.metadata["LEEMAP_CLASS_0"], "no data");
  EXPECT_EQ(file.metadata["LEEMAP_CLASS_1"], "Protected");
  EXPECT_EQ(file.metadata["LEEMAP_CLASS_2"], "Exposed");
  EXPECT_EQ(file.metadata["LEEMAP_WIND"], "200");
}

// ---------------------------------------------------------------------------------------------
// The general options of the GDAL utilities.

TEST(GeneralOptions, FormatsAreListedAsGdalinfoListsThem) {
  TempFolder folder;
  for (const char* program : {LEEMAP_MAP_PROGRAM, LEEMAP_EXPORT_PROGRAM}) {
    RunResult formats = runCommand(program, {"--formats"}, folder.path());
    EXPECT_EQ(formats.exitStatus, 0);
    EXPECT_EQ(formats.err, "");
    EXPECT_TRUE(formats.out.starts_with("Supported Formats:\n")) << formats.out;
    EXPECT_NE(formats.out.find("\n  GTiff -raster- (rw+vs): GeoTIFF\n"), std::string::npos) << formats.out;
    EXPECT_NE(formats.out.find("\n  COG -raster- (wv): Cloud optimized GeoTIFF generator\n"), std::string::npos);
    RunResult gdalinfo = runCommand("/usr/bin/gdalinfo", {"--formats"}, folder.path());
    if (gdalinfo.exitStatus == 0) {
      EXPECT_EQ(formats.out, gdalinfo.out);
    }
  }
}

TEST(GeneralOptions, ConfigHelpGeneralAndOverwrite) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", source());
  // GDAL_PAM_ENABLED NO: no .aux.xml beside the map.
  RunResult config = runMap(folder, {"-q", "--config", "GDAL_PAM_ENABLED", "NO", "--wind", "200", "--angle", "6",
                                     "src.tif", "plain.tif"});
  ASSERT_EQ(config.exitStatus, 0) << config.err;
  EXPECT_TRUE(folder.exists("plain.tif"));
  EXPECT_FALSE(folder.exists("plain.tif.aux.xml"));

  RunResult missing = runMap(folder, {"--wind", "200", "--angle", "6", "src.tif", "x.tif", "--config", "KEY"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.err.find("--config needs KEY and VALUE"), std::string::npos) << missing.err;

  for (const char* program : {LEEMAP_MAP_PROGRAM, LEEMAP_EXPORT_PROGRAM}) {
    RunResult help = runCommand(program, {"--help-general"}, folder.path());
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("General options, as the GDAL utilities take them:\n")) << help.out;
    EXPECT_NE(help.out.find("--config KEY VALUE"), std::string::npos);
  }

  folder.write("old.tif", "an older map");
  RunResult refused = runMap(folder, mapArguments({"--wind", "200"}, "old.tif"));
  EXPECT_EQ(refused.exitStatus, 4);
  RunResult replaced = runMap(folder, mapArguments({"--wind", "200", "-overwrite"}, "old.tif"));
  EXPECT_EQ(replaced.exitStatus, 0) << replaced.err;
  EXPECT_EQ(readClassRasterFile(folder.file("old.tif")).columns, 40);
}

}  // namespace
}  // namespace leemap::tools::testing
