// The shelter measures along the sweeps' lines: depth, distance and angle against the measures
// followed literally, in every quadrant of both sweeps, on whole and RealNum elevations, with
// cells without data, rows as they come and turned end for end, one at a time and in blocks; the
// identities that tie them to the classes; the reach; the hull that takes the far cells of an
// unlimited search; and the hulls of straight lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "exposure/cell_geometry.h"
#include "exposure/measure_lines.h"
#include "exposure/shelter_angle.h"
#include "exposure/shelter_measures.h"
#include "exposure/sweep.h"
#include "exposure/wind_frame.h"
#include "numeric/number_forms.h"
#include "support/literal_measures.h"

namespace leemap {
namespace {

using testing::LiteralMeasures;
using testing::LiteralSweep;
using testing::ProcessingGrid;

RealNum real(const char* text) { return parseRealNum(text).value; }

/// How the rows go through the sweep: one at a time, or in blocks where it takes them; as they
/// come or turned end for end.
struct Version {
  bool realElevations = false;
  bool inBlocks = false;
  bool turned = false;
  int32_t parts = 1;  // of the lines, each row's measured part after part, the last first
  // Where above 0: the rows measured that many at a time, each part through all of them, with a
  // state for each line of them (more than the lines where few cross a row).
  int32_t rowsAtOnce = 0;
};

std::string nameOf(const Version& version) {
  return std::string(version.realElevations ? "RealNum elevations" : "whole elevations") +
         (version.inBlocks ? ", in blocks" : "") + (version.turned ? ", turned rows" : "") +
         (version.parts > 1 ? ", lines in " + std::to_string(version.parts) + " parts" : "") +
         (version.rowsAtOnce > 0 ? ", " + std::to_string(version.rowsAtOnce) + " rows at once" : "");
}

/// What the sweep and its measures gave a grid, in processing order as the literal model has it.
struct Measured {
  std::vector<uint8_t> classes;
  std::vector<float> depth;
  std::vector<float> distance;
  std::vector<float> angle;
};

/// Runs the sweep and its measures over the grid in the version asked for, the measures of each
/// row taken once the sweep has classified it.
template <SweepElevation Elevation>
Measured measureGrid(const SweepSetting& setting, const ProcessingGrid& grid, const MeasureChoice& choice,
                     const Version& version) {
  const auto columns = static_cast<size_t>(setting.columns);
  const auto rows = static_cast<size_t>(setting.rows);
  std::vector<std::vector<Elevation>> elevation(rows + 1, std::vector<Elevation>(columns + 1));
  std::vector<std::vector<uint8_t>> withData(rows + 1, std::vector<uint8_t>(columns + 1, 1));
  std::vector<bool> masked(rows + 1);
  for (size_t k = 1; k <= rows; ++k) {
    for (size_t i = 1; i <= columns; ++i) {
      std::optional<RealNum> cell = grid.elevation(static_cast<int32_t>(k), static_cast<int32_t>(i));
      size_t place = version.turned ? columns + 1 - i : i;
      if constexpr (std::same_as<Elevation, int16_t>) {
        elevation[k][place] = cell ? static_cast<int16_t>(cell->value) : int16_t{-12345};
      } else {
        elevation[k][place] = cell ? *cell : RealNum{NAN};
      }
      withData[k][place] = cell.has_value();
      if (!cell) masked[k] = true;
    }
  }
  std::vector<std::vector<uint8_t>> classes(rows + 1, std::vector<uint8_t>(columns + 1, 0x55));
  std::vector<std::vector<float>> depth(rows + 1, std::vector<float>(columns + 1, -7.0f));
  std::vector<std::vector<float>> distance = depth, angle = depth;

  SweepLines<Elevation> lines;
  Sweep<Elevation> sweep = startSweep(setting, lines);
  if (version.turned) takeTurnedRows(sweep);
  ShelterMeasures<Elevation> measures(sweep, setting, choice, std::max(version.rowsAtOnce, 1));
  auto rowAt = [&](int32_t k) {
    auto at = static_cast<size_t>(k);
    return SweepRow<Elevation>{elevation[at].data(), classes[at].data(), masked[at] ? withData[at].data() : nullptr};
  };
  auto outAt = [&](int32_t k) {
    auto at = static_cast<size_t>(k);
    MeasureRow out;
    if (choice.fromObstacles) out.depth = depth[at].data(), out.distance = distance[at].data();
    if (choice.angle) out.angle = angle[at].data();
    return out;
  };
  // Parts of uneven size, the last measured first.
  const int32_t slots = measures.slots();
  auto part = [&](int32_t n) {
    int32_t first = slots * n * n / (version.parts * version.parts);
    int32_t end = slots * (n + 1) * (n + 1) / (version.parts * version.parts);
    return LineRange{first, end - first};
  };
  int32_t measured = 0;
  auto classified = [&](int32_t k) {
    while (measured < k) {
      if (version.rowsAtOnce > 0) {
        int32_t last = std::min(k, measured + version.rowsAtOnce);
        for (int32_t n = version.parts - 1; n >= 0; --n) measures.measureRows(measured + 1, last, part(n), rowAt, outAt);
        measured = last;
        continue;
      }
      ++measured;
      for (int32_t n = version.parts - 1; n >= 0; --n) measures.measureRow(measured, rowAt(measured), outAt(measured), part(n));
    }
    return true;
  };
  for (int32_t k = 1; k <= setting.rows;) {
    int32_t last = version.inBlocks ? setting.rows : k;
    k = classifySweepRows(sweep, k, last, rowAt, classified) + 1;
  }
  Measured result;
  for (size_t k = 1; k <= rows; ++k) {
    for (size_t i = 1; i <= columns; ++i) {
      size_t place = version.turned ? columns + 1 - i : i;
      result.classes.push_back(classes[k][place]);
      result.depth.push_back(depth[k][place]);
      result.distance.push_back(distance[k][place]);
      result.angle.push_back(angle[k][place]);
    }
  }
  return result;
}

Measured measureGrid(const SweepSetting& setting, const ProcessingGrid& grid, const MeasureChoice& choice,
                     const Version& version) {
  return version.realElevations ? measureGrid<RealNum>(setting, grid, choice, version)
                                : measureGrid<int16_t>(setting, grid, choice, version);
}

LiteralSweep literalSweepOf(const SweepSetting& setting) {
  return setting.mappedDirection < sweepThreshold(setting.cellSize) ? LiteralSweep::RowDirection
                                                                     : LiteralSweep::ColumnDirection;
}

LiteralMeasures literally(const SweepSetting& setting, const ProcessingGrid& grid, std::optional<double> reach) {
  return testing::measureLiterally(literalSweepOf(setting), grid,
                                   {setting.cellSize.cellWidth, setting.cellSize.cellHeight}, setting.mappedDirection,
                                   setting.tanInflection, reach);
}

/// Whether two bands of a grid hold the same floats, bit for bit (NaN for NaN); if not, the first
/// differing cell, in processing order from 1, and both values.
::testing::AssertionResult sameBand(const std::vector<float>& actual, const std::vector<float>& expected,
                                    int32_t columns) {
  for (size_t n = 0; n < expected.size(); ++n) {
    if (std::bit_cast<uint32_t>(actual[n]) == std::bit_cast<uint32_t>(expected[n])) continue;
    size_t width = static_cast<size_t>(columns);
    char text[160];
    std::snprintf(text, sizeof text, "row %zu, column %zu: %a (%.9g), the model gives %a (%.9g)", n / width + 1,
                  n % width + 1, static_cast<double>(actual[n]), static_cast<double>(actual[n]),
                  static_cast<double>(expected[n]), static_cast<double>(expected[n]));
    return ::testing::AssertionFailure() << text;
  }
  return ::testing::AssertionSuccess();
}

/// Terrain of whole elevations with slopes, bumps and spikes, some cells without data where
/// asked, and RealNum fractions where asked, scaled by `scale`.
ProcessingGrid terrain(std::mt19937& random, int32_t rows, int32_t columns, bool holes, bool fractions,
                       double scale = 1) {
  std::uniform_int_distribution<int> bump(-40, 40);
  std::uniform_int_distribution<int> spike(0, 19);
  std::uniform_int_distribution<int> hole(0, 24);
  std::uniform_real_distribution<double> fraction(0, 1);
  ProcessingGrid grid{rows, columns, {}};
  for (int32_t k = 1; k <= rows; ++k) {
    for (int32_t i = 1; i <= columns; ++i) {
      double value = 1000 - 4 * k - 3 * i + bump(random) + (spike(random) == 0 ? 150 : 0);
      if (fractions) value += std::round(fraction(random) * 4096) / 4096;
      value *= scale;
      bool without = holes && hole(random) == 0;
      grid.cells.push_back(without ? std::nullopt : std::optional<RealNum>(tryRealFromDouble(value).value));
    }
  }
  return grid;
}

/// Rolling terrain: random heights averaged over squares of 7 x 7 cells, in whole numbers or not.
ProcessingGrid rollingTerrain(std::mt19937& random, int32_t rows, int32_t columns, bool whole) {
  std::uniform_int_distribution<int> height(0, 200);
  std::vector<double> base(static_cast<size_t>(rows + 6) * static_cast<size_t>(columns + 6));
  for (double& value : base) value = height(random);
  ProcessingGrid grid{rows, columns, {}};
  for (int32_t k = 0; k < rows; ++k) {
    for (int32_t i = 0; i < columns; ++i) {
      double sum = 0;
      for (int32_t dk = 0; dk < 7; ++dk) {
        for (int32_t di = 0; di < 7; ++di) sum += base[static_cast<size_t>(k + dk) * (columns + 6) + (i + di)];
      }
      grid.cells.push_back(tryRealFromDouble(whole ? std::round(sum / 49) : sum / 49).value);
    }
  }
  return grid;
}

/// A mapped direction of the sweep asked for, within its range for the cells.
RealNum directionFor(std::mt19937& random, bool alongRows, const CellSize& cells) {
  double threshold = sweepThreshold(cells).value;
  double low = alongRows ? 270 : threshold, high = alongRows ? threshold : 360;
  double direction = std::round((low + (high - low) * std::uniform_real_distribution<double>(0, 1)(random)) * 1000);
  RealNum mapped = tryRealFromDouble(direction / 1000).value;
  if (alongRows && !(mapped < RealNum{threshold})) mapped = RealNum{270};
  if (!alongRows && mapped < RealNum{threshold}) mapped = RealNum{360};
  return mapped;
}

// ---------------------------------------------------------------------------------------------
// The measures of a line worked out by hand.

TEST(ShelterMeasures, ALineAlongARowWorkedOutByHand) {
  // Wind along the rows from column 1 (mapped 270), cells 10 wide, inflection 45 degrees, whose
  // tangent in RealNum lies within 2^-39 of 1: the surface falls 10 a cell.
  const double NoData = NAN;
  std::vector<double> line = {100, 95, 80, 100, NoData, 40, 20, 25};
  ProcessingGrid grid{1, static_cast<int32_t>(line.size()), {}};
  for (double v : line) grid.cells.push_back(std::isnan(v) ? std::nullopt : std::optional<RealNum>(RealNum{v}));
  SweepSetting setting{1, grid.columns, CellSize{RealNum{10}, RealNum{10}}, RealNum{270},
                       tangentOfDegrees(RealNum{45})};
  Measured m = measureGrid(setting, grid, {true, true, {}}, Version{true});
  struct Cell {
    uint8_t cellClass;
    double depth, distance, angle;
  };
  // Column 2 stands 5 above the surface of column 1 and becomes the obstacle; column 3 lies 5 below
  // the surface of column 2, 10 away, and rises most steeply to it (15 over 10); column 4 stands
  // 25 above that surface and as high as column 1, 30 away; past the cell without data the line
  // starts afresh at column 6; column 8 stands 5 above the surface of column 6, 20 away.
  std::vector<Cell> expected = {{2, 0, 0, NAN},         {2, -5, 0, 26.565051}, {1, 5, 10, 56.309932},
                                {2, -25, 0, 0},         {0, NAN, NAN, NAN},    {2, 0, 0, NAN},
                                {1, 10, 10, 63.434949}, {2, -5, 0, 36.869898}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("column " + std::to_string(i + 1));
    EXPECT_EQ(m.classes[i], expected[i].cellClass);
    auto near = [](float actual, double wanted) {
      return std::isnan(wanted) ? std::isnan(actual) : std::fabs(actual - wanted) < 1e-5;
    };
    EXPECT_TRUE(near(m.depth[i], expected[i].depth)) << m.depth[i];
    EXPECT_TRUE(near(m.distance[i], expected[i].distance)) << m.distance[i];
    EXPECT_TRUE(near(m.angle[i], expected[i].angle)) << m.angle[i];
  }
}

// ---------------------------------------------------------------------------------------------
// Every measure against the literal model.

TEST(ShelterMeasures, EveryMeasureIsTheLiteralModelsInEveryVersion) {
  std::mt19937 random(2811);
  std::uniform_int_distribution<int> size(1, 40);
  std::uniform_real_distribution<double> unit(0, 1);
  int trials = 0;
  for (int trial = 0; trial < 160; ++trial) {
    bool fractions = trial % 4 == 1 || trial % 6 == 3;
    bool holes = trial % 3 == 0;
    // RealNum elevations and cells far up and far down, where the drops' squares flush to 0.
    double scale = trial % 6 == 3 ? (trial % 12 == 3 ? 0x1p40 : 0x1p-70) : 1;
    CellSize cells{RealNum{30 * scale}, RealNum{30 * scale}};
    // Cells of other shapes, as geographic rasters have them (about 93 x 71 m at 40 degrees north).
    if (trial % 5 == 2) cells = {real("71.03") * RealNum{scale}, real("92.66") * RealNum{scale}};
    if (trial % 5 == 4) cells.cellWidth = tryRealFromDouble(30 * scale * std::exp2(4 * unit(random) - 2)).value;
    int32_t rows = trial % 8 == 0 ? 2 * size(random) + 20 : size(random);
    int32_t columns = trial % 8 == 4 ? 2 * size(random) + 20 : size(random);
    ProcessingGrid grid = terrain(random, rows, columns, holes, fractions, scale);
    RealNum tan = tangentOfDegrees(RealNum{std::round(300 * unit(random)) / 10});
    std::optional<double> reach;
    if (trial % 2 == 1) reach = (20 + 200 * unit(random)) * scale;
    if (trial % 16 == 9) reach = 30;  // a reach of exactly one cell, along an axis
    for (bool alongRows : {true, false}) {
      RealNum direction = directionFor(random, alongRows, cells);
      if (trial % 7 == 0) direction = RealNum{alongRows ? 270.0 : 360.0};  // along the axes
      if (trial % 7 == 1 && !alongRows) direction = sweepThreshold(cells);  // along the diagonal
      SweepSetting setting{rows, columns, cells, direction, tan};
      LiteralMeasures expected = literally(setting, grid, reach);
      char context[200];
      std::snprintf(context, sizeof context, "trial %d: %d x %d cells %a x %a at %a, tangent %a, reach %g", trial,
                    rows, columns, cells.cellWidth.value, cells.cellHeight.value, direction.value, tan.value,
                    reach.value_or(-1));
      for (Version version : {Version{false, false, false}, Version{false, true, true, 3}, Version{true, false, false},
                              Version{true, false, true, 5}, Version{false, true, false, 4, 7},
                              Version{true, false, true, 3, 5}}) {
        if (!version.realElevations && fractions) continue;
        SCOPED_TRACE(std::string(context) + ", " + nameOf(version));
        Measured m = measureGrid(setting, grid, {true, true, {reach}}, version);
        ASSERT_EQ(m.classes, expected.classes);
        ASSERT_TRUE(sameBand(m.depth, expected.depth, columns)) << "depth";
        ASSERT_TRUE(sameBand(m.distance, expected.distance, columns)) << "distance";
        ASSERT_TRUE(sameBand(m.angle, expected.angle, columns)) << "angle";
      }
      ++trials;
    }
  }
  EXPECT_EQ(trials, 320);
}


// ---------------------------------------------------------------------------------------------
// The identities that tie the measures to the classes.

/// The shipped sample, olinda: 111 x 111 whole elevations of about 90 m cells, as a raster.
testing::LiteralRaster sampleRaster() {
  testing::LiteralRaster raster;
  raster.rows = raster.columns = 111;
  std::ifstream image(LEEMAP_SAMPLE_DIR "/olinda.img", std::ios::binary);
  std::vector<char> bytes(2 * 111 * 111);
  image.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(image) << "the sample's image";
  for (size_t n = 0; n < bytes.size(); n += 2) {
    raster.elevation.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[n]) | (bytes[n + 1] << 8)));
  }
  raster.cellWidth = testing::literalCellExtent(real("288776.2500008"), real("298765.5914766"), 111);
  raster.cellHeight = testing::literalCellExtent(real("9110771.4085529"), real("9120760.7500287"), 111);
  return raster;
}

