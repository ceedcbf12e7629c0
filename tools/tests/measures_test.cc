// leemap-map's shelter measures as its users run them: each band cell for cell the measures
// followed literally; the windowed Sx of a rose the mean of its single-direction bands; TOPEX the
// sum of its eight angle bands; the same cells whatever the threads; the command's refusals; and
// true north, turned by PROJ's convergence of the grid.

#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "numeric/number_forms.h"
#include "support/class_rasters.h"
#include "support/gdal_rasters.h"
#include "support/literal_measures.h"
#include "support/map_rasters.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

// Every quadrant and both sweeps, and the axes and diagonals, where the lines of square cells run
// straight and whole elevations take the hulls.
const std::vector<std::string> EveryKindOfWind = {"30", "60", "120", "150", "210", "240", "300", "330",
                                                  "0",  "45", "90",  "135", "180", "225", "270", "315"};

// The arguments name their files without a path, such as src.tif; the run is handed the folder's
// path, and the tests then look for the results through folder.file.
RunResult runMap(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runCommand(LEEMAP_MAP_PROGRAM, arguments, folder.path());
}

/// The bands of a run that must succeed.
RasterBandsFile mapped(const TempFolder& folder, std::vector<std::string> arguments, const std::string& target) {
  // The options go in front and the two file names behind, so callers pass just what differs
  // between runs. --overwrite is needed because tests write the same target again in their loops.
  // The vector is taken by value, so a caller's own list stays as it was for the next pass.
  arguments.insert(arguments.begin(), {"-q", "--overwrite"});
  arguments.insert(arguments.end(), {"src.tif", target});
  RunResult run = runMap(folder, arguments);
  // EXPECT rather than ASSERT, since GoogleTest's fatal assertions return without a value and this
  // function returns one. After a failed run the read below still goes ahead.
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return readRasterBands(folder.file(target));
}

/// "" when the cells agree bit for bit as floats (NaN for NaN), otherwise where they first differ.
std::string firstFloatDifference(const std::vector<float>& expected, const std::vector<double>& actual, int columns) {
  // This must come first: the loop indexes both vectors by the same cell. The result is text
  // rather than a bool so that a failed EXPECT_EQ against "" prints the place and both values.
  if (expected.size() != actual.size()) return "the band holds " + std::to_string(actual.size()) + " cells";
  for (std::size_t cell = 0; cell < expected.size(); ++cell) {
    auto value = static_cast<float>(actual[cell]);
    // Two conditions for a number: narrowed to float it equals the expected one, and the double
    // read from the file is itself exactly that float. Without the second, a band holding more
    // digits than a float would pass by rounding. NaN equals nothing, itself included, so it takes
    // its own branch.
    bool same = std::isnan(expected[cell]) ? std::isnan(value) : value == expected[cell] && actual[cell] == value;
    if (same) continue;
    char text[160];
    // Nine significant digits tell any two different floats apart, so the message cannot show the
    // same number twice for a real difference. On 53 columns, cell 1071 reads as row 20, column
    // 11.
    std::snprintf(text, sizeof text, "row %zu, column %zu: %.9g, not %.9g", cell / static_cast<std::size_t>(columns),
                  cell % static_cast<std::size_t>(columns), actual[cell], static_cast<double>(expected[cell]));
    return text;
  }
  return "";
}

// Narrows a band read back as doubles, so that one output can stand as the expected side of
// firstFloatDifference against another.
std::vector<float> floats(const std::vector<double>& values) { return {values.begin(), values.end()}; }

/// A raster of rough terrain on 30 m cells, whole or with fractions, with cells without data.
SourceRaster terrainWithHoles(GDALDataType type, std::array<double, 6> transform, const std::string& srs) {
  SourceRaster raster = terrainRaster({.columns = 53, .rows = 41, .transform = transform, .srs = srs, .type = type});
  raster.noData = -9999;
  for (std::size_t cell = 0; cell < raster.values.size(); ++cell) {
    // Adds 0/16 to 15/16 in turn; sixteenths are exact in binary. This has to precede the no-data
    // line, or the fraction would be added to -9999 and the cell would no longer match the no-data
    // value.
    if (type == GDT_Float32) raster.values[cell] += static_cast<double>(cell % 16) / 16;
    // Two kinds of hole: single cells 5, 42, 79 and so on, scattered because 37 does not divide
    // the row length, and a gap along row 20 from column 11 to column 52. The literal 53 must stay
    // equal to the columns given above, or the gap is no longer part of one row.
    if (cell % 37 == 5 || (cell / 53 == 20 && cell % 53 > 10)) raster.values[cell] = -9999;
  }
  return raster;
}

