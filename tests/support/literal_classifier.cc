/*
 * Classifies each cell of an elevation raster as protected, exposed or without data by following
 * lines along the wind, as a plain model to compare an image with. classifyLiterally folds the
 * wind into the range 270 to 360, mirrors the raster to match, picks the sweep whose lines shift
 * by at most one cell a step, and puts the classes back in file order. Both sweeps pass their
 * cells through `decide`, which keeps the current obstacle of each line. Those obstacles carry
 * over from one row to the next, so rows must be taken in order from 1. sameClasses then reports
 * where two images differ.
 */
#include "support/literal_classifier.h"

#include <stdexcept>

namespace leemap::testing {
namespace {

// The constants of the model, written out here rather than taken from the program.
constexpr RealNum LiteralPi{0x1.921fb54442p1};  // the RealNum nearest to pi, 3.14159265358830...
constexpr RealNum MetresPerDegree{111195};
constexpr RealNum FeetPerDegree{364812};
constexpr uint8_t WithoutDataClass = 0;
constexpr uint8_t ProtectedClass = 1;
constexpr uint8_t ExposedClass = 2;

RealNum real(int32_t n) { return realFromLongInt(n); }

// Changes ASCII letters alone, whatever the locale; other bytes pass through as they are.
std::string upperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

/// The elevation of a cell of the image, file row and column from 1, or nothing for a cell
/// without data: the one place where the model reads an elevation.
std::optional<RealNum> elevationAt(const LiteralRaster& raster, int32_t fileRow, int32_t fileColumn) {
  // Row 2, column 3 of a raster 4 columns wide is cell 1 * 4 + 2 = 6. The casts come before the
  // product, so that it is not formed in 32 bits.
  size_t cell = static_cast<size_t>(fileRow - 1) * static_cast<size_t>(raster.columns) +
                static_cast<size_t>(fileColumn - 1);
  // An empty `withoutData` means that every cell has data, and a filled `realElevation` takes
  // precedence over the whole-number elevations. A vector too short for the raster throws through
  // `at`.
  if (!raster.withoutData.empty() && raster.withoutData.at(cell)) return std::nullopt;
  return raster.realElevation.empty() ? real(raster.elevation.at(cell)) : raster.realElevation.at(cell);
}

// Mirroring is its own inverse: of 5 rows, 1 becomes 5 and 5 becomes 1. The same two functions
// therefore turn file order into processing order and back again.
int32_t fileRowOf(int32_t k, int32_t rows, const LiteralWind& wind) { return wind.rowsTopDown ? k : rows - k + 1; }
int32_t fileColumnOf(int32_t i, int32_t columns, const LiteralWind& wind) {
  return wind.columnsLeftToRight ? i : columns - i + 1;
}

/// The offsets of consecutive columns or rows differ by 0 or 1 wherever the model applies.
void requireSteps(const std::vector<int32_t>& offset, int32_t count) {
  // The sweeps move their obstacles by one place at most, so a larger or a negative step would
  // pair cells with the wrong line. Entry 0 belongs to no column or row and is left out.
  for (int32_t n = 2; n <= count; ++n) {
    int32_t step = offset[static_cast<size_t>(n)] - offset[static_cast<size_t>(n - 1)];
    if (step != 0 && step != 1) throw std::logic_error("the line offsets step by more than one");
  }
}

// Classes in processing order, row after row, addressed from 1 like the grid. `at` does not check
// its range.
struct Classes {
  const ProcessingGrid& grid;
  std::vector<uint8_t> cells;
  uint8_t& at(int32_t k, int32_t i) {
    return cells[static_cast<size_t>(k - 1) * static_cast<size_t>(grid.columns) + static_cast<size_t>(i - 1)];
  }
};

/// The obstacle of a line: its column or row and its elevation; none after a cell without data.
struct Obstacle {
  // Holds a column in the row-direction sweep and a row in the column-direction sweep. While there
  // is no elevation it is 0, and the sweeps still look up the offset of 0.
  int32_t index = 0;
  std::optional<RealNum> elevation;
};

/// Decides a cell on a line whose obstacle is `obstacle`, `steps` away (columns, rows) from it:
/// the class of the cell, which, Exposed, becomes the obstacle at `index`. A line that has just
/// entered the raster (`entering`) or has no obstacle starts at the cell.
uint8_t decide(const LiteralCellSize& cells, RealNum tanInflection, Obstacle& obstacle, std::optional<RealNum> cell,
               int32_t index, bool entering, int32_t columnSteps, int32_t rowSteps) {
  if (!cell) {
    // Data missing on a line ends the shelter of the obstacle before the gap; the next cell with
    // data starts the line afresh as exposed.
    obstacle = {};
    return WithoutDataClass;
  }
  bool exposed = true;
  if (entering || !obstacle.elevation) {
    exposed = true;  // the line starts here
  } else if (*cell >= *obstacle.elevation) {
    exposed = true;
  } else {
    // With cells 30 m square, an obstacle of 100 three rows back and a tangent of 0.1, the
    // distance is 90 and the drop 9, so the surface stands near 91: a cell of 90 is protected, one
    // of 92 is exposed.
    exposed = !literallyBelowSurface(cells, tanInflection, *cell, *obstacle.elevation, columnSteps, rowSteps);
  }
  // A protected cell leaves the obstacle alone, so that the cells behind it are still measured
  // from the same obstacle.
  if (!exposed) return ProtectedClass;
  obstacle = {index, cell};
  return ExposedClass;
}

// Follows lines that run along the columns and shift down by `offset(i)` rows, so the cell in
// column i lies on entry offset(i) + 1. With offsets 0, 0, 1, 1 one line passes through row 1,
// columns 1 and 2, then row 2, columns 3 and 4.
std::vector<uint8_t> rowDirectionSweep(const ProcessingGrid& grid, const LiteralCellSize& cells, RealNum mapped,
                                       RealNum tanInflection) {
  const int32_t columns = grid.columns;
  std::vector<int32_t> lineOffset = literalLineOffsets(LiteralSweep::RowDirection, mapped, cells, columns);
  requireSteps(lineOffset, columns);
  const int32_t lastOffset = lineOffset[static_cast<size_t>(columns)];
  // Steps of at most one keep lastOffset below `columns`, so the highest entry used, lastOffset +
  // 1, fits.
  std::vector<Obstacle> obstacle(static_cast<size_t>(columns) + 2);
  Classes classes{grid, std::vector<uint8_t>(grid.cells.size())};
  auto offset = [&](int32_t i) { return lineOffset[static_cast<size_t>(i)]; };
  for (int32_t k = 1; k <= grid.rows; ++k) {
    // The line entries move up one place; the entry at lastOffset + 1 has left the raster.
    for (int32_t j = lastOffset; j >= 1; --j) {
      // Going down from the last entry reads each one before it is overwritten; going up would
      // copy entry 1 into all of them.
      obstacle[static_cast<size_t>(j + 1)] = obstacle[static_cast<size_t>(j)];
    }
    // Line 1 starts at column 1.
    classes.at(k, 1) = decide(cells, tanInflection, obstacle[1], grid.elevation(k, 1), 1, true, 0, 0);
    for (int32_t i = 2; i <= columns; ++i) {
      int32_t d = offset(i) - offset(i - 1);
      Obstacle& line = obstacle[static_cast<size_t>(offset(i) + 1)];
      // In the first row each step of the offset meets a line with no earlier cell. In later rows
      // such a line comes from the row above and keeps its obstacle.
      bool entersThroughTop = k == 1 && d == 1;
      // An obstacle records just its column, so the row steps come from the offsets. For an index
      // of 0 this reads the unused entry 0, and `decide` ignores the steps then.
      classes.at(k, i) = decide(cells, tanInflection, line, grid.elevation(k, i), i, entersThroughTop, i - line.index,
                                offset(i) - offset(line.index));
    }
  }
  // A member of a local object is not moved out by itself on return; the explicit move avoids a
  // copy of all classes.
  return std::move(classes.cells);
}

// Follows lines that run down the rows and shift right by `offset(k)` columns. Entry i holds the
// obstacle of the line now passing through column i, so the entries move only in rows where the
// offset steps.
std::vector<uint8_t> columnDirectionSweep(const ProcessingGrid& grid, const LiteralCellSize& cells, RealNum mapped,
                                          RealNum tanInflection) {
  const int32_t columns = grid.columns;
  std::vector<int32_t> lineOffset = literalLineOffsets(LiteralSweep::ColumnDirection, mapped, cells, grid.rows);
  requireSteps(lineOffset, grid.rows);
  std::vector<Obstacle> obstacle(static_cast<size_t>(columns) + 2);
  Classes classes{grid, std::vector<uint8_t>(grid.cells.size())};
  auto offset = [&](int32_t k) { return lineOffset[static_cast<size_t>(k)]; };
  for (int32_t k = 1; k <= grid.rows; ++k) {
    if (k == 1) {
      // Every line starts at its cell of the first row.
      for (int32_t i = 1; i <= columns; ++i) {
        classes.at(k, i) =
            decide(cells, tanInflection, obstacle[static_cast<size_t>(i)], grid.elevation(k, i), k, true, 0, 0);
      }
      continue;
    }
    int32_t d = offset(k) - offset(k - 1);
    if (d == 1) {
      // The lines move one column right; the line of the last column leaves the raster and a new
      // line enters at column 1.
      for (int32_t j = columns - 1; j >= 1; --j) {
        obstacle[static_cast<size_t>(j + 1)] = obstacle[static_cast<size_t>(j)];
      }
      // Entry 1 still holds the obstacle of the line that has moved on to column 2; passing
      // `entering` as true keeps it from sheltering the new line.
      classes.at(k, 1) = decide(cells, tanInflection, obstacle[1], grid.elevation(k, 1), k, true, 0, 0);
    }
    // Starts at column 2 when the offset stepped, since column 1 was decided above, and at column
    // 1 otherwise.
    for (int32_t i = d + 1; i <= columns; ++i) {
      Obstacle& line = obstacle[static_cast<size_t>(i)];
      classes.at(k, i) = decide(cells, tanInflection, line, grid.elevation(k, i), k, false,
                                offset(k) - offset(line.index), k - line.index);
    }
  }
  return std::move(classes.cells);
}

}  // namespace

RealNum literalCellExtent(RealNum minimum, RealNum maximum, int32_t count) {
  return (maximum - minimum) / real(count);
}

// Folds the four quadrants onto 270 to 360: winds of 60, 120 and 240 all become 300, and 300
// stays. The two flags tell processingGrid which axes to mirror, so that the sweeps need to handle
// one quadrant only.
LiteralWind literalWind(RealNum windDirection, RealNum inflectionAngle) {
  const RealNum d = windDirection;
  LiteralWind wind;
  if (RealNum{0} <= d && d <= RealNum{90}) {
    wind = {RealNum{360} - d, true, false};
  } else if (RealNum{90} < d && d < RealNum{180}) {
    wind = {d + RealNum{180}, false, false};
  } else if (RealNum{180} <= d && d < RealNum{270}) {
    wind = {RealNum{540} - d, false, true};
  } else if (RealNum{270} <= d && d <= RealNum{360}) {
    wind = {d, true, true};
  } else {
    throw std::invalid_argument("a wind direction outside 0 to 360");
  }
  // Set after the branches, because each of them assigns the whole struct and would wipe it out.
  wind.tanInflection = literalTangent(inflectionAngle);
  return wind;
}

RealNum literalTangent(RealNum degrees) {
  RealNum radians = (degrees * LiteralPi) / RealNum{180};
  RealNum cos = cosine(radians);
  RealNum sin = sine(radians);
  return sin / cos;
}

// Returns the cell size unchanged unless the reference system is LAT/LONG, where degrees become
// metres or feet. The width also shrinks with the cosine of the middle latitude: at 60 degrees a
// cell of 0.001 by 0.001 degrees is about 55.6 m wide and 111.2 m high.
LiteralCellSize literalGroundCellSize(const LiteralRaster& raster) {
  LiteralCellSize cells{raster.cellWidth, raster.cellHeight};
  if (upperCased(raster.refSystem) != "LAT/LONG") return cells;
  RealNum midLatitude = (raster.maxY - raster.minY) / RealNum{2} + raster.minY;
  RealNum cos = cosine((midLatitude * LiteralPi) / RealNum{180});
  std::string units = upperCased(raster.valueUnits);
  if (units != "M" && units != "FT") throw std::invalid_argument("a LAT/LONG raster without metres or feet");
  RealNum factor = units == "M" ? MetresPerDegree : FeetPerDegree;
  cells.width = (cells.width * factor) * cos;
  cells.height = cells.height * factor;
  return cells;
}

// The mapped direction at which a line runs along the diagonal of a cell: 315 for square cells,
// about 296.6 for cells twice as wide as high. Below it a line shifts by less than one row per
// column, above it by less than one column per row.
RealNum literalThreshold(const LiteralCellSize& cells) {
  return RealNum{360} - (arcTangent(cells.width / cells.height) * RealNum{180}) / LiteralPi;
}

ProcessingGrid processingGrid(const LiteralRaster& raster, const LiteralWind& wind) {
  ProcessingGrid grid{raster.rows, raster.columns, {}};
  grid.cells.reserve(static_cast<size_t>(raster.rows) * static_cast<size_t>(raster.columns));
  for (int32_t k = 1; k <= raster.rows; ++k) {
    for (int32_t i = 1; i <= raster.columns; ++i) {
      grid.cells.push_back(
          elevationAt(raster, fileRowOf(k, raster.rows, wind), fileColumnOf(i, raster.columns, wind)));
    }
  }
  return grid;
}

std::vector<int32_t> literalLineOffsets(LiteralSweep sweep, RealNum mappedDirection, const LiteralCellSize& cells,
                                        int32_t count) {
  bool byRows = sweep == LiteralSweep::RowDirection;
  RealNum angle = byRows ? ((mappedDirection - RealNum{270}) * LiteralPi) / RealNum{180}
                         : ((RealNum{360} - mappedDirection) * LiteralPi) / RealNum{180};
  RealNum cos = cosine(angle);
  RealNum sin = sine(angle);
  RealNum lineSlope = sin / cos;
  RealNum along = byRows ? cells.width : cells.height;
  RealNum across = byRows ? cells.height : cells.width;
  std::vector<int32_t> offset(static_cast<size_t>(count) + 1);
  for (int32_t n = 1; n <= count; ++n) {
    RealNum steps = real(n - 1);
    // Each offset is computed from the first cell instead of adding up steps, so rounding does not
    // build up. At 300 degrees with square cells the row-direction slope is about 0.577, and 0,
    // 0.577, 1.155, 1.732 round to 0, 1, 1, 2.
    offset[static_cast<size_t>(n)] = roundToLongInt(((steps * lineSlope) * along) / across);
  }
  return offset;
}

RealNum literalDistance(const LiteralCellSize& cells, int32_t columnSteps, int32_t rowSteps) {
  RealNum u = real(columnSteps) * cells.width;
  RealNum v = real(rowSteps) * cells.height;
  // Three columns and four rows of 30 m cells give sides of 90 and 120 and a distance of 150.
  return squareRoot(u * u + v * v);
}

RealNum literalDrop(const LiteralCellSize& cells, RealNum tanInflection, int32_t columnSteps, int32_t rowSteps) {
  return literalDistance(cells, columnSteps, rowSteps) * tanInflection;
}

bool literallyBelowSurface(const LiteralCellSize& cells, RealNum tanInflection, RealNum elevation,
                           RealNum obstacleElevation, int32_t columnSteps, int32_t rowSteps) {
  RealNum drop = literalDrop(cells, tanInflection, columnSteps, rowSteps);
  // The comparison is strict: with an obstacle of 100 and a drop of 15, a cell of 84 is below the
  // surface and one of 85 is not.
  return elevation < obstacleElevation - drop;
}

bool literallyBelowSurface(const LiteralCellSize& cells, RealNum tanInflection, int16_t elevation,
                           int16_t obstacleElevation, int32_t columnSteps, int32_t rowSteps) {
  return literallyBelowSurface(cells, tanInflection, real(elevation), real(obstacleElevation), columnSteps, rowSteps);
}

// The sweep must suit the direction: rows at 340 degrees with square cells would shift by about
// 2.7 a column, and requireSteps throws std::logic_error.
std::vector<uint8_t> sweepLiterally(LiteralSweep sweep, const ProcessingGrid& grid, const LiteralCellSize& cells,
                                    RealNum mappedDirection, RealNum tanInflection) {
  return sweep == LiteralSweep::RowDirection ? rowDirectionSweep(grid, cells, mappedDirection, tanInflection)
                                             : columnDirectionSweep(grid, cells, mappedDirection, tanInflection);
}

LiteralClasses classifyLiterally(const LiteralRaster& raster, RealNum windDirection, RealNum inflectionAngle) {
  LiteralWind wind = literalWind(windDirection, inflectionAngle);
  LiteralCellSize cells = literalGroundCellSize(raster);
  // Needs the size on the ground, since the conversion from degrees changes the ratio of width to
  // height and with it the threshold.
  RealNum threshold = literalThreshold(cells);
  LiteralClasses result;
  // A direction exactly at the threshold goes to the column-direction sweep.
  result.sweep = wind.mappedDirection < threshold ? LiteralSweep::RowDirection : LiteralSweep::ColumnDirection;
  ProcessingGrid grid = processingGrid(raster, wind);
  std::vector<uint8_t> classes = sweepLiterally(result.sweep, grid, cells, wind.mappedDirection, wind.tanInflection);
  result.image.assign(classes.size(), '\0');
  for (int32_t k = 1; k <= raster.rows; ++k) {
    for (int32_t i = 1; i <= raster.columns; ++i) {
      size_t fileCell = static_cast<size_t>(fileRowOf(k, raster.rows, wind) - 1) * static_cast<size_t>(raster.columns) +
                        static_cast<size_t>(fileColumnOf(i, raster.columns, wind) - 1);
      result.image[fileCell] =
          static_cast<char>(classes[static_cast<size_t>(k - 1) * static_cast<size_t>(raster.columns) +
                                    static_cast<size_t>(i - 1)]);
    }
  }
  return result;
}

::testing::AssertionResult sameClasses(std::string_view actual, std::string_view expected, int32_t rows,
                                       int32_t columns) {
  // Must come first, as the loop below indexes both images by the size of one.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << "the image holds " << actual.size() << " cells, the model "
                                         << expected.size() << " (" << rows << " x " << columns << ")";
  }
  size_t differing = 0;
  size_t first = actual.size();
  for (size_t n = 0; n < actual.size(); ++n) {
    if (actual[n] == expected[n]) continue;
    if (differing++ == 0) first = n;
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  // Keeps the division below defined when the column count is zero or negative. With 4 columns, a
  // first difference at index 7 is reported as row 2, column 4.
  size_t width = columns > 0 ? static_cast<size_t>(columns) : 1;
  return ::testing::AssertionFailure() << differing << " of " << actual.size() << " cells differ; the first at row "
                                       << first / width + 1 << ", column " << first % width + 1
                                       << ": class " << static_cast<int>(actual[first])
                                       << ", the model gives " << static_cast<int>(expected[first]);
}

}  // namespace leemap::testing
