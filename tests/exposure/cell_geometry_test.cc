// The cell size in ground units and its check, the direction of the cell diagonal, and the choice
// of sweep, from the model's grid.

#include "exposure/cell_geometry.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "exposure/sweep.h"
#include "exposure/wind_frame.h"
#include "numeric/number_forms.h"
#include "support/run_ended.h"

namespace leemap {
namespace {

using testing::RunEnded;

// Numbers go in as decimal text, so they pass through the program's own parser. A failed
// conversion is reported with its text but does not stop the test.
RealNum real(const char* text) {
  RealConversion conversion = parseRealNum(text);
  EXPECT_EQ(conversion.failPosition, 0) << text;
  return conversion.value;
}

/// A geographic grid from `minY` to `maxY` degrees, its elevations in `unit`.
ModelGrid latitudes(const char* minY, const char* maxY, LinearUnit unit = LinearUnit::Metre) {
  // Leaves the rows, the columns, the cell size and the coordinates' unit at their defaults; a
  // test that needs them sets them afterwards.
  ModelGrid grid;
  grid.minY = real(minY);
  grid.maxY = real(maxY);
  grid.geographic = true;
  grid.elevationUnit = unit;
  return grid;
}

TEST(CellGeometry, TheThresholdIsTheDirectionOfTheCellDiagonal) {
  struct Case {
    const char* width;
    const char* height;
    double threshold;
    // Zero asks for exact equality.
    double tolerance;
  };
  // The expected value is 360 less the arctangent of width over height. For 20 by 10 the
  // arctangent of 2 is 63.43494882 degrees, which leaves 296.56505118; for 10 by 20 it is
  // 26.56505118.
  for (const Case& c : std::initializer_list<Case>{
           {"30", "30", 315, 1e-9},
           {"0.001", "0.001", 315, 1e-9},
           {"20", "10", 296.56505118, 1e-7},  // twice as wide as high
           {"10", "20", 333.43494882, 1e-7},  // half as wide as high
           {"0", "5", 360, 0},                // no width: exactly 360
       }) {
    EXPECT_NEAR(sweepThreshold({real(c.width), real(c.height)}).value, c.threshold, c.tolerance)
        << c.width << " x " << c.height;
  }
  // Positive sizes, however unequal, keep the threshold strictly inside the quadrant.
  for (auto [width, height] : {std::pair{"1000000", "1"}, {"1", "1000000"}, {"32767", "0.001"}}) {
    // A ratio of a million to one still leaves the threshold about 0.00006 above 270. Reaching
    // either end would leave one of the sweeps without any directions.
    RealNum threshold = sweepThreshold({real(width), real(height)});
    EXPECT_GT(threshold, RealNum{270}) << width << " x " << height;
    EXPECT_LT(threshold, RealNum{360}) << width << " x " << height;
  }
}

TEST(CellGeometry, NoCellHeightIsADivisionByZero) {
  // Caught by hand because the failure's code matters too, which a plain check for the exception's
  // type would not show.
  try {
    sweepThreshold({RealNum{30}, RealNum{0}});
    // Without this line the test would pass when nothing is thrown.
    ADD_FAILURE() << "no end of the run";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.failure.code, DivisionByZero);
  }
}

TEST(CellGeometry, DegreeCellsBecomeGroundDistances) {
  struct Case {
    LinearUnit elevations;
    double cellWidth;
    double cellHeight;
  };
  // The mid-latitude is 42, with a cosine of about 0.743145. A height of 0.001 * 111195 = 111.195
  // metres therefore goes with a width of 82.634.
  for (const Case& c : std::initializer_list<Case>{
           {LinearUnit::Metre, 82.633989, 111.195},
           {LinearUnit::Foot, 271.108150, 364.812},
           // Reached from metres.
           {LinearUnit::UsSurveyFoot, 82.633989 * 3937 / 1200, 111.195 * 3937 / 1200},
       }) {
    ModelGrid grid = latitudes("40", "44", c.elevations);
    grid.cellSize = {real("0.001"), real("0.001")};
    // The coordinates' unit of a geographic grid is its degrees, whatever the grid says of it.
    for (std::optional<LinearUnit> coordinates : {std::optional<LinearUnit>{}, std::optional{LinearUnit::Foot}}) {
      // Both passes expect the same sizes, so a unit of feet for the coordinates must have no
      // effect on a grid in degrees.
      grid.coordinateUnit = coordinates;
      CellSize cells = groundCellSize(grid);
      // The tolerance grows with the size: 1e-6 at 82 metres and about 3.3e-6 at 271 feet, in
      // keeping with expected values written to six decimals. The height needs no cosine and is
      // held more tightly.
      EXPECT_NEAR(cells.cellWidth.value, c.cellWidth, 1e-6 * c.cellWidth / 82) << static_cast<int>(c.elevations);
      EXPECT_NEAR(cells.cellHeight.value, c.cellHeight, 1e-9 * c.cellHeight / 111) << static_cast<int>(c.elevations);
      // The unit cancels out of width over height, so one threshold serves all units: 360 less the
      // arctangent of 0.743145, which is about 36.6177 degrees.
      EXPECT_NEAR(sweepThreshold(cells).value, 323.382305, 1e-6) << static_cast<int>(c.elevations);
    }
  }
}

TEST(CellGeometry, ProjectedCoordinatesComeInTheUnitOfTheElevations) {
  struct Case {
    const char* name;
    std::optional<LinearUnit> coordinates;
    LinearUnit elevations;
    RealNum cellWidth, cellHeight;  // of cells of 30 by 20 in the coordinates' unit
  };
  const RealNum foot = parseRealNum("0.3048").value;
  // A US survey foot is 1200/3937 metres. The quotient is formed in RealNums because the exact
  // comparisons below depend on how it is rounded.
  const RealNum surveyFoot = RealNum{1200} / RealNum{3937};
  // The expected sizes are multiplied by the metres of the coordinates' unit and then divided by
  // the metres of the elevations' unit. That order matters, as the results are compared for
  // equality: 30 feet are 30 * 0.3048 = 9.144 metres.
  for (const Case& c : std::initializer_list<Case>{
           {"the unit of the elevations, whatever it is", std::nullopt, LinearUnit::Foot, RealNum{30}, RealNum{20}},
           {"the same unit on both sides", LinearUnit::UsSurveyFoot, LinearUnit::UsSurveyFoot, RealNum{30},
            RealNum{20}},
           {"feet into metres", LinearUnit::Foot, LinearUnit::Metre, (RealNum{30} * foot) / RealNum{1},
            (RealNum{20} * foot) / RealNum{1}},
           {"metres into US survey feet", LinearUnit::Metre, LinearUnit::UsSurveyFoot,
            (RealNum{30} * RealNum{1}) / surveyFoot, (RealNum{20} * RealNum{1}) / surveyFoot},
           {"US survey feet into feet", LinearUnit::UsSurveyFoot, LinearUnit::Foot, (RealNum{30} * surveyFoot) / foot,
            (RealNum{20} * surveyFoot) / foot},
       }) {
    ModelGrid grid;
    grid.cellSize = {RealNum{30}, RealNum{20}};
    // An empty unit means that the coordinates are already in the unit of the elevations, so the
    // sizes must come back unchanged.
    grid.coordinateUnit = c.coordinates;
    grid.elevationUnit = c.elevations;
    CellSize cells = groundCellSize(grid);
    EXPECT_EQ(cells.cellWidth, c.cellWidth) << c.name;
    EXPECT_EQ(cells.cellHeight, c.cellHeight) << c.name;
  }
}

TEST(CellGeometry, TheSouthernMidLatitudeGivesTheSameCosine) {
  // Half of the extent, 2, added to 40 gives the mid-latitude 42.
  RealNum north = midLatitudeCosine(latitudes("40", "44"));
  EXPECT_NEAR(north.value, 0.74314482547, 1e-11);
  // From -44 to -40 the middle is -42, whose cosine must equal that of 42 to the last bit. From -2
  // to 86 the middle is again 42: 44 - 2.
  EXPECT_EQ(midLatitudeCosine(latitudes("-44", "-40")), north);
  // The extent may run either way round the equator's side: only the mid-latitude counts.
  EXPECT_EQ(midLatitudeCosine(latitudes("-2", "86")), north);
  // At the equator the cosine is exactly 1, so a degree cell keeps its full width.
  EXPECT_EQ(midLatitudeCosine(latitudes("0", "0")), RealNum{1});
}

TEST(CellSizeCheck, NegativeCountsAndCellSizesAreRefused) {
  struct Case {
    std::string name;
    int32_t rows, columns;
    // Doubles instead of text, because a value such as -0x1p-128 is meant exactly.
    double cellWidth, cellHeight;
    bool geographic;
    double minY, maxY;
    bool refused;
  };
  // The counts need a test of their own: a negative count with an inverted extent can still come
  // with a positive cell size. For geographic grids the sign of the cosine decides as well. From
  // 80 to 120 the middle is 100, with a negative cosine; from 350 to 370 it is 360, with a cosine
  // of 1. Zeros are not refused.
  for (const Case& c : std::initializer_list<Case>{
           {"positive sizes", 3, 4, 30, 30, false, 0, 90, false},
           {"zero sizes and counts are left to the arithmetic", 0, 0, 0, 0, false, 0, 0, false},
           {"negative rows", -3, 4, 30, -30, false, 0, 90, true},
           {"negative rows with an inverted extent", -3, 4, 30, 30, false, 0, 90, true},
           {"negative columns with an inverted extent", 3, -4, 30, 30, false, 0, 90, true},
           {"an inverted X extent", 3, 4, -30, 30, false, 0, 90, true},
           {"an inverted Y extent", 3, 4, 30, -30, false, 90, 0, true},
           {"a width below zero by the least amount", 3, 4, -0x1p-128, 30, false, 0, 90, true},
           {"geographic in the northern half", 3, 4, 1, 1, true, 40, 60, false},
           {"geographic in the southern half", 3, 4, 1, 1, true, -89, -60, false},
           {"geographic with its mid-latitude beyond 90", 3, 4, 1, 1, true, 80, 120, true},
           {"geographic with its mid-latitude beyond -90", 3, 4, 1, 1, true, -120, -80, true},
           {"geographic around 180", 3, 4, 1, 1, true, 170, 190, true},
           {"geographic around 360: the cosine is positive again", 3, 4, 1, 1, true, 350, 370, false},
           {"a projected grid beyond 90 has no latitude", 3, 4, 1, 1, false, 80, 120, false},
       }) {
    ModelGrid grid;
    grid.rows = c.rows;
    grid.columns = c.columns;
    grid.cellSize = {RealNum{c.cellWidth}, RealNum{c.cellHeight}};
    grid.minY = RealNum{c.minY};
    grid.maxY = RealNum{c.maxY};
    // The latitudes count only when this is set, which is why 80 to 120 passes on a projected
    // grid.
    grid.geographic = c.geographic;
    EXPECT_EQ(hasNegativeCellSize(grid), c.refused) << c.name;
  }
}

TEST(CellSizeCheck, TheCosineIsTheOneOfTheDegreeConversion) {
  // Pi as a RealNum lies below pi: a mid-latitude of 90 keeps a positive cosine, the next RealNum
  // above 90 has a negative one.
  struct Case {
    std::string name;
    double minY, maxY;
    bool refused;
  };
  // Numbers of 40 bits between 64 and 128 are 2^-33 apart, which makes 90 + 2^-33 the next one
  // above 90. At 270 the slightly small Pi works the other way: the angle falls just short of
  // three quarters of a turn, where the cosine is still negative.
  for (const Case& c : std::initializer_list<Case>{
           {"a mid-latitude of exactly 90", 90, 90, false},
           {"a mid-latitude of exactly -90", -100, -80, false},
           {"the next RealNum above 90", 90 + 0x1p-33, 90 + 0x1p-33, true},
           {"a mid-latitude of 270", 270, 270, true},
       }) {
    // The zeros are placeholders that are replaced below by exact doubles; the call serves to make
    // the grid geographic.
    ModelGrid grid = latitudes("0", "0");
    grid.rows = 3;
    grid.columns = 4;
    // Counts and sizes are positive, so only the sign of the cosine can cause a refusal.
    grid.cellSize = {RealNum{1}, RealNum{1}};
    grid.minY = RealNum{c.minY};
    grid.maxY = RealNum{c.maxY};
    // First makes sure that the cosine has the sign the case claims. Only then does the check
    // below show that the refusal follows that same cosine and not a limit of 90 degrees.
    ASSERT_EQ(midLatitudeCosine(grid) < RealNum{}, c.refused) << c.name;
    EXPECT_EQ(hasNegativeCellSize(grid), c.refused) << c.name;
  }
}

TEST(CellSizeCheck, AMidLatitudeTooLargeForRadiansIsLeftToTheConversion) {
  // The overflow belongs to the degree conversion after the wind questions, not to the check.
  ModelGrid grid = latitudes("0", "0");
  grid.rows = 3;
  grid.columns = 4;
  grid.cellSize = {RealNum{1}, RealNum{}};
  // Both edges are equal, so the mid-latitude is 2^126 itself, and multiplying it by Pi exceeds
  // the range of RealNum.
  grid.minY = RealNum{0x1p126};
  grid.maxY = RealNum{0x1p126};
  // The check has to return here without ending the run, although the cosine it would need cannot
  // be computed.
  EXPECT_FALSE(hasNegativeCellSize(grid));
  // The same grid must then end the run in the conversion, so the overflow is put off and not
  // lost.
  EXPECT_THROW(groundCellSize(grid), RunEnded);
}

using Cells = std::vector<std::vector<int16_t>>;

// A plane that falls by 3 per row and 2 per column, with bumps of up to 30 either way. The same
// seed gives the same terrain on each run. At 60 by 700 the elevations stay between -1105 and 530,
// well inside 16 bits; a much larger raster could leave that range.
Cells terrain(uint32_t seed, int rows, int columns) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> bump(-30, 30);
  Cells cells(static_cast<size_t>(rows), std::vector<int16_t>(static_cast<size_t>(columns)));
  for (int k = 0; k < rows; ++k) {
    for (int i = 0; i < columns; ++i) {
      cells[static_cast<size_t>(k)][static_cast<size_t>(i)] = static_cast<int16_t>(500 - 3 * k - 2 * i + bump(random));
    }
  }
  return cells;
}

