// leemap-map with several winds and with a wind rose, as its users run it: each band is the run
// of its wind alone, the shares are the weighted means of those bands' Protected cells, and the
// output is the same whatever the threads.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "support/class_rasters.h"
#include "support/gdal_rasters.h"
#include "support/map_rasters.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

namespace fs = std::filesystem;

// The macro has to expand to a string literal, as the compiler joins it to the rest. The program
// prints the source's name as it was given, so the note for this raster below is put together from
// this same constant.
const std::string Sample = LEEMAP_SOURCE_DIR "/sample/olinda_dem_utm25s.tif";
// A full line of standard error, newline included. The tests that use it compare the whole stream,
// so a change to the program's wording has to be made here too. Runs with `-q` do not print it.
const std::string UnitNote =
    "leemap-map: note: src.tif names no elevation unit; its elevations are taken in metres, the unit of its "
    "coordinates\n";
// Built from `Sample` when the program starts. Constants of one source file are initialised in the
// order they are defined, so this one must stay below `Sample`.
const std::string SampleNote = "leemap-map: note: " + Sample +
                               " names no elevation unit; its elevations are taken in metres, the unit of its "
                               "coordinates\n";
// Expected when several bands are written to a target called out.tif, since the name is part of
// the text. Runs with a rose write one band and do not give this note.
const std::string ColourNote =
    "leemap-map: note: the format GTiff keeps no colour table for a raster of several bands: the bands of out.tif "
    "have their categories and no-data value without one\n";

// The program is started in the test's own folder, so arguments such as `src.tif` are relative to
// it and come back in the messages without a path that changes from run to run.
RunResult runMap(const TempFolder& folder, const std::vector<std::string>& arguments) {
  return runCommand(LEEMAP_MAP_PROGRAM, arguments, folder.path());
}

/// A raster of several chunks of rows and several rows of blocks, so that the passes' chunks meet
/// the blocks in every way.
SourceRaster manyRows(std::array<double, 6> transform = {500000, 30, 0, 4000000, 0, -30}) {
  return terrainRaster({.columns = 300, .rows = 280, .transform = transform, .type = GDT_Int16});
}

/// The classes of a run of one wind.
std::vector<double> classesOfOneWind(const TempFolder& folder, const std::string& source, const std::string& wind,
                                     const std::string& angle = "6") {
  // The output one.tif is the same for each call, so `--overwrite` is needed from the second call
  // in a folder on. A test that uses this helper should not keep a file of its own under that
  // name.
  RunResult run = runMap(folder, {"-q", "--overwrite", "--wind", wind, "--angle", angle, source, "one.tif"});
  // EXPECT and not ASSERT: googletest's ASSERT macros return without a value, so they do not
  // compile in a function that returns one. The status is reported and the function goes on to
  // read the file.
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return readRasterBands(folder.file("one.tif")).bands.at(0).values;
}

// The direction stays text, so the very same spelling, `NNE` or `360`, goes into the rose file and
// into `--wind` of the run it is compared with.
struct RoseLine {
  std::string direction;
  double weight;
};

std::string roseText(const std::vector<RoseLine>& lines) {
  std::string text = "direction,weight\n";
  for (const RoseLine& line : lines) {
    char weight[32];
    // Seventeen significant digits bring a double back unchanged: 6.1 is written as
    // 6.0999999999999996 and read as the same 6.1. With fewer digits the program could add up
    // other weights than `expectedShares` does, and the exact comparisons would fail.
    std::snprintf(weight, sizeof weight, "%.17g", line.weight);
    text += line.direction + "," + weight + "\n";
  }
  return text;
}

/// The share of the wind from which each cell is Protected, worked out from the classes of each
/// line's wind: the weights added in double in the lines' order, over their total, as a float.
std::vector<double> expectedShares(const std::vector<RoseLine>& lines,
                                   const std::vector<std::vector<double>>& classesOfLines) {
  // Weights are added in the order of the lines, because a sum of doubles can depend on its order
  // and the result is compared without a tolerance. `lines` and `classesOfLines` must have the
  // same length and order, with at least one entry.
  double total = 0;
  for (const RoseLine& line : lines) total += line.weight;
  std::vector<double> shares;
  for (std::size_t cell = 0; cell < classesOfLines.front().size(); ++cell) {
    // The first wind decides for all of them: whether a cell has data depends on the elevations,
    // not on the wind. Such a cell gets -1, the no-data value of the share raster.
    if (classesOfLines.front()[cell] == 0) {
      shares.push_back(-1);
      continue;
    }
    double sum = 0;
    for (std::size_t line = 0; line < lines.size(); ++line) {
      // Class 1 is Protected. With weights 1, 2, 3 and 4 and a cell Protected from the first and
      // third winds, the sum is 4 and the share 4 / 10 = 0.4.
      if (classesOfLines[line][cell] == 1) sum += lines[line].weight;
    }
    // The division is done in double and rounded to float once, at the end. Widened again in the
    // vector, the value equals what a Float32 band holds when it is read as double; without the
    // cast 0.4 would differ from it.
    shares.push_back(static_cast<float>(sum / total));
  }
  return shares;
}

