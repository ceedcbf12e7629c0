// leemap-preview on raster files that GDAL reads, as leemap-map's users run it: elevations and
// the classes or sheltered shares of the wind written through GDAL by the test or by leemap-map,
// the picture written, then decoded with libpng and looked at pixel by pixel.

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/class_colours.h"
#include "preview/preview_image.h"
#include "support/png_picture.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

namespace fs = std::filesystem;

std::string previewProgram() { return LEEMAP_PREVIEW_PROGRAM; }

constexpr double Pi = 3.14159265358979323846;
/// Flat ground under the light from the north-west, 45 degrees high: 30 + 225 sin 45 degrees.
constexpr Rgb FlatGround{189, 189, 189};

using Metadata = std::map<std::string, std::string>;

/// A raster file written through GDAL a row at a time from a function of the band, column and
/// row, so that large rasters take little memory: a tiled DEFLATE GeoTIFF unless `format` says
/// otherwise, 30 m cells of UTM zone 33 north.
struct GeneratedRaster {
  int columns = 20;
  int rows = 10;
  GDALDataType type = GDT_Int16;
  int bands = 1;
  std::function<double(int band, int column, int row)> value = [](int, int, int) { return 100.0; };
  std::optional<double> noData;
  std::vector<Metadata> metadata;  // of band 1, 2, ...
  bool georeferenced = true;
  bool southRowFirst = false, eastColumnFirst = false;  // the grid as its geotransform stores it
  std::string format = "GTiff";
};

void writeRaster(const std::string& path, const GeneratedRaster& raster) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(raster.format.c_str());
  if (driver == nullptr) throw std::runtime_error("no GDAL driver " + raster.format);
  CPLStringList options;
  if (raster.format == "GTiff") {
    options.AddString("TILED=YES");
    options.AddString("COMPRESS=DEFLATE");
  }
  GDALDatasetUniquePtr dataset(
      driver->Create(path.c_str(), raster.columns, raster.rows, raster.bands, raster.type, options.List()));
  if (!dataset) throw std::runtime_error("GDAL cannot create " + path + ": " + CPLGetLastErrorMsg());
  if (raster.georeferenced) {
    std::array<double, 6> transform = {500000, 30, 0, 4000000 + 30.0 * raster.rows, 0, -30};
    if (raster.eastColumnFirst) transform = {500000 + 30.0 * raster.columns, -30, 0, transform[3], 0, transform[5]};
    if (raster.southRowFirst) transform = {transform[0], transform[1], 0, 4000000, 0, 30};
    dataset->SetGeoTransform(transform.data());
    OGRSpatialReference srs;
    srs.importFromEPSG(32633);
    dataset->SetSpatialRef(&srs);
  }
  std::vector<double> row(static_cast<std::size_t>(raster.columns));
  for (int b = 1; b <= raster.bands; ++b) {
    GDALRasterBand* band = dataset->GetRasterBand(b);
    if (raster.noData) band->SetNoDataValue(*raster.noData);
    if (static_cast<std::size_t>(b) <= raster.metadata.size()) {
      for (const auto& [name, value] : raster.metadata[static_cast<std::size_t>(b - 1)]) {
        band->SetMetadataItem(name.c_str(), value.c_str());
      }
    }
    for (int r = 0; r < raster.rows; ++r) {
      for (int c = 0; c < raster.columns; ++c) row[static_cast<std::size_t>(c)] = raster.value(b, c, r);
      if (band->RasterIO(GF_Write, 0, r, raster.columns, 1, row.data(), raster.columns, 1, GDT_Float64, 0, 0,
                         nullptr) != CE_None) {
        throw std::runtime_error("GDAL cannot write " + path + ": " + CPLGetLastErrorMsg());
      }
    }
  }
}