/// A grid and its setting for a wind and an inflection angle.
struct Case {
  std::string name;
  ProcessingGrid grid;
  SweepSetting setting;
};

std::vector<Case> identityCases() {
  std::vector<Case> cases;
  testing::LiteralRaster sample = sampleRaster();
  for (const char* wind : {"30", "120", "200", "300", "45", "180"}) {
    testing::LiteralWind frame = testing::literalWind(real(wind), RealNum{});
    ProcessingGrid grid = testing::processingGrid(sample, frame);
    cases.push_back({std::string("the sample, wind ") + wind, grid,
                     {grid.rows, grid.columns, {sample.cellWidth, sample.cellHeight}, frame.mappedDirection, {}}});
  }
  std::mt19937 random(280);
  for (int trial = 0; trial < 24; ++trial) {
    CellSize cells{RealNum{30}, trial % 3 == 0 ? real("45.5") : RealNum{30}};
    ProcessingGrid grid = terrain(random, 30, 37, trial % 2 == 0, trial % 4 == 1);
    RealNum mapped = directionFor(random, trial % 2 == 0, cells);
    cases.push_back({"random terrain " + std::to_string(trial), grid, {30, 37, cells, mapped, {}}});
  }
  return cases;
}

bool wholeGrid(const ProcessingGrid& grid) {
  return std::all_of(grid.cells.begin(), grid.cells.end(),
                     [](const std::optional<RealNum>& cell) { return !cell || cell->value == std::trunc(cell->value); });
}

