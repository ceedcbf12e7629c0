// The parts of leemap-map that a run cannot reach with every value: the wind's texts, the command
// line, the output format, the ground cell size and the refusals of the sweep's adapter.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "common/class_raster.h"
#include "map/machine_memory.h"
#include "map/map_command.h"
#include "map/map_sweep.h"
#include "map/progress_meter.h"
#include "map/wind_reading.h"
#include "numeric/number_forms.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

namespace fs = std::filesystem;

// Accepted texts must come back as the exact number of degrees, and 360 stays 360 rather than
// turning into 0. Blanks are passed over in front but refused behind. Compass names match in any
// case, and the spelled-out ones tried are the four main directions, so "Northeast" is refused
// where "ENE" gives 67.5.
TEST(WindTexts, DirectionsAsTheProgramReadsThemOrByTheirCompassName) {
  struct Case {
    std::string text;
    std::optional<double> degrees;  // none: refused
    std::string problemHas;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"0", 0, ""},
           {"360", 360, ""},
           {"360.0", 360, ""},
           {"22.5", 22.5, ""},
           {"  45", 45, ""},  // blanks in front, as the program passes over them
           {"1e2", 100, ""},
           {".5", 0.5, ""},
           {"+90", 90, ""},
           {"N", 0, ""},
           {"nne", 22.5, ""},
           {"ENE", 67.5, ""},
           {"Ssw", 202.5, ""},
           {"wnw", 292.5, ""},
           {"NNW", 337.5, ""},
           {"North", 0, ""},
           {"EAST", 90, ""},
           {"south", 180, ""},
           {"West", 270, ""},
           {"360.00000001", std::nullopt, "out of range, 0 to 360 degrees"},
           {"-0.5", std::nullopt, "out of range"},
           {"-0", 0, ""},
           {"", std::nullopt, "not a number"},
           {"45 ", std::nullopt, "not a number"},
           {"45deg", std::nullopt, "not a number"},
           {"N E", std::nullopt, "not a number or a compass name"},
           {"Northeast", std::nullopt, "not a number or a compass name"},
           {"1e64", std::nullopt, "not a number"},
           {"$2D", std::nullopt, "not a number"},
       }) {
    // The quotes keep an empty text or an outer blank visible in the trace.
    SCOPED_TRACE("\"" + c.text + "\"");
    std::string problem;
    std::optional<RealNum> direction = windDirectionOfText(c.text, problem);
    // This has to stop the test on a mismatch: the branch below dereferences the expected degrees,
    // which exist only if both sides agree.
    ASSERT_EQ(direction.has_value(), c.degrees.has_value()) << problem;
    if (direction) {
      EXPECT_EQ(direction->value, *c.degrees);
    } else {
      // The refusal must repeat the option and the text as given, blanks included, for example
      // "--wind 45deg: not a number".
      EXPECT_NE(problem.find("--wind " + c.text + ": " + c.problemHas), std::string::npos) << problem;
    }
  }
}

// Both ends of the range are accepted. Compass names belong to the wind alone, so "N" is refused
// here.
TEST(WindTexts, AnglesFromZeroTo89) {
  for (const auto& [text, accepted] : std::initializer_list<std::pair<std::string, bool>>{
           {"0", true}, {"89", true}, {"12.5", true}, {"89.5", false}, {"-1", false}, {"N", false}, {"6x", false}}) {
    SCOPED_TRACE(text);
    std::string problem;
    EXPECT_EQ(inflectionAngleOfText(text, problem).has_value(), accepted) << problem;
  }
}