/// A class raster as leemap-map writes it: one Byte band, 0 no data, its wind in the metadata.
GeneratedRaster classRaster(int columns, int rows, std::function<double(int, int)> classOf, std::string wind = "200") {
  return {.columns = columns,
          .rows = rows,
          .type = GDT_Byte,
          .value = [classOf](int, int column, int row) { return classOf(column, row); },
          .noData = 0,
          .metadata = {{{"LEEMAP_WIND", wind}, {"LEEMAP_ANGLE", "6"}}}};
}

/// A share raster as leemap-map writes it for a wind rose: one Float32 band, no data -1.
GeneratedRaster shareRaster(int columns, int rows, std::function<double(int, int)> shareOf, Metadata metadata = {}) {
  return {.columns = columns,
          .rows = rows,
          .type = GDT_Float32,
          .value = [shareOf](int, int column, int row) { return shareOf(column, row); },
          .noData = -1,
          .metadata = {metadata}};
}

/// Flat elevations of columns x rows cells.
GeneratedRaster flatElevations(int columns, int rows) { return {.columns = columns, .rows = rows}; }

/// The share whose colour over flat ground comes nearest to the pixel, to a thousandth.
double shareShown(Rgb pixel) {
  double shown = -1, nearest = 1e300;
  for (int i = 0; i <= 1000; ++i) {
    Rgb ramp = shareColour(i / 1000.0);
    auto off = [](uint8_t seen, uint8_t under, uint8_t over) {
      double drawn = (1 - ShareOpacity) * under + ShareOpacity * over;
      return (seen - drawn) * (seen - drawn);
    };
    double distance = off(pixel.r, FlatGround.r, ramp.r) + off(pixel.g, FlatGround.g, ramp.g) +
                      off(pixel.b, FlatGround.b, ramp.b);
    if (distance < nearest) {
      nearest = distance;
      shown = i / 1000.0;
    }
  }
  return shown;
}

/// The pixel `along` radii from the centre of the legend's circle towards the bearing (degrees
/// clockwise from north; in the picture x runs east and y south), and `across` radii to its right.
PixelPosition towards(const PreviewLayout& layout, double bearing, double along, double across = 0) {
  double b = bearing * Pi / 180, ux = std::sin(b), uy = -std::cos(b), r = layout.arrowRadius;
  return {static_cast<int>(std::lround(layout.arrowX + along * r * ux - across * r * uy)),
          static_cast<int>(std::lround(layout.arrowY + along * r * uy + across * r * ux))};
}

/// Whether the legend's circle holds a pixel of the arrow's colour.
bool circleHoldsArrowColour(const Picture& picture, const PreviewLayout& layout) {
  for (int y = layout.arrowY - layout.arrowRadius + 2; y < layout.arrowY + layout.arrowRadius - 2; ++y) {
    for (int x = layout.arrowX - layout.arrowRadius + 2; x < layout.arrowX + layout.arrowRadius - 2; ++x) {
      if (picture.at({x, y}) == ArrowColour) return true;
    }
  }
  return false;
}

TEST(PreviewRasterFiles, TheSampleAsGeoTiffsGivesThePictureOfTheProgramsRasters) {
  // leemap on the sample's rasters and leemap-map on its GeoTIFF classify alike: the picture of
  // either pair, or of the program's elevations beside leemap-map's classes, is the same.
  TempFolder folder;
  for (std::string name : {"olinda.img", "olinda.doc", "idrisi.env", "olinda_dem_utm25s.tif"}) {
    fs::copy_file(fs::path(LEEMAP_SOURCE_DIR) / "sample" / name, folder.path() / name);
  }
  ASSERT_EQ(runCommand(programPath(), {}, folder.path(), ".\nolinda\nwind200\n200\n6\n").exitStatus, 0);
  RunResult map = runCommand(LEEMAP_MAP_PROGRAM, {"-q", "--wind", "200", "--angle", "6", "olinda_dem_utm25s.tif",
                                                  "wind200.tif"}, folder.path());
  ASSERT_EQ(map.exitStatus, 0) << map.err;
  for (const std::vector<std::string>& operands : std::vector<std::vector<std::string>>{
           {"olinda", "wind200", "program.png"},
           {"olinda_dem_utm25s.tif", "wind200.tif", "files.png"},
           {"olinda", "wind200.tif", "mixed.png"}}) {
    RunResult preview = runCommand(previewProgram(), operands, folder.path());
    ASSERT_EQ(preview.exitStatus, 0) << preview.err;
    EXPECT_EQ(preview.err, "");
  }
  Picture picture = readPng(folder.file("program.png"));
  EXPECT_EQ(picture.width, previewLayout(111, 111).width);
  EXPECT_EQ(folder.read("files.png"), folder.read("program.png"));
  EXPECT_EQ(folder.read("mixed.png"), folder.read("program.png"));
}

