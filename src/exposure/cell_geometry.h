#pragma once
// The cell size in the units of the elevations and its check, and the direction of the cell
// diagonal that chooses the sweep.

#include <optional>

#include "idrisi/raster_checks.h"
#include "idrisi/raster_doc.h"
#include "idrisi/refusal.h"

namespace leemap {

/// Metres and feet per degree of latitude.
inline constexpr RealNum MetresPerDegree{111195};
inline constexpr RealNum FeetPerDegree{364812};

/// The cosine of the mid-latitude of the raster, cosine((((maxY - minY) / 2 + minY) x pi) / 180),
/// or the failure of the step that overflows.
struct MidLatitudeCosine {
  RealNum cosine;
  std::optional<Failure> failure;
};
MidLatitudeCosine tryMidLatitudeCosine(const RasterDoc& doc);

/// The same, ending the run at a step that overflows.
RealNum midLatitudeCosine(const RasterDoc& doc);

/// Refuses negative counts and cell sizes, and a latitude/longitude raster whose mid-latitude
/// would turn its cell width negative: the sweeps index their arrays by offsets that must not be.
/// Never ends the run itself: a mid-latitude too large to turn into radians is left to the degree
/// conversion, which reports the overflow.
Refusal checkCellSize(const RasterDoc& doc, const CellSize& cellSize, const UnitTexts& units);

/// The cell size on the ground, in the units of the elevations: the documentation's cell size,
/// or for a latitude/longitude raster its degrees turned into metres or feet.
CellSize groundCellSize(const RasterDoc& doc, const UnitTexts& units, const CellSize& cellSize);

/// The direction of the cell diagonal as seen in processing order:
/// 360 - (arctangent(cellWidth / cellHeight) x 180) / pi.
RealNum sweepThreshold(const CellSize& cellSize);

}  // namespace leemap