/// The cells of a raster stored as its geotransform says (south row first, east column first)
/// turned to the north row first and the west column first, and back.
template <typename Cell>
std::vector<Cell> turnedNorthUp(const std::vector<Cell>& cells, const SourceRaster& raster) {
  // Element 5 of a geotransform is the step in y from row to row, element 1 the step in x from
  // column to column; a positive y step means the first row is the southernmost. The transform is
  // dereferenced unchecked, so the raster must have one.
  bool southFirst = (*raster.transform)[5] > 0, eastFirst = (*raster.transform)[1] < 0;
  std::vector<Cell> turned(cells.size());
  for (int row = 0; row < raster.rows; ++row) {
    for (int column = 0; column < raster.columns; ++column) {
      // Mirroring is its own inverse: with 41 rows, row 0 takes from row 40 and row 40 from row 0.
      // That is why the same function turns the source for the model and the model's results back
      // to the order of the file.
      int fromRow = southFirst ? raster.rows - 1 - row : row;
      int fromColumn = eastFirst ? raster.columns - 1 - column : column;
      turned[static_cast<std::size_t>(row * raster.columns + column)] =
          cells[static_cast<std::size_t>(fromRow * raster.columns + fromColumn)];
    }
  }
  return turned;
}

/// The raster as the model takes it, north row first.
leemap::testing::LiteralRaster literalOf(const SourceRaster& raster, RealNum cellWidth, RealNum cellHeight) {
  leemap::testing::LiteralRaster model{.rows = raster.rows, .columns = raster.columns};
  for (double value : turnedNorthUp(raster.values, raster)) {
    // Compared before any narrowing to float, with the value exactly as the source raster lists
    // it.
    bool without = raster.noData && value == *raster.noData;
    // A Float32 file keeps the value rounded to float, so the model has to start from that rounded
    // value too; otherwise its results could differ from the command's in the last bits.
    double stored = raster.type == GDT_Float32 ? static_cast<float>(value) : value;
    // A cell without data gets elevation 0 as a filler, and the flag pushed next to it tells the
    // model so. Both vectors grow together, so an index means the same cell in each.
    model.realElevation.push_back(tryRealFromDouble(without ? 0 : stored).value);
    model.withoutData.push_back(without);
  }
  // Width and height are in the unit of the elevations, which the caller must see to: nothing here
  // converts them.
  model.cellWidth = cellWidth;
  model.cellHeight = cellHeight;
  return model;
}

// ---------------------------------------------------------------------------------------------
// Each wind's measures, cell for cell the measures followed literally.

struct ModelCase {
  std::string name;
  SourceRaster raster;
  // Empty means the run gets no --reach and the model is passed no limit either.
  std::optional<double> reach;  // metres
};

std::vector<ModelCase> modelCases() {
  const std::array<double, 6> north{500000, 30, 0, 4000000, 0, -30};
  // The same ground as the transform above, entered from the opposite corner: 500000 + 53 * 30 =
  // 501590 and 4000000 - 41 * 30 = 3998770. If the raster's size changes, these two figures must
  // change with it.
  const std::array<double, 6> southEast{501590, -30, 0, 3998770, 0, 30};  // south row first, east column first
  return {
      {"Int16", terrainWithHoles(GDT_Int16, north, "EPSG:32633"), std::nullopt},
      {"Int16WithAReach", terrainWithHoles(GDT_Int16, north, "EPSG:32633"), 200.0},
      {"Float32SouthRowFirstEastColumnFirst", terrainWithHoles(GDT_Float32, southEast, "EPSG:32633"), 150.0},
  };
}