// The names keep ten digits of a long fraction, twelve threes becoming ten, and drop trailing
// zeros and a bare decimal point. 0.1 has no exact binary form, so its name also depends on that
// rounding.
TEST(WindTexts, DegreesAsTheMetadataNamesThem) {
  for (const auto& [given, named] : std::initializer_list<std::pair<std::string, std::string>>{
           {"0", "0"}, {"360.0", "360"}, {"22.50", "22.5"}, {"89", "89"}, {"1.2e1", "12"}, {"0.1", "0.1"},
           {"12.25", "12.25"}, {"0.333333333333", "0.3333333333"}}) {
    SCOPED_TRACE(given);
    EXPECT_EQ(degreesText(parseRealNum(given).value), named);
  }
}

TEST(MapCommandLine, OptionsInTheirLongShortAndJoinedForms) {
  // A value may follow its option as the next argument or be joined by "=". Both spellings of the
  // creation option add to one list, in the order given.
  MapCommand command = parseMapCommand({"-q", "--wind=SW", "--angle", "12.5", "-of", "COG", "-co", "COMPRESS=LZW",
                                        "--co=BLOCKSIZE=512", "--overwrite", "--progress", "in.tif", "out.tif"});
  ASSERT_EQ(command.line.action, CommandLine::Run) << command.line.problem;
  const MapRequest& request = command.request;
  // SW is 180 + 45 = 225 degrees, held as the single entry of a list of winds.
  EXPECT_EQ(request.winds, (std::vector<RealNum>{RealNum{225}}));
  EXPECT_EQ(request.angle.value, 12.5);
  EXPECT_EQ(request.output.format, "COG");
  EXPECT_EQ(request.output.creationOptions, (std::vector<std::string>{"COMPRESS=LZW", "BLOCKSIZE=512"}));
  EXPECT_TRUE(request.output.quiet && request.output.overwrite && request.progressLines);
  EXPECT_EQ(request.source, "in.tif");
  EXPECT_EQ(request.target, "out.tif");

  // After "--" every argument is an operand; "-" alone is one too.
  command = parseMapCommand({"--wind", "-0", "--angle", "0", "--", "-in.tif", "-"});
  // The "-0" after --wind was taken as its value although it starts with a dash. The "--" is
  // needed for "-in.tif", which would otherwise be read as an option.
  ASSERT_EQ(command.line.action, CommandLine::Run) << command.line.problem;
  EXPECT_EQ(command.request.source, "-in.tif");
  EXPECT_EQ(command.request.target, "-");

  // Help is granted although the angle and both file names are absent, so the check for
  // completeness must not come before it.
  EXPECT_EQ(parseMapCommand({"--wind", "1", "--help"}).line.action, CommandLine::Help);
  // The version request wins over the unknown option behind it.
  EXPECT_EQ(parseMapCommand({"--version", "--bogus"}).line.action, CommandLine::Version);
  // Everything required is present here, so the one cause of the refusal is the last option, which
  // has no argument left to take.
  command = parseMapCommand({"--wind", "1", "--angle", "1", "a", "b", "-co"});
  EXPECT_EQ(command.line.action, CommandLine::Usage);
  EXPECT_EQ(command.line.problem, "-co needs NAME=VALUE");
  // An empty joined value counts as a missing one, and the message names the option without its
  // "=".
  command = parseMapCommand({"--wind", "1", "--angle", "1", "-of=", "a", "b"});
  EXPECT_EQ(command.line.problem, "-of needs a format name");
}