TEST(PreviewRasterFiles, ClassesOverTheReliefAndCellsWithoutData) {
  // Flat elevations in Float32 with cells of the no-data value and NaN, classes Protected to the
  // west and Exposed to the east, 0 where the elevations have no data, and a 0 and a 7 where
  // they have some.
  TempFolder folder;
  const int columns = 8, rows = 6;
  auto noElevation = [](int column, int row) { return (column == 1 && row == 1) || (column == 6 && row == 4); };
  writeRaster(folder.file("dem.tif"), {.columns = columns,
                                       .rows = rows,
                                       .type = GDT_Float32,
                                       .value = [](int, int column, int row) {
                                         if (column == 1 && row == 1) return -9999.0;
                                         return column == 6 && row == 4 ? double(NAN) : 100.0;
                                       },
                                       .noData = -9999});
  writeRaster(folder.file("wind.tif"), classRaster(columns, rows, [&](int column, int row) {
                if (noElevation(column, row) || (column == 3 && row == 3)) return 0.0;
                if (column == 5 && row == 2) return 7.0;
                return column < columns / 2 ? 1.0 : 2.0;
              }, "90"));
  auto before = folderSnapshot(folder.path());
  RunResult preview = runCommand(previewProgram(), {"dem.tif", "wind.tif", "out.png"}, folder.path());
  ASSERT_EQ(preview.exitStatus, 0) << preview.err;
  EXPECT_EQ(preview.err,
            "leemap-preview: warning: wind.tif holds 1 cell neither 0 (no data), 1 (Protected) nor 2 (Exposed) among "
            "the cells drawn, drawn as relief alone\n");
  auto after = folderSnapshot(folder.path());
  after.erase("out.png");
  EXPECT_EQ(after, before) << "reading the rasters changed the folder: " << snapshotChanges(before, after);

  Picture picture = readPng(folder.file("out.png"));
  PreviewLayout layout = previewLayout(columns, rows);
  ASSERT_EQ(picture.width, layout.width);
  ASSERT_EQ(picture.height, layout.height);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row));
      Rgb pixel = picture.at(cellPixel(layout, column, row));
      if (noElevation(column, row)) {
        EXPECT_EQ(pixel, NoDataColour);
      } else if ((column == 3 && row == 3) || (column == 5 && row == 2)) {
        EXPECT_EQ(pixel, FlatGround) << "the relief alone";
      } else {
        EXPECT_TRUE(column < columns / 2 ? protectedColour(pixel) : exposedColour(pixel));
      }
    }
  }
  // The wind of the metadata: from the east, so the arrow points west.
  EXPECT_EQ(picture.at(towards(layout, 270, 0.45, 0.2)), ArrowColour);
  EXPECT_NE(picture.at(towards(layout, 90, 0.45, 0.2)), ArrowColour);
}