TEST(ShelterMeasures, DepthIsPositiveExactlyWhereTheCellIsProtected) {
  for (const Case& c : identityCases()) {
    for (const char* angle : {"0", "3", "6", "10.5", "20", "33.3", "60"}) {
      SCOPED_TRACE(c.name + ", angle " + angle);
      SweepSetting setting = c.setting;
      setting.tanInflection = tangentOfDegrees(real(angle));
      Measured m = measureGrid(setting, c.grid, {true, false, {}}, Version{!wholeGrid(c.grid), true, false});
      for (size_t n = 0; n < m.classes.size(); ++n) {
        if (m.classes[n] == 0) continue;
        ASSERT_EQ(m.depth[n] > 0, m.classes[n] == Protected) << "cell " << n << ": depth " << m.depth[n];
        ASSERT_EQ(m.distance[n] > 0, m.classes[n] == Protected) << "cell " << n << ": distance " << m.distance[n];
      }
    }
  }
}

TEST(ShelterMeasures, DepthKeepsTheSignOfTheClassWithinRoundingOfTheSurface) {
  // An obstacle of 100 and a cell 10 downwind, along a row, at the surface itself and just to
  // either side of it, on elevations of every size (at 2^-118 the drop's squares flush to 0).
  for (double scale : {1.0, 0x1p-100, 0x1p-118, 0x1p60}) {
    RealNum tan = tangentOfDegrees(real("6.5"));
    CellSize cells{RealNum{10 * scale}, RealNum{10 * scale}};
    RealNum obstacle{100 * scale};
    RealNum surface = obstacle - tryDrop(cells, tan, 1, 0).drop;
    for (int side : {-1, 0, 1}) {
      RealNum cell = tryRealFromDouble(surface.value + side * surface.value * 0x1p-39).value;
      ProcessingGrid grid{1, 2, {obstacle, cell}};
      Measured m = measureGrid({1, 2, cells, RealNum{270}, tan}, grid, {true, false, {}}, Version{true});
      SCOPED_TRACE("scale " + std::to_string(std::log2(scale)) + ", side " + std::to_string(side));
      EXPECT_EQ(m.classes[1], side < 0 ? Protected : Exposed);
      EXPECT_EQ(m.depth[1] > 0, side < 0) << m.depth[1];
      if (side == 0) {
        EXPECT_EQ(m.depth[1], 0.0f);
      }
    }
  }
}