// The caller's options come first and unchanged, then each default whose name the caller has not
// used. A default set twice would leave two contradicting options in the list.
TEST(MapOutputFormat, GeoTiffAndCogAreCompressedUnlessTheOptionsSayOtherwise) {
  std::string problem;
  std::optional<OutputFormat> plain = outputFormat("GTiff", {}, problem);
  ASSERT_TRUE(plain) << problem;
  EXPECT_EQ(plain->creationOptions,
            (std::vector<std::string>{"TILED=YES", "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER", "ZLEVEL=3"}));
  EXPECT_FALSE(plain->copyOnly);
  // Names are compared without regard to case, so "compress" displaces the default COMPRESS. The
  // default ZLEVEL goes too, as it is a setting of DEFLATE and means nothing to LZW.
  std::optional<OutputFormat> lzw = outputFormat("GTiff", {"compress=LZW"}, problem);
  ASSERT_TRUE(lzw);
  EXPECT_EQ(lzw->creationOptions, (std::vector<std::string>{"compress=LZW", "TILED=YES", "BIGTIFF=IF_SAFER"}));
  // A level alone leaves the default compression in place, and the caller's 9 replaces the default
  // 3.
  std::optional<OutputFormat> level = outputFormat("GTiff", {"ZLEVEL=9"}, problem);
  ASSERT_TRUE(level);
  EXPECT_EQ(level->creationOptions,
            (std::vector<std::string>{"ZLEVEL=9", "TILED=YES", "COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER"}));
  std::optional<OutputFormat> cog = outputFormat("COG", {}, problem);
  ASSERT_TRUE(cog);
  // GDAL's COG driver writes a file by copying a finished dataset, not by taking blocks as they
  // are computed, so callers must be told.
  EXPECT_TRUE(cog->copyOnly);
  EXPECT_EQ(cog->creationOptions, (std::vector<std::string>{"COMPRESS=DEFLATE", "LEVEL=3"}));
  // As with GTiff, another compression also drops the default level, which COG calls LEVEL.
  std::optional<OutputFormat> cogLzw = outputFormat("COG", {"COMPRESS=LZW"}, problem);
  ASSERT_TRUE(cogLzw);
  EXPECT_EQ(cogLzw->creationOptions, (std::vector<std::string>{"COMPRESS=LZW"}));
}

// ---------------------------------------------------------------------------------------------

GeoreferencedGrid geographic(double minY, double maxY, int rows, LinearUnit elevations) {
  // The extent is ordered west, east, south, north. Four columns over 0.004 degrees make cells
  // 0.001 degrees wide.
  return {.columns = 4, .rows = rows, .extent = {0, 0.004, minY, maxY}, .geographic = true,
          .elevationUnit = elevations};
}

// The extent is the cell size times the counts, so the cells are square and the size computed back
// from it should be `cell`, converted between units.
GeoreferencedGrid projected(double cell, LinearUnit coordinates, LinearUnit elevations) {
  return {.columns = 4, .rows = 3, .extent = {0, 4 * cell, 0, 3 * cell}, .horizontalUnit = coordinates,
          .elevationUnit = elevations};
}

TEST(GroundCells, TheCellSizeInTheUnitOfTheElevations) {
  struct Case {
    std::string name;
    GeoreferencedGrid geometry;
    double width, height;
  };
  // 42 is the middle of 40 and 44. The cosine is the same for -42, so it also serves the southern
  // case. A cell of 0.001 degrees is 111.195 m high and about 82.63 m wide, as degrees of
  // longitude shrink with latitude while those of latitude do not.
  const double cosine42 = std::cos(42 * M_PI / 180);
  for (const Case& c : std::initializer_list<Case>{
           {"degrees into metres at the mid-latitude", geographic(40, 44, 4000, LinearUnit::Metre),
            0.001 * 111195 * cosine42, 111.195},
           {"degrees into feet", geographic(40, 44, 4000, LinearUnit::Foot), 0.001 * 364812 * cosine42, 364.812},
           {"south of the equator as north of it", geographic(-44, -40, 4000, LinearUnit::Metre),
            0.001 * 111195 * cosine42, 111.195},
           {"degrees into US survey feet, through metres", geographic(40, 44, 4000, LinearUnit::UsSurveyFoot),
            0.001 * 111195 * cosine42 / MetresPerUsSurveyFoot, 111.195 / MetresPerUsSurveyFoot},
           {"the same unit on both sides", projected(30, LinearUnit::Foot, LinearUnit::Foot), 30, 30},
           {"metres into feet", projected(30, LinearUnit::Metre, LinearUnit::Foot), 30 / 0.3048, 30 / 0.3048},
           {"US survey feet into metres", projected(10, LinearUnit::UsSurveyFoot, LinearUnit::Metre),
            10 * MetresPerUsSurveyFoot, 10 * MetresPerUsSurveyFoot},
           {"feet into US survey feet", projected(1000, LinearUnit::Foot, LinearUnit::UsSurveyFoot),
            1000 * 0.3048 / MetresPerUsSurveyFoot, 1000 * 0.3048 / MetresPerUsSurveyFoot},
       }) {
    SCOPED_TRACE(c.name);
    std::string problem;
    std::optional<CellSize> cell = groundCellSize(c.geometry, problem);
    ASSERT_TRUE(cell) << problem;
    // The tolerance is relative, so it suits cells of 9 as well as 1000 units. The foot and the US
    // survey foot differ by about 2 parts in a million, a thousand times more than it allows, so
    // mixing them up fails.
    EXPECT_NEAR(cell->cellWidth.value, c.width, 2e-9 * c.width);
    EXPECT_NEAR(cell->cellHeight.value, c.height, 2e-9 * c.height);
  }
}