TEST(PreviewRasterFiles, GridsStoredSouthRowFirstOrEastColumnFirstAreDrawnNorthUp) {
  // The first stored cell alone is Exposed; the picture has north at the top, west at the left.
  struct Case {
    bool southRowFirst, eastColumnFirst;
    int column, row;  // where the first stored cell lies, from the north-west
  };
  for (const Case& c : std::initializer_list<Case>{{false, false, 0, 0}, {true, false, 0, 2}, {false, true, 3, 0},
                                                   {true, true, 3, 2}}) {
    SCOPED_TRACE(std::to_string(c.southRowFirst) + std::to_string(c.eastColumnFirst));
    TempFolder folder;
    GeneratedRaster dem = flatElevations(4, 3);
    GeneratedRaster classes = classRaster(4, 3, [](int column, int row) { return column == 0 && row == 0 ? 2 : 1; });
    for (GeneratedRaster* raster : {&dem, &classes}) {
      raster->southRowFirst = c.southRowFirst;
      raster->eastColumnFirst = c.eastColumnFirst;
    }
    writeRaster(folder.file("dem.tif"), dem);
    writeRaster(folder.file("wind.tif"), classes);
    RunResult preview = runCommand(previewProgram(), {"dem.tif", "wind.tif", "out.png"}, folder.path());
    ASSERT_EQ(preview.exitStatus, 0) << preview.err;
    Picture picture = readPng(folder.file("out.png"));
    PreviewLayout layout = previewLayout(4, 3);
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) {
        Rgb pixel = picture.at(cellPixel(layout, column, row));
        EXPECT_TRUE(column == c.column && row == c.row ? exposedColour(pixel) : protectedColour(pixel))
            << column << "," << row;
      }
    }
  }
}

TEST(PreviewRasterFiles, SharesInTheRampOverTheReliefWithItsLegend) {
  // Row 0 the shares 0, 0.1, ... 1 across; row 1 no data (-1), row 2 NaN, row 3 beyond 1.
  TempFolder folder;
  const int columns = 11, rows = 4;
  writeRaster(folder.file("dem.tif"), flatElevations(columns, rows));
  writeRaster(folder.file("rose.tif"),
              shareRaster(columns, rows,
                          [](int column, int row) {
                            switch (row) {
                              case 0:
                                return column / 10.0;
                              case 1:
                                return -1.0;
                              case 2:
                                return double(NAN);
                            }
                            return 1.5;
                          },
                          {{"LEEMAP_WIND", "90,270,0"}, {"LEEMAP_WEIGHTS", "10,1,0"}, {"LEEMAP_ANGLE", "6"}}));
  RunResult preview = runCommand(previewProgram(), {"dem.tif", "rose.tif", "out.png"}, folder.path());
  ASSERT_EQ(preview.exitStatus, 0) << preview.err;
  EXPECT_EQ(preview.err,
            "leemap-preview: warning: rose.tif holds 11 values beyond the shares 0 to 1 among the cells drawn, drawn "
            "as relief alone\n");
  Picture picture = readPng(folder.file("out.png"));
  PreviewLayout layout = previewLayout(columns, rows, OverlayKind::Shares);
  ASSERT_EQ(picture.width, layout.width);
  ASSERT_EQ(picture.height, layout.mapHeight + ShareLegendHeight);
  for (int column = 0; column < columns; ++column) {
    SCOPED_TRACE(column);
    EXPECT_NEAR(shareShown(picture.at(cellPixel(layout, column, 0))), column / 10.0, 0.01);
    for (int row = 1; row < rows; ++row) EXPECT_EQ(picture.at(cellPixel(layout, column, row)), FlatGround) << row;
  }

  // The legend: the ramp in its own colours from 0 at its left end to 1 at its right, a tick
  // below it at 0, 0.5 and 1, the caption, and no class colour.
  for (int x = 0; x < layout.rampWidth; ++x) {
    Rgb expected = shareColour(static_cast<double>(x) / (layout.rampWidth - 1));
    ASSERT_EQ(picture.at({layout.rampX + x, layout.rampY + layout.rampHeight / 2}), expected) << x;
  }
  const int tickY = layout.rampY + layout.rampHeight + 2;
  for (int tick : {0, (layout.rampWidth - 1) / 2, layout.rampWidth - 1}) {
    EXPECT_NE(picture.at({layout.rampX + tick, tickY}), picture.at({layout.rampX + tick + 3, tickY})) << tick;
  }
  int captionPixels = 0;
  for (int y = layout.legendTop + 12; y < layout.legendTop + 26; ++y) {
    for (int x = layout.rampX; x < layout.width; ++x) captionPixels += picture.at({x, y}).r < 100;
  }
  EXPECT_GT(captionPixels, 300) << "the caption's letters";
  for (int y = layout.legendTop; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      ASSERT_FALSE(picture.at({x, y}) == ProtectedColour || picture.at({x, y}) == ExposedColour) << x << "," << y;
    }
  }
  // The rose: a long petal towards the east, where most of the wind comes from, a short one
  // west, none north.
  EXPECT_EQ(picture.at(towards(layout, 90, 0.6)), ArrowColour);
  EXPECT_NE(picture.at(towards(layout, 270, 0.6)), ArrowColour);
  EXPECT_NE(picture.at(towards(layout, 0, 0.3)), ArrowColour);
}