// GoogleTest finds this by its name and argument types and uses it to print the parameter of a
// failed test; without it the struct would be shown as raw bytes.
void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

// Parameterised tests register under the prefix of their instantiation, here Rasters/MeasureModel,
// so the plain TEST further down that shares the name is a separate suite.
class MeasureModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(MeasureModel, EachWindsMeasuresAreThoseOfTheModelFollowedLiterally) {
  const ModelCase& c = GetParam();
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", c.raster);
  leemap::testing::LiteralRaster model = literalOf(c.raster, RealNum{30}, RealNum{30});
  // Element 5 is the place of the wind, filled anew on each pass of the loop. The reach is
  // appended behind it, so the index holds in either case; anything inserted earlier in the list
  // would shift it.
  std::vector<std::string> arguments = {"--measure", "depth,distance,angle", "--angle", "6", "--wind", ""};
  if (c.reach) arguments.insert(arguments.end(), {"--reach", std::to_string(*c.reach)});
  for (const std::string& wind : EveryKindOfWind) {
    SCOPED_TRACE("wind " + wind);
    arguments[5] = wind;
    RasterBandsFile file = mapped(folder, arguments, "out.tif");
    // Fatal, because the loop below indexes bands 0 to 2 and would otherwise read past the end.
    ASSERT_EQ(file.bands.size(), 3u);
    leemap::testing::LiteralMeasures expected =
        leemap::testing::measureRasterLiterally(model, parseRealNum(wind).value, RealNum{6}, c.reach);
    // As the output stores them, in the order of the source.
    for (auto [band, values] : {std::pair{0, &expected.depth}, {1, &expected.distance}, {2, &expected.angle}}) {
      // The model answers with the north row first, the file in the order of its source, so the
      // expected values are turned back before the comparison. Bands are matched by position: they
      // follow the order of the names given to --measure.
      EXPECT_EQ(firstFloatDifference(turnedNorthUp(*values, c.raster),
                                     file.bands[static_cast<std::size_t>(band)].values, file.columns),
                "")
          << "band " << band + 1;
    }
  }
}

// The case's name becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores; it must also be unique among the cases.
INSTANTIATE_TEST_SUITE_P(Rasters, MeasureModel, ::testing::ValuesIn(modelCases()),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return info.param.name; });

