/*
 * Works out reference shelter measures by brute force: each cell with data walks back along its
 * line, one step at a time, and gathers everything it needs from the cells it passes. The classes
 * and line offsets come first, because the walk follows the offsets and finds its obstacle by
 * class. Results are built in processing order, and the raster entry point then moves them to file
 * order.
 */
#include "support/literal_measures.h"

#include <cmath>
#include <limits>

namespace leemap::testing {
namespace {

constexpr double LiteralDegreesPerRadian = 180 / 3.14159265358979323846;

/// A cell upwind of another on its line: where it lies and the steps between them.
struct Upwind {
  int32_t k = 0;
  int32_t i = 0;
  int32_t columnSteps = 0;
  int32_t rowSteps = 0;
};

/// The cell `m` steps upwind of cell (k, i), where it lies within the raster.
std::optional<Upwind> upwindOf(LiteralSweep sweep, const std::vector<int32_t>& offset, const ProcessingGrid& grid,
                               int32_t k, int32_t i, int32_t m) {
  // Only differences of offsets are used, so the steps depend on both ends of the walk. In a row
  // sweep from k = 5, i = 4 with m = 2 and offsets 3 at column 4 and 1 at column 2, the upwind
  // cell is row 3, column 2, two steps away each way.
  auto at = [&](int32_t n) { return offset[static_cast<size_t>(n)]; };
  Upwind cell;
  if (sweep == LiteralSweep::RowDirection) {
    if (i - m < 1) return std::nullopt;
    cell = {k - (at(i) - at(i - m)), i - m, m, at(i) - at(i - m)};
  } else {
    if (k - m < 1) return std::nullopt;
    cell = {k - m, i - (at(k) - at(k - m)), at(k) - at(k - m), m};
  }
  // The coordinate shifted by the offsets can leave the grid while the one shifted by m is still
  // inside.
  if (cell.k < 1 || cell.i < 1 || cell.i > grid.columns) return std::nullopt;
  return cell;
}

}  // namespace

LiteralMeasures measureLiterally(LiteralSweep sweep, const ProcessingGrid& grid, const LiteralCellSize& cells,
                                 RealNum mappedDirection, RealNum tanInflection, std::optional<double> reach) {
  LiteralMeasures measures;
  measures.classes = sweepLiterally(sweep, grid, cells, mappedDirection, tanInflection);
  // A row sweep needs one offset per column, a column sweep one per row.
  int32_t count = sweep == LiteralSweep::RowDirection ? grid.columns : grid.rows;
  std::vector<int32_t> offset = literalLineOffsets(sweep, mappedDirection, cells, count);
  size_t size = grid.cells.size();
  // NaN remains wherever a cell has no data; angle and quotient also keep it when no upwind cell
  // lies within reach.
  measures.depth.assign(size, NAN);
  measures.distance.assign(size, NAN);
  measures.angle.assign(size, NAN);
  measures.quotient.assign(size, NAN);
  measures.belowSomeSurface.assign(size, 0);
  for (int32_t k = 1; k <= grid.rows; ++k) {
    for (int32_t i = 1; i <= grid.columns; ++i) {
      size_t cell = static_cast<size_t>(k - 1) * static_cast<size_t>(grid.columns) + static_cast<size_t>(i - 1);
      std::optional<RealNum> elevation = grid.elevation(k, i);
      if (!elevation) continue;
      std::optional<Upwind> obstacle;
      // Starting at 0 would hide negative quotients, which are valid when all the upwind cells are
      // lower.
      double best = -std::numeric_limits<double>::infinity();
      for (int32_t m = 1;; ++m) {
        std::optional<Upwind> upwind = upwindOf(sweep, offset, grid, k, i, m);
        if (!upwind) break;
        std::optional<RealNum> height = grid.elevation(upwind->k, upwind->i);
        // A gap ends the walk, so nothing beyond it can shelter this cell.
        if (!height) break;
        size_t at = static_cast<size_t>(upwind->k - 1) * static_cast<size_t>(grid.columns) +
                    static_cast<size_t>(upwind->i - 1);
        // Steps grow with m, so the first Exposed cell is the nearest. The walk goes on, since
        // farther cells still count for the surfaces and the angle.
        if (!obstacle && measures.classes[at] == 2) obstacle = upwind;
        RealNum surface = *height - literalDrop(cells, tanInflection, upwind->columnSteps, upwind->rowSteps);
        if (*elevation < surface) measures.belowSomeSurface[cell] = 1;
        double u = upwind->columnSteps * cells.width.value;
        double v = upwind->rowSteps * cells.height.value;
        double d = std::sqrt(u * u + v * v);
        // The reach is inclusive and limits only the angle: a cell 20 higher at distance 100 gives
        // 0.2, about 11.3 degrees.
        if (!reach || d <= *reach) best = std::max(best, (height->value - elevation->value) / d);
      }
      if (best > -std::numeric_limits<double>::infinity()) {
        measures.angle[cell] = static_cast<float>(std::atan(best) * LiteralDegreesPerRadian);
        measures.quotient[cell] = best;
      }
      if (!obstacle) {
        measures.depth[cell] = 0;
        measures.distance[cell] = 0;
        continue;
      }
      // Always holds a value, because the walk stops before accepting a cell without data.
      std::optional<RealNum> obstacleElevation = grid.elevation(obstacle->k, obstacle->i);
      RealNum drop = literalDrop(cells, tanInflection, obstacle->columnSteps, obstacle->rowSteps);
      // The exact difference, as a float of its sign: the smallest positive float for a positive
      // difference too small for one, +0 for one that rounds to 0.
      double difference = (*obstacleElevation - drop).value - elevation->value;
      // Not clamped: obstacle 50, drop 12 and elevation 45 give -7.
      float depth = static_cast<float>(difference);
      if (depth == 0) depth = difference > 0 ? 0x1p-149f : 0.0f;
      measures.depth[cell] = depth;
      bool isProtected = measures.classes[cell] == 1;
      measures.distance[cell] =
          isProtected ? static_cast<float>(literalDistance(cells, obstacle->columnSteps, obstacle->rowSteps).value)
                      : 0.0f;
    }
  }
  return measures;
}

LiteralMeasures measureRasterLiterally(const LiteralRaster& raster, RealNum windDirection, RealNum inflectionAngle,
                                       std::optional<double> reach) {
  LiteralWind wind = literalWind(windDirection, inflectionAngle);
  LiteralCellSize cells = literalGroundCellSize(raster);
  LiteralSweep sweep =
      wind.mappedDirection < literalThreshold(cells) ? LiteralSweep::RowDirection : LiteralSweep::ColumnDirection;
  LiteralMeasures inOrder = measureLiterally(sweep, processingGrid(raster, wind), cells, wind.mappedDirection,
                                             wind.tanInflection, reach);
  // The copy supplies the sizes; reading from inOrder keeps mirrored writes from overwriting
  // values still needed.
  LiteralMeasures measures = inOrder;
  for (int32_t k = 1; k <= raster.rows; ++k) {
    for (int32_t i = 1; i <= raster.columns; ++i) {
      // With 4 rows taken bottom-up, k = 1 is file row 4.
      int32_t fileRow = wind.rowsTopDown ? k : raster.rows - k + 1;
      int32_t fileColumn = wind.columnsLeftToRight ? i : raster.columns - i + 1;
      size_t file = static_cast<size_t>(fileRow - 1) * static_cast<size_t>(raster.columns) +
                    static_cast<size_t>(fileColumn - 1);
      size_t processing = static_cast<size_t>(k - 1) * static_cast<size_t>(raster.columns) + static_cast<size_t>(i - 1);
      measures.classes[file] = inOrder.classes[processing];
      measures.depth[file] = inOrder.depth[processing];
      measures.distance[file] = inOrder.distance[processing];
      measures.angle[file] = inOrder.angle[processing];
      measures.quotient[file] = inOrder.quotient[processing];
      measures.belowSomeSurface[file] = inOrder.belowSomeSurface[processing];
    }
  }
  return measures;
}

}  // namespace leemap::testing
