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
// classes go back to the rows the same way. Each cell is first decided by the float pre-filter;
// what it leaves undecided goes to the table of drops and RealNum, as in a row of its own.

#include <algorithm>

#include "exposure/column_direction_sweep.h"
#include "exposure/float_verdicts_avx2.h"
#include "exposure/row_direction_sweep.h"
#include "exposure/shelter_table.h"

namespace leemap {
namespace {

constexpr int32_t Lanes = LockStepRows;

/// The columns that a tile holds: as many as there are lanes, so that a tile turns as a square.
constexpr int32_t TileColumns = Lanes;

/// A tile of the block's cells turned so that each column lies across the lanes.
struct alignas(64) Tile {
  int16_t elevation[TileColumns][Lanes];
  uint8_t withData[TileColumns][Lanes];
  uint8_t classes[TileColumns][Lanes];
};

/// The block's rows, lane by lane: lane n is the row n rows before the last.
struct LaneRows {
  const int16_t* elevation[Lanes];
  uint8_t* classRow[Lanes];
  const uint8_t* withData[Lanes];
};

[[gnu::always_inline]] inline int32_t blend(int32_t keep, int32_t kept, int32_t replaced) {
  return (kept & keep) | (replaced & ~keep);
}

template <bool WithMask>
[[gnu::always_inline]] inline void turnIntoTile(const LaneRows& lanes, int32_t first, int32_t count, Tile& tile) {
  for (int32_t n = 0; n < Lanes; ++n) {
    const int16_t* elevation = lanes.elevation[n] + first;
    for (int32_t c = 0; c < count; ++c) tile.elevation[c][n] = elevation[c];
    if (WithMask) {
      const uint8_t* withData = lanes.withData[n] + first;
      for (int32_t c = 0; c < count; ++c) tile.withData[c][n] = withData[c];
    }
  }
}

[[gnu::always_inline]] inline void turnBackFromTile(const Tile& tile, int32_t first, int32_t count,
                                                    const LaneRows& lanes) {
  for (int32_t n = 0; n < Lanes; ++n) {
    uint8_t* classRow = lanes.classRow[n] + first;
    for (int32_t c = 0; c < count; ++c) classRow[c] = tile.classes[c][n];
  }
}

/// Follows the lanes over the tile's columns from `first`. `index`, `elevation` and `offset` are
/// the line arrays in the numbering of the block's last row.
template <bool WithMask>
[[gnu::always_inline]] inline void followTile(const FloatShelterTest& quick, const ShelterTableView& table,
                                              const int32_t* lineOffset, int32_t first, int32_t count, Tile& tile,
                                              int32_t* index, int16_t* elevation, int32_t* offset) {
  const float widthDropSquared = quick.widthDropSquared;
  const float heightDropSquared = quick.heightDropSquared;
  for (int32_t c = 0; c < count; ++c) {
    const int32_t i = first + c;
    const int32_t cellOffset = lineOffset[i];
    int32_t* __restrict p = index + cellOffset + 1;
    int16_t* __restrict obstacle = elevation + cellOffset + 1;
    int32_t* __restrict obstacleAt = offset + cellOffset + 1;
    const int16_t* __restrict cell = tile.elevation[c];
    const uint8_t* __restrict withData = tile.withData[c];
    uint8_t* __restrict classes = tile.classes[c];
    uint8_t undecided[Lanes];
    int32_t anyUndecided = 0;
    for (int32_t n = 0; n < Lanes; ++n) {
      ShelterVerdict verdict = quickFloatVerdict(widthDropSquared, heightDropSquared, obstacle[n] - cell[n], i - p[n],
                                                 cellOffset - obstacleAt[n]);
      int32_t hasData = WithMask ? withData[n] != 0 : 1;
      // All ones: the obstacle stays. An exposed cell becomes its line's obstacle; a cell without
      // data leaves the lowest one.
      int32_t keep = -static_cast<int32_t>((verdict != ClearlyExposed) & hasData);
      int32_t newObstacle = WithMask ? blend(-hasData, cell[n], INT16_MIN) : cell[n];
      p[n] = blend(keep, p[n], i);
      obstacle[n] = static_cast<int16_t>(blend(keep, obstacle[n], newObstacle));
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

template <bool WithMask>
[[gnu::always_inline]] inline void followLanes(const RowDirectionState<int16_t>& state, const LaneRows& lanes,
                                               const LineObstacles<int16_t>& obstacles) {
  const SweepLines<int16_t>& lines = *state.lines;
  ShelterTableView table = lines.shelterTable;
  const int32_t* lineOffset = lines.lineOffset.data();
  Tile tile;
  for (int32_t first = 2; first <= state.columns; first += TileColumns) {
    int32_t count = std::min(TileColumns, state.columns - first + 1);
    turnIntoTile<WithMask>(lanes, first, count, tile);
    followTile<WithMask>(state.quick, table, lineOffset, first, count, tile, obstacles.index, obstacles.elevation,
                         obstacles.offset);
    turnBackFromTile(tile, first, count, lanes);
  }
}

void followLanesByDefault(const RowDirectionState<int16_t>& state, const LaneRows& lanes,
                          const LineObstacles<int16_t>& obstacles, bool masked) {
  if (masked) {
    followLanes<true>(state, lanes, obstacles);
  } else {
    followLanes<false>(state, lanes, obstacles);
  }
}

#ifdef LEEMAP_QUICK_PASS_AVX2
// The AVX2 version holds the lanes' obstacles in registers from column to column: sixteen
// elevations in one register, the columns and line offsets at the obstacles in two each. Where
// the line offset steps, every lane moves onto the line of the lane after it (see the top of the
// file): the registers shift by one lane, the line of lane 0 goes back to the arrays, and lane 15
// takes its line from them. The cells' decisions are the float pre-filter's, lane by lane the same
// operations in the same order as quickFloatVerdict, and the table and RealNum for the rest.

/// Turns 16 rows of 16 elevations into 16 columns of 16 lanes.
[[gnu::target("avx2")]] inline void turnElevations(__m256i* rows) {
  __m256i pairs[16], quads[16], octets[16];
  for (int p = 0; p < 8; ++p) {
    pairs[2 * p] = _mm256_unpacklo_epi16(rows[2 * p], rows[2 * p + 1]);
    pairs[2 * p + 1] = _mm256_unpackhi_epi16(rows[2 * p], rows[2 * p + 1]);
  }
  for (int q = 0; q < 4; ++q) {
    for (int g = 0; g < 2; ++g) {
      __m256i a = pairs[4 * q + g];
      __m256i b = pairs[4 * q + 2 + g];
      quads[4 * q + 2 * g] = _mm256_unpacklo_epi32(a, b);
      quads[4 * q + 2 * g + 1] = _mm256_unpackhi_epi32(a, b);
    }
  }
  for (int o = 0; o < 2; ++o) {
    for (int m = 0; m < 4; ++m) {
      __m256i a = quads[8 * o + m];
      __m256i b = quads[8 * o + 4 + m];
      octets[8 * o + 2 * m] = _mm256_unpacklo_epi64(a, b);
      octets[8 * o + 2 * m + 1] = _mm256_unpackhi_epi64(a, b);
    }
  }
  for (int c = 0; c < 8; ++c) {
    rows[c] = _mm256_permute2x128_si256(octets[c], octets[8 + c], 0x20);
    rows[8 + c] = _mm256_permute2x128_si256(octets[c], octets[8 + c], 0x31);
  }
}

/// Turns 16 vectors of 16 bytes through a right angle.
[[gnu::target("avx2")]] inline void turnBytes(__m128i* x) {
  __m128i a[16], b[16], c[16];
  for (int p = 0; p < 8; ++p) {
    a[2 * p] = _mm_unpacklo_epi8(x[2 * p], x[2 * p + 1]);
    a[2 * p + 1] = _mm_unpackhi_epi8(x[2 * p], x[2 * p + 1]);
  }
  for (int q = 0; q < 4; ++q) {
    for (int g = 0; g < 2; ++g) {
      b[4 * q + 2 * g] = _mm_unpacklo_epi16(a[4 * q + g], a[4 * q + 2 + g]);
      b[4 * q + 2 * g + 1] = _mm_unpackhi_epi16(a[4 * q + g], a[4 * q + 2 + g]);
    }
  }
  for (int o = 0; o < 2; ++o) {
    for (int m = 0; m < 4; ++m) {
      c[8 * o + 2 * m] = _mm_unpacklo_epi32(b[8 * o + m], b[8 * o + 4 + m]);
      c[8 * o + 2 * m + 1] = _mm_unpackhi_epi32(b[8 * o + m], b[8 * o + 4 + m]);
    }
  }
  for (int t = 0; t < 8; ++t) {
    x[2 * t] = _mm_unpacklo_epi64(c[t], c[8 + t]);
    x[2 * t + 1] = _mm_unpackhi_epi64(c[t], c[8 + t]);
  }
}

/// Lanes 1 to 15 of the lanes in `low` (0 to 7) and `high` (8 to 15) moved down one lane, and
/// `entering` in lane 15.
[[gnu::target("avx2")]] inline void shiftLanes(__m256i& low, __m256i& high, int32_t entering) {
  __m256i across = _mm256_permute2x128_si256(low, high, 0x21);
  low = _mm256_alignr_epi8(across, low, 4);
  __m256i last = _mm256_permute2x128_si256(high, _mm256_set1_epi32(entering), 0x21);
  high = _mm256_alignr_epi8(last, high, 4);
}
[[gnu::target("avx2")]] inline void shiftLanes(__m256i& lanes, int16_t entering) {
  __m256i last = _mm256_permute2x128_si256(lanes, _mm256_set1_epi16(entering), 0x21);
  lanes = _mm256_alignr_epi8(last, lanes, 2);
}

/// The obstacles of the lanes, held in registers.
struct LaneObstacles {
  __m256i elevation;
  __m256i index[2];
  __m256i offset[2];
};

[[gnu::target("avx2")]] inline LaneObstacles loadObstacles(const LineObstacles<int16_t>& obstacles, int32_t at) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(obstacles.elevation + at)),
          {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(obstacles.index + at)),
           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(obstacles.index + at + 8))},
          {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(obstacles.offset + at)),
           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(obstacles.offset + at + 8))}};
}