TEST(PreviewRasterFiles, MeasuresOnTheRampFromTheirLeastToTheirLargestValue) {
  // Row 0 the angles -10, -6, ... 30 across; row 1 NaN, no data. A measure of one wind has the
  // wind's arrow; TOPEX, of eight directions added alike, a rose of eight equal petals.
  TempFolder folder;
  const int columns = 11, rows = 2;
  writeRaster(folder.file("dem.tif"), flatElevations(columns, rows));
  auto angles = [](int column, int row) { return row == 0 ? -10.0 + 4 * column : double(NAN); };
  struct Case {
    std::string name;
    Metadata metadata;
    bool arrow;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"an angle of one wind",
            {{"LEEMAP_MEASURE", "angle"}, {"LEEMAP_UNIT", "degree"}, {"LEEMAP_WIND", "90"}, {"LEEMAP_REACH", "300"}},
            true},
           {"topex",
            {{"LEEMAP_MEASURE", "topex"}, {"LEEMAP_UNIT", "degree"}, {"LEEMAP_WIND", "0,45,90,135,180,225,270,315"},
             {"LEEMAP_REACH", "2000"}},
            false}}) {
    SCOPED_TRACE(c.name);
    GeneratedRaster measure = shareRaster(columns, rows, angles, c.metadata);
    measure.noData = NAN;
    writeRaster(folder.file("measure.tif"), measure);
    std::string png = c.arrow ? "arrow.png" : "rose.png";
    RunResult preview = runCommand(previewProgram(), {"dem.tif", "measure.tif", png}, folder.path());
    ASSERT_EQ(preview.exitStatus, 0) << preview.err;
    EXPECT_EQ(preview.err, "");
    Picture picture = readPng(folder.file(png));
    PreviewLayout layout = previewLayout(columns, rows, OverlayKind::Measures);
    ASSERT_EQ(picture.height, layout.mapHeight + ShareLegendHeight);
    for (int column = 0; column < columns; ++column) {
      EXPECT_NEAR(shareShown(picture.at(cellPixel(layout, column, 0))), column / 10.0, 0.01) << column;
      EXPECT_EQ(picture.at(cellPixel(layout, column, 1)), FlatGround) << column;
    }
    for (int x = 0; x < layout.rampWidth; ++x) {
      Rgb expected = shareColour(static_cast<double>(x) / (layout.rampWidth - 1));
      ASSERT_EQ(picture.at({layout.rampX + x, layout.rampY + layout.rampHeight / 2}), expected) << x;
    }
    // The arrow blows from the east towards the west; the rose's petals go every way alike.
    EXPECT_EQ(picture.at(towards(layout, 270, 0.5)), ArrowColour);
    EXPECT_EQ(picture.at(towards(layout, 45, 0.6)) == ArrowColour, !c.arrow);
  }
}

