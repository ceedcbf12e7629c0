// The cell size in ground units and its check, the direction of the cell diagonal, and the choice
// of sweep.

#include "exposure/cell_geometry.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "exposure/sweep.h"
#include "exposure/wind_frame.h"
#include "numeric/number_forms.h"
#include "support/run_ended.h"

namespace leemap {
namespace {

using testing::RunEnded;

// Parses the whole text: a `failPosition` of 0 means that no character was rejected. The check is
// an EXPECT because an ASSERT cannot be used in a function that returns a value, so after a bad
// text the test goes on with whatever value the parser gave.
RealNum real(const char* text) {
  RealConversion conversion = parseRealNum(text);
  EXPECT_EQ(conversion.failPosition, 0) << text;
  return conversion.value;
}

// Compared whole with the result of `checkCellSize`, so the wording counts, spacing included. An
// empty `Refusal` stands for acceptance in the tables below.
const Refusal NegativeSizeMessage = {"Error : Negative cell sizes are not supported by this module"};

// Fills in only the Y extent, from which the mid-latitude comes. A test that also needs the size
// of the raster must set rows and columns itself.
RasterDoc latitudes(const char* minY, const char* maxY) {
  RasterDoc doc;
  doc.minY = real(minY);
  doc.maxY = real(maxY);
  return doc;
}

// The expected values follow 360 - atan(width / height) in degrees: cells of 20 by 10 give 360 -
// 63.435 = 296.565, and cells of 10 by 20 give 360 - 26.565 = 333.435. Only the ratio counts, so
// 0.001 by 0.001 gives the same 315 as 30 by 30.
TEST(CellGeometry, TheThresholdIsTheDirectionOfTheCellDiagonal) {
  struct Case {
    const char* width;
    const char* height;
    double threshold;
    double tolerance;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"30", "30", 315, 1e-9},
           {"0.001", "0.001", 315, 1e-9},
           {"20", "10", 296.56505118, 1e-7},  // twice as wide as high
           {"10", "20", 333.43494882, 1e-7},  // half as wide as high
           {"0", "5", 360, 0},                // no width: exactly 360
       }) {
    // The tolerance of 0 in the case without width makes this an exact comparison.
    EXPECT_NEAR(sweepThreshold({real(c.width), real(c.height)}).value, c.threshold, c.tolerance)
        << c.width << " x " << c.height;
  }
  // Positive sizes, however unequal, keep the threshold strictly inside the quadrant.
  for (auto [width, height] : {std::pair{"1000000", "1"}, {"1", "1000000"}, {"32767", "0.001"}}) {
    // The extremes come close to the ends: 32767 by 0.001 lies less than 0.000002 degrees above
    // 270, so a loss of precision in the arctangent could round it onto the bound.
    RealNum threshold = sweepThreshold({real(width), real(height)});
    EXPECT_GT(threshold, RealNum{270}) << width << " x " << height;
    EXPECT_LT(threshold, RealNum{360}) << width << " x " << height;
  }
}

TEST(CellGeometry, NoCellHeightIsADivisionByZero) {
  try {
    // The quotient is width over height, so a zero height ends the run while a zero width is an
    // ordinary case. The failure on the next line catches a call that returns normally.
    sweepThreshold({RealNum{30}, RealNum{0}});
    ADD_FAILURE() << "no end of the run";
  } catch (const RunEnded& ended) {
    EXPECT_EQ(ended.failure.code, DivisionByZero);
  }
}