TEST(GroundCells, CellsThatTheSevenDecimalsOfTheExtentLoseAreRefused) {
  std::string problem;
  // At seven decimals both 40 and 40.00000001 read 40.0000000, which leaves the three rows no
  // height.
  GeoreferencedGrid tiny = geographic(40, 40.00000001, 3, LinearUnit::Metre);
  EXPECT_FALSE(groundCellSize(tiny, problem));
  EXPECT_NE(problem.find("cells of no size have no shelter"), std::string::npos) << problem;
}

RasterGeometry squareCells(int columns, int rows, double cell) {
  return {{.columns = columns, .rows = rows, .extent = {0, columns * cell, 0, rows * cell}}};
}

/// Processing row k classified alone from `values` in processing order, NaN where a cell has no
/// data, as the source reads them (whole 16-bit elevations where `whole`) and, other elevations,
/// as the pass then takes them: its classes from 0, or nothing and the refusal.
std::optional<std::vector<uint8_t>> classifiedRow(MapSweep& sweep, int32_t k, const std::vector<double>& values,
                                                  bool whole, MapSweep::Refusal& refusal) {
  // Columns count from 1 in the sweep's rows, so entry 0 is a spare and cell c of `values` goes to
  // entry c + 1.
  const std::size_t entries = values.size() + 1;
  ElevationRow row;
  if (whole) row.whole.assign(entries, 0);
  if (!whole) row.values.assign(entries, 0);
  row.withData.assign(entries, 1);
  for (std::size_t c = 0; c < values.size(); ++c) {
    bool hasData = !std::isnan(values[c]);
    row.withData[c + 1] = hasData;
    // A single cell without data clears the flag for the whole row. It has to agree with withData.
    row.everyCellWithData &= hasData;
    if (whole) {
      // Converting NaN to an integer is undefined in C++, so a cell without data gets 0 and
      // withData alone tells it from a real elevation of 0.
      row.whole[c + 1] = static_cast<int16_t>(hasData ? values[c] : 0);
    } else {
      row.values[c + 1] = values[c];
    }
  }
  ElevationRow taken;
  // Elevations that are not whole go through this step before classification, so the tests cover
  // both steps together.
  if (!whole) MapSweep::takeRealElevations(row, taken);
  // 0xff is none of the classes the tests expect, so a cell the sweep leaves unwritten shows up in
  // the comparison.
  std::vector<uint8_t> classes(entries, 0xff);
  const ElevationRow* rows = whole ? &row : &taken;
  uint8_t* place = classes.data();
  // Rows k to k are one row, so the addresses of single pointers serve as the arrays of rows and
  // places. Any result other than k means the row was not finished, and `refusal` then holds the
  // reason.
  if (sweep.classifyRows(k, k, &rows, &place, refusal) != k) return std::nullopt;
  return std::vector<uint8_t>(classes.begin() + 1, classes.end());
}