TEST(PreviewRasterFiles, ARoseThatTheShareRasterDoesNotNameIsNotDrawn) {
  struct Case {
    std::string name;
    Metadata metadata;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"no rose in the metadata", {{"LEEMAP_ANGLE", "6"}}},
           {"directions and weights of different lengths", {{"LEEMAP_WIND", "0,90"}, {"LEEMAP_WEIGHTS", "3"}}},
           {"a weight that is no number", {{"LEEMAP_WIND", "0,90"}, {"LEEMAP_WEIGHTS", "3,x"}}},
           {"a negative weight", {{"LEEMAP_WIND", "0,90"}, {"LEEMAP_WEIGHTS", "3,-1"}}}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file("dem.tif"), flatElevations(4, 3));
    writeRaster(folder.file("rose.tif"), shareRaster(4, 3, [](int, int) { return 0.5; }, c.metadata));
    RunResult preview = runCommand(previewProgram(), {"dem.tif", "rose.tif", "out.png"}, folder.path());
    ASSERT_EQ(preview.exitStatus, 0) << preview.err;
    EXPECT_EQ(preview.err,
              "leemap-preview: warning: rose.tif names no wind rose (LEEMAP_WIND and LEEMAP_WEIGHTS, lists of the same "
              "length); no rose drawn\n");
    Picture picture = readPng(folder.file("out.png"));
    PreviewLayout layout = previewLayout(4, 3, OverlayKind::Shares);
    EXPECT_FALSE(circleHoldsArrowColour(picture, layout));
    EXPECT_NEAR(shareShown(picture.at(cellPixel(layout, 1, 1))), 0.5, 0.01);
  }
}

TEST(PreviewRasterFiles, OneBandOfAMapOfSeveralDirections) {
  // Band 1 all Protected under a wind from the north, band 2 all Exposed under one from the east,
  // band 3 Protected to the west and Exposed to the east under one from the south.
  TempFolder folder;
  writeRaster(folder.file("dem.tif"), flatElevations(20, 10));
  writeRaster(folder.file("winds.tif"),
              {.columns = 20,
               .rows = 10,
               .type = GDT_Byte,
               .bands = 3,
               .value = [](int band, int column, int) { return band == 3 ? (column < 10 ? 1.0 : 2.0) : band; },
               .noData = 0,
               .metadata = {{{"LEEMAP_WIND", "0"}, {"LEEMAP_ANGLE", "6"}},
                            {{"LEEMAP_WIND", "90"}, {"LEEMAP_ANGLE", "6"}},
                            {{"LEEMAP_WIND", "180"}, {"LEEMAP_ANGLE", "6"}}}});
  struct Case {
    std::vector<std::string> band;
    int west, east;  // the classes shown
    double wind;
  };
  for (const Case& c :
       std::initializer_list<Case>{{{}, 1, 1, 0}, {{"--band", "2"}, 2, 2, 90}, {{"--band", "3"}, 1, 2, 180},
                                   {{"--band=3"}, 1, 2, 180}}) {
    SCOPED_TRACE(c.wind);
    std::vector<std::string> arguments = c.band;
    arguments.insert(arguments.end(), {"dem.tif", "winds.tif", "out.png"});
    RunResult preview = runCommand(previewProgram(), arguments, folder.path());
    ASSERT_EQ(preview.exitStatus, 0) << preview.err;
    EXPECT_EQ(preview.err, "");
    Picture picture = readPng(folder.file("out.png"));
    PreviewLayout layout = previewLayout(20, 10);
    auto shows = [](int cellClass, Rgb pixel) {
      return cellClass == 1 ? protectedColour(pixel) : exposedColour(pixel);
    };
    EXPECT_TRUE(shows(c.west, picture.at(cellPixel(layout, 2, 5))));
    EXPECT_TRUE(shows(c.east, picture.at(cellPixel(layout, 17, 5))));
    // The arrow of the band's own wind, the way it blows.
    EXPECT_EQ(picture.at(towards(layout, c.wind + 180, 0.45, 0.2)), ArrowColour);
    EXPECT_NE(picture.at(towards(layout, c.wind, 0.45, 0.2)), ArrowColour);
  }
}

