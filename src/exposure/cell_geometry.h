#pragma once
// The cell size in the units of the elevations, and the choice of sweep.

#include "exposure/sweep_lines.h"
#include "exposure/wind_frame.h"
#include "idrisi/raster_checks.h"
#include "idrisi/raster_doc.h"
#include "raster/row_streams.h"

namespace leemap {

/// Metres and feet per degree of latitude.
inline constexpr RealNum MetresPerDegree{111195};
inline constexpr RealNum FeetPerDegree{364812};

/// The cosine of the mid-latitude of the raster, cosine((((maxY - minY) / 2 + minY) x pi) / 180),
/// or the code and the operation of the step that overflows.
struct MidLatitudeCosine {
  RealNum cosine;
  int code = 0;
  Operation failed = Operation::Subtract;
};
MidLatitudeCosine tryMidLatitudeCosine(const RasterDoc& doc);

/// The same, ending the run at a step that overflows.
RealNum midLatitudeCosine(const RasterDoc& doc);

/// Turns the degree cell size of a latitude/longitude raster into metres or feet on the ground.
void convertDegreeCellSize(const RasterDoc& doc, const UnitTexts& units, CellSize& cellSize);

/// The direction of the cell diagonal as seen in processing order:
/// 360 - (arctangent(cellWidth / cellHeight) x 180) / pi.
RealNum sweepThreshold(const CellSize& cellSize);

/// Converts the cell size where needed, chooses the sweep by the threshold and runs it.
void classifyRaster(const RasterDoc& doc, const UnitTexts& units, CellSize& cellSize, const WindFrame& frame,
                    RowStreams& streams, SweepLines& lines);

}  // namespace leemap
