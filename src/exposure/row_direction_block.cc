// The row-direction sweep over a block of rows in lock step.
//
// A line of the sweep keeps its entry in the line arrays from row to row: its number grows by one
// a row, and the window of the arrays slides one entry towards their front (see SweepLines). So
// in the numbering of the block's last row, line m of the row n rows before the last lies at entry
// m + n. The rows of the block go in lanes, lane n holding the row n rows before the last, and
// they are followed together, column by column: at column i every lane is on line
// lineOffset[i] + 1 of its row, so the lanes' obstacles are the entries lineOffset[i] + 1 + n,
// side by side in the arrays.
//
// The classes are those of classifying the rows one after the other: a line crosses a row at
// columns further right than where it crossed the row before (it descends less than one row a
// column), so column by column every line still meets its cells in the order of the rows, and
// no two lanes are ever on one line at one column.
//
// The cells come into the lanes by columns of a tile turned through a right angle, and their
// classes go back to the rows the same way, each from and to where it lies in its row, as it
// comes or turned end for end. Each cell is first decided by the pre-filter of its kind of
// elevation, the float one for whole elevations and the double one for RealNums (see
// shelter_surface.h); what it leaves undecided goes to the table of drops and RealNum, as in a
// row of its own.

#include <algorithm>
#include <concepts>

#include "exposure/blend.h"
#include "exposure/column_direction_sweep.h"
#include "exposure/row_direction_lanes.h"
#include "exposure/shelter_table.h"

