// The two sweeps, row by row through the row functions that the sweeps run, on grids given in
// processing order: their line offsets, small rasters classified by hand, the edge cases, random
// terrain against the model followed literally, and the agreement of both sweeps on the cell
// diagonal. The column-direction sweep runs in both versions of its quick pass, and both sweeps
// on whole elevations also through the loop over rows and blocks of rows in lock step, in takes of
// several sizes, in both versions of the blocks; every one with its rows as they come and turned
// end for end. The loop itself: where it takes blocks, and where it ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "exposure/cell_geometry.h"
#include "exposure/column_direction_sweep.h"
#include "exposure/row_direction_sweep.h"
#include "exposure/sweep.h"
#include "exposure/wind_frame.h"
#include "numeric/number_forms.h"
#include "support/literal_classifier.h"
#include "support/run_ended.h"

namespace leemap {
namespace {

using Cells = std::vector<std::vector<int>>;  // [row][column] in processing order, from 0

enum class Sweep { Row, Column };

const char* nameOf(Sweep sweep) { return sweep == Sweep::Row ? "row-direction" : "column-direction"; }

RealNum real(const char* text) { return parseRealNum(text).value; }

/// Line arrays full of values that no sweep may rely on: obstacles higher than any cell, near
/// column 1, so that a cell compared with one of them comes out Protected.
template <SweepElevation Elevation>
std::unique_ptr<SweepLines<Elevation>> staleLines(int32_t size) {
  auto lines = std::make_unique<SweepLines<Elevation>>();
  lines->resize(size, size);
  std::fill(lines->lineOffset.begin(), lines->lineOffset.end(), 0x5A5A);
  std::fill(lines->obstacleIndex.begin(), lines->obstacleIndex.end(), 1);
  if constexpr (std::same_as<Elevation, int16_t>) {
    std::fill(lines->obstacleElevation.begin(), lines->obstacleElevation.end(), int16_t{32767});
  } else {
    std::fill(lines->obstacleElevation.begin(), lines->obstacleElevation.end(), RealNum{0x1p100});
  }
  std::fill(lines->obstacleOffset.begin(), lines->obstacleOffset.end(), 0);
  std::fill(lines->undecided.begin(), lines->undecided.end(), 1);
  return lines;
}

SweepSetting settingFor(const Cells& elevation, RealNum mapped, RealNum cellWidth, RealNum cellHeight,
                        RealNum tanInflection) {
  return {static_cast<int32_t>(elevation.size()), static_cast<int32_t>(elevation.at(0).size()),
          CellSize{cellWidth, cellHeight}, mapped, tanInflection};
}

using testing::ProcessingGrid;

/// A grid of whole elevations, every cell with data.
ProcessingGrid gridOf(const Cells& elevation) {
  ProcessingGrid grid{static_cast<int32_t>(elevation.size()), static_cast<int32_t>(elevation.at(0).size()), {}};
  for (const auto& row : elevation) {
    for (int value : row) grid.cells.push_back(realFromLongInt(value));
  }
  return grid;
}

/// The classes as rows of cells.
Cells cellsOf(const std::string& image, int32_t columns) {
  Cells cells;
  for (size_t at = 0; at < image.size(); at += static_cast<size_t>(columns)) {
    cells.emplace_back(image.begin() + static_cast<std::ptrdiff_t>(at),
                       image.begin() + static_cast<std::ptrdiff_t>(at) + columns);
  }
  return cells;
}

/// An elevation of the grid as a sweep of this kind takes it. A cell without data holds what no
/// sweep may use: a value of its place for whole elevations, NaN for RealNums, which leaves every
/// comparison undecided.
template <SweepElevation Elevation>
Elevation elevationOf(const std::optional<RealNum>& cell, int32_t k, int32_t i) {
  if constexpr (std::same_as<Elevation, int16_t>) {
    return cell ? static_cast<int16_t>(cell->value) : static_cast<int16_t>(k * 7919 + i * 104729);
  } else {
    return cell ? *cell : RealNum{NAN};
  }
}

/// How the rows go through a sweep: one at a time, or through the loop over rows and blocks of
/// rows, in takes of several sizes, as the front ends run it (on whole elevations, in blocks in
/// lock step where the sweep takes them).
enum class Rows { OneAtATime, InLockStep };

/// The sizes of the takes of rows of the loop, in turn: the console program's first row alone and
/// its takes of up to 32 rows, and takes of a block, of a row short of one and beyond.
constexpr int32_t Takes[] = {1, 31, 16, 15, 33, 64, 2, 17};

/// How each row lies: as it comes, or turned end for end, as the images hold the rows where the
/// columns go right to left.
enum class Lying { AsItComes, Turned };

/// Runs one sweep over the grid, as the sweep itself does between the streams, with the
/// elevations of one kind and a mask of the cells with data where the grid has cells without; the
/// quick passes in their default version when asked. The classes as the bytes of an image, row
/// after row, as they come.
template <SweepElevation Elevation>
std::string classifyGrid(Sweep sweep, const SweepSetting& setting, const ProcessingGrid& grid,
                         bool defaultQuickPass = false, Rows rows = Rows::OneAtATime,
                         Lying lying = Lying::AsItComes) {
  auto lines = staleLines<Elevation>(std::max(setting.rows, setting.columns));
  auto columns = static_cast<size_t>(setting.columns);
  auto rowCount = static_cast<size_t>(setting.rows);
  bool masked = std::any_of(grid.cells.begin(), grid.cells.end(), [](const auto& cell) { return !cell; });
  std::vector<std::vector<Elevation>> elevation(rowCount + 1, std::vector<Elevation>(columns + 1));
  std::vector<std::vector<uint8_t>> withData(rowCount + 1, std::vector<uint8_t>(columns + 1));
  std::vector<std::vector<uint8_t>> classes(rowCount + 1, std::vector<uint8_t>(columns + 1, 0x55));
  for (int32_t k = 1; k <= setting.rows; ++k) {
    for (size_t j = 1; j <= columns; ++j) {
      std::optional<RealNum> cell = grid.elevation(k, static_cast<int32_t>(j));
      elevation[static_cast<size_t>(k)][j] = elevationOf<Elevation>(cell, k, static_cast<int32_t>(j));
      withData[static_cast<size_t>(k)][j] = cell.has_value();
    }
  }
  leemap::Sweep<Elevation> state;
  state.alongRows = sweep == Sweep::Row;
  if (sweep == Sweep::Row) {
    state.rowDirection = startRowDirectionSweep(setting, *lines);
    state.rowDirection.defaultQuickPass = defaultQuickPass;
  } else {
    state.columnDirection = startColumnDirectionSweep(setting, *lines);
    state.columnDirection.defaultQuickPass = defaultQuickPass;
  }
  if (lying == Lying::Turned) takeTurnedRows(state);
  auto turn = [](auto& row) { std::reverse(row.begin() + 1, row.end()); };
  if (lying == Lying::Turned) {
    for (size_t k = 1; k <= rowCount; ++k) turn(elevation[k]), turn(withData[k]);
  }
  if (rows == Rows::OneAtATime) {
    for (int32_t k = 1; k <= setting.rows; ++k) {
      auto at = static_cast<size_t>(k);
      classifySweepRow(state, k, elevation[at].data(), classes[at].data(), masked ? withData[at].data() : nullptr);
    }
  } else {
    // Each row's own marks of data, none for a row whose cells all hold data; and no row asked
    // for beyond its take.
    std::vector<bool> rowMasked(rowCount + 1);
    for (size_t k = 1; k <= rowCount; ++k) {
      rowMasked[k] = std::find(withData[k].begin() + 1, withData[k].end(), 0) != withData[k].end();
    }
    int32_t last = 0;
    auto rowAt = [&](int32_t k) {
      EXPECT_LE(k, last) << "a row beyond the take";
      auto at = static_cast<size_t>(std::min(k, setting.rows));
      return SweepRow<Elevation>{elevation[at].data(), classes[at].data(),
                                 rowMasked[at] ? withData[at].data() : nullptr};
    };
    for (int32_t k = 1, take = 0; k <= setting.rows; take = (take + 1) % std::size(Takes)) {
      last = std::min(setting.rows, k + Takes[take] - 1);
      k = classifySweepRows(state, k, last, rowAt, [](int32_t) { return true; }) + 1;
    }
  }
  std::string image;
  for (size_t k = 1; k <= rowCount; ++k) {
    if (lying == Lying::Turned) turn(classes[k]);
    image.append(classes[k].begin() + 1, classes[k].end());
  }
  return image;
}

/// The same on whole elevations, as rows of classes.
Cells classify(Sweep sweep, const SweepSetting& setting, const Cells& elevation, bool defaultQuickPass = false) {
  return cellsOf(classifyGrid<int16_t>(sweep, setting, gridOf(elevation), defaultQuickPass), setting.columns);
}

/// The classes that the model, followed literally, gives the grid.
std::string literally(Sweep sweep, const SweepSetting& setting, const ProcessingGrid& grid) {
  std::vector<uint8_t> classes = testing::sweepLiterally(
      sweep == Sweep::Row ? testing::LiteralSweep::RowDirection : testing::LiteralSweep::ColumnDirection, grid,
      {setting.cellSize.cellWidth, setting.cellSize.cellHeight}, setting.mappedDirection, setting.tanInflection);
  return {classes.begin(), classes.end()};
}

/// Whether every elevation of the grid is a whole 16-bit number, which both kinds of sweep take.
bool wholeElevations(const ProcessingGrid& grid) {
  return std::all_of(grid.cells.begin(), grid.cells.end(), [](const std::optional<RealNum>& cell) {
    return !cell || (cell->value == std::trunc(cell->value) && cell->value >= -32768 && cell->value <= 32767);
  });
}

/// Runs the sweep on the grid, in every version that takes it (one row at a time and in lock step,
/// in both versions of the quick passes and the blocks; whole 16-bit elevations as such and as
/// RealNums; each with its rows as they come and turned end for end), and compares each one's
/// classes with the model's; gives the classes of the first.
std::string expectLiteralGridClasses(Sweep sweep, const SweepSetting& setting, const ProcessingGrid& grid,
                                     const std::string& context) {
  std::string expected = literally(sweep, setting, grid);
  std::string first;
  auto expectModel = [&](const std::string& classes, const std::string& version) {
    EXPECT_TRUE(testing::sameClasses(classes, expected, setting.rows, setting.columns)) << version << context;
    if (first.empty()) first = classes;
  };
  for (bool defaultQuickPass : {false, true}) {
    for (Lying lying : {Lying::AsItComes, Lying::Turned}) {
      std::string version = std::string(nameOf(sweep)) + (defaultQuickPass ? ", default quick pass" : "") +
                            (lying == Lying::Turned ? ", turned rows" : "") + ", ";
      if (wholeElevations(grid)) {
        expectModel(classifyGrid<int16_t>(sweep, setting, grid, defaultQuickPass, Rows::OneAtATime, lying),
                    version + "whole elevations, ");
        expectModel(classifyGrid<int16_t>(sweep, setting, grid, defaultQuickPass, Rows::InLockStep, lying),
                    version + "whole elevations in lock step, ");
      }
      if (!defaultQuickPass || sweep == Sweep::Column) {
        expectModel(classifyGrid<RealNum>(sweep, setting, grid, defaultQuickPass, Rows::OneAtATime, lying),
                    version + "RealNum elevations, ");
      }
      if (sweep == Sweep::Row) {
        expectModel(classifyGrid<RealNum>(sweep, setting, grid, defaultQuickPass, Rows::InLockStep, lying),
                    version + "RealNum elevations in lock step, ");
      }
    }
  }
  return first;
}

Cells expectLiteralClasses(Sweep sweep, const SweepSetting& setting, const Cells& elevation,
                           const std::string& context) {
  return cellsOf(expectLiteralGridClasses(sweep, setting, gridOf(elevation), context), setting.columns);
}

std::vector<int> offsetsOf(Sweep sweep, RealNum mapped, RealNum cellWidth, RealNum cellHeight, int32_t count) {
  auto lines = staleLines<int16_t>(count);
  SweepSetting setting{count, count, CellSize{cellWidth, cellHeight}, mapped, RealNum{}};
  if (sweep == Sweep::Row) {
    startRowDirectionSweep(setting, *lines);
  } else {
    startColumnDirectionSweep(setting, *lines);
  }
  return {lines->lineOffset.begin() + 1, lines->lineOffset.begin() + 1 + count};
}

std::string text(const Cells& cells) {
  std::string t;
  for (const auto& row : cells) {
    for (int c : row) t += std::to_string(c) + " ";
    t += "/ ";
  }
  return t;
}

TEST(Sweeps, LineOffsets) {
  struct Case {
    Sweep sweep;
    const char* mapped;
    int cellWidth;
    int cellHeight;
    std::vector<int> offsets;
  };
  for (const Case& c : std::initializer_list<Case>{
           {Sweep::Row, "270", 30, 30, {0, 0, 0, 0, 0, 0}},
           {Sweep::Row, "300", 10, 10, {0, 1, 1, 2, 2, 3, 3, 4}},
           {Sweep::Row, "290", 20, 10, {0, 1, 1, 2, 3, 4}},
           {Sweep::Column, "360", 30, 30, {0, 0, 0, 0, 0, 0}},
           {Sweep::Column, "340", 10, 10, {0, 0, 1, 1, 1, 2, 2, 3}},
           {Sweep::Column, "320", 20, 10, {0, 0, 1, 1, 2, 2}},
       }) {
    EXPECT_EQ(offsetsOf(c.sweep, real(c.mapped), RealNum{double(c.cellWidth)}, RealNum{double(c.cellHeight)},
                        static_cast<int32_t>(c.offsets.size())),
              c.offsets)
        << nameOf(c.sweep) << " " << c.mapped;
  }
}

TEST(Sweeps, OffsetsOfTheWholeRangeStepByZeroOrOne) {
  // Over 3000 columns or rows, on either side of the diagonal, for everyday cells and for cells so
  // unequal that the diagonal direction lies within a hair of 270 or 360: the line arrays are
  // indexed by these offsets. Directions from 256 to 512 are RealNums 2^-31 apart.
  constexpr double LastPlace = 0x1p-31;
  for (auto [width, height] : {std::pair{"30", "30"}, {"20", "10"}, {"10", "20"}, {"1", "7"}, {"1", "0.000001"},
                               {"0.000001", "1"}, {"1", "0.000000001"}, {"0.000000001", "1"}, {"32767", "0.0001"}}) {
    CellSize cells{real(width), real(height)};
    RealNum threshold = sweepThreshold(cells);
    for (double step : {-3.0, -0.5, -1e-6, -3 * LastPlace, -LastPlace, 0.0, LastPlace, 3 * LastPlace, 1e-6, 0.5, 3.0}) {
      RealNum mapped = threshold + RealNum{step};
      if (mapped < RealNum{270} || mapped > RealNum{360}) continue;
      Sweep sweep = mapped < threshold ? Sweep::Row : Sweep::Column;
      std::vector<int> offsets = offsetsOf(sweep, mapped, cells.cellWidth, cells.cellHeight, MaxCells);
      ASSERT_EQ(offsets[0], 0);
      for (size_t n = 1; n < offsets.size(); ++n) {
        int d = offsets[n] - offsets[n - 1];
        ASSERT_TRUE(d == 0 || d == 1) << nameOf(sweep) << " cells " << width << " x " << height << " at "
                                      << mapped.value << ", entry " << n + 1;
      }
    }
  }
}

struct ExampleCase {
  const char* name;
  Sweep sweep;
  const char* mapped;
  double cellWidth;
  double cellHeight;
  RealNum tanInflection;
  Cells elevation;
  Cells classes;
};

void expectExamples(std::initializer_list<ExampleCase> cases) {
  for (const ExampleCase& c : cases) {
    SweepSetting setting =
        settingFor(c.elevation, real(c.mapped), RealNum{c.cellWidth}, RealNum{c.cellHeight}, c.tanInflection);
    Cells classes = expectLiteralClasses(c.sweep, setting, c.elevation, c.name);
    EXPECT_EQ(classes, c.classes) << c.name << " (" << nameOf(c.sweep) << "): " << text(classes);
  }
}

const RealNum TanOf10 = tangentOfDegrees(RealNum{10});

TEST(Sweeps, SmallRastersClassifiedByHand) {
  expectExamples({
      {.name = "wind along the rows",
       .sweep = Sweep::Row,
       .mapped = "270",
       .cellWidth = 30,
       .cellHeight = 30,
       .tanInflection = TanOf10,
       .elevation = {{100, 95, 92, 80, 101, 90, 96}},
       .classes = {{2, 2, 2, 1, 2, 1, 2}}},
      {.name = "wind along the rows, every row its own line",
       .sweep = Sweep::Row,
       .mapped = "270",
       .cellWidth = 30,
       .cellHeight = 30,
       .tanInflection = TanOf10,
       .elevation = {{100, 95, 92, 80, 101, 90, 96}, {0, 95, 92, 80, 0, 90, 96}},
       .classes = {{2, 2, 2, 1, 2, 1, 2}, {2, 2, 2, 1, 1, 2, 2}}},
      {.name = "wind along the columns",
       .sweep = Sweep::Column,
       .mapped = "360",
       .cellWidth = 30,
       .cellHeight = 30,
       .tanInflection = TanOf10,
       .elevation = {{100}, {95}, {92}, {80}, {101}, {90}, {96}},
       .classes = {{2}, {2}, {2}, {1}, {2}, {1}, {2}}},
      {.name = "two rows at 300",
       .sweep = Sweep::Row,
       .mapped = "300",
       .cellWidth = 10,
       .cellHeight = 10,
       .tanInflection = TanOf10,
       .elevation = {{50, 10, 10}, {10, 10, 10}},
       .classes = {{2, 2, 2}, {2, 1, 1}}},
      {.name = "three rows at 340",
       .sweep = Sweep::Column,
       .mapped = "340",
       .cellWidth = 10,
       .cellHeight = 10,
       .tanInflection = TanOf10,
       .elevation = {{50, 10, 10}, {10, 10, 10}, {10, 10, 10}},
       .classes = {{2, 2, 2}, {1, 2, 2}, {2, 1, 2}}},
  });
}

TEST(Sweeps, LinesEnteringTheRasterStartExposedWhateverTheirElevation) {
  expectExamples({
      // Offsets 0,1,1,2,2,3,3,4: columns 2, 4, 6 and 8 start lines through the top edge.
      {.name = "the first row at 300",
       .sweep = Sweep::Row,
       .mapped = "300",
       .cellWidth = 10,
       .cellHeight = 10,
       .tanInflection = RealNum{},
       .elevation = {{100, 90, 10, 80, 5, 70, 3, 60}},
       .classes = {{2, 2, 1, 2, 1, 2, 1, 2}}},
      // Column 1 starts line 1 in every row.
      {.name = "column 1 at 300",
       .sweep = Sweep::Row,
       .mapped = "300",
       .cellWidth = 10,
       .cellHeight = 10,
       .tanInflection = RealNum{},
       .elevation = {{100, 100}, {50, 99}, {0, 99}},
       .classes = {{2, 2}, {2, 1}, {2, 2}}},
      // Offsets 0,0,1,1,1,2,2,3: rows 3, 6 and 8 start a line through the left edge.
      {.name = "column 1 at 340",
       .sweep = Sweep::Column,
       .mapped = "340",
       .cellWidth = 10,
       .cellHeight = 10,
       .tanInflection = RealNum{},
       .elevation = {{100}, {90}, {80}, {70}, {60}, {50}, {40}, {30}},
       .classes = {{2}, {1}, {2}, {1}, {1}, {2}, {1}, {2}}},
      {.name = "the first row at 340",
       .sweep = Sweep::Column,
       .mapped = "340",
       .cellWidth = 10,
       .cellHeight = 10,
       .tanInflection = RealNum{},
       .elevation = {{100, 10, 1, 0}},
       .classes = {{2, 2, 2, 2}}},
  });
}

TEST(Sweeps, ACellOnTheShelteringSurfaceIsExposed) {
  // Cells 30 by 40 on their diagonal: one step is 50 away, and with a tangent of 0.5 the surface
  // stands exactly 25 below the obstacle. Both sweeps follow the diagonal here.
  RealNum diagonal = sweepThreshold({RealNum{30}, RealNum{40}});
  char mapped[32];
  std::snprintf(mapped, sizeof mapped, "%.17g", diagonal.value);
  ASSERT_EQ(real(mapped), diagonal);
  for (Sweep sweep : {Sweep::Row, Sweep::Column}) {
    expectExamples({
        {.name = "on the surface",
         .sweep = sweep,
         .mapped = mapped,
         .cellWidth = 30,
         .cellHeight = 40,
         .tanInflection = RealNum{0.5},
         .elevation = {{100, 0, 0}, {0, 75, 0}, {0, 0, 50}},
         .classes = {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}},
        {.name = "one below the surface",
         .sweep = sweep,
         .mapped = mapped,
         .cellWidth = 30,
         .cellHeight = 40,
         .tanInflection = RealNum{0.5},
         .elevation = {{100, 0, 0}, {0, 74, 0}, {0, 0, 49}},
         .classes = {{2, 2, 2}, {2, 1, 2}, {2, 2, 1}}},
    });
  }
  expectExamples({
      {.name = "along a row",
       .sweep = Sweep::Row,
       .mapped = "270",
       .cellWidth = 30,
       .cellHeight = 30,
       .tanInflection = RealNum{0.5},
       .elevation = {{100, 85, 70, 54}},
       .classes = {{2, 2, 2, 1}}},
      {.name = "along a column",
       .sweep = Sweep::Column,
       .mapped = "360",
       .cellWidth = 30,
       .cellHeight = 30,
       .tanInflection = RealNum{0.5},
       .elevation = {{100}, {85}, {70}, {54}},
       .classes = {{2}, {2}, {2}, {1}}},
  });
}

TEST(Sweeps, AnInflectionOfZeroProtectsWhatIsLowerThanTheObstacle) {
  expectExamples({
      {.name = "a row",
       .sweep = Sweep::Row,
       .mapped = "270",
       .cellWidth = 30,
       .cellHeight = 30,
       .tanInflection = RealNum{},
       .elevation = {{5, 4, 5, 5, 3, 6, -1}},
       .classes = {{2, 1, 2, 2, 1, 2, 1}}},
      {.name = "a column",
       .sweep = Sweep::Column,
       .mapped = "360",
       .cellWidth = 30,
       .cellHeight = 30,
       .tanInflection = RealNum{},
       .elevation = {{-5}, {-6}, {-5}, {-5}, {-32768}, {32767}},
       .classes = {{2}, {1}, {2}, {2}, {1}, {2}}},
  });
  // A flat raster is all Exposed, at any angle, in either sweep.
  Cells flat(9, std::vector<int>(11, 17));
  Cells exposed(9, std::vector<int>(11, 2));
  for (const char* mapped : {"270", "290.5", "314"}) {
    for (const RealNum& tan : {RealNum{}, TanOf10}) {
      EXPECT_EQ(classify(Sweep::Row, settingFor(flat, real(mapped), RealNum{30}, RealNum{30}, tan), flat), exposed)
          << mapped;
    }
  }
  for (const char* mapped : {"315", "330", "360"}) {
    for (const RealNum& tan : {RealNum{}, TanOf10}) {
      EXPECT_EQ(classify(Sweep::Column, settingFor(flat, real(mapped), RealNum{30}, RealNum{30}, tan), flat),
                exposed)
          << mapped;
    }
  }
}

TEST(Sweeps, NoDistanceIsComputedForACellAsHighAsItsObstacle) {
  // Cells of 10^30: the square of a single step is beyond the largest RealNum. A raster that never
  // falls along its lines is classified without it; the first lower cell ends the run with 205.
  RealNum huge = real("1e30");
  Cells rising{{5, 5, 6, 7}, {5, 6, 6, 9}, {8, 8, 8, 9}};
  Cells falling{{5, 5, 6, 7}, {5, 6, 4, 9}, {8, 8, 8, 9}};
  for (auto [sweep, mapped] : {std::pair{Sweep::Row, "270"}, {Sweep::Column, "360"}}) {
    EXPECT_EQ(classify(sweep, settingFor(rising, real(mapped), huge, huge, TanOf10), rising), Cells(3, {2, 2, 2, 2}))
        << nameOf(sweep);
    try {
      classify(sweep, settingFor(falling, real(mapped), huge, huge, TanOf10), falling);
      ADD_FAILURE() << nameOf(sweep) << ": no end of the run";
    } catch (const testing::RunEnded& ended) {
      EXPECT_EQ(ended.failure.code, RealOverflow) << nameOf(sweep);
    }
  }
}

/// A raster that falls away from its upper left, with bumps: enough protected cells to matter.
Cells terrain(std::mt19937& random, int rows, int columns) {
  std::uniform_int_distribution<int> bump(-40, 40);
  std::uniform_int_distribution<int> spike(0, 19);
  Cells cells(static_cast<size_t>(rows), std::vector<int>(static_cast<size_t>(columns)));
  for (int k = 0; k < rows; ++k) {
    for (int i = 0; i < columns; ++i) {
      int value = 1000 - 4 * k - 3 * i + bump(random);
      if (spike(random) == 0) value += 150;
      cells[static_cast<size_t>(k)][static_cast<size_t>(i)] = value;
    }
  }
  return cells;
}

TEST(Sweeps, ARasterOfOneColumnOrOneRowIsAllExposed) {
  std::mt19937 random(7);
  Cells column = terrain(random, 60, 1);
  Cells row = terrain(random, 1, 60);
  for (const char* mapped : {"270", "285", "300", "314.9"}) {
    SweepSetting setting = settingFor(column, real(mapped), RealNum{30}, RealNum{30}, TanOf10);
    EXPECT_EQ(classify(Sweep::Row, setting, column), Cells(60, {2})) << mapped;
  }
  for (const char* mapped : {"315", "330", "345", "360"}) {
    SweepSetting setting = settingFor(row, real(mapped), RealNum{30}, RealNum{30}, TanOf10);
    EXPECT_EQ(classify(Sweep::Column, setting, row), Cells(1, std::vector<int>(60, 2))) << mapped;
  }
}

TEST(Sweeps, BothGiveTheClassesOfTheModelFollowedLiterally) {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> ratio(-2, 2);  // log2 of width over height
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> size(1, 45);
  int protectedCells = 0;
  for (int trial = 0; trial < 300; ++trial) {
    CellSize cells{RealNum{30}, RealNum{30}};
    if (trial % 3 != 0) {
      char width[32];
      std::snprintf(width, sizeof width, "%.6f", 30 * std::exp2(ratio(random)));
      cells.cellWidth = real(width);
    }
    RealNum threshold = sweepThreshold(cells);
    char angle[32];
    std::snprintf(angle, sizeof angle, "%.1f", 40 * unit(random));
    RealNum tan = tangentOfDegrees(real(angle));
    int rows = size(random);
    int columns = trial % 10 == 0 ? 2 * size(random) + 40 : size(random);
    Cells elevation = terrain(random, rows, columns);
    for (Sweep sweep : {Sweep::Row, Sweep::Column}) {
      double low = sweep == Sweep::Row ? 270 : threshold.value;
      double high = sweep == Sweep::Row ? threshold.value : 360;
      char mapped[32];
      std::snprintf(mapped, sizeof mapped, "%.3f", low + (high - low) * unit(random));
      RealNum direction = real(mapped);
      if (trial % 7 == 0) direction = RealNum{sweep == Sweep::Row ? 270.0 : 360.0};
      if (trial % 11 == 0 && sweep == Sweep::Column) direction = threshold;
      if ((sweep == Sweep::Row) != (direction < threshold)) continue;
      SweepSetting setting{rows, columns, cells, direction, tan};
      char context[160];
      std::snprintf(context, sizeof context, "trial %d: %d x %d cells %a x %a at %a, angle %s", trial, rows, columns,
                    cells.cellWidth.value, cells.cellHeight.value, direction.value, angle);
      Cells classes = expectLiteralClasses(sweep, setting, elevation, context);
      if (::testing::Test::HasFailure()) return;
      for (const auto& row : classes) protectedCells += static_cast<int>(std::count(row.begin(), row.end(), 1));
    }
  }
  EXPECT_GT(protectedCells, 10000);
}

TEST(Sweeps, BothGiveTheSameClassesOnTheCellDiagonal) {
  std::mt19937 random(315);
  for (auto [width, height] : {std::pair{30.0, 30.0}, {20.0, 10.0}, {10.0, 20.0}, {30.0, 40.0}, {0.5, 0.375}}) {
    CellSize cells{RealNum{width}, RealNum{height}};
    RealNum diagonal = sweepThreshold(cells);
    for (auto [rows, columns] : {std::pair{25, 40}, {40, 25}, {1, 30}, {30, 1}}) {
      Cells elevation = terrain(random, rows, columns);
      SweepSetting setting{rows, columns, cells, diagonal, TanOf10};
      std::string context = "cells " + std::to_string(width) + " x " + std::to_string(height) + ", " +
                            std::to_string(rows) + " x " + std::to_string(columns);
      Cells byRows = expectLiteralClasses(Sweep::Row, setting, elevation, context);
      EXPECT_EQ(byRows, expectLiteralClasses(Sweep::Column, setting, elevation, context)) << context;
    }
  }
}


// ---------------------------------------------------------------------------------------------
// Cells without data, RealNum elevations, and rasters beyond the program's 3000 rows and columns.

/// A grid from rows of cells in processing order, where NoData marks a cell without data.
constexpr double NoData = NAN;
ProcessingGrid gridOfValues(const std::vector<std::vector<double>>& rows) {
  ProcessingGrid grid{static_cast<int32_t>(rows.size()), static_cast<int32_t>(rows.at(0).size()), {}};
  for (const auto& row : rows) {
    for (double value : row) {
      grid.cells.push_back(std::isnan(value) ? std::nullopt : std::optional<RealNum>(RealNum{value}));
    }
  }
  return grid;
}

TEST(Sweeps, ACellWithoutDataIsNoObstacleAndTheNextCellStartsItsLineAfresh) {
  struct Case {
    const char* name;
    Sweep sweep;
    const char* mapped;
    std::vector<std::vector<double>> elevation;
    Cells classes;
  };
  // With an inflection angle of 0 a cell lower than its obstacle is Protected: every 50 and 40
  // below would be, behind the 100, if the cell without data were none.
  for (const Case& c : std::initializer_list<Case>{
           {"along a row", Sweep::Row, "270", {{100, NoData, 50, 40, NoData, NoData, 30}}, {{2, 0, 2, 1, 0, 0, 2}}},
           {"along a column", Sweep::Column, "360", {{100}, {NoData}, {50}, {40}, {NoData}, {30}},
            {{2}, {0}, {2}, {1}, {0}, {2}}},
           {"the first cell of a row", Sweep::Row, "270", {{NoData, 50, 40}}, {{0, 2, 1}}},
           {"the first row", Sweep::Column, "360", {{NoData, 7}, {5, 5}, {4, 6}}, {{0, 2}, {2, 1}, {1, 1}}},
           // Offsets 0,1,1,2: the cell without data in row 1, column 2, ends the line that enters
           // there; in row 2 its line is at columns 2 and 3 again... of the next line, entered at
           // column 4 of row 1.
           {"lines entering through the top edge", Sweep::Row, "300",
            {{100, NoData, 90, 100}, {100, 50, 40, 30}},
            {{2, 0, 2, 2}, {2, 1, 1, 1}}},
           // Offsets 0,0,1: in row 3 the lines step right, and column 1 starts a new line.
           {"a new line at column 1 without data", Sweep::Column, "340",
            {{100, 100}, {90, 90}, {NoData, 80}, {70, 70}},
            {{2, 2}, {1, 1}, {0, 1}, {2, 1}}},
           {"a row without data leaves no obstacle to the next", Sweep::Column, "360",
            {{100, 100}, {NoData, NoData}, {50, 60}, {40, 70}},
            {{2, 2}, {0, 0}, {2, 2}, {1, 2}}},
           {"every cell without data", Sweep::Row, "290", {{NoData, NoData}, {NoData, NoData}}, {{0, 0}, {0, 0}}},
       }) {
    ProcessingGrid grid = gridOfValues(c.elevation);
    SweepSetting setting{grid.rows, grid.columns, CellSize{RealNum{10}, RealNum{10}}, real(c.mapped), RealNum{}};
    std::string classes = expectLiteralGridClasses(c.sweep, setting, grid, c.name);
    EXPECT_EQ(cellsOf(classes, grid.columns), c.classes) << c.name << " (" << nameOf(c.sweep) << ")";
  }
}

/// Terrain of RealNum elevations (the whole terrain with fractions, or scaled far up or down, at
/// last so far that the quick pass is not taken),
/// with cells without data scattered and in runs along rows, columns and diagonals.
ProcessingGrid terrainWithHoles(std::mt19937& random, int rows, int columns, int kind) {
  Cells whole = terrain(random, rows, columns);
  std::uniform_real_distribution<double> fraction(0, 1);
  std::uniform_int_distribution<int> hole(0, 14);
  std::uniform_int_distribution<int> run(0, 3);
  ProcessingGrid grid{rows, columns, {}};
  int holeRow = std::uniform_int_distribution<int>(1, rows)(random);
  int holeColumn = std::uniform_int_distribution<int>(1, columns)(random);
  int holeDiagonal = std::uniform_int_distribution<int>(-rows, columns)(random);
  for (int k = 1; k <= rows; ++k) {
    for (int i = 1; i <= columns; ++i) {
      double value = whole[static_cast<size_t>(k - 1)][static_cast<size_t>(i - 1)];
      switch (kind) {
        case 1:
          value += std::round(fraction(random) * 1024) / 1024;  // a tenth of a millimetre, or so
          break;
        case 2:
          value = std::ldexp(value + fraction(random), 40);  // elevations far beyond 16 bits
          break;
        case 3:
          value = std::ldexp(value + fraction(random), -50);  // and far below
          break;
        case 4:
          value = std::ldexp(value + fraction(random), -70);  // where the drops are 0 in RealNum
          break;
        default:
          break;
      }
      bool withoutData = hole(random) == 0 || (k == holeRow && run(random) != 0) ||
                         (i == holeColumn && run(random) != 0) || (i - k == holeDiagonal && run(random) != 0);
      grid.cells.push_back(withoutData ? std::nullopt : std::optional<RealNum>(tryRealFromDouble(value).value));
    }
  }
  return grid;
}

TEST(Sweeps, RastersWithCellsWithoutDataAndRealNumElevationsAsTheModelHasThem) {
  std::mt19937 random(20240612);
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> size(1, 40);
  long counts[3] = {};
  for (int trial = 0; trial < 300; ++trial) {
    int kind = trial % 5;
    RealNum scale{kind == 2 ? 0x1p40 : kind == 3 ? 0x1p-50 : kind == 4 ? 0x1p-70 : 1.0};
    // Cells as large or small as the elevations, so that the surfaces cross the terrain.
    CellSize cells{RealNum{30} * scale, RealNum{30} * scale};
    if (trial % 3 != 0) cells.cellWidth = tryRealFromDouble(30 * std::exp2(4 * unit(random) - 2)).value * scale;
    RealNum threshold = sweepThreshold(cells);
    RealNum tan = tangentOfDegrees(RealNum{std::round(400 * unit(random)) / 10});
    int rows = size(random);
    int columns = size(random);
    ProcessingGrid grid = terrainWithHoles(random, rows, columns, kind);
    for (Sweep sweep : {Sweep::Row, Sweep::Column}) {
      double low = sweep == Sweep::Row ? 270 : threshold.value;
      double high = sweep == Sweep::Row ? threshold.value : 360;
      RealNum direction = tryRealFromDouble(std::round((low + (high - low) * unit(random)) * 1000) / 1000).value;
      if ((sweep == Sweep::Row) != (direction < threshold)) continue;
      SweepSetting setting{rows, columns, cells, direction, tan};
      char context[160];
      std::snprintf(context, sizeof context, "trial %d: %d x %d cells %a x %a at %a, tangent %a", trial, rows,
                    columns, cells.cellWidth.value, cells.cellHeight.value, direction.value, tan.value);
      for (char c : expectLiteralGridClasses(sweep, setting, grid, context)) ++counts[static_cast<uint8_t>(c) % 3];
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Cells without data, Protected and Exposed, each in good numbers.
  EXPECT_GT(counts[0], 10000);
  EXPECT_GT(counts[1], 20000);
  EXPECT_GT(counts[2], 20000);
}

TEST(Sweeps, BlocksOfRowsInLockStepGiveTheClassesOfTheModel) {
  // Row direction: blocks exactly one wide and a row past them, several blocks with the window of
  // the line arrays reaching its front among them (more rows than columns), and tiles of columns
  // cut short. Column direction: lines that step at no row of a block, at some and at every one,
  // rasters too narrow for the lines followed together and wide enough for one group of them or
  // more, with lines left over, and the window reaching either end of the arrays (more rows than
  // columns). Cells of 2
  // with a tangent of 0.5 make every drop along a row (along a column, at 360) a whole number, so
  // that cells lie on the surface and the float pre-filter leaves them to the exact paths; cells
  // without data in runs, and in runs inside blocks whose other rows, the last among them, have
  // data in every cell.
  struct Case {
    Sweep sweep;
    int rows, columns;
    const char* mapped;
    double width, height, tan;
    int holes;  // the kind of holes of terrainWithHoles, -1 for none, or RunsInsideBlocks
  };
  constexpr int RunsInsideBlocks = -2;
  const Case cases[] = {
      {Sweep::Row, 17, 16, "300", 30, 30, 0.176, -1},
      {Sweep::Row, 33, 17, "285", 30, 30, 0.176, -1},
      {Sweep::Row, 90, 20, "314.9", 30, 30, 0.176, -1},
      {Sweep::Row, 70, 100, "270", 2, 2, 0.5, -1},
      {Sweep::Row, 49, 61, "290", 92.6, 66.6, 1.0, -1},
      {Sweep::Row, 40, 47, "300", 30, 30, 0.176, 0},
      {Sweep::Row, 40, 47, "277.5", 30, 30, 0.176, 1},
      {Sweep::Row, 65, 33, "310", 2, 2, 0.5, 2},
      {Sweep::Row, 18, 3001, "300", 30, 30, 0.176, -1},
      {Sweep::Column, 17, 16, "330", 30, 30, 0.176, -1},
      {Sweep::Column, 50, 31, "315", 30, 30, 0.176, -1},
      {Sweep::Column, 100, 32, "315", 30, 30, 0.176, -1},
      {Sweep::Column, 200, 37, "330", 30, 30, 0.176, -1},
      {Sweep::Column, 90, 100, "360", 2, 2, 0.5, -1},
      {Sweep::Column, 81, 70, "345", 66.6, 92.6, 1.0, -1},
      {Sweep::Column, 120, 50, "359.5", 30, 30, 0.176, -1},
      {Sweep::Column, 40, 47, "320", 30, 30, 0.176, 0},
      {Sweep::Column, 40, 47, "350", 30, 30, 0.176, 1},
      {Sweep::Column, 65, 33, "340", 2, 2, 0.5, 2},
      {Sweep::Column, 18, 3001, "330", 30, 30, 0.176, -1},
      {Sweep::Column, 100, 80, "315", 30, 30, 0.176, -1},
      {Sweep::Column, 200, 70, "330", 30, 30, 0.176, -1},
      {Sweep::Column, 90, 100, "340", 2, 2, 0.5, -1},
      {Sweep::Row, 40, 48, "300", 30, 30, 0.176, RunsInsideBlocks},
      {Sweep::Column, 40, 48, "330", 30, 30, 0.176, RunsInsideBlocks},
  };
  // Rows 5 and 6 and 20, and column 30 from row 9 to 13: inside the blocks from rows 2 and 18.
  auto runsInsideBlocks = [](ProcessingGrid grid) {
    for (int32_t k = 1; k <= grid.rows; ++k) {
      for (int32_t i = 1; i <= grid.columns; ++i) {
        bool hole = ((k == 5 || k == 6) && i >= 10 && i <= 30) || (k == 20 && i >= 3 && i <= 12) ||
                    (i == 30 && k >= 9 && k <= 13);
        if (hole)
          grid.cells[static_cast<size_t>(k - 1) * static_cast<size_t>(grid.columns) + static_cast<size_t>(i - 1)] =
              std::nullopt;
      }
    }
    return grid;
  };
  std::mt19937 random(1616);
  for (const Case& c : cases) {
    ProcessingGrid grid = c.holes == RunsInsideBlocks ? runsInsideBlocks(gridOf(terrain(random, c.rows, c.columns)))
                          : c.holes < 0               ? gridOf(terrain(random, c.rows, c.columns))
                                                      : terrainWithHoles(random, c.rows, c.columns, c.holes);
    SweepSetting setting{c.rows, c.columns, CellSize{RealNum{c.width}, RealNum{c.height}}, real(c.mapped),
                         RealNum{c.tan}};
    auto lines = staleLines<int16_t>(std::max(c.rows, c.columns));
    bool inLockStep = c.sweep == Sweep::Row ? startRowDirectionSweep(setting, *lines).inLockStep
                                            : startColumnDirectionSweep(setting, *lines).inLockStep;
    ASSERT_TRUE(inLockStep) << nameOf(c.sweep) << " " << c.rows << " x " << c.columns;
    expectLiteralGridClasses(c.sweep, setting, grid,
                             std::to_string(c.rows) + " x " + std::to_string(c.columns) + " at " + c.mapped);
  }
}

TEST(Sweeps, TheLoopTakesBlocksWithinItsRowsAndEndsWhereItIsTold) {
  // 40 rows of whole elevations, in takes of rows; `classified` records the rows it is called
  // for, the last of each block, and ends the loop at `endAt`; the front end refuses row `refused`.
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> takes;
    int32_t refused = 0, endAt = 0;
    std::vector<int32_t> calls;
    int32_t lastClassified;  // of the last take
  };
  auto rowsFrom = [](int32_t first, int32_t last) {
    std::vector<int32_t> rows;
    for (int32_t k = first; k <= last; ++k) rows.push_back(k);
    return rows;
  };
  auto joined = [](std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"every row in one take: never a block from row 1", {{1, 40}}, 0, 0, joined({1, 17, 33}, rowsFrom(34, 40)),
            40},
           {"a take one row short of a block", {{1, 1}, {2, 16}}, 0, 0, rowsFrom(1, 16), 16},
           {"takes of the console program", {{1, 1}, {2, 33}, {34, 40}}, 0, 0, joined({1, 17, 33}, rowsFrom(34, 40)),
            40},
           {"a block ends one row before its take", {{1, 1}, {2, 18}}, 0, 0, {1, 17, 18}, 18},
           {"a refused row in a block: the rows before it alone", {{1, 40}}, 23, 0, joined({1, 17}, rowsFrom(18, 22)),
            22},
           {"a refused first row of a block", {{1, 40}}, 18, 0, {1, 17}, 17},
           {"ended after a block", {{1, 40}}, 0, 17, {1, 17}, 17},
           {"ended after a row", {{1, 40}}, 0, 35, joined({1, 17, 33}, {34, 35}), 35},
       }) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(40);
    Cells elevation = terrain(random, 40, 20);
    SweepSetting setting = settingFor(elevation, real("300"), RealNum{30}, RealNum{30}, TanOf10);
    auto lines = staleLines<int16_t>(40);
    leemap::Sweep<int16_t> sweep = startSweep(setting, *lines);
    ASSERT_EQ(rowsInLockStep(sweep), LockStepRows);
    std::vector<std::vector<int16_t>> rows(41, std::vector<int16_t>(21));
    std::vector<std::vector<uint8_t>> classes(41, std::vector<uint8_t>(21, 0x55));
    for (size_t k = 1; k <= 40; ++k) std::copy(elevation[k - 1].begin(), elevation[k - 1].end(), rows[k].begin() + 1);
    std::vector<int32_t> calls;
    int32_t last = 0, lastClassified = 0;
    auto rowAt = [&](int32_t k) {
      EXPECT_LE(k, last) << "a row beyond the take";
      auto at = static_cast<size_t>(std::min(k, 40));
      return SweepRow<int16_t>{k == c.refused ? nullptr : rows[at].data(), classes[at].data()};
    };
    auto classified = [&](int32_t k) {
      calls.push_back(k);
      return k != c.endAt;
    };
    for (auto [first, takeLast] : c.takes) {
      last = takeLast;
      lastClassified = classifySweepRows(sweep, first, last, rowAt, classified);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(lastClassified, c.lastClassified);
    std::string expected = literally(Sweep::Row, setting, gridOf(elevation));
    for (int32_t k = 1; k <= 40; ++k) {
      std::string row(classes[static_cast<size_t>(k)].begin() + 1, classes[static_cast<size_t>(k)].end());
      std::string wanted =
          k <= lastClassified ? expected.substr(static_cast<size_t>(k - 1) * 20, 20) : std::string(20, 0x55);
      EXPECT_EQ(row, wanted) << "row " << k;
    }
  }
}

TEST(Sweeps, RastersBeyondThreeThousandRowsOrColumns) {
  // Random terrain 3001 cells long one way, and a line of 40000 cells sheltered by its first,
  // whose last cell stands just above the surface 39999 cells away; a step count held in 16 bits
  // would wrap to -25537 and put the surface 7231 higher, over the cell.
  std::mt19937 random(3001);
  for (auto [rows, columns] : {std::pair{3001, 5}, {5, 3001}}) {
    Cells elevation = terrain(random, rows, columns);
    for (auto [sweep, mapped] : {std::pair{Sweep::Row, "300"}, {Sweep::Column, "330"}, {Sweep::Row, "314.9"}}) {
      SweepSetting setting = settingFor(elevation, real(mapped), RealNum{30}, RealNum{30}, TanOf10);
      expectLiteralClasses(sweep, setting, elevation, std::to_string(rows) + " x " + std::to_string(columns));
    }
  }
  constexpr int Long = 40000;
  for (int last : {10001, 10000}) {
    std::vector<int> line(Long, 0);
    line.front() = 30000;
    line.back() = last;  // the surface lies at 30000 - 39999 x 0.5 = 10000.5
    Cells alongRows(3, line);
    Cells alongColumns;
    for (int value : line) alongColumns.push_back({value, value});
    struct Case {
      Sweep sweep;
      const char* mapped;
      const Cells& elevation;
    };
    for (const Case& c : {Case{Sweep::Row, "270", alongRows}, Case{Sweep::Column, "360", alongColumns}}) {
      SweepSetting setting = settingFor(c.elevation, real(c.mapped), RealNum{1}, RealNum{1}, RealNum{0.5});
      Cells classes = expectLiteralClasses(c.sweep, setting, c.elevation, "a line of 40000 cells");
      uint8_t lastClass = last > 10000 ? Exposed : Protected;
      EXPECT_EQ(c.sweep == Sweep::Row ? classes[2].back() : classes.back()[1], lastClass) << nameOf(c.sweep);
      EXPECT_EQ(c.sweep == Sweep::Row ? classes[1][Long / 2] : classes[Long / 2][0], Protected) << nameOf(c.sweep);
    }
  }
  // Lines crossing 40000 columns three rows deep, near the diagonal in both sweeps.
  Cells wide = terrain(random, 3, 40000);
  for (auto [sweep, mapped] : {std::pair{Sweep::Row, "314.99"}, {Sweep::Column, "315"}}) {
    SweepSetting setting = settingFor(wide, real(mapped), RealNum{30}, RealNum{30}, TanOf10);
    expectLiteralClasses(sweep, setting, wide, "3 x 40000");
  }
}

}  // namespace
}  // namespace leemap
