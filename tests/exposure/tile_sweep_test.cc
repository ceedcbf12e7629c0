// The sweep of a raster a tile at a time: over random rasters, winds along the rows, the cell
// diagonal, the columns and between, and tilings of every shape (tiles of one row or one column,
// uneven tiles, a single tile), the tiles swept in order, each from the lines that the tiles
// upwind hand on, give the classes of one sweep of the whole raster, cell for cell, on whole and
// RealNum elevations, with cells without data, in both versions of the quick passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "exposure/cell_geometry.h"
#include "exposure/tile_sweep.h"
#include "exposure/wind_frame.h"
#include "numeric/number_forms.h"

namespace leemap {
namespace {

/// A raster in processing order, [k][i] from 1, and which cells hold data.
template <SweepElevation Elevation>
struct Raster {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<std::vector<Elevation>> elevation;
  std::vector<std::vector<uint8_t>> withData;
  bool masked = false;
};

/// Terrain falling away from the upper left with bumps and spikes, so that both classes are
/// common; every `gap`-th cell (0: none) without data, in runs.
template <SweepElevation Elevation>
Raster<Elevation> terrain(std::mt19937& random, int32_t rows, int32_t columns, int gap) {
  Raster<Elevation> raster{rows, columns};
  raster.masked = gap > 0;
  std::uniform_int_distribution<int> bump(-40, 40), spike(0, 19), hole(0, gap > 0 ? gap : 1);
  std::uniform_real_distribution<double> fraction(0, 1);
  raster.elevation.assign(static_cast<size_t>(rows) + 1, std::vector<Elevation>(static_cast<size_t>(columns) + 1));
  raster.withData.assign(static_cast<size_t>(rows) + 1, std::vector<uint8_t>(static_cast<size_t>(columns) + 1, 1));
  int run = 0;
  for (int32_t k = 1; k <= rows; ++k) {
    for (int32_t i = 1; i <= columns; ++i) {
      int value = 1000 - 4 * k - 3 * i + bump(random) + (spike(random) == 0 ? 150 : 0);
      if constexpr (std::same_as<Elevation, int16_t>) {
        raster.elevation[k][i] = static_cast<int16_t>(value);
      } else {
        raster.elevation[k][i] = tryRealFromDouble(value + fraction(random)).value;
      }
      if (gap > 0 && run == 0 && hole(random) == 0) run = 1 + static_cast<int>(fraction(random) * 5);
      if (run > 0) {
        raster.withData[k][i] = 0;
        --run;
      }
    }
  }
  return raster;
}

template <SweepElevation Elevation>
void useDefaultQuickPass(Sweep<Elevation>& sweep, bool defaultQuickPass) {
  sweep.rowDirection.defaultQuickPass = defaultQuickPass;
  sweep.columnDirection.defaultQuickPass = defaultQuickPass;
}

/// The classes of one sweep of the whole raster, row after row from [1][1].
template <SweepElevation Elevation>
std::vector<std::vector<uint8_t>> wholeRaster(const SweepSetting& setting, Raster<Elevation>& raster,
                                             bool defaultQuickPass) {
  std::vector<std::vector<uint8_t>> classes(static_cast<size_t>(raster.rows) + 1,
                                            std::vector<uint8_t>(static_cast<size_t>(raster.columns) + 1, 0x55));
  SweepLines<Elevation> lines;
  Sweep<Elevation> sweep = startSweep(setting, lines);
  useDefaultQuickPass(sweep, defaultQuickPass);
  classifySweepRows(
      sweep, 1, raster.rows,
      [&](int32_t k) {
        return SweepRow<Elevation>{raster.elevation[k].data(), classes[k].data(),
                                   raster.masked ? raster.withData[k].data() : nullptr};
      },
      [](int32_t) { return true; });
  return classes;
}

/// The classes of the raster swept a tile at a time, tiles of the given rows and columns in turn,
/// row of tiles after row of tiles, each started from the lines handed on by the tile above and
/// the tile before.
template <SweepElevation Elevation>
std::vector<std::vector<uint8_t>> tileByTile(const SweepSetting& setting, Raster<Elevation>& raster,
                                            const std::vector<int32_t>& tileRows,
                                            const std::vector<int32_t>& tileColumns, bool defaultQuickPass) {
  using Lines = std::vector<LineObstacle<Elevation>>;
  std::vector<std::vector<uint8_t>> classes(static_cast<size_t>(raster.rows) + 1,
                                            std::vector<uint8_t>(static_cast<size_t>(raster.columns) + 1, 0x55));
  std::vector<Lines> below(tileColumns.size());  // of the row of tiles above, by tile
  int32_t firstRow = 1;
  for (int32_t rows : tileRows) {
    Lines after;  // of the tile before
    int32_t firstColumn = 1;
    for (size_t t = 0; t < tileColumns.size(); ++t) {
      const int32_t columns = tileColumns[t];
      SweepWindow tile{firstRow, firstColumn, rows, columns};
      SweepLines<Elevation> lines;
      TileSweep<Elevation> sweep = startTileSweep(setting, tile, lines, below[t].data(), after.data());
      useDefaultQuickPass(sweep.sweep, defaultQuickPass);
      const int32_t before = columnsBefore(sweep);
      // The tile's rows, its column c at [c + before]; what lies before holds what no sweep may use.
      std::vector<std::vector<Elevation>> elevation(static_cast<size_t>(rows) + 1);
      std::vector<std::vector<uint8_t>> withData(static_cast<size_t>(rows) + 1);
      std::vector<std::vector<uint8_t>> tileClasses(static_cast<size_t>(rows) + 1);
      for (int32_t k = 1; k <= rows; ++k) {
        elevation[k].assign(static_cast<size_t>(columns + before) + 1, Elevation{});
        withData[k].assign(static_cast<size_t>(columns + before) + 1, 0);
        tileClasses[k].assign(static_cast<size_t>(columns + before) + 1, 0x77);
        for (int32_t c = 1; c <= columns; ++c) {
          elevation[k][c + before] = raster.elevation[firstRow + k - 1][firstColumn + c - 1];
          withData[k][c + before] = raster.withData[firstRow + k - 1][firstColumn + c - 1];
        }
      }
      int32_t last = classifyTileRows(
          sweep,
          [&](int32_t k) {
            return SweepRow<Elevation>{elevation[k].data(), tileClasses[k].data(),
                                       raster.masked ? withData[k].data() : nullptr};
          },
          [](int32_t) { return true; });
      EXPECT_EQ(last, rows);
      for (int32_t k = 1; k <= rows; ++k) {
        if (before == 1) {
          EXPECT_EQ(tileClasses[k][1], 0x77) << "the column before the tile is classified";
        }
        for (int32_t c = 1; c <= columns; ++c) classes[firstRow + k - 1][firstColumn + c - 1] = tileClasses[k][c + before];
      }
      below[t].assign(static_cast<size_t>(columns) + 1, {});
      after.assign(static_cast<size_t>(rows + (firstRow > 1 ? 1 : 0)) + 1, {});
      handOnTileLines(sweep, below[t].data(), after.data());
      firstColumn += columns;
    }
    firstRow += rows;
  }
  return classes;
}

/// Sizes from `total` cut at random into pieces of 1 to `most`.
std::vector<int32_t> randomCuts(std::mt19937& random, int32_t total, int32_t most) {
  std::vector<int32_t> sizes;
  std::uniform_int_distribution<int32_t> size(1, most);
  for (int32_t left = total; left > 0;) {
    sizes.push_back(std::min(left, size(random)));
    left -= sizes.back();
  }
  return sizes;
}

std::vector<int32_t> evenCuts(int32_t total, int32_t each) {
  std::vector<int32_t> sizes;
  for (int32_t left = total; left > 0; left -= each) sizes.push_back(std::min(left, each));
  return sizes;
}

/// The first cell where two class rasters differ, or "".
std::string firstDifference(const std::vector<std::vector<uint8_t>>& got,
                            const std::vector<std::vector<uint8_t>>& expected) {
  for (size_t k = 1; k < expected.size(); ++k) {
    for (size_t i = 1; i < expected[k].size(); ++i) {
      if (got[k][i] != expected[k][i]) {
        return "row " + std::to_string(k) + " column " + std::to_string(i) + ": " + std::to_string(got[k][i]) +
               " where one sweep gives " + std::to_string(expected[k][i]);
      }
    }
  }
  return "";
}

template <SweepElevation Elevation>
void checkTilings(uint32_t seed, int gap) {
  std::mt19937 random(seed);
  struct Wind {
    const char* mapped;
    const char* width;
    const char* height;
  };
  // Along the rows, between, on the cell diagonal of square cells (315) and of cells twice as wide
  // (about 296.57), nearer the columns, along them; cells square, wide and tall.
  for (const Wind& wind : std::initializer_list<Wind>{{"270", "30", "30"},
                                                     {"283.7", "30", "30"},
                                                     {"300", "20", "10"},
                                                     {"315", "30", "30"},
                                                     {"296.5650511771", "20", "10"},
                                                     {"330", "10", "25"},
                                                     {"351.3", "30", "30"},
                                                     {"360", "30", "30"}}) {
    const int32_t rows = std::uniform_int_distribution<int32_t>(20, 75)(random);
    const int32_t columns = std::uniform_int_distribution<int32_t>(20, 75)(random);
    Raster<Elevation> raster = terrain<Elevation>(random, rows, columns, gap);
    SweepSetting setting{rows, columns,
                         CellSize{parseRealNum(wind.width).value, parseRealNum(wind.height).value},
                         parseRealNum(wind.mapped).value, tangentOfDegrees(RealNum{8})};
    struct Tiling {
      const char* name;
      std::vector<int32_t> rows, columns;
    };
    for (const Tiling& tiling : std::initializer_list<Tiling>{
             {"one tile", {rows}, {columns}},
             {"tiles of one row", evenCuts(rows, 1), evenCuts(columns, 17)},
             {"tiles of one column", evenCuts(rows, 16), evenCuts(columns, 1)},
             {"tiles of one cell", evenCuts(rows, 1), evenCuts(columns, 1)},
             {"even tiles of 16 by 16", evenCuts(rows, 16), evenCuts(columns, 16)},
             {"uneven tiles", randomCuts(random, rows, 40), randomCuts(random, columns, 40)},
             {"uneven thin tiles", randomCuts(random, rows, 3), randomCuts(random, columns, 3)},
         }) {
      for (bool defaultQuickPass : {false, true}) {
        SCOPED_TRACE(std::string("mapped ") + wind.mapped + ", cells " + wind.width + " x " + wind.height + ", " +
                     std::to_string(rows) + " x " + std::to_string(columns) + ", " + tiling.name +
                     (defaultQuickPass ? ", default quick pass" : ""));
        std::vector<std::vector<uint8_t>> expected = wholeRaster(setting, raster, defaultQuickPass);
        std::vector<std::vector<uint8_t>> got =
            tileByTile(setting, raster, tiling.rows, tiling.columns, defaultQuickPass);
        EXPECT_EQ(firstDifference(got, expected), "");
      }
    }
  }
}

TEST(TileSweep, TilesGiveTheClassesOfOneSweepOnWholeElevations) { checkTilings<int16_t>(29, 0); }

TEST(TileSweep, TilesGiveTheClassesOfOneSweepOnWholeElevationsWithCellsWithoutData) {
  checkTilings<int16_t>(30, 40);
}

TEST(TileSweep, TilesGiveTheClassesOfOneSweepOnRealNums) { checkTilings<RealNum>(31, 0); }

TEST(TileSweep, TilesGiveTheClassesOfOneSweepOnRealNumsWithCellsWithoutData) { checkTilings<RealNum>(32, 25); }

TEST(TileSweep, ObstaclesTravelInTheRastersNumbering) {
  // A line sheltered by one high cell at the raster's first column, across four tiles of one
  // column along the rows: every tile hands on that obstacle, at its column and offset in the
  // raster.
  Raster<int16_t> raster{1, 8};
  raster.elevation = {{}, {0, 500, 10, 10, 10, 10, 10, 10, 10}};
  raster.withData = {{}, std::vector<uint8_t>(9, 1)};
  SweepSetting setting{1, 8, CellSize{RealNum{10}, RealNum{10}}, RealNum{270}, tangentOfDegrees(RealNum{10})};
  std::vector<LineObstacle<int16_t>> after;
  for (int32_t column = 1; column <= 8; ++column) {
    SweepLines<int16_t> lines;
    TileSweep<int16_t> sweep = startTileSweep(setting, SweepWindow{1, column, 1, 1}, lines,
                                                static_cast<const LineObstacle<int16_t>*>(nullptr), after.data());
    std::vector<int16_t> cells{0, 0, raster.elevation[1][column]};
    std::vector<uint8_t> classes(3, 0);
    const int32_t before = columnsBefore(sweep);
    classifyTileRows(
        sweep, [&](int32_t) { return SweepRow<int16_t>{cells.data() + 1 - before, classes.data() + 1 - before}; },
        [](int32_t) { return true; });
    std::vector<LineObstacle<int16_t>> below(2);
    after.assign(2, {});
    handOnTileLines(sweep, below.data(), after.data());
    EXPECT_EQ(classes[2], column == 1 ? Exposed : Protected) << "column " << column;
    EXPECT_EQ(after[1].index, 1) << "column " << column;
    EXPECT_EQ(after[1].offset, 0) << "column " << column;
    EXPECT_EQ(after[1].elevation, 500) << "column " << column;
    EXPECT_EQ(below[1].index, 1) << "column " << column;
  }
}

}  // namespace
}  // namespace leemap
