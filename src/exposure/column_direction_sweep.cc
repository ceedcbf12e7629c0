#include "exposure/column_direction_sweep.h"

#include <cstring>

namespace leemap {

ColumnDirectionState startColumnDirectionSweep(const SweepSetting& setting, SweepLines& lines) {
  computeLineOffsets(lines, setting.rows, RealNum{360} - setting.mappedDirection, setting.cellSize.cellHeight,
                     setting.cellSize.cellWidth);
  return {&lines, setting.columns, prepareShelterTest(setting.cellSize, setting.tanInflection)};
}

void classifyColumnDirectionRow(ColumnDirectionState& state, int32_t k, const int16_t* elevation,
                                uint8_t* classRow) {
  int16_t* offset = state.lines->lineOffset.data();
  int16_t* obstacleIndex = state.lines->obstacleIndex.data();
  int16_t* obstacleElevation = state.lines->obstacleElevation.data();

  if (k == 1) {
    // Every line starts at its cell of the first row.
    for (int32_t i = 1; i <= state.columns; ++i) {
      obstacleIndex[i] = 1;
      obstacleElevation[i] = elevation[i];
      classRow[i] = Exposed;
    }
    return;
  }

  int32_t step = offset[k] - offset[k - 1];
  if (step == 1) {
    // The lines move one column right; a new line enters at column 1.
    size_t moved = static_cast<size_t>(state.columns - 1) * sizeof(int16_t);
    std::memmove(obstacleIndex + 2, obstacleIndex + 1, moved);
    std::memmove(obstacleElevation + 2, obstacleElevation + 1, moved);
    obstacleIndex[1] = static_cast<int16_t>(k);
    obstacleElevation[1] = elevation[1];
    classRow[1] = Exposed;
  }

  for (int32_t i = step + 1; i <= state.columns; ++i) {
    bool exposed = elevation[i] >= obstacleElevation[i];
    if (!exposed) {
      int16_t p = obstacleIndex[i];
      exposed = !isBelowSurface(state.shelter, elevation[i], obstacleElevation[i],
                                static_cast<int16_t>(offset[k] - offset[p]), static_cast<int16_t>(k - p));
    }
    if (exposed) {
      obstacleIndex[i] = static_cast<int16_t>(k);
      obstacleElevation[i] = elevation[i];
      classRow[i] = Exposed;
    } else {
      classRow[i] = Protected;
    }
  }
}

void columnDirectionSweep(const SweepSetting& setting, RowStreams& streams, SweepLines& lines) {
  ColumnDirectionState state = startColumnDirectionSweep(setting, lines);
  for (int32_t k = 1; k <= setting.rows; ++k) {
    readElevationRow(streams, k);
    classifyColumnDirectionRow(state, k, streams.elevation.data(), streams.classRow.data());
    writeClassRow(streams, k);
  }
}

}  // namespace leemap