/// The classes that a sweep gives the rows of `elevation` in processing order, row after row:
/// `start` sets the sweep up on the lines, `classify` takes one row (indexed from 1).
template <typename Start, typename Classify>
std::string sweptClasses(const Cells& elevation, Start start, Classify classify) {
  // Declared before the state and thus destroyed after it, since `start` sets the sweep up on
  // these lines.
  auto lines = std::make_unique<SweepLines<int16_t>>();
  auto state = start(*lines);
  // Needs at least one row, and rows of equal length.
  size_t columns = elevation[0].size();
  // One element more than the columns, because the classifiers count from 1. Element 0 is neither
  // filled from the raster nor put into the image.
  std::vector<int16_t> row(columns + 1);
  std::vector<uint8_t> classes(columns + 1);
  std::string image;
  // The rows go through in order, on one state that is passed along from row to row, so a single
  // row cannot be classified on its own.
  for (size_t k = 1; k <= elevation.size(); ++k) {
    std::copy(elevation[k - 1].begin(), elevation[k - 1].end(), row.begin() + 1);
    classify(state, static_cast<int32_t>(k), row.data(), classes.data());
    image.append(classes.begin() + 1, classes.end());
  }
  return image;
}

TEST(CellGeometry, TheSweepIsChosenByTheThreshold) {
  struct Case {
    const char* name;
    const char* mapped;
    bool byRows;
    const char* width = "30";
    const char* height = "30";
    bool geographic = false;
    LinearUnit elevations = LinearUnit::Metre;
    // Zero means that no conversion is expected and that the ground size must equal the given one
    // exactly.
    double convertedWidth = 0;  // the cell width in ground units, where converted
  };
  // The pairs sit close to either side of their thresholds: 314 and 316 around 315, 296.3 and 297
  // around 296.565, 333.2 and 334 around 333.435, 323.2 and 324 around 323.382. The last case
  // takes the 323.2 of the degree cells to a projected grid, where square cells put the threshold
  // back to 315 and the choice turns to the columns.
  for (const Case& c : std::initializer_list<Case>{
           {.name = "square cells, wind 60", .mapped = "300", .byRows = true},
           {.name = "square cells, wind 30", .mapped = "330", .byRows = false},
           {.name = "square cells, below the diagonal", .mapped = "314", .byRows = true},
           {.name = "square cells, beyond the diagonal", .mapped = "316", .byRows = false},
           {.name = "along the rows", .mapped = "270", .byRows = true},
           {.name = "along the columns", .mapped = "360", .byRows = false},
           {.name = "2:1 cells below", .mapped = "296.3", .byRows = true, .width = "20", .height = "10"},
           {.name = "2:1 cells beyond", .mapped = "297", .byRows = false, .width = "20", .height = "10"},
           {.name = "1:2 cells below", .mapped = "333.2", .byRows = true, .width = "10", .height = "20"},
           {.name = "1:2 cells beyond", .mapped = "334", .byRows = false, .width = "10", .height = "20"},
           {.name = "degree cells in metres below",
            .mapped = "323.2",
            .byRows = true,
            .width = "0.001",
            .height = "0.001",
            .geographic = true,
            .convertedWidth = 82.633989},
           {.name = "degree cells in metres beyond",
            .mapped = "324",
            .byRows = false,
            .width = "0.001",
            .height = "0.001",
            .geographic = true,
            .convertedWidth = 82.633989},
           {.name = "degree cells in feet below",
            .mapped = "323.2",
            .byRows = true,
            .width = "0.001",
            .height = "0.001",
            .geographic = true,
            .elevations = LinearUnit::Foot,
            .convertedWidth = 271.108150},
           {.name = "the same cells on a projected grid are square",
            .mapped = "323.2",
            .byRows = false,
            .width = "0.001",
            .height = "0.001"},
       }) {
    SCOPED_TRACE(c.name);
    // Near the diagonal a sweep leaves the diagonal lines only far from the first row or column:
    // after some 15 to 75 cells for these directions. The other sweep, run where it does not
    // belong, keeps to the diagonal or goes astray.
    Cells elevation = terrain(42, 60, 700);
    ModelGrid grid = latitudes("40", "44", c.elevations);
    // The helper marks the grid as geographic, so the case has to set this again. On a projected
    // grid the latitudes then stay without effect.
    grid.geographic = c.geographic;
    grid.rows = 60;
    grid.columns = 700;
    CellSize given{real(c.width), real(c.height)};
    grid.cellSize = given;
    CellSize ground = groundCellSize(grid);
    if (c.convertedWidth != 0) {
      EXPECT_NEAR(ground.cellWidth.value, c.convertedWidth, 1e-6);
    } else {
      EXPECT_EQ(ground.cellWidth, given.cellWidth);
      EXPECT_EQ(ground.cellHeight, given.cellHeight);
    }
    // The setting takes the converted size. With the size in degrees the cells would look square,
    // and 323.2 would be given to the wrong sweep.
    SweepSetting setting{grid.rows, grid.columns, ground, real(c.mapped), tangentOfDegrees(RealNum{6})};

    // The wrong sweep may go astray entirely (at 270 and 360 its offsets leave the integers).
    auto outputOf = [&](auto start, auto classify) {
      // A run that ends is turned into its message, so the two outputs can still be compared and a
      // sweep that fails where it does not belong does not fail the test.
      try {
        return sweptClasses(elevation, start, classify);
      } catch (const testing::RunEnded& ended) {
        return std::string(ended.what());
      }
    };
    // Generic in the state, because the two sweeps are started by different functions and each
    // keeps a state of its own.
    auto classifyByRows = [](auto& state, int32_t k, const int16_t* row, uint8_t* classes) {
      classifyRowDirectionRow(state, k, row, classes);
    };
    auto classifyByColumns = [](auto& state, int32_t k, const int16_t* row, uint8_t* classes) {
      classifyColumnDirectionRow(state, k, row, classes);
    };
    std::string byRows =
        outputOf([&](SweepLines<int16_t>& l) { return startRowDirectionSweep(setting, l); }, classifyByRows);
    std::string byColumns =
        outputOf([&](SweepLines<int16_t>& l) { return startColumnDirectionSweep(setting, l); }, classifyByColumns);
    // If both sweeps gave the same classes, the last comparison would hold whichever one was
    // chosen. The test stops here in that case.
    ASSERT_NE(byRows, byColumns) << "the raster does not tell the sweeps apart";

    // The sweep lives inside sweptClasses, so its choice is copied out when it is started.
    bool alongRows = false;
    // Runs without the catch above: the sweep that is chosen must get through the whole raster.
    std::string chosen = sweptClasses(
        elevation,
        [&](SweepLines<int16_t>& l) {
          Sweep<int16_t> sweep = startSweep(setting, l);
          alongRows = sweep.alongRows;
          return sweep;
        },
        [](Sweep<int16_t>& sweep, int32_t k, const int16_t* row, uint8_t* classes) {
          classifySweepRow(sweep, k, row, classes);
        });
    // Checks the choice itself; the next line checks that the rows were really classified by the
    // sweep chosen.
    EXPECT_EQ(alongRows, c.byRows);
    // Compared inside EXPECT_TRUE so that a failure does not print two images of 60 * 700 = 42000
    // classes.
    EXPECT_TRUE(chosen == (c.byRows ? byRows : byColumns)) << "the other sweep ran";
  }
}

}  // namespace
}  // namespace leemap