TEST(PreviewRasterFiles, LargeRastersAreShrunkByWholeBlocks) {
  // Each pixel shows a block of shrink x shrink cells: the class of its middle cell, the mean of
  // its shares; the last block of a row is narrower where the columns do not divide evenly.
  struct Probe {
    int column, row;  // the cell
    double shown;     // the class, or the share, of its pixel
  };
  struct Case {
    std::string name;
    GeneratedRaster exposure;
    int shrink;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases = {
      // Quarters, and east of column 4500 blocks of Protected cells around an Exposed middle cell;
      // the probes are middle cells, and the last row of blocks is the single row 3999.
      {"6000 x 4000 classes, blocks of 3 x 3",
       classRaster(6000, 4000,
                   [](int column, int row) {
                     if (column >= 4500) return column % 3 == 1 && row % 3 == 1 ? 2 : 1;
                     return (column < 3000) == (row < 2000) ? 1 : 2;
                   }),
       3,
       {{2998, 1999, 1}, {3001, 1999, 2}, {2998, 2002, 2}, {3001, 2002, 1}, {3001, 3999, 1}, {4501, 1, 2},
        {5998, 3997, 2}, {5998, 3999, 1}}},
      {"2001 x 3 classes, the last block a single column",
       classRaster(2001, 3, [](int column, int) { return column == 2000 ? 2 : 1; }), 2,
       {{1998, 0, 1}, {2000, 0, 2}, {2000, 2, 2}}},
      // The first column without data, the last one a block of its own.
      {"2401 x 4 shares, their means over blocks of 2 x 2",
       shareRaster(2401, 4,
                   [](int column, int row) {
                     if (column == 2400) return row < 2 ? 1.0 : 0.5;
                     return column == 0 ? -1.0 : column % 2;
                   }),
       2,
       {{0, 0, 1}, {10, 0, 0.5}, {2398, 3, 0.5}, {2400, 0, 1}, {2400, 3, 0.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const int columns = c.exposure.columns, rows = c.exposure.rows;
    writeRaster(folder.file("dem.tif"), flatElevations(columns, rows));
    writeRaster(folder.file("wind.tif"), c.exposure);
    RunResult preview = runCommand(previewProgram(), {"dem.tif", "wind.tif", "out.png"}, folder.path());
    ASSERT_EQ(preview.exitStatus, 0) << preview.err;
    Picture picture = readPng(folder.file("out.png"));
    bool shares = c.exposure.type == GDT_Float32;
    PreviewLayout layout = previewLayout(columns, rows, shares ? OverlayKind::Shares : OverlayKind::Classes);
    EXPECT_EQ(layout.shrink, c.shrink);
    ASSERT_EQ(picture.width, layout.width);
    ASSERT_EQ(picture.height, layout.height);
    EXPECT_LE(std::max(layout.mapWidth, layout.mapHeight), PreviewMaxSide);
    for (const Probe& probe : c.probes) {
      SCOPED_TRACE(std::to_string(probe.column) + "," + std::to_string(probe.row));
      Rgb pixel = picture.at(cellPixel(layout, probe.column, probe.row));
      if (shares) {
        EXPECT_NEAR(shareShown(pixel), probe.shown, 0.01);
      } else {
        EXPECT_TRUE(probe.shown == 1 ? protectedColour(pixel) : exposedColour(pixel));
      }
    }
  }
}

TEST(PreviewRasterFiles, FailuresLeaveTheFolderAsItWas) {
  struct Case {
    std::string name;
    std::function<void(const TempFolder&)> prepare;  // beside dem.tif and wind.tif of 20 x 10
    std::vector<std::string> arguments;
    int status;
    std::string errHas;
  };
  auto nothing = [](const TempFolder&) {};
  auto raster = [](std::string name, GeneratedRaster generated) {
    return [name, generated](const TempFolder& f) { writeRaster(f.file(name), generated); };
  };
  const std::vector<std::string> toOut = {"dem.tif", "wind.tif", "out.png"};
  const std::vector<Case> cases = {
      // Usage.
      {"--band 0", nothing, {"--band", "0", "dem.tif", "wind.tif", "out.png"}, 1, "--band needs a band number from 1"},
      {"--band of no number", nothing, {"--band", "two", "dem.tif", "wind.tif", "out.png"}, 1, "--band needs a band"},
      {"--band without its number", nothing, {"dem.tif", "wind.tif", "out.png", "--band"}, 1, "--band needs a band"},
      // Rasters that cannot be read as what they are given for.
      {"--band beyond the bands", nothing, {"--band", "2", "dem.tif", "wind.tif", "out.png"}, 2,
       "wind.tif has 1 band: --band 2 names none of them"},
      {"--band 2 of a raster of the program",
       [](const TempFolder& f) {
         f.write("classes.doc", "");
         f.write("classes.img", "");
       },
       {"--band", "2", "dem.tif", "classes", "out.png"}, 2, "classes is a raster of one band: --band 2 names none"},
      {"a file that no format of GDAL reads", [](const TempFolder& f) { f.write("junk.tif", "no raster at all"); },
       {"dem.tif", "junk.tif", "out.png"}, 2, "cannot read junk.tif as a raster"},
      {"a raster file that is a FIFO",
       [](const TempFolder& f) {
         fs::remove(f.path() / "wind.tif");
         ASSERT_EQ(::mkfifo(f.file("wind.tif").c_str(), 0644), 0);
       },
       toOut, 2, "cannot read wind.tif: it is not a regular file"},
      {"an exposure of 16-bit integers", raster("wind.tif", {.type = GDT_Int16}), toOut, 2,
       "wind.tif holds cells of Int16: neither classes (Byte) nor shares of the wind or measures (Float32)"},
      {"elevations of complex numbers", raster("dem.tif", {.type = GDT_CInt16}), toOut, 2,
       "dem.tif: its cells are complex numbers"},
      // Rasters that do not match.
      {"rasters of different sizes", raster("wind.tif", classRaster(4, 3, [](int, int) { return 1; })), toOut, 3,
       "dem.tif has 20 columns and 10 rows, wind.tif 4 and 3"},
      {"elevations without georeferencing", raster("dem.tif", {.georeferenced = false}), toOut, 3,
       "dem.tif: its geotransform gives no positive cell size"},
      // Outputs that are inputs, whatever leads there.
      {"the output is the elevation raster", nothing, {"dem.tif", "wind.tif", "dem.tif"}, 4,
       "the output dem.tif is the input dem.tif"},
      {"the output is a hard link of the exposure raster",
       [](const TempFolder& f) { fs::create_hard_link(f.path() / "wind.tif", f.path() / "out.png"); }, toOut, 4,
       "the output out.png is the input wind.tif"},
      {"the output is a link to the elevation raster",
       [](const TempFolder& f) { fs::create_symlink("dem.tif", f.path() / "out.png"); }, toOut, 4,
       "the output out.png is the input dem.tif"},
      {"the output is the header of an exposure raster in two files",
       raster("wind.envi", {.type = GDT_Byte, .value = [](int, int, int) { return 1; }, .format = "ENVI"}),
       {"dem.tif", "wind.envi", "wind.hdr"}, 4, "the output wind.hdr is the input "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file("dem.tif"), flatElevations(20, 10));
    writeRaster(folder.file("wind.tif"), classRaster(20, 10, [](int, int) { return 1; }));
    c.prepare(folder);
    auto before = folderSnapshot(folder.path());
    ProgramProcess process(folder.path(), {.time = std::chrono::seconds(20)}, previewProgram(), c.arguments);
    RunResult preview = process.finish();
    EXPECT_FALSE(preview.hung) << "a FIFO waited on";
    EXPECT_EQ(preview.exitStatus, c.status) << preview.err;
    EXPECT_NE(preview.err.find(c.errHas), std::string::npos) << preview.err;
    auto after = folderSnapshot(folder.path());
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

}  // namespace
}  // namespace leemap::tools::testing