TEST(ShelterMeasures, WithoutAReachTheAngleIsAboveEveryAngleThatProtects) {
  // The class map of a run at angle a is the cells that the surface of their line's obstacle
  // covers; the angle, the steepest rise to any cell upwind, is above a exactly where the
  // surface of some cell upwind covers the cell. The two differ only where the lines step across
  // the grid: there a cell upwind of the obstacle, nearer in a straight line than over the
  // obstacle, can stand higher at the cell than the obstacle's surface.
  int covered = 0, byAnEarlierCell = 0;
  for (const Case& c : identityCases()) {
    Measured angles =
        measureGrid(c.setting, c.grid, {false, true, {}}, Version{!wholeGrid(c.grid), false, false});
    for (const char* angle : {"0", "3", "6", "10.5", "20", "33.3", "60"}) {
      SCOPED_TRACE(c.name + ", angle " + angle);
      SweepSetting setting = c.setting;
      setting.tanInflection = tangentOfDegrees(real(angle));
      LiteralMeasures model = literally(setting, c.grid, std::nullopt);
      double a = real(angle).value;
      for (size_t n = 0; n < model.classes.size(); ++n) {
        if (model.classes[n] == 0) continue;
        bool above = angles.angle[n] > a;
        ASSERT_EQ(above, model.belowSomeSurface[n] == 1) << "cell " << n << ": angle " << angles.angle[n];
        if (model.classes[n] == Protected) {
          ASSERT_TRUE(above) << "cell " << n << ": angle " << angles.angle[n];
        }
        covered += above;
        byAnEarlierCell += above && model.classes[n] == Exposed;
        if (std::string(angle) == "0") {
          ASSERT_EQ(above, model.classes[n] == Protected) << "cell " << n;
        }
      }
    }
  }
  std::printf("cells covered by a surface: %d, of which Exposed at the angle: %d\n", covered, byAnEarlierCell);
  EXPECT_GT(covered, 10000);
}