// The mid-latitude of 40 and 44 is 42, whose cosine is about 0.743145. The height is the plain
// length of 0.001 degree and the width is that length times the cosine: 111.195 * 0.743145 =
// 82.634 in metres, 364.812 * 0.743145 = 271.108 in feet.
TEST(CellGeometry, DegreeCellsBecomeGroundDistances) {
  struct Case {
    const char* valueUnits;
    double cellWidth;
    double cellHeight;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"M", 82.633989, 111.195},
           {"FT", 271.108150, 364.812},
       }) {
    CellSize cells =
        groundCellSize(latitudes("40", "44"), {"LAT/LONG", "DEG", c.valueUnits}, {real("0.001"), real("0.001")});
    EXPECT_NEAR(cells.cellWidth.value, c.cellWidth, 1e-6) << c.valueUnits;
    EXPECT_NEAR(cells.cellHeight.value, c.cellHeight, 1e-9) << c.valueUnits;
    // The unit cancels out of width / height, so both cases share one threshold: 360 -
    // atan(0.743145) = 323.3823.
    EXPECT_NEAR(sweepThreshold(cells).value, 323.382305, 1e-6) << c.valueUnits;
  }
}

TEST(CellGeometry, TheSouthernMidLatitudeGivesTheSameCosine) {
  RealNum north = midLatitudeCosine(latitudes("40", "44"));
  EXPECT_NEAR(north.value, 0.74314482547, 1e-11);
  // Equality is exact here: -42 must give the very same RealNum as 42, not merely a near one.
  EXPECT_EQ(midLatitudeCosine(latitudes("-44", "-40")), north);
  // The extent may run either way round the equator's side: only the mid-latitude counts.
  EXPECT_EQ(midLatitudeCosine(latitudes("-2", "86")), north);
  EXPECT_EQ(midLatitudeCosine(latitudes("0", "0")), RealNum{1});
}

// Counts and sizes are tested separately, so two negative values do not cancel out: -3 rows are
// refused even with a height of +30. For LAT/LONG the sign of the mid-latitude's cosine counts
// too: 80 to 120 has its middle at 100, where the cosine is negative, while 350 to 370 has it at
// 360, where the cosine is 1.
TEST(CellSizeCheck, NegativeCountsAndCellSizesAreRefused) {
  struct Case {
    std::string name;
    int32_t rows, columns;
    double cellWidth, cellHeight;
    std::string refSystemUpper;
    double minY, maxY;
    Refusal expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"positive sizes", 3, 4, 30, 30, "PLANE", 0, 90, {}},
           {"zero sizes and counts are left to the arithmetic", 0, 0, 0, 0, "PLANE", 0, 0, {}},
           {"negative rows", -3, 4, 30, -30, "PLANE", 0, 90, NegativeSizeMessage},
           {"negative rows with an inverted extent", -3, 4, 30, 30, "PLANE", 0, 90, NegativeSizeMessage},
           {"negative columns with an inverted extent", 3, -4, 30, 30, "PLANE", 0, 90, NegativeSizeMessage},
           {"an inverted X extent", 3, 4, -30, 30, "PLANE", 0, 90, NegativeSizeMessage},
           {"an inverted Y extent", 3, 4, 30, -30, "PLANE", 90, 0, NegativeSizeMessage},
           {"a width below zero by the least amount", 3, 4, -0x1p-128, 30, "PLANE", 0, 90, NegativeSizeMessage},
           {"lat/long in the northern half", 3, 4, 1, 1, "LAT/LONG", 40, 60, {}},
           {"lat/long in the southern half", 3, 4, 1, 1, "LAT/LONG", -89, -60, {}},
           {"lat/long with its mid-latitude beyond 90", 3, 4, 1, 1, "LAT/LONG", 80, 120, NegativeSizeMessage},
           {"lat/long with its mid-latitude beyond -90", 3, 4, 1, 1, "LAT/LONG", -120, -80, NegativeSizeMessage},
           {"lat/long around 180", 3, 4, 1, 1, "LAT/LONG", 170, 190, NegativeSizeMessage},
           {"lat/long around 360: the cosine is positive again", 3, 4, 1, 1, "LAT/LONG", 350, 370, {}},
           {"another system beyond 90 has no latitude", 3, 4, 1, 1, "LATLONG", 80, 120, {}},
       }) {
    RasterDoc doc;
    doc.rows = c.rows;
    doc.columns = c.columns;
    doc.minY = RealNum{c.minY};
    doc.maxY = RealNum{c.maxY};
    UnitTexts units{c.refSystemUpper, "DEG", "M"};
    // The size is handed over directly and not derived from the extent and counts, which lets a
    // case combine signs freely.
    CellSize cellSize{RealNum{c.cellWidth}, RealNum{c.cellHeight}};
    EXPECT_EQ(checkCellSize(doc, cellSize, units), c.expected) << c.name;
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
  for (const Case& c : std::initializer_list<Case>{
           {"a mid-latitude of exactly 90", 90, 90, false},
           {"a mid-latitude of exactly -90", -100, -80, false},
           {"the next RealNum above 90", 90 + 0x1p-33, 90 + 0x1p-33, true},
           {"a mid-latitude of 270", 270, 270, true},
       }) {
    RasterDoc doc;
    doc.rows = 3;
    doc.columns = 4;
    doc.minY = RealNum{c.minY};
    doc.maxY = RealNum{c.maxY};
    UnitTexts units{"LAT/LONG", "DEG", "M"};
    // Checks the premise of the case first: the cosine itself must have the expected sign before
    // the check is asked to agree with it. The comparison is strict, so a cosine of exactly 0
    // would not count as negative.
    ASSERT_EQ(midLatitudeCosine(doc) < RealNum{}, c.refused) << c.name;
    EXPECT_EQ(checkCellSize(doc, CellSize{RealNum{1}, RealNum{1}}, units), c.refused ? NegativeSizeMessage : Refusal{})
        << c.name;
  }
}

