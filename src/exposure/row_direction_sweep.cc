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
  SweepLines& lines = *state.lines;
  const int16_t* offset = lines.lineOffset.data();
  int16_t* obstacleIndex = lines.obstacleIndex.data();
  int16_t* obstacleElevation = lines.obstacleElevation.data();
  int16_t* obstacleOffset = lines.obstacleOffset.data();
  const ShelterTest shelter = state.shelter;
  const int32_t columns = state.columns;

  // Every line's number grows by one; the line beyond lastOffset + 1 has left through the right edge.
  if (state.lastOffset > 0) {
    size_t moved = static_cast<size_t>(state.lastOffset) * sizeof(int16_t);
    std::memmove(obstacleIndex + 2, obstacleIndex + 1, moved);
    std::memmove(obstacleElevation + 2, obstacleElevation + 1, moved);
    std::memmove(obstacleOffset + 2, obstacleOffset + 1, moved);
  }
  // Line 1 starts at column 1.
  obstacleIndex[1] = 1;
  obstacleElevation[1] = elevation[1];
  obstacleOffset[1] = offset[1];
  classRow[1] = Exposed;

  for (int32_t i = 2; i <= columns; ++i) {
    int16_t cellOffset = offset[i];
    int32_t line = cellOffset + 1;
    int16_t cell = elevation[i];
    int16_t obstacle = obstacleElevation[line];
    int16_t p = obstacleIndex[line];
    int16_t obstacleAt = obstacleOffset[line];
    // In the first row a line that enters through the top edge starts at its cell.
    bool entersThroughTop = k == 1 && cellOffset - offset[i - 1] == 1;
    // Branches, not selects: along a line each cell waits for the decision on the one before,
    // and predicting the common outcome keeps that chain short.
    if (!entersThroughTop && isBelowSurface(shelter, cell, obstacle, static_cast<int16_t>(i - p),
                                         static_cast<int16_t>(cellOffset - obstacleAt))) {
      classRow[i] = Protected;
    } else {
      // An exposed cell becomes the obstacle of its line.
      obstacleIndex[line] = static_cast<int16_t>(i);
      obstacleElevation[line] = cell;
      obstacleOffset[line] = cellOffset;
      classRow[i] = Exposed;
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
