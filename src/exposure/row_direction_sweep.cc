#include "exposure/row_direction_sweep.h"

#include <cstring>

namespace leemap {

namespace {

/// Classifies columns 2 to `columns` of a row along their lines; in the first row a line that
/// enters through the top edge starts at its cell.
template <bool FirstRow>
void followLines(const ShelterTable& shelter, int32_t columns, const int16_t* offset, const int16_t* elevation,
                 uint8_t* classRow, int16_t* obstacleIndex, int16_t* obstacleElevation, int16_t* obstacleOffset) {
  // The obstacle of the line being followed is kept at hand while the cells stay on its line.
  int32_t line = 1;
  int32_t p = obstacleIndex[1];
  int32_t obstacle = obstacleElevation[1];
  int32_t obstacleAt = obstacleOffset[1];
  for (int32_t i = 2; i <= columns; ++i) {
    int32_t cellOffset = offset[i];
    if (cellOffset + 1 != line) {
      obstacleIndex[line] = static_cast<int16_t>(p);
      obstacleElevation[line] = static_cast<int16_t>(obstacle);
      obstacleOffset[line] = static_cast<int16_t>(obstacleAt);
      line = cellOffset + 1;
      p = obstacleIndex[line];
      obstacle = obstacleElevation[line];
      obstacleAt = obstacleOffset[line];
    }
    int32_t cell = elevation[i];
    bool entersThroughTop = FirstRow && cellOffset - offset[i - 1] == 1;
    if (!entersThroughTop && isBelowSurface(shelter, static_cast<int16_t>(cell), static_cast<int16_t>(obstacle),
                                            i - p, cellOffset - obstacleAt)) {
      classRow[i] = Protected;
    } else {
      // An exposed cell becomes the obstacle of its line.
      p = i;
      obstacle = cell;
      obstacleAt = cellOffset;
      classRow[i] = Exposed;
    }
  }
  obstacleIndex[line] = static_cast<int16_t>(p);
  obstacleElevation[line] = static_cast<int16_t>(obstacle);
  obstacleOffset[line] = static_cast<int16_t>(obstacleAt);
}

}  // namespace

RowDirectionState startRowDirectionSweep(const SweepSetting& setting, SweepLines& lines) {
  computeLineOffsets(lines, setting.columns, setting.mappedDirection - RealNum{270}, setting.cellSize.cellWidth,
                     setting.cellSize.cellHeight);
  prepareShelterTable(lines.shelterTable, setting.cellSize, setting.tanInflection, lines.lineOffset.data(),
                      setting.columns);
  return {&lines, setting.columns, lines.lineOffset[static_cast<size_t>(setting.columns)]};
}

void classifyRowDirectionRow(RowDirectionState& state, int32_t k, const int16_t* elevation, uint8_t* classRow) {
  SweepLines& lines = *state.lines;
  const int16_t* offset = lines.lineOffset.data();
  int16_t* obstacleIndex = lines.obstacleIndex.data();
  int16_t* obstacleElevation = lines.obstacleElevation.data();
  int16_t* obstacleOffset = lines.obstacleOffset.data();
  const ShelterTable& shelter = lines.shelterTable;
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

  if (k == 1) {
    followLines<true>(shelter, columns, offset, elevation, classRow, obstacleIndex, obstacleElevation,
                      obstacleOffset);
  } else {
    followLines<false>(shelter, columns, offset, elevation, classRow, obstacleIndex, obstacleElevation,
                       obstacleOffset);
  }
}

}  // namespace leemap