// ---------------------------------------------------------------------------------------------
// The reach, and the hull of the far cells of a search without one.

TEST(ShelterMeasures, AReachTakesTheCellsWithinItAndNoOthers) {
  // Along a row of cells 10 wide: a wall of 200 at column 1, low ground after it. Within a reach
  // of 40 the wall counts for columns 2 to 5, 40 away at most; from column 6 on the nearest cells
  // upwind rise to nothing, and with a reach below one cell no cell has any cell in reach.
  ProcessingGrid grid{1, 8, {RealNum{200}, RealNum{10}, RealNum{10}, RealNum{10}, RealNum{10}, RealNum{10},
                             RealNum{10}, RealNum{10}}};
  SweepSetting setting{1, 8, CellSize{RealNum{10}, RealNum{10}}, RealNum{270}, RealNum{}};
  Measured within40 = measureGrid(setting, grid, {false, true, {40.0}}, Version{false});
  for (size_t i = 1; i < 8; ++i) {
    double expected = i <= 4 ? std::atan(190.0 / (10.0 * static_cast<double>(i))) * DegreesPerRadian : 0;
    EXPECT_FLOAT_EQ(within40.angle[i], static_cast<float>(expected)) << "column " << i + 1;
  }
  Measured within9 = measureGrid(setting, grid, {false, true, {9.99}}, Version{false});
  for (float angle : within9.angle) EXPECT_TRUE(std::isnan(angle));
}

