#include "exposure/sweep.h"

#include "exposure/cell_geometry.h"

namespace leemap {

Sweep startSweep(const SweepSetting& setting, SweepLines& lines) {
  Sweep sweep;
  sweep.alongRows = setting.mappedDirection < sweepThreshold(setting.cellSize);
  if (sweep.alongRows) {
    sweep.rowDirection = startRowDirectionSweep(setting, lines);
  } else {
    sweep.columnDirection = startColumnDirectionSweep(setting, lines);
  }
  return sweep;
}

void classifySweepRow(Sweep& sweep, int32_t k, const int16_t* elevation, uint8_t* classRow) {
  if (sweep.alongRows) {
    classifyRowDirectionRow(sweep.rowDirection, k, elevation, classRow);
  } else {
    classifyColumnDirectionRow(sweep.columnDirection, k, elevation, classRow);
  }
}

}  // namespace leemap