[[gnu::target("avx2")]] inline void storeObstacles(const LaneObstacles& lanes, const LineObstacles<int16_t>& obstacles,
                                                   int32_t at) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(obstacles.elevation + at), lanes.elevation);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(obstacles.index + at), lanes.index[0]);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(obstacles.index + at + 8), lanes.index[1]);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(obstacles.offset + at), lanes.offset[0]);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(obstacles.offset + at + 8), lanes.offset[1]);
}

/// Every lane moves onto the line of the lane after it: lane 0's line goes back to its entry,
/// `leaving`, and lane 15 takes the line at `leaving` + 16.
[[gnu::target("avx2")]] inline void moveToNextLines(LaneObstacles& lanes, const LineObstacles<int16_t>& obstacles,
                                                    int32_t leaving) {
  obstacles.elevation[leaving] = static_cast<int16_t>(_mm256_extract_epi16(lanes.elevation, 0));
  obstacles.index[leaving] = _mm256_extract_epi32(lanes.index[0], 0);
  obstacles.offset[leaving] = _mm256_extract_epi32(lanes.offset[0], 0);
  int32_t entering = leaving + Lanes;
  shiftLanes(lanes.elevation, obstacles.elevation[entering]);
  shiftLanes(lanes.index[0], lanes.index[1], obstacles.index[entering]);
  shiftLanes(lanes.offset[0], lanes.offset[1], obstacles.offset[entering]);
}