TEST(ShelterMeasures, TheFarCellsOfASearchWithoutAReachGoThroughTheHullOfTheLinesProfile) {
  // A ring of a few places only, so that most cells reach the hull. Where the hull's slope cannot
  // beat the ring's best the angle is exact; elsewhere it is the best of the ring and the hull's
  // vertices near the tangent, short of the largest quotient by less than (c / t)^2 / 2 of it, c
  // the step across the lines and t the projected distance of a cell beyond the ring.
  std::mt19937 random(4567);
  long cells = 0, exact = 0;
  for (int trial = 0; trial < 40; ++trial) {
    bool fractions = trial % 2 == 1;
    CellSize cellSize{RealNum{30}, trial % 3 == 0 ? real("45.5") : RealNum{30}};
    int32_t size = trial % 4 < 2 ? 40 : 80;
    ProcessingGrid grid = trial % 4 < 2 ? terrain(random, size, size, trial % 4 == 0, fractions)
                                        : rollingTerrain(random, size, size, !fractions);
    RealNum mapped = directionFor(random, trial % 3 != 2, cellSize);
    SweepSetting setting{size, size, cellSize, mapped, RealNum{}};
    LiteralMeasures model = literally(setting, grid, std::nullopt);
    for (int32_t steps : {2, 5}) {
      Measured m = measureGrid(setting, grid, {false, true, {std::nullopt, steps}}, Version{fractions});
      bool alongRows = mapped < sweepThreshold(cellSize);
      double across = alongRows ? cellSize.cellHeight.value : cellSize.cellWidth.value;
      double along = alongRows ? cellSize.cellWidth.value : cellSize.cellHeight.value;
      double share = 0.5 * std::pow(across / (steps * along), 2) + 1e-6;
      for (size_t n = 0; n < model.angle.size(); ++n) {
        ASSERT_EQ(std::isnan(m.angle[n]), std::isnan(model.angle[n])) << "cell " << n;
        if (std::isnan(model.angle[n])) continue;
        ++cells;
        exact += m.angle[n] == model.angle[n];
        double found = std::tan(m.angle[n] / DegreesPerRadian);
        double largest = std::tan(model.angle[n] / DegreesPerRadian);
        ASSERT_LE(found, largest + std::fabs(largest) * 1e-6) << "trial " << trial << ", cell " << n;
        ASSERT_GE(found, largest - std::fabs(largest) * share) << "trial " << trial << ", cell " << n;
      }
    }
  }
  std::printf("%ld of %ld angles exact with rings of 2 and 5 places\n", exact, cells);
  EXPECT_GT(exact, cells * 9 / 10);
}

