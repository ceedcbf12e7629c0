#pragma once
// The grid of the input raster as its documentation describes it, for the model.

#include "exposure/model_grid.h"
#include "idrisi/raster_checks.h"
#include "idrisi/raster_doc.h"

namespace leemap {

/// The documentation's rows, columns, cell size and extent north to south; geographic where the
/// reference system is the whole text LAT/LONG, with elevations in metres or, for the value units
/// FT, in feet. Other reference systems have their coordinates in the unit of the elevations, as
/// the unit check has made sure.
ModelGrid documentedGrid(const RasterDoc& doc, const UnitTexts& units);

}  // namespace leemap
