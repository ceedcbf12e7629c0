#pragma once
// The exposure model followed literally, as the tests' reference for the classes.
//
// Every step is the model's own: the wind reduced to wind from the upper left by the four rows of
// the direction table, the tangent of the inflection angle as sine over cosine of
// (angle x pi) / 180, the degree cell size of a LAT/LONG raster turned into ground distances, the
// threshold of the cell diagonal, the rounded line offsets, the line entries moved one place at a
// time, and every distance test in plain RealNum in the order it is written. There is no table of
// drops, no quick pass in double arithmetic and no second version for wider vectors: nothing here
// is shared with the sweeps of the program, so a fault in their fast paths shows as a difference.
//
// Elevations are whole 16-bit numbers or RealNums, and a cell may have no data. Every elevation is
// taken as the RealNum it is (each 16-bit one exactly, so that the comparisons are those of the
// 16-bit integers). A cell without data is class 0 and leaves its line without an obstacle: the
// next cell with data on the line starts it afresh, Exposed, as its first cell in the raster.
// Steps between cells are 32-bit integers, as they are 16-bit ones on the program's rasters.
//
// A failing RealNum step ends the run as in the program (in the tests: RunEnded).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/real_num.h"

namespace leemap::testing {

/// The elevations of a raster as its image holds them: `rows` x `columns` cells, the top row first.
struct LiteralRaster {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<int16_t> elevation;      // file order
  std::vector<RealNum> realElevation;  // file order, in place of `elevation` for a raster of RealNums
  std::vector<bool> withoutData;       // file order, set where a cell has no data; empty: none
  // The cell size as the documentation gives it: (maxX - minX) / columns and (maxY - minY) / rows.
  RealNum cellWidth;
  RealNum cellHeight;
  RealNum minY;  // the extent north and south, for the mid-latitude of a LAT/LONG raster
  RealNum maxY;
  std::string refSystem = "plane";  // as the documentation writes them; upper-cased here
  std::string valueUnits = "m";
};

/// The cell size of an extent, each count converted to RealNum first.
RealNum literalCellExtent(RealNum minimum, RealNum maximum, int32_t count);

/// The wind in processing order.
struct LiteralWind {
  RealNum mappedDirection;
  bool rowsTopDown = true;
  bool columnsLeftToRight = true;
  RealNum tanInflection;
};
LiteralWind literalWind(RealNum windDirection, RealNum inflectionAngle);

/// (degrees x pi) / 180, then the cosine, the sine and their quotient.
RealNum literalTangent(RealNum degrees);

/// The horizontal size of a cell in the units of the elevations.
struct LiteralCellSize {
  RealNum width;
  RealNum height;
};
LiteralCellSize literalGroundCellSize(const LiteralRaster& raster);

/// 360 - (arctangent(width / height) x 180) / pi.
RealNum literalThreshold(const LiteralCellSize& cells);

enum class LiteralSweep { RowDirection, ColumnDirection };

/// The grid as a sweep meets it: rows and columns in processing order, indexed from 1; nothing for
/// a cell without data.
struct ProcessingGrid {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<std::optional<RealNum>> cells;  // processing order, row k, column i at (k - 1) x columns + (i - 1)
  std::optional<RealNum> elevation(int32_t k, int32_t i) const {
    return cells[static_cast<size_t>(k - 1) * static_cast<size_t>(columns) + static_cast<size_t>(i - 1)];
  }
};

/// The grid of the raster in the processing order of the wind: the one place where the
/// elevations are read.
ProcessingGrid processingGrid(const LiteralRaster& raster, const LiteralWind& wind);

/// The rounded line offsets of a sweep, entries 1 to `count` (entry 0 unused).
std::vector<int32_t> literalLineOffsets(LiteralSweep sweep, RealNum mappedDirection, const LiteralCellSize& cells,
                                        int32_t count);

/// The horizontal distance of the steps between a cell and its obstacle: sqrt(u x u + v x v) with
/// u = columnSteps x width and v = rowSteps x height.
RealNum literalDistance(const LiteralCellSize& cells, int32_t columnSteps, int32_t rowSteps);

/// The drop of the sheltering surface over the steps between a cell and its obstacle:
/// sqrt(u x u + v x v) x tanInflection with u = columnSteps x width and v = rowSteps x height.
RealNum literalDrop(const LiteralCellSize& cells, RealNum tanInflection, int32_t columnSteps, int32_t rowSteps);

/// The distance test: elevation < obstacleElevation - drop.
bool literallyBelowSurface(const LiteralCellSize& cells, RealNum tanInflection, RealNum elevation,
                           RealNum obstacleElevation, int32_t columnSteps, int32_t rowSteps);
/// The same for whole elevations, both converted to RealNum.
bool literallyBelowSurface(const LiteralCellSize& cells, RealNum tanInflection, int16_t elevation,
                           int16_t obstacleElevation, int32_t columnSteps, int32_t rowSteps);

/// The classes of a grid in processing order (1 Protected, 2 Exposed, 0 without data), row k,
/// column i at (k - 1) x columns + (i - 1).
std::vector<uint8_t> sweepLiterally(LiteralSweep sweep, const ProcessingGrid& grid, const LiteralCellSize& cells,
                                    RealNum mappedDirection, RealNum tanInflection);

/// What the whole model makes of a raster and a wind.
struct LiteralClasses {
  LiteralSweep sweep = LiteralSweep::RowDirection;
  std::string image;  // the class bytes in file order, as the output image holds them
};
LiteralClasses classifyLiterally(const LiteralRaster& raster, RealNum windDirection, RealNum inflectionAngle);

/// Whether a class image of `rows` x `columns` cells is the expected one; if not, the message
/// names the first differing row and column (from 1, in file order) and both classes.
::testing::AssertionResult sameClasses(std::string_view actual, std::string_view expected, int32_t rows,
                                       int32_t columns);

}  // namespace leemap::testing