/// Decides the lanes of column i that the pre-filter leaves (`undecidedLanes`, a bit each) by the
/// table and RealNum, as in a row of their own, and gives the column's classes. Apart from the
/// column's other work, which it would crowd out of the registers.
[[gnu::target("avx2"), gnu::noinline]] __m128i decideExactly(const ShelterTableView& table, int32_t i,
                                                            int32_t cellOffset, __m256i cells, __m128i classes,
                                                            int undecidedLanes, LaneObstacles& lanes) {
  alignas(32) int16_t cell[Lanes], obstacle[Lanes];
  alignas(32) int32_t p[Lanes], obstacleAt[Lanes];
  alignas(16) uint8_t classOf[Lanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(cell), cells);
  _mm256_store_si256(reinterpret_cast<__m256i*>(obstacle), lanes.elevation);
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), lanes.index[0]);
  _mm256_store_si256(reinterpret_cast<__m256i*>(p + 8), lanes.index[1]);
  _mm256_store_si256(reinterpret_cast<__m256i*>(obstacleAt), lanes.offset[0]);
  _mm256_store_si256(reinterpret_cast<__m256i*>(obstacleAt + 8), lanes.offset[1]);
  _mm_store_si128(reinterpret_cast<__m128i*>(classOf), classes);
  for (int n = 0; n < Lanes; ++n) {
    if ((undecidedLanes >> n & 1) == 0) continue;
    if (isBelowSurface(table, cell[n], obstacle[n], i - p[n], cellOffset - obstacleAt[n])) {
      classOf[n] = Protected;
    } else {
      p[n] = i;
      obstacle[n] = cell[n];
      obstacleAt[n] = cellOffset;
      classOf[n] = Exposed;
    }
  }
  LineObstacles<int16_t> held{p, obstacle, obstacleAt};
  lanes = loadObstacles(held, 0);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(classOf));
}

