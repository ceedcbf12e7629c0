// The two sweeps, row by row through the row functions that the sweeps run, on grids given in
// processing order: their line offsets, small rasters classified by hand, the edge cases, random
// terrain against the model followed literally, and the agreement of both sweeps on the cell
// diagonal. The column-direction sweep runs in both versions of its quick pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "exposure/cell_geometry.h"
#include "exposure/column_direction_sweep.h"
#include "exposure/row_direction_sweep.h"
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
std::unique_ptr<SweepLines> staleLines() {
  auto lines = std::make_unique<SweepLines>();
  lines->lineOffset.fill(0x5A5A);
  lines->obstacleIndex.fill(1);
  lines->obstacleElevation.fill(32767);
  lines->obstacleOffset.fill(0);
  lines->undecided.fill(1);
  return lines;
}

SweepSetting settingFor(const Cells& elevation, RealNum mapped, RealNum cellWidth, RealNum cellHeight,
                        RealNum tanInflection) {
  return {static_cast<int32_t>(elevation.size()), static_cast<int32_t>(elevation.at(0).size()),
          CellSize{cellWidth, cellHeight}, mapped, tanInflection};
}

/// Runs one sweep over the grid row by row, as the sweep itself does between the streams; the
/// column-direction sweep in the default version of its quick pass when asked.
Cells classify(Sweep sweep, const SweepSetting& setting, const Cells& elevation, bool defaultQuickPass = false) {
  auto lines = staleLines();
  auto columns = static_cast<size_t>(setting.columns);
  std::vector<int16_t> row(columns + 1);
  std::vector<uint8_t> classRow(columns + 1);
  RowDirectionState rowState;
  ColumnDirectionState columnState;
  if (sweep == Sweep::Row) {
    rowState = startRowDirectionSweep(setting, *lines);
  } else {
    columnState = startColumnDirectionSweep(setting, *lines);
    columnState.defaultQuickPass = defaultQuickPass;
  }
  Cells classes;
  for (int32_t k = 1; k <= setting.rows; ++k) {
    for (size_t j = 1; j <= columns; ++j) row[j] = static_cast<int16_t>(elevation[static_cast<size_t>(k - 1)][j - 1]);
    std::fill(classRow.begin(), classRow.end(), 0);
    if (sweep == Sweep::Row) {
      classifyRowDirectionRow(rowState, k, row.data(), classRow.data());
    } else {
      classifyColumnDirectionRow(columnState, k, row.data(), classRow.data());
    }
    classes.emplace_back(classRow.begin() + 1, classRow.end());
  }
  return classes;
}

/// The cells as the bytes of an image, row after row.
std::string image(const Cells& cells) {
  std::string bytes;
  for (const auto& row : cells) {
    for (int c : row) bytes += static_cast<char>(c);
  }
  return bytes;
}

/// The classes that the model, followed literally, gives the grid.
std::string literally(Sweep sweep, const SweepSetting& setting, const Cells& elevation) {
  testing::ProcessingGrid grid{setting.rows, setting.columns, {}};
  for (const auto& row : elevation) {
    for (int value : row) grid.cells.push_back(static_cast<int16_t>(value));
  }
  std::vector<uint8_t> classes = testing::sweepLiterally(
      sweep == Sweep::Row ? testing::LiteralSweep::RowDirection : testing::LiteralSweep::ColumnDirection, grid,
      {setting.cellSize.cellWidth, setting.cellSize.cellHeight}, setting.mappedDirection, setting.tanInflection);
  return {classes.begin(), classes.end()};
}

/// Runs the sweep (the column-direction sweep in both versions of its quick pass) and compares
/// its classes with the model's; gives the classes.
Cells expectLiteralClasses(Sweep sweep, const SweepSetting& setting, const Cells& elevation,
                           const std::string& context) {
  std::string expected = literally(sweep, setting, elevation);
  Cells classes = classify(sweep, setting, elevation);
  EXPECT_TRUE(testing::sameClasses(image(classes), expected, setting.rows, setting.columns))
      << nameOf(sweep) << " " << context;
  if (sweep == Sweep::Column) {
    EXPECT_TRUE(testing::sameClasses(image(classify(sweep, setting, elevation, true)), expected, setting.rows,
                                     setting.columns))
        << nameOf(sweep) << ", default quick pass, " << context;
  }
  return classes;
}

std::vector<int> offsetsOf(Sweep sweep, RealNum mapped, RealNum cellWidth, RealNum cellHeight, int32_t count) {
  auto lines = staleLines();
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

}  // namespace
}  // namespace leemap
