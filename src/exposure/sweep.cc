#include "exposure/sweep.h"

#include "exposure/cell_geometry.h"

namespace leemap {

template <SweepElevation Elevation>
Sweep<Elevation> startSweep(const SweepSetting& setting, SweepLines<Elevation>& lines) {
  Sweep<Elevation> sweep;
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
  if (sweep.alongRows) {
    classifyRowDirectionRow(sweep.rowDirection, k, elevation, classRow, withData);
  } else {
    classifyColumnDirectionRow(sweep.columnDirection, k, elevation, classRow, withData);
  }
}

RowBlock blockOf(Sweep<int16_t>& sweep, int32_t k, const SweepRow<int16_t>* rows) {
  RowBlock block;
  block.first = k;
  for (int32_t n = 0; n < LockStepRows; ++n) {
    block.elevation[n] = rows[n].elevation;
    block.classRow[n] = rows[n].classRow;
    block.withData[n] = rows[n].withData;
    block.masked |= rows[n].withData != nullptr;
  }
  if (!block.masked) return block;
  SweepLines<int16_t>& lines = sweep.alongRows ? *sweep.rowDirection.lines : *sweep.columnDirection.lines;
  int32_t columns = sweep.alongRows ? sweep.rowDirection.columns : sweep.columnDirection.columns;
  auto entries = static_cast<size_t>(columns) + 1;
  if (lines.everyCellWithData.size() != entries) lines.everyCellWithData.assign(entries, 1);
  for (const uint8_t*& withData : block.withData) {
    if (withData == nullptr) withData = lines.everyCellWithData.data();
  }
  return block;
}

template Sweep<int16_t> startSweep(const SweepSetting&, SweepLines<int16_t>&);
template Sweep<RealNum> startSweep(const SweepSetting&, SweepLines<RealNum>&);
template void classifySweepRow(Sweep<int16_t>&, int32_t, const int16_t*, uint8_t*, const uint8_t*);
template void classifySweepRow(Sweep<RealNum>&, int32_t, const RealNum*, uint8_t*, const uint8_t*);

}  // namespace leemap
