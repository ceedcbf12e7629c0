#pragma once
// The cell size in the unit of the elevations and its check, and the direction of the cell
// diagonal that chooses the sweep.

#include <optional>

#include "exposure/model_grid.h"
#include "numeric/error_codes.h"
#include "numeric/real_num.h"

namespace leemap {

/// Metres and feet per degree of latitude.
inline constexpr RealNum MetresPerDegree{111195};
inline constexpr RealNum FeetPerDegree{364812};

/// The cosine of the mid-latitude of the grid, cosine((((maxY - minY) / 2 + minY) x pi) / 180),
/// or the failure of the step that overflows.
struct MidLatitudeCosine {
  RealNum cosine;
  std::optional<Failure> failure;
};
MidLatitudeCosine tryMidLatitudeCosine(const ModelGrid& grid);

/// The same, ending the run at a step that overflows.
RealNum midLatitudeCosine(const ModelGrid& grid);

/// Whether the grid has negative counts or cell sizes, or is geographic with a mid-latitude that
/// turns its cell width negative: the sweeps index their arrays by offsets that must not be. Never
/// ends the run itself: a mid-latitude too large to turn into radians is left to the degree
/// conversion, which reports the overflow.
bool hasNegativeCellSize(const ModelGrid& grid);

/// The horizontal size of a cell in the unit of the elevations: a geographic grid's degrees turned
/// into metres or feet at its mid-latitude, coordinates in another unit than the elevations
/// converted into theirs.
CellSize groundCellSize(const ModelGrid& grid);

/// The direction of the cell diagonal as seen in processing order:
/// 360 - (arctangent(cellWidth / cellHeight) x 180) / pi.
RealNum sweepThreshold(const CellSize& cellSize);

}  // namespace leemap
