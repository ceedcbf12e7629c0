// leemap-import as its users run it: rasters written through GDAL, imported, checked line by line
// and cell by cell, then given to leemap, which must take them to "Done".

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>

#include "common/idrisi_text.h"
#include "common/output_file.h"
#include "import/elevation_cells.h"
#include "import/import_raster.h"
#include "import/reference_system.h"
#include "support/gdal_rasters.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

std::string importProgram() { return LEEMAP_IMPORT_PROGRAM; }

// Runs the importer inside the temporary folder, so sources and targets are given by relative
// names. Tests that need limits on the process start ProgramProcess themselves.
RunResult runImport(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runCommand(importProgram(), arguments, folder.path());
}

// Consecutive values, one per cell, so that a swapped row or column shows: counting(12, 100) gives
// 100 to 111.
std::vector<double> counting(int count, double first = 1) {
  std::vector<double> values(static_cast<std::size_t>(count));
  std::iota(values.begin(), values.end(), first);
  return values;
}

// Lets the cases write cells as plain integers. The conversion does not check the range: a number
// outside 16 bits would wrap around, so expected values have to lie within -32768 to 32767.
std::vector<int16_t> cells(std::initializer_list<int> values) { return {values.begin(), values.end()}; }

/// What an import must write: the documentation's lines apart from the title, and the cells.
struct Expected {
  // The defaults belong to a raster whose grid and system a case leaves alone: 4 columns and 3
  // rows of 30 m from (500000, 4000090), thus 500000 + 4 * 30 = 500120 and 4000090 - 3 * 30 =
  // 4000000. A case names only what differs.
  std::string refSystem = "utm-33n";
  std::string refUnits = "m";
  std::string minX = "500000.0000000", maxX = "500120.0000000";
  std::string minY = "4000000.0000000", maxY = "4000090.0000000";
  std::string resolution = "30.0000000";
  // These have no default, so each case has to give them. They describe the cells as written,
  // after conversion, rounding and clamping, with cells without data left out.
  std::string minValue, maxValue;
  std::string valueUnits = "m";
  // Both lines stay "none" unless cells without data were written; then they read -32768 and "no
  // data".
  std::string flagValue = "none", flagDefn = "none";
  std::vector<int16_t> cells;
  // Left empty, this demands that standard error stays empty, so an unexpected warning fails the
  // case.
  std::string errHas;  // a warning or report on standard error
  // Left empty, this demands nothing, because a search for an empty text succeeds at position 0.
  std::string outHas;  // a part of the summary on standard output
};

struct ImportCase {
  std::string name;
  std::string driver;  // GTiff or AAIGrid
  SourceRaster raster;
  Expected expected;
  // Appended behind the fixed arguments, so the run reads, for example, SRC dem --env --units m.
  std::vector<std::string> options;  // beside SRC dem --env
};

// The name matters beyond the file itself: it returns in the documentation's title and in messages
// such as "src.tif gives no unit for them".
std::string sourceName(const ImportCase& c) { return c.driver == "AAIGrid" ? "src.asc" : "src.tif"; }

// Builds the 21 lines in the order of the file. Each label fills 14 characters up to the value,
// which is what the substr(14) in the test relies on. Columns and rows come from the source
// raster, since an import keeps the size of the grid.
std::vector<std::string> expectedDoc(const ImportCase& c) {
  const Expected& e = c.expected;
  return {"file title  : imported from " + sourceName(c),
          "data type   : integer",
          "file type   : binary",
          "columns     : " + std::to_string(c.raster.columns),
          "rows        : " + std::to_string(c.raster.rows),
          "ref. system : " + e.refSystem,
          "ref. units  : " + e.refUnits,
          "unit dist.  : 1.0000000",
          "min. X      : " + e.minX,
          "max. X      : " + e.maxX,
          "min. Y      : " + e.minY,
          "max. Y      : " + e.maxY,
          "pos'n error : unknown",
          "resolution  : " + e.resolution,
          "min. value  : " + e.minValue,
          "max. value  : " + e.maxValue,
          "value units : " + e.valueUnits,
          "value error : unknown",
          "flag value  : " + e.flagValue,
          "flag def'n  : " + e.flagDefn,
          "legend cats : 0"};
}

/// A geographic grid of 4 x 3 cells of half a degree south of the equator and west of Greenwich,
/// and what its import writes.
SourceRaster southWestRaster() {
  // Negative coordinates test the signs: four columns of 0.5 reach from -35 to -33, and three rows
  // from -7 down to -8.5. Two cases share this raster, one with and one without --units.
  return {.values = counting(12), .transform = std::array<double, 6>{-35, 0.5, 0, -7, 0, -0.5}, .srs = "EPSG:4326"};
}

// Only the unit line differs between the cases. A geographic grid has no length unit to convert
// to, so the values stay 1 to 12 whether they are taken as metres or as feet.
Expected southWestDegrees(std::string valueUnits) {
  return {.refSystem = "lat/long",
          .refUnits = "deg",
          .minX = "-35.0000000",
          .maxX = "-33.0000000",
          .minY = "-8.5000000",
          .maxY = "-7.0000000",
          .resolution = "0.5000000",
          .minValue = "1",
          .maxValue = "12",
          .valueUnits = std::move(valueUnits),
          .cells = cells({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})};
}

/// A grid of 4 x 3 cells of 10 ft in the New York Long Island system, and what its import writes.
SourceRaster longIslandRaster(std::vector<double> values) {
  // The system counts in US survey feet. The east edge is 1000000 + 4 * 10 = 1000040 and the south
  // edge 200030 - 3 * 10 = 200000.
  return {.values = std::move(values),
          .transform = std::array<double, 6>{1000000, 10, 0, 200030, 0, -10},
          .srs = "EPSG:2263"};
}

// The elevation unit is fixed to feet, as elevations must match the unit of projected coordinates.
// The parameter cells hides the function of that name in here, so callers pass the finished
// vector.
Expected longIslandFeet(std::vector<int16_t> cells, std::string minValue, std::string maxValue, std::string errHas,
                        std::string outHas = "") {
  return {.refSystem = "nad83-new-york-long-island-ftus",
          .refUnits = "ft",
          .minX = "1000000.0000000",
          .maxX = "1000040.0000000",
          .minY = "200000.0000000",
          .maxY = "200030.0000000",
          .resolution = "10.0000000",
          .minValue = std::move(minValue),
          .maxValue = std::move(maxValue),
          .valueUnits = "ft",
          .cells = std::move(cells),
          .errHas = std::move(errHas),
          .outHas = std::move(outHas)};
}

