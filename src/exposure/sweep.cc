/*
 * Picks one of two sweeps per run and passes each row to it: startSweep fills only the chosen
 * state, and the alongRows flag it sets steers each later classifySweepRow call.
 */
#include "exposure/sweep.h"

#include "exposure/cell_geometry.h"

namespace leemap {

template <SweepElevation Elevation>
Sweep<Elevation> startSweep(const SweepSetting& setting, SweepLines<Elevation>& lines) {
  Sweep<Elevation> sweep;
  // The comparison is strict, so a direction equal to the threshold takes the column-direction
  // sweep.
  sweep.alongRows = setting.mappedDirection < sweepThreshold(setting.cellSize);
  if (sweep.alongRows) {
    sweep.rowDirection = startRowDirectionSweep(setting, lines);
  } else {
    sweep.columnDirection = startColumnDirectionSweep(setting, lines);
  }
  return sweep;
}

template <SweepElevation Elevation>
void classifySweepRow(Sweep<Elevation>& sweep, int32_t k, const Elevation* elevation, uint8_t* classRow,
                      const uint8_t* withData) {
  // The flag must stay as startSweep left it, since the other state was never started.
  if (sweep.alongRows) {
    classifyRowDirectionRow(sweep.rowDirection, k, elevation, classRow, withData);
  } else {
    classifyColumnDirectionRow(sweep.columnDirection, k, elevation, classRow, withData);
  }
}

// The template bodies are visible only here, so other source files link against these
// instantiations.
template Sweep<int16_t> startSweep(const SweepSetting&, SweepLines<int16_t>&);
template Sweep<RealNum> startSweep(const SweepSetting&, SweepLines<RealNum>&);
template void classifySweepRow(Sweep<int16_t>&, int32_t, const int16_t*, uint8_t*, const uint8_t*);
template void classifySweepRow(Sweep<RealNum>&, int32_t, const RealNum*, uint8_t*, const uint8_t*);

}  // namespace leemap