/// Decides column i of the lanes, whose elevations `cells` holds (and `withData`, where the block
/// has a mask), and gives their classes. `column` and `offset` hold i and its line offset in
/// every lane.
template <bool WithMask>
[[gnu::target("avx2")]] inline __m128i followColumn(__m256 widthDropSquared, __m256 heightDropSquared,
                                                    const ShelterTableView& table, int32_t i, int32_t cellOffset,
                                                    __m256i column, __m256i offset, __m256i cells,
                                                    __m128i withData, LaneObstacles& lanes) {
  __m256i below[2], undecided[2];
  __m256i hasData[2] = {_mm256_set1_epi32(-1), _mm256_set1_epi32(-1)};
  if (WithMask) {
    for (int half = 0; half < 2; ++half) {
      __m256i flags = _mm256_cvtepu8_epi32(half == 0 ? withData : _mm_srli_si128(withData, 8));
      hasData[half] = _mm256_xor_si256(_mm256_cmpeq_epi32(flags, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
    }
  }
  for (int half = 0; half < 2; ++half) {
    __m128i cellHalf = half == 0 ? _mm256_castsi256_si128(cells) : _mm256_extracti128_si256(cells, 1);
    __m128i obstacleHalf =
        half == 0 ? _mm256_castsi256_si128(lanes.elevation) : _mm256_extracti128_si256(lanes.elevation, 1);
    __m256i height = _mm256_sub_epi32(_mm256_cvtepi16_epi32(obstacleHalf), _mm256_cvtepi16_epi32(cellHalf));
    __m256i keep;
    floatVerdicts(widthDropSquared, heightDropSquared, height, _mm256_sub_epi32(column, lanes.index[half]),
                  _mm256_sub_epi32(offset, lanes.offset[half]), below[half], undecided[half], keep);
    // All ones: the obstacle stays. An exposed cell becomes its line's obstacle; a cell without
    // data leaves the lowest one.
    if (WithMask) {
      below[half] = _mm256_and_si256(below[half], hasData[half]);
      undecided[half] = _mm256_and_si256(undecided[half], hasData[half]);
      keep = _mm256_and_si256(keep, hasData[half]);
    }
    lanes.index[half] = keepLanes(column, lanes.index[half], keep);
    lanes.offset[half] = keepLanes(offset, lanes.offset[half], keep);
  }
  __m256i newObstacle = cells;
  if (WithMask) {
    newObstacle = _mm256_blendv_epi8(_mm256_set1_epi16(INT16_MIN), cells, packLanes(hasData[0], hasData[1]));
  }
  // The lanes whose obstacle stays, from the packed verdicts rather than kept apart for each half.
  __m256i belowLanes = packLanes(below[0], below[1]);
  __m256i undecidedLanes16 = packLanes(undecided[0], undecided[1]);
  lanes.elevation =
      _mm256_blendv_epi8(newObstacle, lanes.elevation, _mm256_or_si256(belowLanes, undecidedLanes16));
  __m128i classes = _mm_add_epi8(_mm_set1_epi8(Exposed), lanesAsBytes(belowLanes));
  if (WithMask) classes = _mm_and_si128(classes, lanesAsBytes(packLanes(hasData[0], hasData[1])));
  int undecidedLanes = _mm_movemask_epi8(lanesAsBytes(undecidedLanes16));
  if (undecidedLanes == 0) [[likely]]
    return classes;
  return decideExactly(table, i, cellOffset, cells, classes, undecidedLanes, lanes);
}

template <bool WithMask>
[[gnu::target("avx2")]] void followLanesWithAvx2(const RowDirectionState<int16_t>& state, const LaneRows& rows,
                                                 const LineObstacles<int16_t>& lineArrays) {
  // A copy of the arrays' places, which no store into the arrays can change, so that they stay
  // in registers where the lanes move onto the next lines.
  const LineObstacles<int16_t> obstacles = lineArrays;
  const SweepLines<int16_t>& lines = *state.lines;
  ShelterTableView table = lines.shelterTable;
  const int32_t* lineOffset = lines.lineOffset.data();
  const __m256 widthDropSquared = _mm256_set1_ps(state.quick.widthDropSquared);
  const __m256 heightDropSquared = _mm256_set1_ps(state.quick.heightDropSquared);
  int32_t first = 2;
  int32_t lineAt = lineOffset[first] + 1;
  LaneObstacles lanes = loadObstacles(obstacles, lineAt);
  // The column and its line offset in every lane, carried from column to column.
  __m256i column = _mm256_set1_epi32(first - 1);
  __m256i offset = _mm256_set1_epi32(lineAt - 1);
  for (; first + TileColumns - 1 <= state.columns; first += TileColumns) {
    __m256i cells[TileColumns];
    __m128i withData[TileColumns];
    for (int n = 0; n < Lanes; ++n) {
      cells[n] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.elevation[n] + first));
      if (WithMask) withData[n] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.withData[n] + first));
    }
    turnElevations(cells);
    if (WithMask) turnBytes(withData);
    __m128i classes[TileColumns];
    for (int c = 0; c < TileColumns; ++c) {
      int32_t i = first + c;
      int32_t cellOffset = lineOffset[i];
      if (cellOffset + 1 != lineAt) {
        moveToNextLines(lanes, obstacles, lineAt);
        lineAt = cellOffset + 1;
        offset = _mm256_set1_epi32(cellOffset);
      }
      column = _mm256_add_epi32(column, _mm256_set1_epi32(1));
      classes[c] = followColumn<WithMask>(widthDropSquared, heightDropSquared, table, i, cellOffset, column, offset,
                                          cells[c], WithMask ? withData[c] : _mm_setzero_si128(), lanes);
    }
    turnBytes(classes);
    for (int n = 0; n < Lanes; ++n) _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.classRow[n] + first), classes[n]);
  }
  storeObstacles(lanes, obstacles, lineAt);
  // The columns short of a tile.
  if (first <= state.columns) {
    Tile tile;
    int32_t count = state.columns - first + 1;
    turnIntoTile<WithMask>(rows, first, count, tile);
    followTile<WithMask>(state.quick, table, lineOffset, first, count, tile, obstacles.index, obstacles.elevation,
                         obstacles.offset);
    turnBackFromTile(tile, first, count, rows);
  }
}