TEST(MapSweepAdapter, ElevationsAreTheNearestRealNumsAndOnlyThoseBeyondThemAreRefused) {
  // The first row of a wind from 200 degrees: every cell with data starts its line, Exposed.
  struct Case {
    std::vector<double> row;
    // Counted from 0 as in `row`, not from 1 as in the sweep's entries.
    int position;  // of the refused cell, or -1 when the row is taken
    std::string problemHas;
    std::vector<uint8_t> classes;  // of a row taken
  };
  // The bound is 2^127, itself already refused. 0x1.fffffep126 lies just below it and is taken,
  // while -0x1p127 is refused although its printed digits equal those of the bound.
  const std::string beyond = "is beyond the model's numbers, whose magnitudes reach 1.701411835e+38";
  for (const Case& c : std::initializer_list<Case>{
           {{-32768, 32767, 0, 7}, -1, "", {2, 2, 2, 2}},
           {{1, NAN, 3, 4}, -1, "", {2, 0, 2, 2}},
           {{1, 2, 2.5, -0.125}, -1, "", {2, 2, 2, 2}},
           {{1, 2, 3, 40000}, -1, "", {2, 2, 2, 2}},
           {{1e38, -1e38, 1e-300, 0x1.fffffep126}, -1, "", {2, 2, 2, 2}},
           {{1e39, 2, 3, 4}, 0, "its elevation 1e+39 " + beyond, {}},
           {{1, 2, INFINITY, 4}, 2, "its elevation inf " + beyond, {}},
           {{1, NAN, 3, -0x1p127}, 3, "its elevation -1.701411835e+38 " + beyond, {}},
       }) {
    SCOPED_TRACE(c.problemHas);
    std::string problem;
    // Each case gets a new sweep, so row 1 is the first it sees and no earlier row can shelter a
    // cell.
    std::unique_ptr<MapSweep> sweep = MapSweep::start(squareCells(4, 3, 30), RealNum{200}, RealNum{6}, problem);
    ASSERT_TRUE(sweep) << problem;
    MapSweep::Refusal refusal;
    std::optional<std::vector<uint8_t>> classes = classifiedRow(*sweep, 1, c.row, false, refusal);
    EXPECT_EQ(refusal.column, c.position);
    EXPECT_EQ(!classes, c.position >= 0);
    if (c.position >= 0) {
      EXPECT_NE(refusal.problem.find(c.problemHas), std::string::npos) << refusal.problem;
    } else if (classes) {
      EXPECT_EQ(*classes, c.classes);
    }
  }
  // Of several cells beyond them, the first in processing order is named: with the wind from 120
  // degrees processing column 1 is the east column, the last of a row as stored.
  for (bool stored : {false, true}) {
    std::string problem;
    std::unique_ptr<MapSweep> sweep = MapSweep::start(squareCells(4, 3, 30), RealNum{120}, RealNum{6}, problem);
    ASSERT_TRUE(sweep) << problem;
    if (stored) sweep->takeRowsAsStored(false);
    MapSweep::Refusal refusal;
    EXPECT_FALSE(classifiedRow(*sweep, 1, {1e39, 2, 3, -1e39}, false, refusal));
    // The column is a position in the row as handed over. In stored order the east cell, entry 3,
    // is processed first, so -1e39 is named; otherwise it is entry 0 with 1e39.
    EXPECT_EQ(refusal.column, stored ? 3 : 0);
    EXPECT_NE(refusal.problem.find(stored ? "its elevation -1e+39 " : "its elevation 1e+39 "), std::string::npos)
        << refusal.problem;
  }
  // Any number of rows and columns.
  std::string problem;
  // Starting is enough here, no row is classified. The 40000 rows below are more than a signed
  // 16-bit count can hold.
  EXPECT_TRUE(MapSweep::start(squareCells(3001, 5, 30), RealNum{200}, RealNum{6}, problem)) << problem;
  EXPECT_TRUE(MapSweep::start(squareCells(5, 40000, 30), RealNum{200}, RealNum{6}, problem)) << problem;
}

