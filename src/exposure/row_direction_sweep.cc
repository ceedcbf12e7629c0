#include "exposure/row_direction_sweep.h"

#include <algorithm>
#include <concepts>

namespace leemap {

namespace {

/// Classifies columns 2 to `columns` of a row along their lines; in the first row a line that
/// enters through the top edge starts at its cell. A cell without data (where `withData` is
/// given) leaves its line the lowest obstacle. The row lies as it comes or turned end for end.
template <bool FirstRow, bool WithMask, bool Turned, SweepElevation Elevation>
void followLines(ShelterTableView shelter, int32_t columns, const int32_t* __restrict offset,
                 const Elevation* __restrict elevation, const uint8_t* __restrict withData,
                 uint8_t* __restrict classRow, int32_t* __restrict obstacleIndex,
                 Elevation* __restrict obstacleElevation, int32_t* __restrict obstacleOffset) {
  // The obstacle of the line being followed is kept at hand while the cells stay on its line.
  int32_t line = 1;
  int32_t p = obstacleIndex[1];
  Elevation obstacle = obstacleElevation[1];
  int32_t obstacleAt = obstacleOffset[1];
  for (int32_t i = 2; i <= columns; ++i) {
    int32_t cellOffset = offset[i];
    if (cellOffset + 1 != line) {
      obstacleIndex[line] = p;
      obstacleElevation[line] = obstacle;
      obstacleOffset[line] = obstacleAt;
      line = cellOffset + 1;
      p = obstacleIndex[line];
      obstacle = obstacleElevation[line];
      obstacleAt = obstacleOffset[line];
    }
    // Only array access uses the place; distances are counted in the column i, so they come out
    // the same in a turned row.
    const int32_t place = placeOf<Turned>(i, columns);
    Elevation cell = elevation[place];
    if (WithMask && !withData[place]) {
      p = i;
      obstacle = lowestObstacle<Elevation>();
      obstacleAt = cellOffset;
      classRow[place] = WithoutData;
      continue;
    }
    // In the first row such a line has no earlier cell, so whatever its array entries hold must
    // not be tested. With offsets 0 1 1 2 2, columns 2 and 4 are Exposed outright, while 3 and 5
    // are tested.
    bool entersThroughTop = FirstRow && cellOffset - offset[i - 1] == 1;
    // The difference of offsets gives the rows between cell and obstacle without any row number,
    // because a line's number grows by one a row. An obstacle at column 1 (offset 0) and a cell at
    // column 4 (offset 2) lie 3 columns and 2 rows apart.
    if (!entersThroughTop && isBelowSurface(shelter, cell, obstacle, i - p, cellOffset - obstacleAt)) {
      classRow[place] = Protected;
    } else {
      // An exposed cell becomes the obstacle of its line.
      p = i;
      obstacle = cell;
      obstacleAt = cellOffset;
      classRow[place] = Exposed;
    }
  }
  // The last line is never left inside the loop, so its obstacle is stored here.
  obstacleIndex[line] = p;
  obstacleElevation[line] = obstacle;
  obstacleOffset[line] = obstacleAt;
}

template <bool WithMask, bool Turned, SweepElevation Elevation>
void followLinesOfRow(ShelterTableView shelter, bool firstRow, int32_t columns, const int32_t* offset,
                      const Elevation* elevation, const uint8_t* withData, uint8_t* classRow,
                      const LineObstacles<Elevation>& obstacles) {
  // The instance for the first row, whose lines all start at its cells, or for any other.
  if (firstRow) {
    followLines<true, WithMask, Turned>(shelter, columns, offset, elevation, withData, classRow, obstacles.index,
                                        obstacles.elevation, obstacles.offset);
  } else {
    followLines<false, WithMask, Turned>(shelter, columns, offset, elevation, withData, classRow, obstacles.index,
                                         obstacles.elevation, obstacles.offset);
  }
}

template <bool Turned, SweepElevation Elevation>
void followLinesOfRowLying(ShelterTableView shelter, bool firstRow, int32_t columns, const int32_t* offset,
                           const Elevation* elevation, const uint8_t* withData, uint8_t* classRow,
                           const LineObstacles<Elevation>& obstacles) {
  // The instance for a row with marks of data or without.
  if (withData == nullptr) {
    followLinesOfRow<false, Turned>(shelter, firstRow, columns, offset, elevation, withData, classRow, obstacles);
  } else {
    followLinesOfRow<true, Turned>(shelter, firstRow, columns, offset, elevation, withData, classRow, obstacles);
  }
}

}  // namespace

template <SweepElevation Elevation>
RowDirectionState<Elevation> startRowDirectionSweep(const SweepSetting& setting, SweepLines<Elevation>& lines,
                                                    const SweepWindow& window) {
  lines.resize(window.columns, window.columns);
  computeLineOffsets(lines, window.columns, setting.mappedDirection - RealNum{270}, setting.cellSize.cellWidth,
                     setting.cellSize.cellHeight, window.firstColumn);
  prepareShelterTable(lines.shelterTable, setting.cellSize, setting.tanInflection, lines.lineOffset.data(),
                      window.columns);
  RowDirectionState<Elevation> state;
  state.lines = &lines;
  state.columns = window.columns;
  state.lastOffset = lines.lineOffset[static_cast<size_t>(window.columns)];
  // An obstacle lies within the raster, at most its rows and columns away from any cell.
  int32_t steps = std::max(setting.rows, setting.columns);
  state.steps = steps;
  state.shelter = prepareShelterTest(setting.cellSize, setting.tanInflection, steps);
  state.quick = prepareFloatShelterTest(state.shelter, steps);
  const bool mayDecide = std::same_as<Elevation, int16_t> ? state.quick.usable : state.shelter.shortcut;
  state.inLockStep = mayDecide && window.columns >= LockStepRows;
  return state;
}

template <SweepElevation Elevation>
void classifyRowDirectionRow(RowDirectionState<Elevation>& state, int32_t k, const Elevation* elevation,
                             uint8_t* classRow, const uint8_t* withData) {
  SweepLines<Elevation>& lines = *state.lines;
  const int32_t* offset = lines.lineOffset.data();

  // Every line's number grows by one; the line beyond lastOffset + 1 has left through the right edge.
  lines.renumberLines(state.lastOffset);
  LineObstacles<Elevation> obstacles = lines.obstacles();
  if (state.lineEntering != nullptr) {
    const LineObstacle<Elevation>& entering = state.lineEntering[k];
    obstacles.index[1] = entering.index;
    obstacles.elevation[1] = entering.elevation;
    obstacles.offset[1] = entering.offset;
  } else {
    // Line 1 starts at column 1, which lies at the row's end in a turned row.
    const int32_t column1 = state.turnedRows ? state.columns : 1;
    bool firstWithData = withData == nullptr || withData[column1];
    obstacles.index[1] = 1;
    obstacles.elevation[1] = firstWithData ? elevation[column1] : lowestObstacle<Elevation>();
    obstacles.offset[1] = offset[1];
    classRow[column1] = firstWithData ? uint8_t{Exposed} : WithoutData;
  }

  // The instance for a row lying as it comes or turned end for end.
  if (state.turnedRows) {
    followLinesOfRowLying<true>(lines.shelterTable, k == 1, state.columns, offset, elevation, withData, classRow,
                                obstacles);
  } else {
    followLinesOfRowLying<false>(lines.shelterTable, k == 1, state.columns, offset, elevation, withData, classRow,
                                 obstacles);
  }
  if (state.lineLeaving != nullptr) {
    const int32_t last = state.lastOffset + 1;
    state.lineLeaving[k] = {obstacles.index[last], obstacles.offset[last], obstacles.elevation[last]};
  }
}

template RowDirectionState<int16_t> startRowDirectionSweep(const SweepSetting&, SweepLines<int16_t>&,
                                                           const SweepWindow&);
template RowDirectionState<RealNum> startRowDirectionSweep(const SweepSetting&, SweepLines<RealNum>&,
                                                           const SweepWindow&);
template void classifyRowDirectionRow(RowDirectionState<int16_t>&, int32_t, const int16_t*, uint8_t*,
                                      const uint8_t*);
template void classifyRowDirectionRow(RowDirectionState<RealNum>&, int32_t, const RealNum*, uint8_t*,
                                      const uint8_t*);

}  // namespace leemap