/// The pre-filter's verdicts for cells in groups of eight, as the blocks take them; gives how many
/// it decided.
[[gnu::target("avx2")]] int32_t floatVerdictsWithAvx2(const FloatShelterTest& quick, const int32_t* height,
                                                      const int32_t* columnSteps, const int32_t* rowSteps,
                                                      uint8_t* verdict, int32_t count) {
  int32_t n = 0;
  for (; n + 8 <= count; n += 8) {
    __m256i below, undecided, keep;
    floatVerdicts(_mm256_set1_ps(quick.widthDropSquared), _mm256_set1_ps(quick.heightDropSquared),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(height + n)),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columnSteps + n)),
                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rowSteps + n)), below, undecided, keep);
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(lanes),
        _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_add_epi32(below, _mm256_add_epi32(undecided, undecided))));
    for (int lane = 0; lane < 8; ++lane) verdict[n + lane] = static_cast<uint8_t>(lanes[lane]);
  }
  return n;
}

void followLanesWithAvx2(const RowDirectionState<int16_t>& state, const LaneRows& lanes,
                         const LineObstacles<int16_t>& obstacles, bool masked) {
  if (masked) {
    followLanesWithAvx2<true>(state, lanes, obstacles);
  } else {
    followLanesWithAvx2<false>(state, lanes, obstacles);
  }
}
#endif

}  // namespace