TEST(MapSweepAdapter, ARasterOfWholeElevationsTakesThemAsSuch) {
  // Its whole extremes and a cell without data, as its source reads them.
  RasterGeometry geometry = squareCells(4, 3, 30);
  // This must be set before the sweep starts, and the row must then be filled through `whole`
  // rather than `values`.
  geometry.wholeElevations = true;
  std::string problem;
  std::unique_ptr<MapSweep> sweep = MapSweep::start(geometry, RealNum{200}, RealNum{6}, problem);
  ASSERT_TRUE(sweep) << problem;
  MapSweep::Refusal refusal;
  // -32768 is an ordinary elevation here, not a mark for missing data; the second cell gets class
  // 0 through withData.
  std::optional<std::vector<uint8_t>> classes = classifiedRow(*sweep, 1, {-32768, NAN, 32767, 7}, true, refusal);
  ASSERT_TRUE(classes) << refusal.problem;
  EXPECT_EQ(*classes, (std::vector<uint8_t>{2, 0, 2, 2}));
}

TEST(MapSweepAdapter, AFailureOfTheArithmeticIsAValueNotTheEndOfTheProcess) {
  // Cells far beyond any map: the drop from the obstacle to the cell behind it overflows.
  std::string problem;
  // Starting succeeds even with such cells; the overflow appears once a row is classified. The
  // wind from the west makes the 100 in the first cell the obstacle for the 50 behind it.
  std::unique_ptr<MapSweep> sweep = MapSweep::start(squareCells(4, 4, 2.5e29), RealNum{270}, RealNum{6}, problem);
  ASSERT_TRUE(sweep) << problem;
  // The column starts at 0 so that the -1 expected below, meaning no single cell is to blame, must
  // have been written by the sweep.
  MapSweep::Refusal refusal{"", 0};
  EXPECT_FALSE(classifiedRow(*sweep, 1, {100, 50, 0, 0}, false, refusal));
  EXPECT_EQ(refusal.column, -1);
  EXPECT_EQ(refusal.problem,
            "the model's arithmetic overflows in a multiplication (runtime error 205), as cells of this size make it");
}

// ---------------------------------------------------------------------------------------------

TEST(MapProgress, TheBarOfTheGdalUtilitiesWithAMessageBetween) {
  std::ostringstream err;
  ToolMessages messages("leemap-map", err, false);
  ProgressMeter meter(messages, ProgressMeter::Style::Bar);
  meter.update(0);
  meter.update(0.626);  // 25 of the bar's 40 steps
  // The meter and the warning share one stream, so the open bar line has to be ended before the
  // message and taken up again after it.
  messages.warning("between");
  meter.update(0.5);  // a share below the last one shown changes nothing
  meter.update(1);
  // Each ten percent is four steps, a number and three dots. Step 24 prints 60 and step 25 the
  // first dot after it; the other two dots follow the warning.
  EXPECT_EQ(err.str(), "0...10...20...30...40...50...60.\nleemap-map: warning: between\n..70...80...90...100 - done.\n");
}

TEST(MapProgress, OneWholePercentageALine) {
  std::ostringstream err;
  ToolMessages messages("leemap-map", err, true);
  ProgressMeter meter(messages, ProgressMeter::Style::Lines);
  meter.update(0);
  // 2.9 percent is cut to 2, not rounded to 3, and the skipped 1% still gets its line. The smaller
  // share after it prints nothing.
  meter.update(0.029);
  meter.update(0.01);
  EXPECT_EQ(err.str(), "0%\n1%\n2%\n");
}

// ---------------------------------------------------------------------------------------------

