#pragma once
// The sweep of a raster: the one of the two sweeps that the cell diagonal chooses for the wind,
// started from its setting and then fed one elevation row at a time in processing order, handing
// back one class row. It never opens a file: its front end brings the rows in and takes the
// classes out.

#include <cstdint>

#include "exposure/column_direction_sweep.h"
#include "exposure/row_direction_sweep.h"
#include "exposure/sweep_lines.h"

namespace leemap {

struct Sweep {
  bool alongRows = true;  // the row-direction sweep runs; else the column-direction sweep
  RowDirectionState rowDirection;
  ColumnDirectionState columnDirection;
};

/// Chooses the row-direction sweep for a mapped direction below the threshold of the setting's
/// cells and the column-direction sweep from the threshold on, and starts it.
Sweep startSweep(const SweepSetting& setting, SweepLines& lines);

/// Classifies processing row k (elevation and classRow indexed from 1); rows come in order from 1.
void classifySweepRow(Sweep& sweep, int32_t k, const int16_t* elevation, uint8_t* classRow);

}  // namespace leemap