// ---------------------------------------------------------------------------------------------
// Several winds: a band each, the classes of a run of that wind alone.

struct BandsCase {
  // Becomes the suffix of the test's name, where googletest takes letters, digits and underscores
  // but no spaces.
  std::string name;
  // In GDAL's order: x of the origin, x step per column, x step per row, y of the origin, y step
  // per column, y step per row. A positive last value means that the first row is the southern
  // one.
  std::array<double, 6> transform;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `BandsCase`. Without it a failure would print the bytes of the structure.
void PrintTo(const BandsCase& c, std::ostream* out) { *out << c.name; }

class ClimateBands : public ::testing::TestWithParam<BandsCase> {};

// One run with 36 winds is set against 36 runs of a single wind over the same source, so an error
// in how winds are shared out among passes, or in which band they end up, shows as a difference in
// a named band.
TEST_P(ClimateBands, EachBandIsTheRunOfItsWindAlone) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", manyRows(GetParam().transform));
  // 36 winds: two passes for each row order.
  RunResult run = runMap(folder, {"--wind", "0:360:10", "--angle", "6", "src.tif", "out.tif"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // No `-q` here: standard error must hold these two notes in this order and nothing else.
  EXPECT_EQ(run.err, UnitNote + ColourNote);
  RasterBandsFile file = readRasterBands(folder.file("out.tif"));
  // The end of the range is not a wind of its own, 360 being 0 again: 0, 10, ... 350 are 36 bands.
  ASSERT_EQ(file.bands.size(), 36u);
  EXPECT_EQ(file.interleave, "PIXEL");  // the bands of a cell together, which readers on many threads take
  EXPECT_EQ(file.transform, GetParam().transform);
  for (int wind = 0; wind < 360; wind += 10) {
    std::string direction = std::to_string(wind);
    SCOPED_TRACE("wind " + direction);
    // Bands follow the order of the range, so the wind from 200 degrees is at index 20, which is
    // band 21 in GDAL's count.
    const RasterBandFile& band = file.bands[static_cast<std::size_t>(wind / 10)];
    EXPECT_EQ(band.dataType, "Byte");
    EXPECT_EQ(band.noData, std::optional<double>(0));
    EXPECT_EQ(band.categories, (std::vector<std::string>{"no data", "Protected", "Exposed"}));
    EXPECT_EQ(band.description, "Exposure to wind from " + direction + " degrees, inflection angle 6 degrees");
    EXPECT_EQ(band.metadata.at("LEEMAP_WIND"), direction);
    EXPECT_EQ(band.metadata.at("LEEMAP_ANGLE"), "6");
    // `firstDifference` gives an empty text for equal values, so a failure shows what differs
    // instead of two whole rasters.
    EXPECT_EQ(firstDifference(classesOfOneWind(folder, "src.tif", direction), band.values, file.columns), "");
  }
}

// Both transforms cover the same ground. The second starts at the opposite corner: 500000 + 300 x
// 30 = 509000 and 4000000 - 280 x 30 = 3991600, with both steps reversed. A change to the size of
// `manyRows` has to be carried over to these numbers.
INSTANTIATE_TEST_SUITE_P(Rasters, ClimateBands,
                         ::testing::Values(BandsCase{"NorthRowFirst", {500000, 30, 0, 4000000, 0, -30}},
                                           BandsCase{"SouthRowFirstEastColumnFirst", {509000, -30, 0, 3991600, 0, 30}}),
                         [](const ::testing::TestParamInfo<BandsCase>& info) { return info.param.name; });

TEST(ClimateWinds, ADirectionGivenTwiceHasOneBandAndANote) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", terrainRaster({.columns = 48, .rows = 37}));
  // Six directions, three winds: NNE is 22.5 degrees, 360 is the wind from 0, and 90 stands twice.
  RunResult run = runMap(folder, {"--wind", "0,90,NNE,22.5,360,90", "--angle", "6", "src.tif", "out.tif"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The notes on the directions come in the order of the repeated entries in the list, ahead of
  // those on the rasters.
  EXPECT_EQ(run.err, "leemap-map: note: --wind gives 22.5 degrees more than once: it has one band\n"
                     "leemap-map: note: --wind gives 360 degrees, the wind from 0 degrees, which it also gives: its "
                     "band is 0's\n"
                     "leemap-map: note: --wind gives 90 degrees more than once: it has one band\n" +
                         UnitNote + ColourNote);
  std::vector<std::string> winds;
  for (const RasterBandFile& band : readRasterBands(folder.file("out.tif")).bands) {
    winds.push_back(band.metadata.at("LEEMAP_WIND"));
  }
  // A wind keeps the place of its first mention, and a compass name is recorded in degrees, so NNE
  // becomes 22.5.
  EXPECT_EQ(winds, (std::vector<std::string>{"0", "90", "22.5"}));
}

TEST(ClimateWinds, ARangeWhoseStepDoesNotDivide360EndsBelow360) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", terrainRaster({.columns = 48, .rows = 37}));
  // Seven steps of 50 reach 350 and the next would be 400, beyond the end, so there are eight
  // winds and the last gap, from 350 round to 0, is 10 degrees.
  RunResult run = runMap(folder, {"-q", "--wind", "0:360:50", "--angle", "6", "src.tif", "out.tif"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  RasterBandsFile file = readRasterBands(folder.file("out.tif"));
  std::vector<std::string> winds;
  for (const RasterBandFile& band : file.bands) winds.push_back(band.metadata.at("LEEMAP_WIND"));
  EXPECT_EQ(winds, (std::vector<std::string>{"0", "50", "100", "150", "200", "250", "300", "350"}));
  // Compares the contents of the last band as well, so that the label 350 is known to go with the
  // classes of that wind.
  EXPECT_EQ(firstDifference(classesOfOneWind(folder, "src.tif", "350"), file.bands.back().values, file.columns), "");
}

TEST(ClimateWinds, OtherFormatsHoldTheSameBands) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", manyRows());
  std::vector<std::string> winds = {"-q", "--wind", "0:360:45", "--angle", "6", "src.tif"};
  // Works on a copy of `winds`, with the options put in front and the target at the end, where the
  // program takes it after the source.
  auto withTarget = [&](std::vector<std::string> options, const std::string& target) {
    std::vector<std::string> arguments = winds;
    arguments.insert(arguments.begin(), options.begin(), options.end());
    arguments.push_back(target);
    return arguments;
  };
  // The run without options sets the reference for the three below. Its own classes are not
  // checked against single winds here.
  ASSERT_EQ(runMap(folder, withTarget({}, "default.tif")).exitStatus, 0);
  RasterBandsFile expected = readRasterBands(folder.file("default.tif"));
  // The element type is spelled out because a nested braced list has no type that the loop could
  // deduce.
  for (const auto& [options, target] : std::initializer_list<std::pair<std::vector<std::string>, std::string>>{
           {{"-of", "COG"}, "cog.tif"},
           {{"-of", "ENVI"}, "envi.bin"},
           {{"-co", "INTERLEAVE=PIXEL", "-co", "COMPRESS=LZW"}, "pixel.tif"},
       }) {
    SCOPED_TRACE(target);
    RunResult run = runMap(folder, withTarget(options, target));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    RasterBandsFile file = readRasterBands(folder.file(target));
    ASSERT_EQ(file.bands.size(), expected.bands.size());
    for (std::size_t band = 0; band < file.bands.size(); ++band) {
      EXPECT_EQ(file.bands[band].values, expected.bands[band].values) << "band " << band + 1;
      EXPECT_EQ(file.bands[band].description, expected.bands[band].description);
    }
  }
  // Looked at after the last run, so it covers what all four have left in the folder.
  EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
}

// GDAL's GeoTIFF driver takes three or four bands of bytes for red, green, blue and alpha unless
// told otherwise. Viewers would then mix the classes of different winds into one colour picture,
// so the bands must be marked as grey or undefined.
TEST(ClimateWinds, ThreeOrFourBandsAreNoColourPicture) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", manyRows());
  for (const auto& [winds, target] : std::initializer_list<std::pair<std::string, std::string>>{
           {"0,90,180", "three.tif"}, {"0:360:90", "four.tif"}}) {
    // The empty list stands for a run without `-of`, in the default format.
    for (const std::vector<std::string>& format : {std::vector<std::string>{}, {"-of", "COG"}}) {
      std::vector<std::string> arguments = format;
      // All elements of this list must have one type for the loop to deduce it. The literals decay
      // to `const char*`, hence the `c_str()` on the two strings.
      for (std::string_view argument : {"-q", "--overwrite", "--wind", winds.c_str(), "--angle", "6", "src.tif", target.c_str()}) {
        arguments.emplace_back(argument);
      }
      SCOPED_TRACE(target + (format.empty() ? "" : " as a COG"));
      RunResult run = runMap(folder, arguments);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      for (const RasterBandFile& band : readRasterBands(folder.file(target)).bands) {
        EXPECT_TRUE(band.colourInterpretation == "Gray" || band.colourInterpretation == "Undefined")
            << band.description << ": " << band.colourInterpretation;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A wind rose: the share of the wind from which each cell is Protected.

const std::vector<RoseLine> SampleRose = {
    {"N", 4.5},     {"NNE", 2.25}, {"NE", 3},     {"ENE", 6.1},   {"E", 11.3},   {"ESE", 14.2},
    {"SE", 17.85},  {"SSE", 9.4},  {"S", 5.05},   {"SSW", 3.3},   {"SW", 2.2},   {"WSW", 1.35},
    {"W", 0.75},    {"WNW", 1.1},  {"NW", 0.95},  {"NNW", 3.15},
};

TEST(ClimateRose, TheShareIsTheWeightedMeanOfTheProtectedCellsOfEachWind) {
  TempFolder folder;
  folder.write("rose.csv", roseText(SampleRose));
  RunResult run = runMap(folder, {"--rose", "rose.csv", "--angle", "6", Sample, "share.tif"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // One band is written, so the note on colour tables must be absent.
  EXPECT_EQ(run.err, SampleNote);
  RasterBandsFile file = readRasterBands(folder.file("share.tif"));
  ASSERT_EQ(file.bands.size(), 1u);
  const RasterBandFile& share = file.bands[0];
  EXPECT_EQ(share.dataType, "Float32");
  EXPECT_EQ(share.noData, std::optional<double>(-1));
  EXPECT_EQ(share.description,
            "Share of the wind from which the cell is protected, wind rose of 16 directions, inflection angle 6 degrees");
  // The compass names of the rose are recorded in degrees in the order of its lines, and the
  // weights below in the same order, so the two lists can be read in pairs.
  EXPECT_EQ(share.metadata.at("LEEMAP_WIND"), "0,22.5,45,67.5,90,112.5,135,157.5,180,202.5,225,247.5,270,292.5,315,337.5");
  EXPECT_EQ(share.metadata.at("LEEMAP_WEIGHTS"), "4.5,2.25,3,6.1,11.3,14.2,17.85,9.4,5.05,3.3,2.2,1.35,0.75,1.1,0.95,3.15");
  EXPECT_EQ(share.metadata.at("LEEMAP_ANGLE"), "6");

  std::vector<std::vector<double>> classes;
  // Each line's wind is run alone under the name the rose gives it, so the expected shares come
  // from the single-wind path of the program and not from its rose.
  for (const RoseLine& line : SampleRose) classes.push_back(classesOfOneWind(folder, Sample, line.direction));
  std::vector<double> expected = expectedShares(SampleRose, classes);
  EXPECT_EQ(firstDifference(expected, share.values, file.columns), "");
  // The sample is sheltered from some of its wind, and nowhere from all of it.
  EXPECT_GT(*std::max_element(share.values.begin(), share.values.end()), 0);
  // Cells without data hold -1 and so cannot raise the maximum in either check.
  EXPECT_LT(*std::max_element(share.values.begin(), share.values.end()), 1);
}

TEST(ClimateRose, EqualWeightsGiveThePlainShareOfTheWinds) {
  TempFolder folder;
  std::vector<RoseLine> lines;
  // With 2.5 on each of 16 lines the total is 40, and k Protected winds give 2.5k / 40 = k / 16.
  // These numbers are exact in binary, so the shares can be compared with a plain count without
  // rounding in the way.
  for (const RoseLine& line : SampleRose) lines.push_back({line.direction, 2.5});
  folder.write("rose.csv", roseText(lines));
  ASSERT_EQ(runMap(folder, {"-q", "--rose", "rose.csv", "--angle", "6", Sample, "share.tif"}).exitStatus, 0);
  // The range 0, 22.5, ... 337.5 gives the same 16 winds as the compass names of the rose.
  ASSERT_EQ(runMap(folder, {"-q", "--wind", "0:360:22.5", "--angle", "6", Sample, "bands.tif"}).exitStatus, 0);
  std::vector<double> shares = readRasterBands(folder.file("share.tif")).bands.at(0).values;
  RasterBandsFile bands = readRasterBands(folder.file("bands.tif"));
  for (std::size_t cell = 0; cell < shares.size(); ++cell) {
    // A plain count cannot tell a cell without data from one Exposed to all winds: it gives 0
    // where the share raster has -1. The comparison therefore needs a sample with data in every
    // cell.
    int protectedWinds = 0;
    for (const RasterBandFile& band : bands.bands) protectedWinds += band.values[cell] == 1;
    ASSERT_EQ(shares[cell], static_cast<float>(protectedWinds / 16.0)) << "cell " << cell;
  }
}

// Merging repeated lines into one weight beforehand could round differently from adding them line
// by line, which is why small and large weights are mixed. The total is 14.001, and a cell
// Protected from the north alone gets 3 + 2 + 1 = 6 of it, about 0.4285.
TEST(ClimateRose, ADirectionOnSeveralLinesAddsEachWeightWhereItStands) {
  TempFolder folder;
  // 0 and 360 are one wind, swept once; 90 has no weight and is not swept; 45's weights stand apart.
  const std::vector<RoseLine> lines = {{"0", 3}, {"45", 1e-3}, {"90", 0}, {"360", 2}, {"180", 1}, {"45", 7}, {"N", 1}};
  folder.write("rose.csv", roseText(lines));
  RunResult run = runMap(folder, {"--rose", "rose.csv", "--angle", "6", Sample, "share.tif"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "leemap-map: note: rose.csv: line 5 gives the wind of line 2 (360 degrees): it is swept once, "
                     "and each line adds its weight\n"
                     "leemap-map: note: rose.csv: line 7 gives the wind of line 3 (45 degrees): it is swept once, "
                     "and each line adds its weight\n"
                     "leemap-map: note: rose.csv: line 8 gives the wind of line 2 (0 degrees): it is swept once, and "
                     "each line adds its weight\n" +
                         SampleNote);
  RasterBandsFile file = readRasterBands(folder.file("share.tif"));
  // Three directions are swept: 0, 45 and 180. The 90 of weight 0 is not counted here.
  EXPECT_EQ(file.bands.at(0).description,
            "Share of the wind from which the cell is protected, wind rose of 3 directions, inflection angle 6 degrees");
  // The metadata, in contrast, keep all seven lines, the one of weight 0 too, so that the sum can
  // be followed. 360 stays as written, while N becomes 0.
  EXPECT_EQ(file.bands.at(0).metadata.at("LEEMAP_WIND"), "0,45,90,360,180,45,0");
  EXPECT_EQ(file.bands.at(0).metadata.at("LEEMAP_WEIGHTS"), "3,0.001,0,2,1,7,1");
  std::vector<std::vector<double>> classes;
  for (const RoseLine& line : lines) classes.push_back(classesOfOneWind(folder, Sample, line.direction));
  EXPECT_EQ(firstDifference(expectedShares(lines, classes), file.bands.at(0).values, file.columns), "");
}

TEST(ClimateRose, ThePreviewDrawsTheSharesWithTheirRoseAndAnyBandOfSeveral) {
#ifndef LEEMAP_PREVIEW_PROGRAM
  // The build defines this macro when it has the preview program. Without it the test is reported
  // as skipped, not as passed.
  GTEST_SKIP() << "leemap-preview is not built";
#else
  TempFolder folder;
  folder.write("rose.csv", roseText(SampleRose));
  ASSERT_EQ(runMap(folder, {"-q", "--rose", "rose.csv", "--angle", "6", Sample, "share.tif"}).exitStatus, 0);
  ASSERT_EQ(runMap(folder, {"-q", "--wind", "N,E,S", "--angle", "6", Sample, "bands.tif"}).exitStatus, 0);
  // In both lists the overlay is the last argument but one and the picture the last, which the
  // lines below rely on. Bands count from 1, so `--band 3` is the wind from the south.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{Sample, "share.tif", "share.png"},
        std::vector<std::string>{"--band", "3", Sample, "bands.tif", "bands.png"}}) {
    SCOPED_TRACE(arguments[arguments.size() - 2]);
    RunResult preview = runCommand(LEEMAP_PREVIEW_PROGRAM, arguments, folder.path());
    EXPECT_EQ(preview.exitStatus, 0) << preview.err;
    EXPECT_EQ(preview.err, "");  // the rose and the band's wind read from the metadata, nothing missing
    EXPECT_TRUE(folder.exists(arguments.back()));
  }
#endif
}

// ---------------------------------------------------------------------------------------------
// The same output whatever the threads.

TEST(ClimateThreads, TheSameBandsAndSharesWithOneTwoAndEightThreads) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", manyRows());
  // 36 winds: two passes for each row order, the shares of the first three kept in the work file.
  std::vector<RoseLine> lines;
  // The remainder is taken first, then the product, then the sum: wind 10 gives 1 + 3 x 0.3 = 1.9.
  // Uneven weights that are not exact in binary can show a change in the order of addition between
  // thread counts.
  for (int wind = 0; wind < 360; wind += 10) lines.push_back({std::to_string(wind), 1 + wind % 7 * 0.3});
  folder.write("rose.csv", roseText(lines));
  std::vector<std::vector<double>> bands;
  // The thread counts are texts because they are passed on as arguments.
  for (const std::string threads : {"1", "2", "8"}) {
    SCOPED_TRACE(threads + " threads");
    RunResult run = runMap(folder, {"-q", "--overwrite", "--threads", threads, "--wind", "0:360:10", "--angle", "6",
                                    "src.tif", "bands.tif"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    run = runMap(folder, {"-q", "--overwrite", "--threads", threads, "--rose", "rose.csv", "--angle", "6", "src.tif",
                          "shares.tif"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    RasterBandsFile file = readRasterBands(folder.file("bands.tif"));
    ASSERT_EQ(file.bands.size(), 36u);
    // The run with one thread fills the reference, so its comparison below is with itself. Those
    // with two and eight threads are the ones tested against it.
    if (bands.empty()) {
      for (const RasterBandFile& band : file.bands) bands.push_back(band.values);
    }
    for (std::size_t band = 0; band < bands.size(); ++band) {
      EXPECT_EQ(firstDifference(bands[band], file.bands[band].values, file.columns), "") << "band " << band + 1;
    }
    // Band i belongs to line i, as the range and the rose both go from 0 to 350 in tens. The
    // shares are thus checked against the reference bands as well as across thread counts.
    EXPECT_EQ(firstDifference(expectedShares(lines, bands), readRasterBands(folder.file("shares.tif")).bands.at(0).values,
                              file.columns),
              "");
  }
}

// ---------------------------------------------------------------------------------------------
// Cells without data: 0 in every band, -1 in the shares.

TEST(ClimateNoData, CellsWithoutDataInEveryBandAndInTheShares) {
  TempFolder folder;
  // Rows long enough for the shares to be added up a stretch of them at a time, the last one short.
  SourceRaster raster = terrainRaster({.columns = 1100, .rows = 90, .type = GDT_Int16});
  // Declares the value as no data in the file; the loop below puts it into the cells.
  raster.noData = -9999;
  const auto columns = static_cast<std::size_t>(raster.columns);
  for (std::size_t cell = 0; cell < raster.values.size(); ++cell) {
    // Two patterns of gaps: single cells, and the whole rows 51 to 53. As 1100 leaves 33 when
    // divided by 97, the single gaps fall in other columns from one row to the next.
    if (cell % 97 == 0 || (cell / columns > 50 && cell / columns < 54)) raster.values[cell] = -9999;
  }
  writeRaster(folder.file("src.tif"), "GTiff", raster);
  std::vector<RoseLine> lines = {{"0", 1}, {"100", 2}, {"200", 3}, {"300", 4}};
  folder.write("rose.csv", roseText(lines));
  // The winds stand in the same order as the lines of the rose, so the bands can serve as the
  // classes of the lines further down.
  RunResult bands = runMap(folder, {"-q", "--wind", "0,100,200,300", "--angle", "6", "src.tif", "bands.tif"});
  ASSERT_EQ(bands.exitStatus, 0) << bands.err;
  RunResult shares = runMap(folder, {"-q", "--rose", "rose.csv", "--angle", "6", "src.tif", "shares.tif"});
  ASSERT_EQ(shares.exitStatus, 0) << shares.err;
  RasterBandsFile bandsFile = readRasterBands(folder.file("bands.tif"));
  std::vector<double> share = readRasterBands(folder.file("shares.tif")).bands.at(0).values;
  std::vector<std::vector<double>> classes;
  for (const RasterBandFile& band : bandsFile.bands) classes.push_back(band.values);
  for (std::size_t cell = 0; cell < raster.values.size(); ++cell) {
    bool noData = raster.values[cell] == -9999;
    // Tested in both directions: a cell without data must be 0 in each band, and a cell with data
    // must have a class.
    for (const std::vector<double>& band : classes) ASSERT_EQ(band[cell] == 0, noData) << "cell " << cell;
    ASSERT_EQ(share[cell] == -1, noData) << "cell " << cell;
  }
  EXPECT_EQ(firstDifference(expectedShares(lines, classes), share, bandsFile.columns), "");
}

// ---------------------------------------------------------------------------------------------
// What a run of several winds or a rose refuses, and what it leaves.

TEST(ClimateStatus, EveryFailureSaysWhyInOneLineAndLeavesTheFolderAsItWas) {
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    // No value means that the file is not written at all, while an empty text writes an empty
    // file. The two lead to different messages.
    std::optional<std::string> rose;  // rose.csv, when there is one
    int status;
    // Left empty where the wording is not fixed here; the case then checks the status, the number
    // of lines and the folder.
    std::string err;  // the whole of standard error
  };
  // Puts the rose and the angle in front of a case's own arguments.
  auto rose = [](std::vector<std::string> more) {
    std::vector<std::string> arguments = {"--rose", "rose.csv", "--angle", "6"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  // In these cases status 1 goes with arguments, roses and formats that are refused, 2 with a
  // source that cannot be opened and 4 with the target.
  for (const Case& c : std::initializer_list<Case>{
           {"a rose line of one field", rose({"src.tif", "out.tif"}), "direction,weight\n0,1\n90\n", 1,
            "leemap-map: rose.csv: line 3: \"90\" is not a direction and a weight, separated by a comma, a semicolon "
            "or a tab\n"},
           {"a rose direction out of range", rose({"src.tif", "out.tif"}), "0,1\n361,1\n", 1,
            "leemap-map: rose.csv: line 2: the direction 361: out of range, 0 to 360 degrees\n"},
           {"a negative rose weight", rose({"src.tif", "out.tif"}), "0,1\n90,-1\n", 1,
            "leemap-map: rose.csv: line 2: the weight -1 is below 0\n"},
           {"a rose of weights 0", rose({"src.tif", "out.tif"}), "0,0\n", 1,
            "leemap-map: rose.csv: every weight is 0, so there is no wind to take a share of\n"},
           {"an empty rose", rose({"src.tif", "out.tif"}), "", 1,
            "leemap-map: rose.csv: no line of a direction and a weight\n"},
           {"a rose that is not there", rose({"src.tif", "out.tif"}), std::nullopt, 1,
            "leemap-map: cannot read the rose rose.csv: No such file or directory\n"},
           {"a rose and winds", {"--rose", "rose.csv", "--wind", "0", "--angle", "6", "src.tif", "out.tif"}, "0,1\n", 1,
            "leemap-map: --wind and --rose exclude each other: --wind gives a band for each direction, --rose one "
            "band for the whole rose (leemap-map --help tells the usage)\n"},
           {"no threads", {"--wind", "0,90", "--threads", "0", "--angle", "6", "src.tif", "out.tif"}, std::nullopt, 1,
            "leemap-map: --threads 0: not a whole number from 1 (leemap-map --help tells the usage)\n"},
           {"a format without floats for the shares", rose({"-of", "PNG", "src.tif", "out.png"}), "0,1\n", 1,
            "leemap-map: GDAL cannot write Float32 rasters in the format PNG\n"},
           {"the rose as the target", rose({"--overwrite", "src.tif", "rose.csv"}), "0,1\n", 4,
            "leemap-map: rose.csv is the input file rose.csv\n"},
           {"a source that does not exist", rose({"none.tif", "out.tif"}), "0,1\n", 2, ""},
       }) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // With a unit named in the raster the note on missing units does not appear, and standard
    // error can be held to a single line.
    writeRaster(folder.file("src.tif"), "GTiff", terrainRaster({.columns = 48, .rows = 37, .unitType = "m"}));
    if (c.rose) folder.write("rose.csv", *c.rose);
    // Taken once the inputs are written, so the comparison after the run shows only what the
    // program did.
    auto before = folderSnapshot(folder.path());
    RunResult run = runMap(folder, c.arguments);
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    }
    // Applies to all cases, also to the one whose text is not compared.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    auto after = folderSnapshot(folder.path());
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

TEST(ClimateTarget, AWriteThatFailsEndsTheRunInOneLine) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", manyRows());
  folder.write("rose.csv", "0,1\n90,1\n180,1\n270,1\n");
  // Both ways of writing are tried: a band for each wind, and the shares of a rose.
  for (const std::vector<std::string>& winds :
       {std::vector<std::string>{"--wind", "0:360:45"}, std::vector<std::string>{"--rose", "rose.csv"}}) {
    SCOPED_TRACE(winds[0]);
    std::vector<std::string> arguments = {"-q", "--angle", "6", "src.tif", "out.tif"};
    arguments.insert(arguments.begin(), winds.begin(), winds.end());
    auto before = folderSnapshot(folder.path());
    // Room for the files' first blocks, not for their bands: a write fails on one of the passes.
    ProgramProcess map(folder.path(), {.fileSizeBytes = 4000}, LEEMAP_MAP_PROGRAM, arguments);
    RunResult run = map.finish();
    EXPECT_EQ(run.exitStatus, 4) << run.err;
    // The rest of the message is left open; its start and the single line are what is fixed.
    EXPECT_TRUE(run.err.starts_with("leemap-map: cannot write ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // An equal snapshot means that neither an unfinished out.tif nor a temporary file has stayed
    // behind.
    auto after = folderSnapshot(folder.path());
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
}

TEST(ClimateTarget, ASignalMidRunLeavesNoTemporaryFile) {
  TempFolder folder;
  // Large enough for the run to be still at work when the awaited file has appeared and the signal
  // is sent. A much smaller raster could finish first.
  writeRaster(folder.file("big.tif"), "GTiff", terrainRaster({.columns = 2000, .rows = 2000, .type = GDT_Int16}));
  std::vector<RoseLine> lines;
  // Twenty-four winds, 0 to 345, the same ones that the case with `--wind` gives as a range.
  for (int wind = 0; wind < 360; wind += 15) lines.push_back({std::to_string(wind), 1});
  folder.write("rose.csv", roseText(lines));
  struct Case {
    std::vector<std::string> winds;
    std::string waitFor;  // the temporary file whose appearance shows the run well under way
    int signal;
  };
  // The cases differ in signal as well as in the kind of output. They share one folder and run
  // without `--overwrite`, so each starts from what the one before has left.
  for (const Case& c : {Case{{"--rose", "rose.csv"}, "/planes", SIGTERM}, Case{{"--wind", "0:360:15"}, "/new/out.tif", SIGINT},
                        Case{{"--rose", "rose.csv", "-of", "COG"}, "/planes", SIGPIPE}}) {
    SCOPED_TRACE(c.winds[0] + " " + c.waitFor);
    std::vector<std::string> arguments = c.winds;
    arguments.insert(arguments.end(), {"--angle", "6", "big.tif", "out.tif"});
    expectBreakOffLeavesTheFolder(folder, LEEMAP_MAP_PROGRAM, arguments, c.waitFor, c.signal);
  }
}

TEST(ClimateMessages, TheProgressCoversEveryPass) {
  TempFolder folder;
  writeRaster(folder.file("src.tif"), "GTiff", manyRows());
  std::string progress;
  // Each percentage from 0 to 100 once and in order, 101 lines. A count that started again with a
  // later pass, or skipped a step, would not match.
  for (int percent = 0; percent <= 100; ++percent) progress += std::to_string(percent) + "%\n";
  RunResult bands = runMap(folder, {"--progress", "--wind", "0:360:10", "--angle", "6", "src.tif", "out.tif"});
  ASSERT_EQ(bands.exitStatus, 0) << bands.err;
  // The notes come before the first line of progress, and the progress goes to standard error with
  // them.
  EXPECT_EQ(bands.err, UnitNote + ColourNote + progress);
  folder.write("rose.csv", "0,1\n90,1\n180,1\n270,1\n");
  RunResult rose = runMap(folder, {"--progress", "--rose", "rose.csv", "--angle", "6", "src.tif", "rose.tif"});
  ASSERT_EQ(rose.exitStatus, 0) << rose.err;
  // The same 101 lines are expected of a rose with four winds, so their number does not depend on
  // how many winds are swept.
  EXPECT_EQ(rose.err, UnitNote + progress);
}

}  // namespace
}  // namespace leemap::tools::testing
