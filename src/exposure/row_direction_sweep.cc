#include "exposure/row_direction_sweep.h"

#include <cstring>

namespace leemap {

RowDirectionState startRowDirectionSweep(const SweepSetting& setting, SweepLines& lines) {
  computeLineOffsets(lines, setting.columns, setting.mappedDirection - RealNum{270}, setting.cellSize.cellWidth,
                     setting.cellSize.cellHeight);
  return {&lines, setting.columns, lines.lineOffset[static_cast<size_t>(setting.columns)],
          prepareShelterTest(setting.cellSize, setting.tanInflection)};
}

void classifyRowDirectionRow(RowDirectionState& state, int32_t k, const int16_t* elevation, uint8_t* classRow) {
  int16_t* offset = state.lines->lineOffset.data();
  int16_t* obstacleIndex = state.lines->obstacleIndex.data();
  int16_t* obstacleElevation = state.lines->obstacleElevation.data();

  // Every line's number grows by one; the line beyond lastOffset + 1 has left through the right edge.
  if (state.lastOffset > 0) {
    size_t moved = static_cast<size_t>(state.lastOffset) * sizeof(int16_t);
    std::memmove(obstacleIndex + 2, obstacleIndex + 1, moved);
    std::memmove(obstacleElevation + 2, obstacleElevation + 1, moved);
  }
  // Line 1 starts at column 1.
  obstacleIndex[1] = 1;
  obstacleElevation[1] = elevation[1];
  classRow[1] = Exposed;

  for (int32_t i = 2; i <= state.columns; ++i) {
    int32_t line = offset[i] + 1;
    bool entersThroughTop = k == 1 && offset[i] - offset[i - 1] == 1;
    bool exposed = entersThroughTop || elevation[i] >= obstacleElevation[line];
    if (!exposed) {
      int16_t p = obstacleIndex[line];
      exposed = !isBelowSurface(state.shelter, elevation[i], obstacleElevation[line], static_cast<int16_t>(i - p),
                                static_cast<int16_t>(offset[i] - offset[p]));
    }
    if (exposed) {
      obstacleIndex[line] = static_cast<int16_t>(i);
      obstacleElevation[line] = elevation[i];
      classRow[i] = Exposed;
    } else {
      classRow[i] = Protected;
    }
  }
}

void rowDirectionSweep(const SweepSetting& setting, RowStreams& streams, SweepLines& lines) {
  RowDirectionState state = startRowDirectionSweep(setting, lines);
  for (int32_t k = 1; k <= setting.rows; ++k) {
    readElevationRow(streams, k);
    classifyRowDirectionRow(state, k, streams.elevation.data(), streams.classRow.data());
    writeClassRow(streams, k);
  }
}

}  // namespace leemap