TEST(MeasureModel, GeographicCellsAndElevationsInFeetMeasureInTheModelsUnits) {
  // Geographic cells of 3 seconds at 45 degrees north, the model's ground cells; and elevations in
  // feet on metre coordinates, where the model's distances are feet and a reach of 300 m is
  // 300 / 0.3048 of them.
  struct Case {
    std::string name;
    SourceRaster raster;
    leemap::testing::LiteralRaster model;
    // The command is given 300 metres in both cases, the model the same length in its own unit:
    // 300 for the geographic raster, about 984.25 for the one in feet.
    double reachInModelUnits;
    std::string unit;
  };
  // The extent follows from the size: 53 columns of 3/3600 degree reach from 16 to 16.0441667, and
  // 41 rows from 45.05 down to 45.0158333. The decimals handed to the model below are these, so a
  // change of size or origin has to be carried over to them.
  SourceRaster degrees = terrainWithHoles(GDT_Int16, {16, 3.0 / 3600, 0, 45.05, 0, -3.0 / 3600}, "EPSG:4326");
  SourceRaster feet = terrainWithHoles(GDT_Int16, {500000, 30, 0, 4000000, 0, -30}, "EPSG:32633");
  feet.unitType = "ft";
  // The grid as the model reads it from the 7 decimals of the extent: degrees turned into metres
  // at the mid-latitude; metres into the feet of the elevations.
  RealNum minY = parseRealNum("45.0158333").value, maxY = parseRealNum("45.0500000").value;
  leemap::testing::LiteralRaster geographic =
      literalOf(degrees, leemap::testing::literalCellExtent(parseRealNum("16").value, parseRealNum("16.0441667").value, 53),
                leemap::testing::literalCellExtent(minY, maxY, 41));
  geographic.refSystem = "lat/long";
  geographic.minY = minY;
  geographic.maxY = maxY;
  // Elevations stay as they are and the cells are converted instead: 30 / 0.3048 makes a cell
  // about 98.43 feet wide.
  RealNum metresPerFoot = parseRealNum("0.3048").value;
  for (const Case& c : {Case{"geographic", degrees, geographic, 300, "metre"},
                        Case{"feet", feet, literalOf(feet, RealNum{30} / metresPerFoot, RealNum{30} / metresPerFoot),
                             300 / 0.3048, "foot"}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeRaster(folder.file("src.tif"), "GTiff", c.raster);
    const leemap::testing::LiteralRaster& model = c.model;
    for (const std::string wind : {"60", "210"}) {
      RasterBandsFile file =
          mapped(folder, {"--measure", "distance,angle", "--angle", "6", "--reach", "300", "--wind", wind}, "out.tif");
      ASSERT_EQ(file.bands.size(), 2u);
      EXPECT_EQ(file.bands[0].metadata.at("LEEMAP_UNIT"), c.unit);
      leemap::testing::LiteralMeasures expected =
          leemap::testing::measureRasterLiterally(model, parseRealNum(wind).value, RealNum{6}, c.reachInModelUnits);
      // No turning back is needed here: both rasters are stored with the north row and the west
      // column first, as the model has them.
      EXPECT_EQ(firstFloatDifference(expected.distance, file.bands[0].values, file.columns), "") << "wind " << wind;
      EXPECT_EQ(firstFloatDifference(expected.angle, file.bands[1].values, file.columns), "") << "wind " << wind;
    }
  }
}

TEST(MeasureBands, SayWhatTheyHoldAndGoWindAfterWind) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", terrainWithHoles(GDT_Int16, {500000, 30, 0, 4000000, 0, -30}, "EPSG:32633"));
  RasterBandsFile file =
      mapped(folder, {"--measure", "angle,depth", "--angle", "6.5", "--reach", "300", "--wind", "200,45"}, "out.tif");
  // Two winds times two measures. The winds are given as 200,45, out of numerical order, so the
  // expected list would also catch bands that had been sorted.
  ASSERT_EQ(file.bands.size(), 4u);
  struct Band {
    std::string description, measure, wind, unit;
  };
  std::vector<Band> expected = {{"Shelter angle, wind from 200\u00b0, reach 300 m", "angle", "200", "degree"},
                                {"Depth below the sheltering surface, wind from 200\u00b0, inflection angle 6.5\u00b0",
                                 "depth", "200", "metre"},
                                {"Shelter angle, wind from 45\u00b0, reach 300 m", "angle", "45", "degree"},
                                {"Depth below the sheltering surface, wind from 45\u00b0, inflection angle 6.5\u00b0",
                                 "depth", "45", "metre"}};
  for (std::size_t band = 0; band < expected.size(); ++band) {
    SCOPED_TRACE("band " + std::to_string(band + 1));
    const RasterBandFile& b = file.bands[band];
    EXPECT_EQ(b.dataType, "Float32");
    // Fatal, since the next line dereferences the optional.
    ASSERT_TRUE(b.noData.has_value());
    EXPECT_TRUE(std::isnan(*b.noData));
    EXPECT_EQ(b.description, expected[band].description);
    EXPECT_EQ(b.metadata.at("LEEMAP_MEASURE"), expected[band].measure);
    EXPECT_EQ(b.metadata.at("LEEMAP_WIND"), expected[band].wind);
    EXPECT_EQ(b.metadata.at("LEEMAP_UNIT"), expected[band].unit);
    // The inflection angle is recorded on the shelter angle's bands as well, though their
    // descriptions leave it out; the reach, checked last, is recorded on those bands and not on
    // the depth's.
    EXPECT_EQ(b.metadata.at("LEEMAP_ANGLE"), "6.5");
    EXPECT_EQ(b.metadata.at("LEEMAP_NORTH"), "grid");
    EXPECT_EQ(b.metadata.count("LEEMAP_REACH"), expected[band].measure == "angle" ? 1u : 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// Means over a rose, TOPEX, and threads.

TEST(MeasureRose, TheWindowedSxIsTheMeanOfItsSingleDirectionBands) {
  // Equal weights over 185 to 215 in steps of 5, the angle within 300 m: the windowed Sx of the
  // snow literature. Each cell's mean adds the angles of the directions that have one, in the
  // rose's order, over their weights; and with other weights, the depth too.
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", terrainWithHoles(GDT_Int16, {500000, 30, 0, 4000000, 0, -30}, "EPSG:32633"));
  struct Line {
    std::string direction;
    double weight;
  };
  // The second rose is out of order and names 30 twice, with weights 0.25 and 1, so lines of the
  // same direction must count separately. std::to_string writes six decimals, which hold each of
  // these weights exactly; a weight such as 1/3 would reach the command rounded and the means
  // would no longer agree.
  for (const std::vector<Line>& lines :
       {std::vector<Line>{{"185", 1}, {"190", 1}, {"195", 1}, {"200", 1}, {"205", 1}, {"210", 1}, {"215", 1}},
        std::vector<Line>{{"30", 0.25}, {"300", 2.5}, {"120", 1.125}, {"30", 1}}}) {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the command reads it. Opening it truncates the rose of the pass before.
    std::ofstream(folder.file("rose.csv")) << [&] {
      std::string text;
      for (const Line& line : lines) text += line.direction + "," + std::to_string(line.weight) + "\n";
      return text;
    }();
    RasterBandsFile means =
        mapped(folder, {"--measure", "angle,depth", "--angle", "6", "--reach", "300", "--rose", "rose.csv"}, "mean.tif");
    ASSERT_EQ(means.bands.size(), 2u);
    std::vector<std::vector<double>> angles, depths;
    for (const Line& line : lines) {
      RasterBandsFile one =
          mapped(folder, {"--measure", "angle,depth", "--angle", "6", "--reach", "300", "--wind", line.direction},
                 "one.tif");
      // Band 0 is the angle and band 1 the depth, as --measure names them. One entry is kept for
      // each line of the rose, repeated directions included, so that the index of a line finds
      // both its weight and its values.
      angles.push_back(one.bands[0].values);
      depths.push_back(one.bands[1].values);
    }
    for (auto [band, values] : {std::pair{0, &angles}, std::pair{1, &depths}}) {
      std::vector<float> expected;
      for (std::size_t cell = 0; cell < values->front().size(); ++cell) {
        double sum = 0, weights = 0;
        for (std::size_t line = 0; line < lines.size(); ++line) {
          double value = (*values)[line][cell];
          // A direction without a value drops out of both sums. In the second rose, a cell with no
          // value from 300 is divided by 0.25 + 1.125 + 1 = 2.375, not by the full 4.875.
          if (std::isnan(value)) continue;
          sum += lines[line].weight * value;
          weights += lines[line].weight;
        }
        // Summed in double and narrowed once, at the end; narrowing earlier, or adding in another
        // order, could change the last bit, and the comparison allows no tolerance. A cell with no
        // value from any line has weights 0 and becomes NaN.
        expected.push_back(weights > 0 ? static_cast<float>(sum / weights) : NAN);
      }
      EXPECT_EQ(firstFloatDifference(expected, means.bands[static_cast<std::size_t>(band)].values, means.columns), "")
          << "band " << band + 1 << " of a rose of " << lines.size() << " lines";
    }
  }
}

TEST(MeasureTopex, IsTheSumOfTheEightAngleBandsAboveZero) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", terrainWithHoles(GDT_Float32, {500000, 30, 0, 4000000, 0, -30}, "EPSG:32633"));
  RasterBandsFile topex = mapped(folder, {"--measure", "topex", "--reach", "500"}, "topex.tif");
  // The end of the range is left out: 0:360:45 gives 0, 45 and so on to 315, eight bands, so north
  // is not added twice.
  RasterBandsFile angles = mapped(folder, {"--measure", "angle", "--reach", "500", "--wind", "0:360:45"}, "angles.tif");
  ASSERT_EQ(topex.bands.size(), 1u);
  ASSERT_EQ(angles.bands.size(), 8u);
  EXPECT_EQ(topex.bands[0].metadata.at("LEEMAP_MEASURE"), "topex");
  EXPECT_EQ(topex.bands[0].metadata.at("LEEMAP_WIND"), "0,45,90,135,180,225,270,315");
  std::vector<float> expected;
  for (std::size_t cell = 0; cell < topex.bands[0].values.size(); ++cell) {
    double sum = 0;
    bool withData = false;
    for (const RasterBandFile& band : angles.bands) {
      double angle = band.values[cell];
      // The comparison is false for NaN as well as for negative angles, so both add 0: angles of
      // 4, -2, NaN and 3 degrees sum to 7. The flag on the next line is what keeps a cell with NaN
      // in all eight bands from becoming 0.
      sum += angle > 0 ? angle : 0;  // a direction with no cell upwind in reach adds 0
      withData |= !std::isnan(angle);
    }
    // A cell with data has an angle in some direction, on a raster this large.
    expected.push_back(withData ? static_cast<float>(sum) : NAN);
  }
  EXPECT_EQ(firstFloatDifference(expected, topex.bands[0].values, topex.columns), "");
}

TEST(MeasureThreads, TheSameCellsWithOneTwoAndEightThreads) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff",
              terrainRaster({.columns = 300, .rows = 280, .transform = std::array<double, 6>{500000, 30, 0, 4000000, 0, -30},
                             .type = GDT_Int16}));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--measure", "depth,distance,angle", "--angle", "6", "--wind", "0:360:45"},
        std::vector<std::string>{"--measure", "topex", "--reach", "400"}}) {
    // Stays without bands until the first run, with one thread, fills it; the runs with two and
    // eight threads are then compared with that one.
    RasterBandsFile first;
    for (const char* threads : {"1", "2", "8"}) {
      // A fresh copy for each count, so that --threads is given once and does not pile up from
      // pass to pass.
      std::vector<std::string> run = arguments;
      run.insert(run.end(), {"--threads", threads});
      RasterBandsFile file = mapped(folder, run, "out.tif");
      if (first.bands.empty()) {
        first = file;
        continue;
      }
      ASSERT_EQ(file.bands.size(), first.bands.size());
      for (std::size_t band = 0; band < file.bands.size(); ++band) {
        EXPECT_EQ(firstFloatDifference(floats(first.bands[band].values), file.bands[band].values, file.columns), "")
            << threads << " threads, band " << band + 1;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The command.

TEST(MeasureCommand, WhatItRefusesItSaysInOneLine) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", terrainWithHoles(GDT_Int16, {500000, 30, 0, 4000000, 0, -30}, "EPSG:32633"));
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  };
  // The whole of the error output is compared below, from this prefix to the newline, so any
  // further line of output fails the test.
  const std::string usage = "leemap-map: ";
  for (const Case& c : std::initializer_list<Case>{
           {{"--measure", "class,depth", "--wind", "200", "--angle", "6"},
            "--measure class,depth: class and the measures exclude each other: the classes are Byte bands, the "
            "measures Float32 ones"},
           {{"--measure", "depth,slope", "--wind", "200", "--angle", "6"},
            "--measure depth,slope: no measure slope (class, or depth, distance, angle, topex)"},
           {{"--measure", "angle,angle", "--wind", "200"}, "--measure angle,angle: angle is given twice"},
           {{"--measure", "topex,angle", "--reach", "300"},
            "--measure topex,angle: topex is a band of its own, over the eight directions: give it alone"},
           {{"--measure", "topex", "--reach", "300", "--wind", "200"},
            "topex takes no --wind or --rose: it adds the angles of the eight directions N, NE, ... NW"},
           {{"--measure", "topex"}, "topex needs --reach: how far upwind each direction looks, in metres"},
           {{"--measure", "depth", "--reach", "300", "--wind", "200", "--angle", "6"},
            "--reach is how far upwind angle and topex look: give it with --measure angle or topex"},
           {{"--measure", "angle", "--reach", "-3", "--wind", "200"}, "--reach -3: not a distance in metres above 0"},
           {{"--measure", "angle", "--reach", "inf", "--wind", "200"}, "--reach inf: not a distance in metres above 0"},
           {{"--measure", "depth", "--wind", "200"}, "--angle is missing"},
           {{"--north", "up", "--wind", "200", "--angle", "6"}, "--north up: grid or true"},
       }) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"src.tif", "out.tif"});
    // Run directly rather than through mapped, which expects success and adds -q.
    RunResult run = runMap(folder, arguments);
    EXPECT_EQ(run.exitStatus, 1) << c.reason;
    EXPECT_EQ(run.err, usage + c.reason + " (leemap-map --help tells the usage)\n");
    // All the cases share one folder and one target name, so this check relies on no run having
    // written out.tif yet; the successful run has to stay after the loop.
    EXPECT_FALSE(std::filesystem::exists(folder.file("out.tif")));
  }
  // The angle and topex need no inflection angle.
  EXPECT_EQ(mapped(folder, {"--measure", "angle", "--wind", "200"}, "out.tif").bands.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// True north.

/// The convergence at a point of a projected system, worked out without PROJ's factors: the
/// direction on the grid of the meridian through the point, which is -convergence, from steps due
/// north and due south of it.
double convergenceByAStepNorth(const std::string& srs, double x, double y) {
  OGRSpatialReference projected;
  projected.SetFromUserInput(srs.c_str());
  // Fixes the order as x, y and, for the geographic system, longitude, latitude. By default GDAL 3
  // follows the order of the authority, which for many geographic systems puts latitude first, and
  // the steps below would then go east instead of north.
  projected.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // CloneGeogCS hands over a new object that the caller must free, as
  // OGRCreateCoordinateTransformation does below; hence the unique_ptrs.
  std::unique_ptr<OGRSpatialReference> geographic(projected.CloneGeogCS());
  geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> there(OGRCreateCoordinateTransformation(&projected, geographic.get()));
  std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(geographic.get(), &projected));
  double lon = x, lat = y;
  // Transform overwrites its arguments, so the point is copied first and afterwards lon and lat
  // hold degrees.
  there->Transform(1, &lon, &lat);
  // A ten-thousandth of a degree is some 11 m on the ground. Stepping to both sides of the point
  // cancels the first-order effect of the meridian's curvature on the grid, which a single step
  // would leave in the result.
  double northX = lon, northY = lat + 1e-4, southX = lon, southY = lat - 1e-4;
  back->Transform(1, &northX, &northY);
  back->Transform(1, &southX, &southY);
  // With x as the first argument, atan2 measures clockwise from the top of the grid. East of the
  // central meridian in the northern hemisphere the meridian leans west: northX is less than
  // southX, the angle is about -1.8 degrees and the result about +1.8.
  return -std::atan2(northX - southX, northY - southY) * 180 / 3.14159265358979323846;
}