namespace leemap {
namespace {

/// The columns that a tile holds: as many as there are lanes, so that a tile turns as a square.
constexpr int32_t TileColumns = Lanes;

/// A tile of the block's cells turned so that each column lies across the lanes.
template <SweepElevation Elevation>
struct alignas(64) Tile {
  Elevation elevation[TileColumns][Lanes];
  uint8_t withData[TileColumns][Lanes];
  uint8_t classes[TileColumns][Lanes];
};

/// The step from the place of a column to the place of the next: back, in a row turned end for end.
template <bool Turned>
constexpr int32_t NextPlace = Turned ? -1 : 1;

/// Columns `first` to `first` + `count` - 1 of the lanes' rows into the tile, from where they lie
/// in rows as they come or turned end for end.
template <bool WithMask, bool Turned, SweepElevation Elevation>
[[gnu::always_inline]] inline void turnIntoTile(const LaneRows<Elevation>& lanes, int32_t columns, int32_t first,
                                                int32_t count, Tile<Elevation>& tile) {
  const int32_t at = placeOf<Turned>(first, columns);
  for (int32_t n = 0; n < Lanes; ++n) {
    const Elevation* elevation = lanes.elevation[n] + at;
    for (int32_t c = 0; c < count; ++c) tile.elevation[c][n] = elevation[NextPlace<Turned> * c];
    if (WithMask) {
      const uint8_t* withData = lanes.withData[n] + at;
      for (int32_t c = 0; c < count; ++c) tile.withData[c][n] = withData[NextPlace<Turned> * c];
    }
  }
}

template <bool Turned, SweepElevation Elevation>
[[gnu::always_inline]] inline void turnBackFromTile(const Tile<Elevation>& tile, int32_t columns, int32_t first,
                                                    int32_t count, const LaneRows<Elevation>& lanes) {
  const int32_t at = placeOf<Turned>(first, columns);
  for (int32_t n = 0; n < Lanes; ++n) {
    uint8_t* classRow = lanes.classRow[n] + at;
    for (int32_t c = 0; c < count; ++c) classRow[NextPlace<Turned> * c] = tile.classes[c][n];
  }
}

/// The pre-filter of a lane's cell, for each kind of elevation: the float one for whole
/// elevations, the double one for RealNums.
[[gnu::always_inline]] inline ShelterVerdict laneVerdict(const RowDirectionState<int16_t>& state, int16_t cell,
                                                         int16_t obstacle, int32_t columnSteps, int32_t rowSteps) {
  return quickFloatVerdict(state.quick.widthDropSquared, state.quick.heightDropSquared, obstacle - cell, columnSteps,
                           rowSteps);
}
[[gnu::always_inline]] inline ShelterVerdict laneVerdict(const RowDirectionState<RealNum>& state, RealNum cell,
                                                         RealNum obstacle, int32_t columnSteps, int32_t rowSteps) {
  return quickShelterVerdict(state.shelter.widthDropSquared, state.shelter.heightDropSquared, cell.value,
                             obstacle.value, columnSteps, rowSteps);
}

/// Follows the lanes over the tile's columns from `first`. `index`, `elevation` and `offset` are
/// the line arrays in the numbering of the block's last row.
template <bool WithMask, SweepElevation Elevation>
[[gnu::always_inline]] inline void followTile(const RowDirectionState<Elevation>& state,
                                              const ShelterTableView& table, const int32_t* lineOffset,
                                              int32_t first, int32_t count, Tile<Elevation>& tile, int32_t* index,
                                              Elevation* elevation, int32_t* offset) {
  for (int32_t c = 0; c < count; ++c) {
    const int32_t i = first + c;
    const int32_t cellOffset = lineOffset[i];
    int32_t* __restrict p = index + cellOffset + 1;
    Elevation* __restrict obstacle = elevation + cellOffset + 1;
    int32_t* __restrict obstacleAt = offset + cellOffset + 1;
    const Elevation* __restrict cell = tile.elevation[c];
    const uint8_t* __restrict withData = tile.withData[c];
    uint8_t* __restrict classes = tile.classes[c];
    uint8_t undecided[Lanes];
    int32_t anyUndecided = 0;
    for (int32_t n = 0; n < Lanes; ++n) {
      ShelterVerdict verdict = laneVerdict(state, cell[n], obstacle[n], i - p[n], cellOffset - obstacleAt[n]);
      int32_t hasData = WithMask ? withData[n] != 0 : 1;
      // All ones: the obstacle stays. An exposed cell becomes its line's obstacle; a cell without
      // data leaves the lowest one.
      int32_t keep = -static_cast<int32_t>((verdict != ClearlyExposed) & hasData);
      Elevation newObstacle = WithMask ? blend(-hasData, cell[n], lowestObstacle<Elevation>()) : cell[n];
      p[n] = blend(keep, p[n], i);
      obstacle[n] = blend(keep, obstacle[n], newObstacle);
      obstacleAt[n] = blend(keep, obstacleAt[n], cellOffset);
      auto decided = static_cast<uint8_t>(Exposed - (verdict == ClearlyProtected));
      classes[n] = WithMask ? static_cast<uint8_t>(decided & -hasData) : decided;
      undecided[n] = static_cast<uint8_t>((verdict == Undecided) & hasData);
      anyUndecided |= undecided[n];
    }
    if (anyUndecided == 0) [[likely]]
      continue;
    for (int32_t n = 0; n < Lanes; ++n) {
      if (!undecided[n]) continue;
      if (isBelowSurface(table, cell[n], obstacle[n], i - p[n], cellOffset - obstacleAt[n])) {
        classes[n] = Protected;
      } else {
        p[n] = i;
        obstacle[n] = cell[n];
        obstacleAt[n] = cellOffset;
        classes[n] = Exposed;
      }
    }
  }
}

template <bool WithMask, bool Turned, SweepElevation Elevation>
[[gnu::always_inline]] inline void followLanes(const RowDirectionState<Elevation>& state,
                                               const LaneRows<Elevation>& lanes,
                                               const LineObstacles<Elevation>& obstacles, int32_t from) {
  const SweepLines<Elevation>& lines = *state.lines;
  ShelterTableView table = lines.shelterTable;
  const int32_t* lineOffset = lines.lineOffset.data();
  Tile<Elevation> tile;
  for (int32_t first = from; first <= state.columns; first += TileColumns) {
    int32_t count = std::min(TileColumns, state.columns - first + 1);
    turnIntoTile<WithMask, Turned>(lanes, state.columns, first, count, tile);
    followTile<WithMask>(state, table, lineOffset, first, count, tile, obstacles.index, obstacles.elevation,
                         obstacles.offset);
    turnBackFromTile<Turned>(tile, state.columns, first, count, lanes);
  }
}

/// The lanes over columns `first` to the last, in whichever lying and with or without a mask.
template <SweepElevation Elevation>
[[gnu::always_inline]] inline void followLanesOfBlock(const RowDirectionState<Elevation>& state,
                                                      const LaneRows<Elevation>& lanes,
                                                      const LineObstacles<Elevation>& obstacles, int32_t first,
                                                      bool masked) {
  if (state.turnedRows) {
    if (masked) {
      followLanes<true, true>(state, lanes, obstacles, first);
    } else {
      followLanes<false, true>(state, lanes, obstacles, first);
    }
  } else if (masked) {
    followLanes<true, false>(state, lanes, obstacles, first);
  } else {
    followLanes<false, false>(state, lanes, obstacles, first);
  }
}

}  // namespace

template <SweepElevation Elevation>
void followLanesByDefault(const RowDirectionState<Elevation>& state, const LaneRows<Elevation>& lanes,
                          const LineObstacles<Elevation>& obstacles, int32_t first, bool masked) {
  followLanesOfBlock(state, lanes, obstacles, first, masked);
}

template <SweepElevation Elevation>
void classifyRowDirectionBlock(RowDirectionState<Elevation>& state, const RowBlock<Elevation>& block) {
  SweepLines<Elevation>& lines = *state.lines;
  // The lines as the block's last row numbers them; the rows before it find theirs a lane on.
  lines.renumberLinesBy(state.lastOffset, Lanes);
  LineObstacles<Elevation> obstacles = lines.obstacles();
  LaneRows<Elevation> lanes{};
  // Line 1 of each row starts at column 1, which lies at the row's end in a turned row.
  const int32_t column1 = state.turnedRows ? state.columns : 1;
  for (int32_t n = 0; n < Lanes; ++n) {
    int32_t row = Lanes - 1 - n;
    lanes.elevation[n] = block.elevation[row];
    lanes.classRow[n] = block.classRow[row];
    lanes.withData[n] = block.withData[row];
    if (state.lineEntering != nullptr) {
      const LineObstacle<Elevation>& entering = state.lineEntering[block.first + row];
      obstacles.index[1 + n] = entering.index;
      obstacles.elevation[1 + n] = entering.elevation;
      obstacles.offset[1 + n] = entering.offset;
      continue;
    }
    bool hasData = !block.masked || block.withData[row][column1];
    obstacles.index[1 + n] = 1;
    obstacles.elevation[1 + n] = hasData ? block.elevation[row][column1] : lowestObstacle<Elevation>();
    obstacles.offset[1 + n] = lines.lineOffset[1];
    block.classRow[row][column1] = hasData ? uint8_t{Exposed} : WithoutData;
  }
#ifdef LEEMAP_QUICK_PASS_AVX2
  if constexpr (std::same_as<Elevation, int16_t>) {
    if (!state.defaultQuickPass && avx2VersionTakes(state)) {
      followLanesWithAvx2(state, lanes, obstacles, block.masked);
    } else {
      followLanesByDefault(state, lanes, obstacles, 2, block.masked);
    }
  } else {
    if (!state.defaultQuickPass && quickPassHasAvx2Version()) {
      followRealLanesWithAvx2(state, lanes, obstacles, block.masked);
    } else {
      followLanesByDefault(state, lanes, obstacles, 2, block.masked);
    }
  }
#else
  followLanesByDefault(state, lanes, obstacles, 2, block.masked);
#endif
  if (state.lineLeaving == nullptr) return;
  // Lane n's line of the last column, line lastOffset + 1 of its row, lies n entries on.
  for (int32_t n = 0; n < Lanes; ++n) {
    const int32_t at = state.lastOffset + 1 + n;
    state.lineLeaving[block.first + Lanes - 1 - n] = {obstacles.index[at], obstacles.offset[at],
                                                      obstacles.elevation[at]};
  }
}

template void followLanesByDefault(const RowDirectionState<int16_t>&, const LaneRows<int16_t>&,
                                   const LineObstacles<int16_t>&, int32_t, bool);
template void followLanesByDefault(const RowDirectionState<RealNum>&, const LaneRows<RealNum>&,
                                   const LineObstacles<RealNum>&, int32_t, bool);
template void classifyRowDirectionBlock(RowDirectionState<int16_t>&, const RowBlock<int16_t>&);
template void classifyRowDirectionBlock(RowDirectionState<RealNum>&, const RowBlock<RealNum>&);

}  // namespace leemap