TEST(ShelterMeasures, OnStraightLinesOfWholeElevationsTheHullsGiveTheLiteralAngle) {
  // Lines along the rows, the columns and the diagonal of square cells, long enough for many
  // stretches of every reach: the hulls of the stretch under way and of the last whole one, taken
  // back a cell at a time, against the quotient of every cell in reach. Terrain of a few heights
  // ties and lines up its cells everywhere; a plane of whole slopes puts every cell on one line.
  struct Line {
    const char* name;
    int32_t rows, columns;
    CellSize cells;
    RealNum mapped;
  };
  const CellSize square{RealNum{30}, RealNum{30}};
  const CellSize oblong{real("71.03"), real("92.66")};
  const std::vector<Line> lines = {{"along the rows", 3, 420, square, RealNum{270}},
                                   {"along the rows of oblong cells", 2, 420, oblong, RealNum{270}},
                                   {"along the columns", 420, 2, square, RealNum{360}},
                                   {"along the diagonal", 90, 90, square, sweepThreshold(square)}};
  std::mt19937 random(2828);
  auto fewHeights = [&](int32_t rows, int32_t columns) {
    std::uniform_int_distribution<int> height(0, 3);
    ProcessingGrid grid{rows, columns, {}};
    for (int32_t n = 0; n < rows * columns; ++n) grid.cells.push_back(RealNum{static_cast<double>(height(random))});
    return grid;
  };
  auto plane = [](int32_t rows, int32_t columns) {
    ProcessingGrid grid{rows, columns, {}};
    for (int32_t k = 1; k <= rows; ++k) {
      for (int32_t i = 1; i <= columns; ++i) grid.cells.push_back(RealNum{3000.0 - 3 * i - 2 * k});
    }
    return grid;
  };
  for (const Line& line : lines) {
    SweepSetting setting{line.rows, line.columns, line.cells, line.mapped, tangentOfDegrees(RealNum{10})};
    {
      SweepLines<int16_t> sweepLines;
      Sweep<int16_t> sweep = startSweep(setting, sweepLines);
      EXPECT_TRUE((ShelterAngle<int16_t>(measureLinesOf(sweep, setting), AngleReach{}).straightLines())) << line.name;
      // Lines of the same sweep that step now and then.
      SweepSetting stepped = setting;
      stepped.mappedDirection = RealNum{line.mapped == RealNum{360} ? 340.0 : 290.0};
      SweepLines<int16_t> steppedLines;
      Sweep<int16_t> steppedSweep = startSweep(stepped, steppedLines);
      EXPECT_FALSE((ShelterAngle<int16_t>(measureLinesOf(steppedSweep, stepped), AngleReach{}).straightLines()))
          << line.name;
    }
    const double step =
        line.mapped < sweepThreshold(line.cells) ? line.cells.cellWidth.value : line.cells.cellHeight.value;
    const std::vector<std::pair<const char*, ProcessingGrid>> grounds = {
        {"few heights", fewHeights(line.rows, line.columns)},
        {"rough, with cells without data", terrain(random, line.rows, line.columns, true, false)},
        {"rolling", rollingTerrain(random, line.rows, line.columns, true)},
        {"a plane", plane(line.rows, line.columns)}};
    for (const auto& [ground, grid] : grounds) {
      for (double steps : {-1.0, 0.4, 1.0, 7.5, 64.0, 250.0, 1e4}) {
        std::optional<double> reach;
        if (steps > 0) reach = steps * step;
        SCOPED_TRACE(std::string(line.name) + ", " + ground + ", reach " + (reach ? std::to_string(steps) : "none") +
                     " steps");
        LiteralMeasures model = literally(setting, grid, reach);
        for (Version version : {Version{}, Version{false, true, true, 3}, Version{false, true, false, 2, 3}}) {
          Measured m = measureGrid(setting, grid, {false, true, {reach}}, version);
          ASSERT_TRUE(sameBand(m.angle, model.angle, line.columns)) << nameOf(version);
        }
      }
    }
  }
}