TEST(TrueNorth, TurnsEachDirectionByTheConvergenceOfTheGridAtItsCentre) {
  // UTM 33N at 700 km east, 45 degrees north: some 2.5 degrees east of its central meridian. A wind
  // from 200 degrees of true north comes from 200 less the convergence on the grid; the figure is
  // PROJ's, and agrees with the direction on the grid of a step due north.
  TempFolder folder;
  const std::array<double, 6> transform{700000, 30, 0, 4985000, 0, -30};
  writeRaster(folder.file("src.tif"), "GTiff", terrainWithHoles(GDT_Int16, transform, "EPSG:32633"));
  // Run without -q, since the note on the error output is what is being checked. Its grid.tif is
  // written over by the loop below.
  RunResult noted = runMap(folder, {"--wind", "200", "--angle", "6", "src.tif", "grid.tif"});
  ASSERT_EQ(noted.exitStatus, 0) << noted.err;
  EXPECT_NE(noted.err.find("leemap-map: note: at the centre of src.tif the top of its grid points 1.801 degrees east "
                           "of true north: --north true"),
            std::string::npos)
      << noted.err;
  // Once without --measure and once with, so that the turning is checked for both kinds of output.
  for (const std::vector<std::string>& measure :
       {std::vector<std::string>{"--angle", "6"}, std::vector<std::string>{"--measure", "depth,angle", "--angle", "6"}}) {
    std::vector<std::string> arguments = measure;
    arguments.insert(arguments.end(), {"--north", "true", "--wind", "200"});
    RasterBandsFile turned = mapped(folder, arguments, "true.tif");
    const std::map<std::string, std::string>& metadata = turned.bands[0].metadata;
    EXPECT_EQ(metadata.at("LEEMAP_NORTH"), "true");
    // The metadata keeps the wind as it was asked for, from true north; the turned direction has
    // to be worked out from the convergence recorded beside it.
    EXPECT_EQ(metadata.at("LEEMAP_WIND"), "200");
    double convergence = std::stod(metadata.at("LEEMAP_CONVERGENCE"));
    // The centre of 53 by 41 cells of 30 m: 700000 + 795 = 700795 and 4985000 - 615 = 4984385.
    double x = transform[0] + 53 * 30 / 2.0, y = transform[3] - 41 * 30 / 2.0;
    EXPECT_NEAR(convergence, convergenceByAStepNorth("EPSG:32633", x, y), 1e-8);
    // Makes sure that the turn is a real one: with a convergence near 0 the comparison of bands
    // below would pass without any turning.
    EXPECT_GT(convergence, 1.8);
    char direction[40];
    // Seventeen significant digits bring a double back unchanged, here about 198.199. With fewer,
    // the second run would look along a slightly different line and its cells could differ.
    std::snprintf(direction, sizeof direction, "%.17g", 200 - convergence);
    arguments = measure;
    arguments.insert(arguments.end(), {"--wind", direction});
    RasterBandsFile onTheGrid = mapped(folder, arguments, "grid.tif");
    ASSERT_EQ(onTheGrid.bands.size(), turned.bands.size());
    for (std::size_t band = 0; band < turned.bands.size(); ++band) {
      EXPECT_EQ(firstFloatDifference(floats(onTheGrid.bands[band].values), turned.bands[band].values, turned.columns),
                "")
          << "band " << band + 1;
    }
  }
}