void floatPreFilterVerdicts(const FloatShelterTest& quick, const int32_t* height, const int32_t* columnSteps,
                            const int32_t* rowSteps, uint8_t* verdict, int32_t count, bool defaultQuickPass) {
  int32_t n = 0;
#ifdef LEEMAP_QUICK_PASS_AVX2
  if (!defaultQuickPass && quickPassHasAvx2Version())
    n = floatVerdictsWithAvx2(quick, height, columnSteps, rowSteps, verdict, count);
#else
  (void)defaultQuickPass;
#endif
  for (; n < count; ++n) {
    verdict[n] =
        quickFloatVerdict(quick.widthDropSquared, quick.heightDropSquared, height[n], columnSteps[n], rowSteps[n]);
  }
}

void classifyRowDirectionBlock(RowDirectionState<int16_t>& state, const RowBlock& block) {
  SweepLines<int16_t>& lines = *state.lines;
  // The lines as the block's last row numbers them; the rows before it find theirs a lane on.
  lines.renumberLinesBy(state.lastOffset, Lanes);
  LineObstacles<int16_t> obstacles = lines.obstacles();
  LaneRows lanes{};
  for (int32_t n = 0; n < Lanes; ++n) {
    int32_t row = Lanes - 1 - n;
    lanes.elevation[n] = block.elevation[row];
    lanes.classRow[n] = block.classRow[row];
    lanes.withData[n] = block.withData[row];
    // Line 1 of each row starts at column 1.
    bool hasData = !block.masked || block.withData[row][1];
    obstacles.index[1 + n] = 1;
    obstacles.elevation[1 + n] = hasData ? block.elevation[row][1] : int16_t{INT16_MIN};
    obstacles.offset[1 + n] = lines.lineOffset[1];
    block.classRow[row][1] = hasData ? uint8_t{Exposed} : WithoutData;
  }
#ifdef LEEMAP_QUICK_PASS_AVX2
  if (!state.defaultQuickPass && quickPassHasAvx2Version()) {
    followLanesWithAvx2(state, lanes, obstacles, block.masked);
    return;
  }
#endif
  followLanesByDefault(state, lanes, obstacles, block.masked);
}

}  // namespace leemap