TEST(MachineMemory, SizesAsUsersWriteThem) {
  struct Case {
    std::string text;
    std::optional<uint64_t> bytes;
  };
  // Units are powers of 1024 in any case, with or without "B" or "iB", so 1.5G is 3 * 2^29 bytes.
  // A fraction passes if it comes to whole bytes. 20000000T is about 2.2e19, above the 1.8e19 that
  // 64 bits hold.
  for (const Case& c : std::initializer_list<Case>{
           {"1000", 1000},
           {"0", 0},
           {"512K", 512u << 10},
           {"512M", 512u << 20},
           {"8G", uint64_t{8} << 30},
           {"8GiB", uint64_t{8} << 30},
           {"8gb", uint64_t{8} << 30},
           {"1.5G", uint64_t{3} << 29},
           {"2T", uint64_t{2} << 40},
           {"", std::nullopt},
           {"G", std::nullopt},
           {"-1G", std::nullopt},
           {"1.5", std::nullopt},  // bytes are whole
           {"8X", std::nullopt},
           {"8GiBs", std::nullopt},
           {"1e9", std::nullopt},
           {"20000000T", std::nullopt},  // beyond 64 bits
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(memorySizeOfText(c.text), c.bytes);
  }
  // 6227 / 1024 is about 6.08 and is shown as 6.1. The next line shows that sizes round up: one
  // byte over 340 MiB reads 341.
  EXPECT_EQ(memorySizeText(uint64_t{6227} << 20), "6.1 GiB");
  EXPECT_EQ(memorySizeText((uint64_t{340} << 20) + 1), "341 MiB");
}

TEST(MachineMemory, TheBoundsAsTheSystemWritesThem) {
  // The kernel's "kB" here means 1024 bytes.
  EXPECT_EQ(availableOfMeminfo("MemTotal:       24678072 kB\nMemFree:        20000000 kB\n"
                               "MemAvailable:   23754492 kB\nBuffers: 1 kB\n"),
            uint64_t{23754492} * 1024);
  // Without a MemAvailable line there is no answer; the total is not used in its place. The name
  // must also match from the start of the line.
  EXPECT_EQ(availableOfMeminfo("MemTotal: 1 kB\n"), std::nullopt);
  EXPECT_EQ(availableOfMeminfo("XMemAvailable: 5 kB\n"), std::nullopt);

  struct Case {
    std::string name;
    std::string cgroup;
    std::optional<std::string> limit;
  };
  // Each line reads hierarchy:controllers:path, and version 2 has an empty controller list. A
  // version 1 memory controller takes precedence, since the limit is then kept there. The results
  // are relative paths, and the root group adds no extra slash.
  for (const Case& c : std::initializer_list<Case>{
           {"version 2", "0::/user.slice/run-1.scope\n", "user.slice/run-1.scope/memory.max"},
           {"version 2 at the root", "0::/\n", "memory.max"},
           {"version 1's memory controller beside version 2", "5:cpu,cpuacct:/a\n4:memory:/jobs/7\n0::/\n",
            "memory/jobs/7/memory.limit_in_bytes"},
           {"version 1 among several controllers", "3:memory,pids:/x\n", "memory/x/memory.limit_in_bytes"},
           {"no memory controller", "2:cpu:/a\n", std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    std::optional<GroupFiles> files = groupFilesOfCgroup(c.cgroup);
    EXPECT_EQ(files ? std::optional<std::string>(files->limit) : std::nullopt, c.limit);
  }

  // A bound that is absent is passed over, not counted as 0, so the least of 800 and 500 is 500
  // and the text names its origin. With no bounds at all the answer is none.
  MemoryBounds bounds{.available = 800, .groupLeft = 500, .addressSpaceLeft = std::nullopt};
  std::string which;
  EXPECT_EQ(bounds.least(&which), uint64_t{500});
  EXPECT_EQ(which, "what the control group of the process leaves it");
  EXPECT_EQ(MemoryBounds{}.least(), std::nullopt);
}

}  // namespace
}  // namespace leemap::tools::testing