TEST(CellSizeCheck, AMidLatitudeTooLargeForRadiansIsLeftToTheConversion) {
  // The overflow belongs to the degree conversion after the wind questions, not to the check.
  RasterDoc doc;
  doc.rows = 3;
  doc.columns = 4;
  doc.minY = RealNum{0x1p126};
  doc.maxY = RealNum{0x1p126};
  UnitTexts units{"LAT/LONG", "DEG", "M"};
  // An accepted size is only half of what is asked: if the check did the failing arithmetic, the
  // run would end with an exception and the test would fail.
  EXPECT_EQ(checkCellSize(doc, CellSize{RealNum{1}, RealNum{}}, units), Refusal{});
}

using Cells = std::vector<std::vector<int16_t>>;

// Ground that falls by 3 a row and 2 a column, with bumps of up to 30 either way. The fixed seed
// makes it repeatable within one standard library, but the distribution's output may differ
// between libraries, so no test should rely on particular elevations.
Cells terrain(uint32_t seed, int rows, int columns) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> bump(-30, 30);
  Cells cells(static_cast<size_t>(rows), std::vector<int16_t>(static_cast<size_t>(columns)));
  for (int k = 0; k < rows; ++k) {
    for (int i = 0; i < columns; ++i) {
      // For 60 rows and 700 columns the values stay between 500 - 177 - 1398 - 30 = -1105 and 530,
      // well inside 16 bits. A much larger raster could make this cast change the value.
      cells[static_cast<size_t>(k)][static_cast<size_t>(i)] = static_cast<int16_t>(500 - 3 * k - 2 * i + bump(random));
    }
  }
  return cells;
}