const std::vector<ImportCase>& importCases() {
  static const std::vector<ImportCase> cases = {
      {.name = "an ASCII grid in UTM 33N, elevations rounded with halves away from zero",
       .driver = "AAIGrid",
       .raster = {.values = {10.5, -2.5, 0.49, -0.5, 1.5, 2, 3, 4, 5, 6, 7, 8}},
       .expected = {.minValue = "-3", .maxValue = "11", .cells = cells({11, -3, 0, -1, 2, 2, 3, 4, 5, 6, 7, 8})}},
      {.name = "a geographic GeoTIFF",
       .driver = "GTiff",
       .raster = {.values = counting(12, 100),
                  .transform = std::array<double, 6>{-8.5, 0.001, 0, 41.003, 0, -0.001},
                  .srs = "EPSG:4326",
                  .type = GDT_Int16},
       .expected = {.refSystem = "lat/long",
                    .refUnits = "deg",
                    .minX = "-8.5000000",
                    .maxX = "-8.4960000",
                    .minY = "41.0000000",
                    .maxY = "41.0030000",
                    .resolution = "0.0010000",
                    .minValue = "100",
                    .maxValue = "111",
                    .cells = cells({100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111})}},
      {.name = "a geographic ASCII grid south of the equator and west of Greenwich",
       .driver = "AAIGrid",
       .raster = southWestRaster(),
       .expected = southWestDegrees("m")},
      {.name = "a geographic GeoTIFF whose elevations are in feet",
       .driver = "GTiff",
       .raster = {.values = counting(12),
                  .transform = std::array<double, 6>{10, 0.25, 0, 50, 0, -0.25},
                  .srs = "EPSG:4326",
                  .unitType = "foot"},
       .expected = {.refSystem = "lat/long",
                    .refUnits = "deg",
                    .minX = "10.0000000",
                    .maxX = "11.0000000",
                    .minY = "49.2500000",
                    .maxY = "50.0000000",
                    .resolution = "0.2500000",
                    .minValue = "1",
                    .maxValue = "12",
                    .valueUnits = "ft",
                    .cells = cells({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}},
      {.name = "no-data cells become the flag value, left out of the value range",
       .driver = "GTiff",
       .raster = {.values = {-9999, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -9999}, .noData = -9999},
       .expected = {.minValue = "5",
                    .maxValue = "14",
                    .flagValue = "-32768",
                    .flagDefn = "no data",
                    .cells = cells({-32768, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -32768})}},
      {.name = "no-data cells of an ASCII grid",
       .driver = "AAIGrid",
       .raster = {.values = {1, 2, 3, 4, 5, -9999, 7, 8, 9, 10, 11, 12}, .noData = -9999},
       .expected = {.minValue = "1",
                    .maxValue = "12",
                    .flagValue = "-32768",
                    .flagDefn = "no data",
                    .cells = cells({1, 2, 3, 4, 5, -32768, 7, 8, 9, 10, 11, 12})}},
      {.name = "elevations outside 16 bits are clamped and counted",
       .driver = "GTiff",
       .raster = {.values = {40000, -40000, 32767.5, -32768.4, 32766.5, -32768.5, 1, 2, 3, 4, 5, 6}},
       .expected = {.minValue = "-32768",
                    .maxValue = "32767",
                    .cells = cells({32767, -32768, 32767, -32768, 32767, -32768, 1, 2, 3, 4, 5, 6}),
                    .errHas = "4 cells outside -32768 to 32767 clamped to that range (the values reached "
                              "-40000 to 40000)"}},
      {.name = "beside no-data cells the lowest elevation is one above the flag value",
       .driver = "GTiff",
       .raster = {.values = {-40000, -32768, -32767, -9999, 0, 0, 0, 0, 0, 0, 0, 0}, .noData = -9999},
       .expected = {.minValue = "-32767",
                    .maxValue = "0",
                    .flagValue = "-32768",
                    .flagDefn = "no data",
                    .cells = cells({-32767, -32767, -32767, -32768, 0, 0, 0, 0, 0, 0, 0, 0}),
                    .errHas = "2 cells outside -32767 to 32767"}},
      {.name = "a projection in US survey feet: its short name, feet on both sides, the unit assumed said",
       .driver = "GTiff",
       .raster = longIslandRaster(counting(12)),
       .expected = longIslandFeet(cells({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), "1", "12", "",
                                  "elevations 1 to 12 ft (src.tif gives no unit for them: taken as US survey feet, the "
                                  "unit of its coordinates; --units m|ft chooses)")},
      {.name = "a southern UTM zone",
       .driver = "GTiff",
       .raster = {.values = counting(12), .srs = "EPSG:32725"},
       .expected = {.refSystem = "utm-25s",
                    .minValue = "1",
                    .maxValue = "12",
                    .cells = cells({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}},
      {.name = "a UTM zone with heights of a vertical system",
       .driver = "GTiff",
       .raster = {.values = counting(12), .srs = "EPSG:32633+5773"},
       .expected = {.minValue = "1", .maxValue = "12", .cells = cells({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}},
      {.name = "elevations in feet on a grid in metres are converted to metres",
       .driver = "GTiff",
       .raster = {.values = {100, 10, -5, 0, 0, 0, 0, 0, 0, 0, 0, 1000}, .unitType = "ft"},
       .expected = {.minValue = "-2",
                    .maxValue = "305",
                    .cells = cells({30, 3, -2, 0, 0, 0, 0, 0, 0, 0, 0, 305}),
                    .errHas = "elevations in ft converted to m"}},
      {.name = "a grid stored south row first is written north row first",
       .driver = "GTiff",
       .raster = {.values = counting(12), .transform = std::array<double, 6>{500000, 30, 0, 4000000, 0, 30}},
       .expected = {.minValue = "1", .maxValue = "12", .cells = cells({9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4})}},
      {.name = "a grid stored east column first is written west column first",
       .driver = "GTiff",
       .raster = {.values = counting(12), .transform = std::array<double, 6>{500120, -30, 0, 4000090, 0, -30}},
       .expected = {.minValue = "1", .maxValue = "12", .cells = cells({4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9})}},
      {.name = "the band's scale and offset are applied",
       .driver = "GTiff",
       .raster = {.values = counting(12, 100), .type = GDT_Int16, .scale = 0.5, .offset = 10},
       .expected = {.minValue = "60",
                    .maxValue = "66",
                    .cells = cells({60, 61, 61, 62, 62, 63, 63, 64, 64, 65, 65, 66})}},
      {.name = "signed bytes are read as signed, their no-data value among them",
       .driver = "GTiff",
       .raster = signedBytes({.values = {-127, -100, -1, 0, 1, 127, -128, 5, -100, 100, -2, 3}, .noData = -100}),
       .expected = {.minValue = "-128",
                    .maxValue = "127",
                    .flagValue = "-32768",
                    .flagDefn = "no data",
                    .cells = cells({-127, -32768, -1, 0, 1, 127, -128, 5, -32768, 100, -2, 3}),
                    .outHas = "elevations -128 to 127 m"}},
      {.name = "without a coordinate system the grid is a plane in metres",
       .driver = "GTiff",
       .raster = {.values = counting(12), .srs = ""},
       .expected = {.refSystem = "plane",
                    .minValue = "1",
                    .maxValue = "12",
                    .cells = cells({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                    .errHas = "no coordinate reference system"}},
      {.name = "cells longer than wide: the resolution is the width",
       .driver = "GTiff",
       .raster = {.values = counting(12), .transform = std::array<double, 6>{0, 30, 0, 60, 0, -20}},
       .expected = {.minX = "0.0000000",
                    .maxX = "120.0000000",
                    .minY = "0.0000000",
                    .maxY = "60.0000000",
                    .minValue = "1",
                    .maxValue = "12",
                    .cells = cells({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}},
      {.name = "3000 columns are within the limit",
       .driver = "GTiff",
       .raster = {.columns = 3000, .rows = 1, .values = std::vector<double>(3000, 7.0)},
       .expected = {.maxX = "590000.0000000",
                    .minY = "4000060.0000000",
                    .minValue = "7",
                    .maxValue = "7",
                    .cells = std::vector<int16_t>(3000, 7)}},
      {.name = "infinite cells and NaN are without data",
       .driver = "GTiff",
       .raster = {.values = {INFINITY, 5, 6, 7, 8, -INFINITY, 10, 11, 12, NAN, 14, 15}},
       .expected = {.minValue = "5",
                    .maxValue = "15",
                    .flagValue = "-32768",
                    .flagDefn = "no data",
                    .cells = cells({-32768, 5, 6, 7, 8, -32768, 10, 11, 12, -32768, 14, 15}),
                    .outHas = "3 cells without data written as -32768 (leemap classifies them as elevations; "
                              "leemap-map leaves them out)"}},
      {.name = "values far beyond 16 bits are reported as they are",
       .driver = "GTiff",
       .raster = {.values = {1e12, -5e11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, .type = GDT_Float64},
       .expected = {.minValue = "-32768",
                    .maxValue = "32767",
                    .cells = cells({32767, -32768, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
                    .errHas = "2 cells outside -32768 to 32767 clamped to that range (the values reached -5e+11 to 1e+12)"}},
      {.name = "--units m on a grid in feet: the elevations converted to feet",
       .driver = "GTiff",
       .raster = longIslandRaster({100, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
       .expected = longIslandFeet(cells({328, 33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}), "0", "328",
                                  "elevations in m converted to US survey ft"),
       .options = {"--units", "m"}},
      // US survey feet and feet differ by 2 parts in a million: each of these elevations would
      // round to its neighbour through the other foot.
      {.name = "--units m on a grid in US survey feet: converted into US survey feet",
       .driver = "GTiff",
       .raster = longIslandRaster({8999.99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       .expected = longIslandFeet(cells({29527, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "0", "29527",
                                  "elevations in m converted to US survey ft"),
       .options = {"--units", "m"}},
      {.name = "elevations in feet on a grid in US survey feet are converted into them",
       .driver = "GTiff",
       .raster = [] {
         SourceRaster raster = longIslandRaster({30000.55, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         raster.unitType = "ft";
         return raster;
       }(),
       .expected = longIslandFeet(cells({30000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "0", "30000",
                                  "elevations in ft converted to US survey ft")},
      {.name = "elevations in US survey feet on a grid in metres are converted to metres",
       .driver = "GTiff",
       .raster = {.values = {30014.75, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, .unitType = "US survey foot"},
       .expected = {.minValue = "0",
                    .maxValue = "9149",
                    .cells = cells({9149, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                    .errHas = "elevations in US survey ft converted to m"}},
      {.name = "elevations in US survey feet on a geographic grid are converted to feet",
       .driver = "GTiff",
       .raster = {.values = {29999.45, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  .transform = std::array<double, 6>{-35, 0.5, 0, -7, 0, -0.5},
                  .srs = "EPSG:4326",
                  .unitType = "US survey foot"},
       .expected = [] {
         Expected expected = southWestDegrees("ft");
         expected.minValue = "0";
         expected.maxValue = "30000";
         expected.cells = cells({30000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         expected.errHas = "elevations in US survey ft converted to ft";
         return expected;
       }()},
      {.name = "--units ft on a geographic grid: elevations in feet",
       .driver = "AAIGrid",
       .raster = southWestRaster(),
       .expected = southWestDegrees("ft"),
       .options = {"--units=ft"}},
      {.name = "--units over the band's own unit: said",
       .driver = "GTiff",
       .raster = {.values = {1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, .unitType = "metre"},
       .expected = {.minValue = "0",
                    .maxValue = "305",
                    .cells = cells({305, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                    .errHas = "note: --units ft taken for the elevations, which src.tif gives in \"metre\""},
       .options = {"--units", "ft"}},
  };
  return cases;
}

// Takes each case through the whole chain: the raster is written by GDAL, imported, compared with
// the expected documentation and cells, and then given to leemap. The last step shows that leemap
// accepts the files, which a comparison of texts alone could not.
TEST(ImportFields, EachLineAndCellAndARunOfLeemapToDone) {
  for (const ImportCase& c : importCases()) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file(sourceName(c)), c.driver, c.raster);
    std::vector<std::string> arguments = {sourceName(c), "dem", "--env"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    RunResult import = runImport(folder, arguments);
    ASSERT_EQ(import.exitStatus, 0) << import.err;
    if (c.expected.errHas.empty()) {
      EXPECT_EQ(import.err, "");
    } else {
      EXPECT_NE(import.err.find(c.expected.errHas), std::string::npos) << import.err;
    }
    EXPECT_NE(import.out.find("wrote dem.img and dem.doc and idrisi.env"), std::string::npos) << import.out;
    EXPECT_NE(import.out.find(c.expected.outHas), std::string::npos) << import.out;

    std::vector<std::string> doc = crlfLines(folder.read("dem.doc"));
    std::vector<std::string> expected = expectedDoc(c);
    // Fatal, because the loop below indexes both lists by the same line number.
    ASSERT_EQ(doc.size(), expected.size());
    for (std::size_t line = 0; line < doc.size(); ++line) EXPECT_EQ(doc[line], expected[line]) << "line " << line + 1;
    EXPECT_EQ(cellsOf(folder.read("dem.img")), c.expected.cells);
    // Two bytes per cell and nothing more: the image has no header and no trailer.
    EXPECT_EQ(folder.read("dem.img").size(), c.expected.cells.size() * 2);

    RunResult run = runLeemap(folder.path(), "dem", "wind200");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with("Done\n")) << run.out;
    ASSERT_TRUE(folder.exists("wind200.img") && folder.exists("wind200.doc"));
    std::string classes = folder.read("wind200.img");
    // The result has one byte per cell, half the size of the imported image.
    EXPECT_EQ(classes.size(), c.expected.cells.size());
    // Cells without data are classified like the others, so a 0 is not expected even where the
    // source had none. The assertion is fatal to stop at the first bad cell rather than report up
    // to 3000 of them.
    for (char cellClass : classes) ASSERT_TRUE(cellClass == 1 || cellClass == 2) << int(cellClass);
    // The program carries the georeferencing, the units and the flag over into its output.
    std::vector<std::string> output = crlfLines(folder.read("wind200.doc"));
    // The highest index read below is 19. The result may be longer than the import's 21 lines, as
    // its legend can name classes.
    ASSERT_GE(output.size(), 21u);
    // Counted from zero, these are columns, rows, reference system and units, value units, flag
    // value and flag definition. Title, data type and value range are left out because the result
    // has its own.
    for (std::size_t line : {3, 4, 5, 6, 16, 18, 19}) EXPECT_EQ(output[line], doc[line]) << "line " << line + 1;
    for (std::size_t line = 8; line <= 11; ++line) {
      // The extent is compared as numbers, since leemap writes it to 11 significant digits and the
      // import to seven decimals. For a northing of seven digits that leaves four decimals, hence
      // the tolerance of 1e-4.
      EXPECT_NEAR(std::stod(output[line].substr(14)), std::stod(doc[line].substr(14)), 1e-4) << "line " << line + 1;
    }
  }
}

TEST(ImportFields, AGeoTiffOfTheSampleGivesBackItsCells) {
  // The shipped sample's cells, georeferenced as its documentation says, written as a GeoTIFF.
  TempFolder folder;
  std::string sample = LEEMAP_SOURCE_DIR "/sample/";
  std::ifstream in(sample + "olinda.img", std::ios::binary);
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function named bytes.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The sample has 111 columns and 111 rows of two-byte cells, 24642 bytes. A missing file reads
  // as empty and stops the test here.
  ASSERT_EQ(bytes.size(), 111u * 111u * 2u);
  std::vector<int16_t> original = cellsOf(bytes);
  // Float32 represents every 16-bit integer exactly, so the detour through floating point cannot
  // change a cell.
  SourceRaster raster{.columns = 111,
                    .rows = 111,
                    .values = std::vector<double>(original.begin(), original.end()),
                    .transform = std::array<double, 6>{288776.25, 89.99406735, 0, 9120760.75, 0, -89.99406735},
                    .srs = "EPSG:32725",
                    .type = GDT_Float32};
  writeRaster(folder.file("olinda.tif"), "GTiff", raster);
  RunResult import = runImport(folder, {"olinda.tif", "olinda", "--env"});
  ASSERT_EQ(import.exitStatus, 0) << import.err;
  // Compares byte for byte, which covers byte order and row order as well as the values.
  EXPECT_EQ(folder.read("olinda.img"), bytes);
  std::vector<std::string> doc = crlfLines(folder.read("olinda.doc"));
  ASSERT_EQ(doc.size(), 21u);
  EXPECT_EQ(doc[5], "ref. system : utm-25s");
  EXPECT_EQ(doc[14], "min. value  : -1");
  EXPECT_EQ(doc[15], "max. value  : 88");
  RunResult run = runLeemap(folder.path(), "olinda", "wind200");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("Done\n"));
}

// The raster alone decides the outcome here; the arguments are the same for each case.
struct RefusalCase {
  std::string name;
  SourceRaster raster;
  int status;
  // Each of these texts has to appear somewhere in standard error, in whatever order.
  std::vector<std::string> errHas;
};

TEST(ImportRefusals, RastersLeemapCannotTakeAreRefusedAndNothingIsWritten) {
  const std::vector<RefusalCase> cases = {
      {.name = "more than 3000 columns",
       .raster = {.columns = 3001, .rows = 2},
       .status = 3,
       .errHas = {"3001 columns and 2 rows; leemap takes at most 3000 of each",
                  "gdal_translate -srcwin 0 0 3000 2 src.tif part.tif", "gdalwarp -r average -tr 30.01 30.01 src.tif",
                  "gdal_translate -r average -outsize 3000 1 src.tif"}},
      {.name = "more than 3000 rows",
       .raster = {.columns = 2, .rows = 4500, .transform = std::array<double, 6>{0, 10, 0, 45000, 0, -10}},
       .status = 3,
       .errHas = {"2 columns and 4500 rows", "-srcwin 0 0 2 3000", "-tr 15 15", "-outsize 1 3000"}},
      {.name = "a rotated grid",
       .raster = {.transform = std::array<double, 6>{500000, 30, 5, 4000090, 5, -30}},
       .status = 3,
       .errHas = {"rotated or skewed", "gdalwarp src.tif northup.tif"}},
      {.name = "two bands", .raster = {.bands = 2}, .status = 3, .errHas = {"2 bands", "gdal_translate -b"}},
      {.name = "no georeferencing",
       .raster = {.transform = std::nullopt, .srs = ""},
       .status = 3,
       .errHas = {"no georeferencing"}},
      {.name = "every cell without data",
       .raster = {.values = std::vector<double>(12, -1), .noData = -1},
       .status = 3,
       .errHas = {"every cell is without data"}},
      {.name = "coordinates in kilometres",
       .raster = {.srs = "+proj=utm +zone=33 +datum=WGS84 +units=km +no_defs"},
       .status = 3,
       .errHas = {"neither metres nor feet"}},
      {.name = "complex cells", .raster = {.type = GDT_CFloat32}, .status = 3, .errHas = {"complex"}},
      {.name = "a scale of NaN",
       .raster = {.values = counting(12), .type = GDT_Int16, .scale = NAN},
       .status = 3,
       .errHas = {"src.tif: its band's scale nan makes no elevation a number"}},
      {.name = "an infinite offset",
       .raster = {.values = counting(12), .offset = -INFINITY},
       .status = 3,
       .errHas = {"src.tif: its band's offset -inf makes no elevation a number"}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file("src.tif"), "GTiff", c.raster);
    RunResult import = runImport(folder, {"src.tif", "dem", "--env"});
    EXPECT_EQ(import.exitStatus, c.status);
    for (const std::string& text : c.errHas) EXPECT_NE(import.err.find(text), std::string::npos) << import.err;
    EXPECT_FALSE(folder.exists("dem.img") || folder.exists("dem.doc") || folder.exists("idrisi.env"));
  }
}

// The limit applies to the edges of the grid, not to its cell centres. With three rows of half a
// degree, a north edge at -89 puts the south edge at -90.5, which is refused, while -88.5 ends
// exactly at -90 and is accepted.
TEST(ImportRefusals, LatitudesBeyondThePoles) {
  struct Case {
    std::string name;
    std::array<double, 6> transform;
    int status;
    std::string errHas;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"north of the north pole", {10, 0.5, 0, 91, 0, -0.5}, 3,
            "src.tif: its latitudes reach 91 degrees, beyond the poles at -90 and 90"},
           {"south of the south pole", {10, 0.5, 0, -89, 0, -0.5}, 3, "its latitudes reach -90.5 degrees"},
           {"up to the north pole", {10, 0.5, 0, 90, 0, -0.5}, 0, ""},
           {"up to the south pole", {10, 0.5, 0, -88.5, 0, -0.5}, 0, ""}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file("src.tif"), "GTiff", {.values = counting(12), .transform = c.transform, .srs = "EPSG:4326"});
    RunResult import = runImport(folder, {"src.tif", "dem"});
    EXPECT_EQ(import.exitStatus, c.status) << import.err;
    // For the accepted grids the expected text is empty and always found, so there the status and
    // the next line decide.
    EXPECT_NE(import.err.find(c.errHas), std::string::npos) << import.err;
    // Ties both directions together: the image exists after a success and is absent after a
    // refusal.
    EXPECT_EQ(folder.exists("dem.img"), c.status == 0);
  }
}

TEST(ImportSafety, ExistingFilesAndTheSourceAreNeverLost) {
  // Every file in the folder is compared before and after: an import changes nothing but the
  // files it reports written.
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void(const TempFolder&)> prepare;  // beside the source src.tif
    std::vector<std::string> arguments;
    int status;
    std::string errHas;
    std::vector<std::string> written;  // the files that hold the new raster afterwards
    RunLimits limits;
  };
  auto old = [](std::vector<std::string> names) {
    return [names](const TempFolder& f) {
      for (const std::string& name : names) f.write(name, "a file of the user's own: " + name);
    };
  };
  // A link to a decoy of the folder's: the file it names must never change.
  auto linkTo = [](std::string decoy, std::string name) {
    return [decoy, name](const TempFolder& f) {
      f.write(decoy, "a decoy");
      fs::create_symlink(decoy, f.path() / name);
    };
  };
  const std::vector<std::string> all = {"dem.img", "dem.doc", "idrisi.env"};
  const std::vector<Case> cases = {
      {"an existing image without --force", old({"dem.img"}), {"src.tif", "dem"}, 4,
       "leemap-import: dem.img exists already: --force replaces it\n"},
      {"an existing documentation file and environment file without --force", old({"dem.doc", "idrisi.env"}),
       {"src.tif", "dem", "--env"}, 4, "dem.doc and idrisi.env exist already: --force replaces them"},
      {"all three without --force", old(all), {"src.tif", "dem", "--env"}, 4,
       "dem.img, dem.doc and idrisi.env exist already"},
      {"a user's own environment file without --env is no output", old({"idrisi.env"}), {"src.tif", "dem"}, 0, "",
       {"dem.img", "dem.doc"}},
      {"all three with --force", old(all), {"src.tif", "dem", "--env", "--force"}, 0, "", all},
      {"a link to an image elsewhere, without --force", linkTo("rasters/real.img", "dem.img"), {"src.tif", "dem"}, 4,
       "leemap-import: dem.img exists already: --force replaces it\n"},
      {"a link that names no file, without --force",
       [](const TempFolder& f) { fs::create_symlink("gone.doc", f.path() / "dem.doc"); }, {"src.tif", "dem"}, 4,
       "leemap-import: dem.doc exists already: --force replaces it\n"},
      {"a link to an image elsewhere, with --force: the link is replaced, the file it names kept",
       linkTo("rasters/real.img", "dem.img"), {"src.tif", "dem", "--force"}, 0, "", {"dem.img", "dem.doc"}},
      {"a full disk with --force: the old pair stays whole", old({"dem.img", "dem.doc"}), {"src.tif", "dem", "--force"},
       4, "cannot write dem.img: File too large", {}, {.fileSizeBytes = 20}},
      {"a documentation file that is a folder", [](const TempFolder& f) { fs::create_directory(f.path() / "dem.doc"); },
       {"src.tif", "dem", "--force"}, 4, "cannot write dem.doc: it is a folder, not a regular file"},
      {"an image that is a FIFO",
       [](const TempFolder& f) { ASSERT_EQ(::mkfifo(f.file("dem.img").c_str(), 0644), 0); },
       {"src.tif", "dem", "--force"}, 4, "cannot write dem.img: it is a FIFO"},
      {"an image that is a link to a FIFO, with --force: the link is replaced, the FIFO never opened",
       [](const TempFolder& f) {
         ASSERT_EQ(::mkfifo(f.file("pipe").c_str(), 0644), 0);
         fs::create_symlink("pipe", f.path() / "dem.img");
       },
       {"src.tif", "dem", "--force"}, 0, "", {"dem.img", "dem.doc"}, {.time = std::chrono::seconds(20)}},
      {"a documentation file that is a link to the image, with --force: each name replaced",
       [](const TempFolder& f) {
         f.write("dem.img", "old cells");
         fs::create_symlink("dem.img", f.path() / "dem.doc");
       },
       {"src.tif", "dem", "--force"}, 0, "", {"dem.img", "dem.doc"}},
      {"the image is a link to the source", [](const TempFolder& f) { fs::create_symlink("src.tif", f.path() / "dem.img"); },
       {"src.tif", "dem", "--force"}, 4, "dem.img is the source's file src.tif: an import never writes over its source"},
      {"the documentation file is a hard link of the source",
       [](const TempFolder& f) { fs::create_hard_link(f.path() / "src.tif", f.path() / "dem.doc"); },
       {"src.tif", "dem", "--force"}, 4, "dem.doc is the source's file src.tif"},
      {"an ENVI raster imported onto itself",
       [](const TempFolder& f) {
         fs::create_directory(f.path() / "e");
         writeRaster(f.file("e/dem.img"), "ENVI", {.values = counting(12)});
       },
       {"e/dem.img", "e/dem", "--force"}, 4, "e/dem.img is the source's file e/dem.img"},
      {"the environment file is the header of an ENVI source",
       [](const TempFolder& f) {
         writeRaster(f.file("e.bil"), "ENVI", {.values = counting(12)});
         fs::create_symlink("e.hdr", f.path() / "idrisi.env");
       },
       {"e.bil", "dem", "--env", "--force"}, 4, "idrisi.env is the source's file e.hdr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file("src.tif"), "GTiff", {.values = counting(12)});
    c.prepare(folder);
    auto before = folderSnapshot(folder.path());
    ProgramProcess process(folder.path(), c.limits, importProgram(), c.arguments);
    RunResult import = process.finish();
    EXPECT_EQ(import.signal, 0);
    EXPECT_EQ(import.exitStatus, c.status) << import.err;
    EXPECT_NE(import.err.find(c.errHas), std::string::npos) << import.err;
    auto after = folderSnapshot(folder.path());
    for (const std::string& name : c.written) {
      EXPECT_NE(after[name], before[name]) << name << " was not written";
      before[name] = after[name];
    }
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

TEST(ImportSafety, ABreakOffWhileTheCellsAreReadLeavesTheOldPair) {
  TempFolder folder;
  const int side = 3000;
  std::vector<double> values(static_cast<std::size_t>(side) * side);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 977);
  writeRaster(folder.file("big.tif"), "GTiff",
              {.columns = side, .rows = side, .values = values,
               .transform = std::array<double, 6>{500000, 30, 0, 4090000, 0, -30}});
  folder.write("dem.img", "the cells of an earlier import");
  folder.write("dem.doc", "the documentation of an earlier import");
  // The new files' folder appears beside the old ones before the cells are read.
  expectBreakOffsLeaveTheFolder(folder.path(), importProgram(), {"big.tif", "dem", "--force"}, "/new");
}

TEST(ImportSafety, KilledAndLockedRuns) {
  TempFolder folder;
  const int side = 3000;
  std::vector<double> values(static_cast<std::size_t>(side) * side);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i % 977);
  writeRaster(folder.file("big.tif"), "GTiff",
              {.columns = side, .rows = side, .values = values,
               .transform = std::array<double, 6>{500000, 30, 0, 4090000, 0, -30}});
  writeRaster(folder.file("src.tif"), "GTiff", {.values = counting(12)});
  // A run killed as it reads the cells leaves its files, which the next run removes.
  expectAKilledRunToBeClearedByTheNext(folder.path(), importProgram(), {"big.tif", "dem"}, "/new", importProgram(),
                                       {"src.tif", "small"}, {"small.img", "small.doc"});

  // While another run writes a name, an import to it writes nothing.
  std::string problem;
  std::optional<OutputLock> held = OutputLock::take(folder.file("small.img"), problem);
  ASSERT_TRUE(held) << problem;
  auto before = folderSnapshot(folder.path());
  RunResult locked = runImport(folder, {"src.tif", "small", "--force"});
  EXPECT_EQ(locked.exitStatus, 4);
  EXPECT_EQ(locked.err, "leemap-import: small.img is being written by another run, which holds .leemap-small.img.lock\n");
  EXPECT_EQ(folderSnapshot(folder.path()), before);
}

TEST(ImportRefusals, SourcesThatAreNoRasterAreUnreadable) {
  TempFolder folder;
  folder.write("notes.txt", "not a raster\n");
  ASSERT_EQ(::mkfifo(folder.file("fifo.tif").c_str(), 0600), 0);
  std::filesystem::create_symlink("fifo.tif", folder.path() / "link.tif");
  // A FIFO would keep GDAL waiting for a writer: it is refused before GDAL opens it.
  for (auto [source, reason] : {std::pair{"missing.tif", " as a raster"}, std::pair{"notes.txt", " as a raster"},
                                std::pair{"fifo.tif", ": it is a FIFO, not a regular file"},
                                std::pair{"link.tif", ": it is a FIFO, not a regular file"}}) {
    SCOPED_TRACE(source);
    RunResult import = runCommandWithin(std::chrono::seconds(60), importProgram(), {source, "dem"}, folder.path());
    EXPECT_FALSE(import.hung);
    EXPECT_EQ(import.exitStatus, 2);
    EXPECT_NE(import.err.find("cannot read " + std::string(source) + reason), std::string::npos) << import.err;
    EXPECT_FALSE(folder.exists("dem.img"));
  }
}

TEST(ImportNames, NamesAndArgumentsAsLeemapTakesThem) {
  struct NameCase {
    std::string name;
    std::vector<std::string> arguments;
    int status;
    // Empty for the cases that fail. Where it is set, finding the documentation file shows which
    // name the import settled on, as with dem.img, which becomes dem.
    std::string written;  // the documentation file expected, if any
    std::string errHas;
  };
  // The limit of 8 characters applies to the last part of the path, without a final .img:
  // out/../out/dem and abcdefgh.img pass, out/abcdefghi does not. Faults in the name itself give
  // status 1, whereas a sound name in a folder that does not exist fails only on writing, with
  // status 4.
  const std::vector<NameCase> cases = {
      {"a name of 8 characters", {"src.tif", "abcdefgh"}, 0, "abcdefgh.doc", ""},
      {"a name of 9 characters", {"src.tif", "abcdefghi"}, 1, "", "has 9 characters"},
      {"a name behind a folder", {"src.tif", "out/dem"}, 0, "out/dem.doc", ""},
      {"a long folder and a short name", {"src.tif", "out/../out/dem"}, 0, "out/dem.doc", ""},
      {"a long name behind a folder", {"src.tif", "out/abcdefghi"}, 1, "", "has 9 characters"},
      {"a backslash in the name", {"src.tif", "a\\b"}, 1, "", "holds a '\\'"},
      {"a drive in the name", {"src.tif", "c:dem"}, 1, "", "holds a ':'"},
      {"a blank in the name", {"src.tif", "my dem"}, 1, "", "blank"},
      {"a folder without a name", {"src.tif", "out/"}, 1, "", "name is missing"},
      {"an empty name", {"src.tif", ""}, 1, "", "name is missing"},
      {"a folder that does not exist", {"src.tif", "nowhere/dem"}, 4, "", "cannot write nowhere/dem.img"},
      {"a name given with .img", {"src.tif", "dem.img"}, 0, "dem.doc", "note: dem.img written as the raster dem"},
      {"a name behind a folder given with .img", {"src.tif", "out/dem.img"}, 0, "out/dem.doc",
       "note: out/dem.img written as the raster out/dem"},
      {"a name of 8 characters and .img", {"src.tif", "abcdefgh.img"}, 0, "abcdefgh.doc", ""},
      {"--units without a unit", {"src.tif", "dem", "--units"}, 1, "", "--units takes m or ft"},
      {"--units of another unit", {"src.tif", "dem", "--units=km"}, 1, "", "--units takes m or ft"},
      {"no arguments", {}, 1, "", "usage: leemap-import SRC NAME [--env]"},
      {"one argument", {"src.tif"}, 1, "", "usage:"},
      {"three operands", {"src.tif", "dem", "more"}, 1, "", "usage:"},
      {"an unknown option", {"src.tif", "dem", "--envv"}, 1, "", "unknown option --envv"},
      {"--env before the operands", {"--env", "src.tif", "dem"}, 0, "dem.doc", ""},
      {"a name that looks like an option after --", {"src.tif", "--", "-dem"}, 0, "-dem.doc", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // Gives the cases behind a folder a place to write to; an import does not create the folder,
    // as the case with nowhere shows.
    std::filesystem::create_directory(folder.path() / "out");
    writeRaster(folder.file("src.tif"), "GTiff", {.values = counting(12)});
    RunResult import = runImport(folder, c.arguments);
    EXPECT_EQ(import.exitStatus, c.status) << import.err;
    // A case without an expected text leaves standard error unchecked, so abcdefgh.img may bring a
    // note and still pass.
    if (!c.errHas.empty()) {
      EXPECT_NE(import.err.find(c.errHas), std::string::npos) << import.err;
    }
    if (!c.written.empty()) {
      EXPECT_TRUE(folder.exists(c.written));
    }
    if (c.status != 0) {
      // abcdefgh is what abcdefghi would be if cut to 8 characters. Its absence shows that a name
      // too long is refused and not shortened to one the user never gave.
      EXPECT_FALSE(folder.exists("abcdefgh.img") || folder.exists("out/abcdefgh.img"));
    }
  }
}

TEST(ImportNames, HelpIsUsageOnStandardOutputAndTheVersion) {
  TempFolder folder;
  RunResult help = runImport(folder, {"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  // The meaning of each exit status is part of what users and scripts rely on, so this wording is
  // checked word for word, line break included.
  EXPECT_NE(help.out.find("exit status: 0 written, 1 usage, 2 SRC unreadable, 3 raster refused,\n"
                          "4 not written (a write failure, a file that exists without --force, or a file of SRC)"),
            std::string::npos)
      << help.out;
  RunResult version = runImport(folder, {"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "leemap-import " LEEMAP_VERSION "\n");
}

// Checks the layout that leemap reads by position: a value has to begin in column 41 of its line,
// whatever the label before it. The folder's full path must fit 40 characters here, so the test
// counts on a short path for the temporary folder.
TEST(ImportEnvironment, SeventeenLinesWhoseValuesStandInColumn41) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "out");
  writeRaster(folder.file("src.tif"), "GTiff", {.values = counting(12)});
  RunResult import = runImport(folder, {"src.tif", "out/dem", "--env"});
  ASSERT_EQ(import.exitStatus, 0) << import.err;
  // The environment file goes beside the raster, not into the folder where the import was started.
  EXPECT_FALSE(folder.exists("idrisi.env"));
  std::vector<std::string> lines = crlfLines(folder.read("out/idrisi.env"));
  ASSERT_EQ(lines.size(), 17u);
  // The canonical path resolves links on the way to the temporary folder. The closing slash is
  // part of the value and becomes a backslash with the others.
  std::string dataFolder = std::filesystem::canonical(folder.path() / "out").string() + "/";
  std::replace(dataFolder.begin(), dataFolder.end(), '/', '\\');
  // The line numbers count from 1, as a reader of the file would; the loop subtracts 1 for the
  // index.
  const std::vector<std::pair<std::size_t, std::string>> values = {
      {3, "no"}, {4, dataFolder}, {5, ".img"}, {6, ".doc"}, {7, ".vec"}, {11, "yes"}, {15, "lpt1"}};
  for (const auto& [line, value] : values) {
    SCOPED_TRACE(line);
    // Guards the substr below, which throws when a line is shorter than 40 characters and yields
    // an empty text at exactly 40.
    ASSERT_GT(lines[line - 1].size(), 40u);
    EXPECT_EQ(lines[line - 1].substr(40), value);
  }
  EXPECT_NE(import.out.find("wrote out/dem.img and out/dem.doc and out/idrisi.env (data folder " + dataFolder + "): "),
            std::string::npos)
      << import.out;
  // A run started in that folder finds the raster by its name alone, and so does a run started
  // elsewhere that names the folder of the environment file.
  RunResult run = runLeemap(folder.path() / "out", "dem", "wind200");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("Done\n")) << run.out;
  EXPECT_TRUE(folder.exists("out/wind200.img"));
  // The program's questions are answered through its input: the folder with the environment file,
  // the input raster, the name of the result, then 30 and 6. It is started one level above the
  // data, so only the environment file can lead it to dem.
  run = leemap::testing::runProgram(folder.path(), "out\ndem\nwind30\n30\n6\n");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("Done\n")) << run.out;
  EXPECT_TRUE(folder.exists("out/wind30.img") && folder.exists("out/wind30.doc"));
}

// Covers the three reasons for which a folder cannot be named as data folder. Such an import still
// succeeds, with a warning, and the raster is usable as long as leemap is started in its own
// folder.
TEST(ImportEnvironment, AFolderThatDoesNotFitTheDataFolderIsTheCurrentFolder) {
  struct Case {
    std::string name;
    std::string folder;  // below the test's folder
  };
  // The 30 letters and two separators leave 8 of the 40 characters for the temporary folder, whose
  // path is taken to be longer. Separators are written as backslashes, so one inside a name would
  // split it in two, and a line end would break the fixed order of lines.
  for (const Case& c : std::initializer_list<Case>{{"longer than 40 characters", std::string(30, 'f')},
                                                   {"holding a \\", "a\\b"},
                                                   {"holding a line end", "a\rb"}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / c.folder);
    writeRaster(folder.file("src.tif"), "GTiff", {.values = counting(12)});
    RunResult import = runImport(folder, {"src.tif", c.folder + "/dem", "--env"});
    ASSERT_EQ(import.exitStatus, 0) << import.err;
    std::string absolute = std::filesystem::canonical(folder.path() / c.folder).string();
    // Compared whole, so the warning has to be the only message. It must name the absolute folder,
    // as the user needs it to start leemap there.
    EXPECT_EQ(import.err, "leemap-import: warning: the folder " + absolute +
                              " does not fit the 40 characters of a data folder in " + c.folder +
                              "/idrisi.env, which names the current folder instead: start leemap in " + absolute +
                              " to find dem\n");
    std::vector<std::string> lines = crlfLines(folder.read(c.folder + "/idrisi.env"));
    ASSERT_EQ(lines.size(), 17u);
    // Index 3 is the fourth line, which otherwise holds the data folder; "none" stands for the
    // current one.
    EXPECT_EQ(lines[3].substr(40), "none");
    EXPECT_EQ(import.out.find("(data folder"), std::string::npos) << import.out;
    // Follows the advice of the warning and starts leemap in the folder itself, which shows that
    // "none" works as the message promises.
    RunResult run = runLeemap(folder.path() / c.folder, "dem", "wind200");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with("Done\n")) << run.out;
  }
}

// An environment file may already serve other rasters, so an import leaves it out unless asked.
TEST(ImportEnvironment, WithoutTheOptionNoEnvironmentIsWritten) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", {.values = counting(12)});
  ASSERT_EQ(runImport(folder, {"src.tif", "dem"}).exitStatus, 0);
  EXPECT_FALSE(folder.exists("idrisi.env"));
}

// Checks the conversion of a single elevation without files or GDAL. Rounding comes first, then
// the limits, and clamped tells whether the rounded value lay outside them: 32767.49 rounds to
// 32767 and fits, 32767.5 rounds to 32768 and is clamped.
TEST(ImportCells, WholeNumbersHalvesAwayFromZeroWithinTheRange) {
  struct Case {
    double elevation;
    int lowest;
    int16_t value;
    bool clamped;
  };
  // The case with NoDataFlag + 1 is the one used beside cells without data, where -32768 has to
  // move up to -32767. The value 1e30 fits no integer type, so the limit must be applied before
  // the conversion to an integer, which would otherwise be undefined.
  for (const Case& c : std::initializer_list<Case>{{0.5, LowestCell, 1, false},
                                                   {-0.5, LowestCell, -1, false},
                                                   {2.4999, LowestCell, 2, false},
                                                   {-2.5, LowestCell, -3, false},
                                                   {32767.49, LowestCell, 32767, false},
                                                   {32767.5, LowestCell, 32767, true},
                                                   {-32768.5, LowestCell, -32768, true},
                                                   {-32768.49, LowestCell, -32768, false},
                                                   {-32768, NoDataFlag + 1, -32767, true},
                                                   {1e30, LowestCell, 32767, true}}) {
    SCOPED_TRACE(c.elevation);
    WholeCell cell = wholeCell(c.elevation, c.lowest, HighestCell);
    EXPECT_EQ(cell.value, c.value);
    EXPECT_EQ(cell.clamped, c.clamped);
  }
}

TEST(ImportCells, UnitNames) {
  struct Case {
    std::string name;
    std::optional<LinearUnit> unit;
    std::string_view documented;  // the documentation's name of it
  };
  for (const Case& c : std::initializer_list<Case>{{"m", LinearUnit::Metre, "m"},
                                                   {"Metre", LinearUnit::Metre, "m"},
                                                   {"meters", LinearUnit::Metre, "m"},
                                                   {"ft", LinearUnit::Foot, "ft"},
                                                   {"US survey foot", LinearUnit::UsSurveyFoot, "ft"},
                                                   {"feet", LinearUnit::Foot, "ft"},
                                                   {"km", std::nullopt},
                                                   {"", std::nullopt},
                                                   {"mm", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linearUnitOfName(c.name), c.unit);
    if (c.unit) {
      EXPECT_EQ(unitName(*c.unit), c.documented);
    }
  }
  EXPECT_DOUBLE_EQ(unitFactor(LinearUnit::Foot, LinearUnit::Metre), 0.3048);
  EXPECT_DOUBLE_EQ(unitFactor(LinearUnit::Metre, LinearUnit::Foot) * 0.3048, 1.0);
  EXPECT_DOUBLE_EQ(unitFactor(LinearUnit::UsSurveyFoot, LinearUnit::Metre), 1200.0 / 3937.0);
  EXPECT_DOUBLE_EQ(unitFactor(LinearUnit::Foot, LinearUnit::UsSurveyFoot), 0.3048 * 3937.0 / 1200.0);
}

// Letters are put in lower case, each run of other characters becomes one hyphen, and hyphens at
// either end are dropped. The two bytes of a non-ASCII letter form one such run, hence s-o-paulo.
// The result is cut to 66 characters, and a hyphen left at the cut goes as well: 65 letters
// followed by " b" end up as the 65 letters alone.
TEST(ImportReference, ShortNamesOfProjections) {
  struct Case {
    std::string name, shortName;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"ETRS89 / LAEA Europe", "etrs89-laea-europe"},
           {"NAD83 / New York Long Island (ftUS)", "nad83-new-york-long-island-ftus"},
           {"  --lat/long--  ", "lat-long"},
           {"S\xc3\xa3o Paulo", "s-o-paulo"},
           {std::string(80, 'a'), std::string(66, 'a')},
           {std::string(65, 'a') + " b", std::string(65, 'a')},
           {"", ""}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortName(c.name), c.shortName);
    // Whatever the projection is called, its short name has to fit the value field of a
    // documentation line.
    EXPECT_LE(shortName(c.name).size(), DocTextLength);
  }
  // The second argument is true for the northern hemisphere. Zones below 10 have no leading zero,
  // the form that leemap-export reads back.
  EXPECT_EQ(utmName(33, true), "utm-33n");
  EXPECT_EQ(utmName(7, false), "utm-7s");
}

// The larger side decides the factor. For 6000 by 4000 cells of 10 it is 6000 / 3000 = 2, which
// gives cells of 20 and a size of 3000 by 2000; the cut-out takes 3000 of each side instead.
TEST(ImportReference, TheSizeAdviceFitsTheLimit) {
  std::vector<std::string> advice = sizeAdvice("big.tif", 6000, 4000, 10, 10);
  ASSERT_EQ(advice.size(), 5u);
  EXPECT_EQ(advice[1], "  gdal_translate -srcwin 0 0 3000 3000 big.tif part.tif");
  EXPECT_EQ(advice[3], "  gdalwarp -r average -tr 20 20 big.tif coarse.tif");
  EXPECT_EQ(advice[4], "  gdal_translate -r average -outsize 3000 2000 big.tif coarse.tif");
  // Cells that do not divide evenly are rounded up, never down past the limit.
  advice = sizeAdvice("big.tif", 3001, 10, 1, 1);
  // The exact cell would be 3001 / 3000 = 1.000333. Rounded to the nearest thousandth it would be
  // 1 again and keep all 3001 columns; rounded up to 1.001 it gives about 2998.
  EXPECT_EQ(advice[3], "  gdalwarp -r average -tr 1.001 1.001 big.tif coarse.tif");
  EXPECT_LE(3001 / 1.001, 3000.0);
}

}  // namespace
}  // namespace leemap::tools::testing