TEST(TrueNorth, GridNorthIsTodaysOutputByteForByteAndTrueNorthNeedsACoordinateSystem) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff",
              terrainWithHoles(GDT_Int16, {700000, 30, 0, 4985000, 0, -30}, "EPSG:32633"));
  // Both runs take the same source and options apart from --north grid, so any difference between
  // the files comes from that option.
  for (const char* name : {"plain.tif", "grid.tif"}) {
    std::vector<std::string> arguments = {"-q", "--wind", "200,30", "--angle", "6", "src.tif", name};
    if (std::string(name) == "grid.tif") arguments.insert(arguments.begin(), {"--north", "grid"});
    ASSERT_EQ(runMap(folder, arguments).exitStatus, 0);
  }
  // Reads the whole file in binary, so metadata and layout count as well as the cells.
  auto bytes = [&](const char* name) {
    std::ifstream in(folder.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytes("grid.tif"), bytes("plain.tif"));
  // Without -q, on a grid that is turned by about 1.8 degrees: the note is absent because --north
  // grid states the choice.
  RunResult quiet = runMap(folder, {"--north", "grid", "--wind", "200", "--angle", "6", "src.tif", "quiet.tif"});
  EXPECT_EQ(quiet.err.find("true north"), std::string::npos) << quiet.err;

  SourceRaster nowhere = terrainWithHoles(GDT_Int16, {700000, 30, 0, 4985000, 0, -30}, "");
  writeRaster(folder.file("nowhere.tif"), "GTiff", nowhere);
  RunResult refused = runMap(folder, {"--north", "true", "--wind", "200", "--angle", "6", "nowhere.tif", "out.tif"});
  // A raster that cannot serve the request ends with status 3, unlike the refused arguments above,
  // which end with 1.
  EXPECT_EQ(refused.exitStatus, 3);
  EXPECT_NE(refused.err.find("leemap-map: nowhere.tif: it has no coordinate system, so that true north on its grid is "
                             "unknown"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(folder.file("out.tif")));
}

}  // namespace
}  // namespace leemap::tools::testing
