#pragma once
// The classification of the raster: the sweep fed from the row streams.

#include "exposure/model_grid.h"
#include "exposure/sweep_lines.h"
#include "exposure/wind_frame.h"
#include "raster/row_streams.h"

namespace leemap {

/// Sets up the sweep that the cell diagonal chooses for the wind and runs every processing row
/// through it, from its elevation row to its class row; a failure of the streams ends the run.
/// Gives the cell size on the ground that the sweep used.
CellSize classifyRaster(const ModelGrid& grid, const WindFrame& frame, RowStreams& streams, SweepLines<int16_t>& lines);

}  // namespace leemap