TEST(ShelterMeasures, APlaneRisingUpwindKeepsItsHullSmallAndItsAnglesExact) {
  // A plane that rises upwind as fast along every line, in whole and in RealNum elevations: the
  // cells of a line lie on one straight profile (rounded to whole numbers, near it), the steepest
  // rise is the plane's own slope over the steps, and the hull keeps a few vertices.
  for (bool whole : {true, false}) {
    for (const char* mapped : {"270", "300", "333", "360"}) {
      SCOPED_TRACE(std::string(whole ? "whole" : "RealNum") + " plane, mapped " + mapped);
      ProcessingGrid grid{60, 60, {}};
      for (int32_t k = 1; k <= 60; ++k) {
        for (int32_t i = 1; i <= 60; ++i) {
          double value = 5000 - 2.5 * k - 1.5 * i;
          grid.cells.push_back(RealNum{whole ? std::round(value) : value});
        }
      }
      SweepSetting setting{60, 60, CellSize{RealNum{10}, RealNum{10}}, real(mapped), RealNum{}};
      LiteralMeasures model = literally(setting, grid, std::nullopt);
      Measured exactRing = measureGrid(setting, grid, {false, true, {}}, Version{!whole});
      EXPECT_TRUE(sameBand(exactRing.angle, model.angle, 60));
      Measured smallRing = measureGrid(setting, grid, {false, true, {std::nullopt, 4}}, Version{!whole});
      for (size_t n = 0; n < model.angle.size(); ++n) {
        if (std::isnan(model.angle[n])) continue;
        ASSERT_NEAR(smallRing.angle[n], model.angle[n], std::fabs(model.angle[n]) * 1e-3) << "cell " << n;
      }
    }
  }
}

/// The largest quotient of each cell of a grid, in processing order, as the angle's search gives it
/// before it is turned into degrees; NaN where no cell upwind is in reach.
template <SweepElevation Elevation>
std::vector<double> searchedQuotients(const SweepSetting& setting, const ProcessingGrid& grid, const AngleReach& reach) {
  SweepLines<Elevation> sweepLines;
  Sweep<Elevation> sweep = startSweep(setting, sweepLines);
  const MeasureLines lines = measureLinesOf(sweep, setting);
  ShelterAngle<Elevation> angle(lines, reach);
  std::vector<double> quotients(grid.cells.size(), NAN);
  for (int32_t k = 1; k <= setting.rows; ++k) {
    forEachLineCell(lines, k, [&](const LineCell& cell) {
      std::optional<RealNum> elevation = grid.elevation(k, cell.column);
      if (!elevation) return angle.leave(cell);
      std::optional<double> quotient;
      if constexpr (std::same_as<Elevation, int16_t>) {
        quotient = angle.measure(cell, static_cast<int16_t>(elevation->value));
      } else {
        quotient = angle.measure(cell, *elevation);
      }
      if (quotient) quotients[static_cast<size_t>(k - 1) * static_cast<size_t>(setting.columns) +
                              static_cast<size_t>(cell.column - 1)] = *quotient;
    });
  }
  return quotients;
}

TEST(ShelterMeasures, TheBlocksBoundsHoldForCellsWithinRoundingOfTheSteepest) {
  // The search passes a block, or a cell undivided, only where no quotient of it can reach the
  // best found, by margins beyond the roundings of the bounds; a margin short by a rounding passes
  // a cell whose quotient is a unit in the last place above the best, which the float band hides.
  // So the quotients themselves, in double, against the model's: on planes rising upwind, each
  // elevation moved a few units of its last place, or a little more, and on rough terrain, where
  // every cell upwind rises within rounding of the same slope or a whole block ties with the best.
  std::mt19937 random(2899);
  int32_t compared = 0;
  for (const char* mapped : {"270", "296.5", "333", "360"}) {
    for (double spread : {0.0, 0x1p-39, 0x1p-36, 0x1p-30, -1.0}) {
      std::uniform_int_distribution<int> units(-3, 3);
      ProcessingGrid grid{48, 48, {}};
      for (int32_t k = 1; k <= 48; ++k) {
        for (int32_t i = 1; i <= 48; ++i) {
          double value = 5000 - 2.5 * k - 1.5 * i;
          grid.cells.push_back(tryRealFromDouble(value * (1 + units(random) * spread)).value);
        }
      }
      if (spread < 0) grid = terrain(random, 48, 48, true, true);
      SweepSetting setting{48, 48, CellSize{RealNum{10}, RealNum{10}}, real(mapped), RealNum{}};
      for (std::optional<double> reach : {std::optional<double>{}, std::optional<double>{250.0}}) {
        SCOPED_TRACE(std::string("mapped ") + mapped + ", spread " + std::to_string(spread) +
                     (reach ? ", reach 250" : ", no reach"));
        LiteralMeasures model = literally(setting, grid, reach);
        std::vector<double> found = searchedQuotients<RealNum>(setting, grid, {reach});
        for (size_t n = 0; n < found.size(); ++n) {
          ASSERT_EQ(std::bit_cast<uint64_t>(found[n]), std::bit_cast<uint64_t>(model.quotient[n]))
              << "cell " << n << ": " << found[n] << ", the model gives " << model.quotient[n];
          ++compared;
        }
      }
    }
  }
  EXPECT_EQ(compared, 4 * 5 * 2 * 48 * 48);
}

}  // namespace
}  // namespace leemap
