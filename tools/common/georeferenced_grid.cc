/*
 * Works out the ground size of a raster's cells with the model's own arithmetic. The first
 * overload builds a ModelGrid from the raster, dividing its extent by its columns and rows, and
 * passes it to the second, which turns away negative sizes and calls the core. The divisions and
 * the core's size functions run inside guardedModelCall, which turns an arithmetic failure into a
 * reason.
 */
#include "common/georeferenced_grid.h"

#include "common/core_guard.h"
#include "common/idrisi_text.h"
#include "common/tool_messages.h"
#include "exposure/cell_geometry.h"
#include "numeric/number_forms.h"

namespace leemap::tools {

std::optional<CellSize> groundCellSize(const GeoreferencedGrid& raster, std::string& problem) {
  // The grid as the documentation that leemap-import writes of this raster describes it: its
  // extent in 7 decimals, read as the program reads them.
  ModelGrid grid;
  grid.rows = raster.rows;
  grid.columns = raster.columns;
  grid.geographic = raster.geographic;
  grid.elevationUnit = raster.elevationUnit;
  if (!raster.geographic) grid.coordinateUnit = raster.horizontalUnit;
  RealNum minX, maxX;
  const GridExtent& extent = raster.extent;
  for (auto [field, edge] : {std::pair{&minX, extent.minX}, std::pair{&maxX, extent.maxX},
                             std::pair{&grid.minY, extent.minY}, std::pair{&grid.maxY, extent.maxY}}) {
    // The edge is rounded before the model sees it: 1.23456789 is read from the text 1.2345679.
    std::string text = sevenDecimals(edge);
    RealConversion read = parseRealNum(text);
    if (read.failPosition != 0) {
      problem = "its extent " + text + " is beyond the model's numbers";
      return std::nullopt;
    }
    *field = read.value;
  }
  bool computed = guardedModelCall(
      [&] {
        grid.cellSize = {(maxX - minX) / realFromLongInt(grid.columns),
                         (grid.maxY - grid.minY) / realFromLongInt(grid.rows)};
      },
      problem);
  if (!computed) return std::nullopt;
  std::optional<CellSize> cell = groundCellSize(grid, problem);
  // An extent whose edges agree to 7 decimals gives cells of 0, which the second overload lets
  // through and this one refuses.
  if (cell && (!(cell->cellWidth > RealNum{}) || !(cell->cellHeight > RealNum{}))) {
    problem = "its cells are " + messageNumber(cell->cellWidth.value) + " by " +
              messageNumber(cell->cellHeight.value) +
              " on the ground from the 7 decimals of its extent; cells of no size have no shelter";
    return std::nullopt;
  }
  return cell;
}

std::optional<CellSize> groundCellSize(const ModelGrid& grid, std::string& problem) {
  CellSize cell;
  bool negative = false;
  bool computed = guardedModelCall(
      [&] {
        // A negative size is only flagged here; its reason is set after the guard, which writes
        // `problem` itself only when the run fails.
        negative = hasNegativeCellSize(grid);
        if (!negative) cell = leemap::groundCellSize(grid);
      },
      problem);
  if (!computed) return std::nullopt;
  if (negative) {
    problem = "its cells come out of negative size at its mid-latitude";
    return std::nullopt;
  }
  return cell;
}

}  // namespace leemap::tools