/// The classes that a sweep gives the rows of `elevation` in processing order, row after row:
/// `start` sets the sweep up on the lines, `classify` takes one row (indexed from 1).
template <typename Start, typename Classify>
std::string sweptClasses(const Cells& elevation, Start start, Classify classify) {
  // Declared before the state, so that the lines outlive a state that refers to them.
  auto lines = std::make_unique<SweepLines<int16_t>>();
  auto state = start(*lines);
  // Needs at least one row, and takes every row to be as wide as the first.
  size_t columns = elevation[0].size();
  // One element more than the columns, because the row functions index from 1. Element 0 is filler
  // and is left out of the image below.
  std::vector<int16_t> row(columns + 1);
  std::vector<uint8_t> classes(columns + 1);
  std::string image;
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
    UnitTexts units = {"PLANE", "M", "M"};
    // 0 marks a case without conversion, whose ground size must equal the given size exactly.
    double convertedWidth = 0;  // the cell width in ground units, where converted
  };
  const UnitTexts metres{"LAT/LONG", "DEG", "M"};
  const UnitTexts feet{"LAT/LONG", "DEG", "FT"};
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
            .units = metres,
            .convertedWidth = 82.633989},
           {.name = "degree cells in metres beyond",
            .mapped = "324",
            .byRows = false,
            .width = "0.001",
            .height = "0.001",
            .units = metres,
            .convertedWidth = 82.633989},
           {.name = "degree cells in feet below",
            .mapped = "323.2",
            .byRows = true,
            .width = "0.001",
            .height = "0.001",
            .units = feet,
            .convertedWidth = 271.108150},
           {.name = "the same cells in a plane system are square",
            .mapped = "323.2",
            .byRows = false,
            .width = "0.001",
            .height = "0.001"},
           {.name = "only the whole text LAT/LONG converts",
            .mapped = "323.2",
            .byRows = false,
            .width = "0.001",
            .height = "0.001",
            .units = {"LAT/LONG ", "DEG", "M"}},
       }) {
    SCOPED_TRACE(c.name);
    // Near the diagonal a sweep leaves the diagonal lines only far from the first row or column:
    // after some 15 to 75 cells for these directions. The other sweep, run where it does not
    // belong, keeps to the diagonal or goes astray.
    Cells elevation = terrain(42, 60, 700);
    RasterDoc doc = latitudes("40", "44");
    doc.rows = 60;
    doc.columns = 700;
    CellSize given{real(c.width), real(c.height)};
    // The threshold must come from this size and not from the given one. At 323.2 the converted
    // cells, with a threshold of 323.38, are swept by rows; the same cells left square have a
    // threshold of 315 and are swept by columns.
    CellSize ground = groundCellSize(doc, c.units, given);
    if (c.convertedWidth != 0) {
      EXPECT_NEAR(ground.cellWidth.value, c.convertedWidth, 1e-6);
    } else {
      EXPECT_EQ(ground.cellWidth, given.cellWidth);
      EXPECT_EQ(ground.cellHeight, given.cellHeight);
    }
    SweepSetting setting{doc.rows, doc.columns, ground, real(c.mapped), tangentOfDegrees(RealNum{6})};

    // The wrong sweep may go astray entirely (at 270 and 360 its offsets leave the integers).
    auto outputOf = [&](auto start, auto classify) {
      try {
        // An end of the run becomes a text that can still be compared with the other sweep's
        // image. The chosen sweep further down has no such guard, so an end of the run there fails
        // the test.
        return sweptClasses(elevation, start, classify);
      } catch (const testing::RunEnded& ended) {
        return std::string(ended.what());
      }
    };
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
    // If both sweeps gave the same image, the last comparison would pass whichever one had run.
    ASSERT_NE(byRows, byColumns) << "the raster does not tell the sweeps apart";

    bool alongRows = false;
    std::string chosen = sweptClasses(
        elevation,
        [&](SweepLines<int16_t>& l) {
          Sweep<int16_t> sweep = startSweep(setting, l);
          // Copied out during the setup because the sweep itself lives only inside `sweptClasses`.
          alongRows = sweep.alongRows;
          return sweep;
        },
        [](Sweep<int16_t>& sweep, int32_t k, const int16_t* row, uint8_t* classes) {
          classifySweepRow(sweep, k, row, classes);
        });
    EXPECT_EQ(alongRows, c.byRows);
    // A plain truth test keeps two images of 42,000 class bytes each out of the failure message.
    EXPECT_TRUE(chosen == (c.byRows ? byRows : byColumns)) << "the other sweep ran";
  }
}

}  // namespace
}  // namespace leemap
