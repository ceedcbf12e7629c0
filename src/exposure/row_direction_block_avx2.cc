// The row-direction blocks in AVX2.
//
// The lanes' obstacles stay in registers from column to column, eight lanes a register, as
// floats: for each line, the column steps and the row steps from its obstacle to the column last
// decided, and the obstacle's elevation. A column adds a step to every lane; a cell that becomes
// its line's obstacle sets its lane's steps to 0 and its elevation in; where the line offset
// steps, every lane is one row step further from its obstacle. Only the cells and the lines that
// enter and leave the lanes are converted on the way.
//
// Why each lane's verdict is quickFloatVerdict's for its cell: every float here holds exactly the
// value that quickFloatVerdict converts or computes, and what follows is its own operations in
// its order. The columns, the line offsets and the elevations are whole numbers below 2^24 in
// magnitude (avx2VersionTakes asks it of the columns and of the raster's size), so
// the steps, counted up one at a time from 0, are floats without rounding, as is g = obstacle -
// cell, at most 65535 in magnitude, the float that quickFloatVerdict converts from the whole
// height. The drop squared is fl(fl(fl(c c) w) + fl(fl(r r) h)), its own, worked out for every
// column. The square of g, the bounds and the comparisons are its operations on the same values,
// each rounded to nearest and none fused with another. The steps go back to the line arrays as
// the whole numbers they hold, subtracted from the column and the line offset.
//
// Where the line offset steps, every lane moves onto the line of the lane after it (see
// row_direction_block.cc): the registers shift by one lane, the line of lane 0 goes back to the
// arrays, and the last lane takes its line from them. The cells come into the lanes by tiles of
// 16 x 16 cells turned through a right angle in registers, and their classes go back the same way.
//
// The 16 lanes of a tile lie in a pair of registers by quarters: lanes 0 to 3 and 8 to 11 in the
// first, 4 to 7 and 12 to 15 in the second (see heldLane). So every lane but one finds the lane
// after it in the same half of the pair's other register, and the shift by one lane is two
// shifts within halves and a single move across them. Packed into bytes, the pair gives the lanes
// in order.

#include "exposure/row_direction_lanes.h"

#ifdef LEEMAP_QUICK_PASS_AVX2
#include <immintrin.h>

#include <initializer_list>

#include "exposure/column_direction_sweep.h"
#include "exposure/float_verdicts_avx2.h"
#include "exposure/shelter_table.h"

namespace leemap {
namespace {

constexpr int Groups = Lanes / 8;    // registers of eight lanes
constexpr int Squares = Lanes / 16;  // tiles of 16 x 16 cells across the lanes
constexpr int32_t TileColumns = 16;
static_assert(Lanes % 16 == 0, "the lanes fill whole tiles");


/// The obstacles of the lanes' lines in float form, eight lanes a register, as seen from the
/// column last decided.
struct FloatLanes {
  __m256 columnSteps[Groups];  // the columns from each line's obstacle
  __m256 rowSteps[Groups];     // the line offsets from it
  __m256 elevation[Groups];    // its elevation
};

/// Where the lanes stand: the column last decided and its line offset.
struct LanesPlace {
  int32_t column;
  int32_t offset;
};

/// The lane held in place p of a pair of registers, and the place that holds lane n: lanes 4 to 7
/// and 8 to 11 trade places.
constexpr int heldLane(int p) { return p < 4 || p >= 12 ? p : p < 8 ? p + 4 : p - 4; }

/// Eight lanes in order in each of `low` and `high` as a pair of registers by quarters, or back:
/// their upper and lower halves trade places.
[[gnu::target("avx2"), gnu::always_inline]] inline void tradeHalves(__m256i& low, __m256i& high) {
  __m256i first = _mm256_inserti128_si256(low, _mm256_castsi256_si128(high), 1);
  high = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_extracti128_si256(low, 1)),
                                 _mm256_extracti128_si256(high, 1), 1);
  low = first;
}

/// Each pair of registers of a set of lanes (`Groups` registers) by quarters, or back.
[[gnu::target("avx2"), gnu::always_inline]] inline void tradeHalvesOfPairs(__m256i* set) {
  for (int g = 0; g < Groups; g += 2) tradeHalves(set[g], set[g + 1]);
}

/// The lanes' obstacles from the line arrays at entries `at` onward.
[[gnu::target("avx2")]] inline FloatLanes loadLanes(const LineObstacles<int16_t>& obstacles, int32_t at,
                                                    LanesPlace place) {
  __m256i columnSteps[Groups], rowSteps[Groups], elevation[Groups];
  for (int g = 0; g < Groups; ++g) {
    int32_t entry = at + 8 * g;
    __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(obstacles.index + entry));
    __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(obstacles.offset + entry));
    columnSteps[g] = _mm256_sub_epi32(_mm256_set1_epi32(place.column), index);
    rowSteps[g] = _mm256_sub_epi32(_mm256_set1_epi32(place.offset), offset);
    elevation[g] =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(obstacles.elevation + entry)));
  }
  FloatLanes lanes;
  for (__m256i* set : {columnSteps, rowSteps, elevation}) tradeHalvesOfPairs(set);
  for (int g = 0; g < Groups; ++g) {
    lanes.columnSteps[g] = _mm256_cvtepi32_ps(columnSteps[g]);
    lanes.rowSteps[g] = _mm256_cvtepi32_ps(rowSteps[g]);
    lanes.elevation[g] = _mm256_cvtepi32_ps(elevation[g]);
  }
  return lanes;
}

/// The lanes' obstacles back into the line arrays at entries `at` onward.
[[gnu::target("avx2")]] inline void storeLanes(const FloatLanes& lanes, const LineObstacles<int16_t>& obstacles,
                                               int32_t at, LanesPlace place) {
  __m256i columnSteps[Groups], rowSteps[Groups], elevation[Groups];
  for (int g = 0; g < Groups; ++g) {
    columnSteps[g] = _mm256_cvttps_epi32(lanes.columnSteps[g]);
    rowSteps[g] = _mm256_cvttps_epi32(lanes.rowSteps[g]);
    elevation[g] = _mm256_cvttps_epi32(lanes.elevation[g]);
  }
  for (__m256i* set : {columnSteps, rowSteps, elevation}) tradeHalvesOfPairs(set);
  for (int g = 0; g < Groups; ++g) {
    int32_t entry = at + 8 * g;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(obstacles.index + entry),
                        _mm256_sub_epi32(_mm256_set1_epi32(place.column), columnSteps[g]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(obstacles.offset + entry),
                        _mm256_sub_epi32(_mm256_set1_epi32(place.offset), rowSteps[g]));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(obstacles.elevation + entry),
        _mm_packs_epi32(_mm256_castsi256_si128(elevation[g]), _mm256_extracti128_si256(elevation[g], 1)));
  }
}

/// The upper half of `low` and the lower half of `high`, as one register. Made of an extraction
/// and an insertion: a permutation across the halves of a register costs several times as much on
/// processors that work 128 bits at a time.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i acrossHalves(__m256i low, __m256i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_extracti128_si256(low, 1)),
                                 _mm256_castsi256_si128(high), 1);
}

/// The lanes of `lanes` moved down one lane across the registers, and `entering` in the last.
[[gnu::target("avx2")]] inline void shiftLanes(__m256* lanes, int32_t entering) {
  for (int g = 0; g < Groups; g += 2) {
    __m256i first = _mm256_castps_si256(lanes[g]);
    __m256i second = _mm256_castps_si256(lanes[g + 1]);
    // The lane after the pair: the first of the next pair, or `entering`. Only the lowest element
    // of its register reaches a lane; the others are whatever the register holds.
    __m256i after = g + 2 < Groups ? _mm256_castps_si256(lanes[g + 2])
                                   : _mm256_castps_si256(_mm256_castps128_ps256(
                                         _mm_cvtsi32_ss(_mm256_castps256_ps128(lanes[g]), entering)));
    // Lanes 0 to 3 and 8 to 11 take 1 to 4 and 9 to 12 from the same halves of the pair; lanes 4
    // to 7 take 5 to 8, lane 8 from the other half, and 12 to 15 take 13 to 15 and the lane after.
    lanes[g] = _mm256_castsi256_ps(_mm256_alignr_epi8(second, first, 4));
    lanes[g + 1] = _mm256_castsi256_ps(_mm256_alignr_epi8(acrossHalves(first, after), second, 4));
  }
}

/// Every lane moves onto the line of the lane after it, where the line offset steps past `place`:
/// lane 0's line goes back to its entry, `leaving`, the last lane takes the line at `leaving` +
/// Lanes, and every lane is a row step further from its obstacle.
[[gnu::target("avx2")]] inline void moveToNextLines(FloatLanes& lanes, const LineObstacles<int16_t>& obstacles,
                                                    int32_t leaving, LanesPlace place) {
  obstacles.index[leaving] = place.column - _mm_cvttss_si32(_mm256_castps256_ps128(lanes.columnSteps[0]));
  obstacles.offset[leaving] = place.offset - _mm_cvttss_si32(_mm256_castps256_ps128(lanes.rowSteps[0]));
  obstacles.elevation[leaving] = static_cast<int16_t>(_mm_cvttss_si32(_mm256_castps256_ps128(lanes.elevation[0])));
  int32_t entering = leaving + Lanes;
  shiftLanes(lanes.columnSteps, place.column - obstacles.index[entering]);
  shiftLanes(lanes.rowSteps, place.offset - obstacles.offset[entering]);
  shiftLanes(lanes.elevation, obstacles.elevation[entering]);
  for (int g = 0; g < Groups; ++g) {
    lanes.rowSteps[g] = _mm256_add_ps(lanes.rowSteps[g], _mm256_set1_ps(1));
  }
}

/// A pair of registers by quarters as 16 bytes, lane by lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i lanesAsBytes(__m256 low, __m256 high) {
  // The packs work within halves of 128 bits: the lower halves give lanes 0 to 7.
  return leemap::lanesAsBytes(_mm256_packs_epi32(_mm256_castps_si256(low), _mm256_castps_si256(high)));
}

/// A column's lanes in memory, as the exact paths take them: the lanes' obstacles as seen from
/// the column, its cells and their classes.
struct HeldColumn {
  alignas(32) float columnSteps[Lanes];
  alignas(32) float rowSteps[Lanes];
  alignas(32) float elevation[Lanes];
  alignas(32) float cell[Lanes];
  alignas(16) uint8_t classes[Lanes];  // lane by lane
};

/// Decides the lanes that the pre-filter leaves (`undecidedLanes`, a bit each), which have kept
/// their obstacles as Protected cells, by the table and RealNum, as in a row of their own: a lane
/// whose cell is not below becomes Exposed, its cell the obstacle of its line. Apart from the
/// column's other work, which it would crowd out of the registers.
[[gnu::noinline]] void decideExactly(const ShelterTableView& table, uint32_t undecidedLanes, HeldColumn& held) {
  for (int n = 0; n < Lanes; ++n) {
    if ((undecidedLanes >> n & 1) == 0) continue;
    if (!isBelowSurface(table, static_cast<int16_t>(held.cell[n]), static_cast<int16_t>(held.elevation[n]),
                        static_cast<int32_t>(held.columnSteps[n]), static_cast<int32_t>(held.rowSteps[n]))) {
      held.columnSteps[n] = 0;
      held.rowSteps[n] = 0;
      held.elevation[n] = held.cell[n];
      held.classes[n / 16 * 16 + heldLane(n % 16)] = Exposed;
    }
  }
}

/// Decides the next column of the lanes, whose elevations `cells` holds (and `withData`, where the
/// block has a mask), and puts their classes, lane by lane, into the tile's column
/// `column`, a register for each 16 lanes, stored there at once.
template <bool WithMask>
[[gnu::target("avx2"), gnu::always_inline]] inline void followColumn(__m256 widthDropSquared,
                                                                     __m256 heightDropSquared,
                                                                     const ShelterTableView& table,
                                                                     const __m256i* cells, const __m128i* withData,
                                                                     __m128i (*classes)[TileColumns], int column,
                                                                     FloatLanes& lanes) {
  __m256 cell[Groups], keep[Groups], below[Groups], noData[Groups];
  for (int g = 0; g < Groups; ++g) {
    // Each half of the tile's column is widened straight from memory, without an extraction.
    __m128i half = _mm_load_si128(reinterpret_cast<const __m128i*>(cells + g / 2) + g % 2);
    cell[g] = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(half));
    lanes.columnSteps[g] = _mm256_add_ps(lanes.columnSteps[g], _mm256_set1_ps(1));
    laneVerdicts(widthDropSquared, lanes.columnSteps[g], rowTermOf(lanes.rowSteps[g], heightDropSquared),
                 lanes.elevation[g], cell[g], keep[g], below[g]);
    if (WithMask) {
      __m128i flags = g % 2 == 0 ? withData[g / 2] : _mm_srli_si128(withData[g / 2], 8);
      noData[g] = _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(flags), _mm256_setzero_si256()));
      // A cell without data is not kept, nor so left undecided: the lowest obstacle replaces it.
      keep[g] = _mm256_andnot_ps(noData[g], keep[g]);
    }
  }
  // The obstacle stays where kept, the undecided lanes' too for now; else the cell becomes its
  // line's obstacle, or without data the lowest obstacle, no steps away.
  for (int g = 0; g < Groups; ++g) {
    __m256 newObstacle = WithMask ? _mm256_blendv_ps(cell[g], _mm256_set1_ps(INT16_MIN), noData[g]) : cell[g];
    lanes.columnSteps[g] = _mm256_and_ps(keep[g], lanes.columnSteps[g]);
    lanes.rowSteps[g] = _mm256_and_ps(keep[g], lanes.rowSteps[g]);
    lanes.elevation[g] = _mm256_blendv_ps(newObstacle, lanes.elevation[g], keep[g]);
  }
  // Protected where kept (all ones, -1), else Exposed; 0 without data.
  for (int s = 0; s < Squares; ++s) {
    __m128i bytes = _mm_add_epi8(_mm_set1_epi8(Exposed), lanesAsBytes(keep[2 * s], keep[2 * s + 1]));
    if (WithMask) bytes = _mm_andnot_si128(lanesAsBytes(noData[2 * s], noData[2 * s + 1]), bytes);
    classes[s][column] = bytes;
  }
  // A lane is undecided where it is kept and not below: none is where every lane kept is below.
  bool anyUndecided = false;
  for (int s = 0; s < Squares; ++s) {
    __m256i belowWords =
        _mm256_packs_epi32(_mm256_castps_si256(below[2 * s]), _mm256_castps_si256(below[2 * s + 1]));
    __m256i keptWords = _mm256_packs_epi32(_mm256_castps_si256(keep[2 * s]), _mm256_castps_si256(keep[2 * s + 1]));
    anyUndecided |= !_mm256_testc_si256(belowWords, keptWords);
  }
  if (anyUndecided) [[unlikely]] {
    // Every register goes to memory and comes back from it, so that none is live across the
    // call and the registers need no copies in memory where every lane is decided.
    HeldColumn held;
    uint32_t undecided = 0;
    for (int g = 0; g < Groups; ++g) {
      undecided |= static_cast<uint32_t>(_mm256_movemask_ps(undecidedLanes(keep[g], below[g]))) << (8 * g);
      _mm256_store_ps(held.columnSteps + 8 * g, lanes.columnSteps[g]);
      _mm256_store_ps(held.rowSteps + 8 * g, lanes.rowSteps[g]);
      _mm256_store_ps(held.elevation + 8 * g, lanes.elevation[g]);
      _mm256_store_ps(held.cell + 8 * g, cell[g]);
    }
    for (int s = 0; s < Squares; ++s)
      _mm_store_si128(reinterpret_cast<__m128i*>(held.classes + 16 * s), classes[s][column]);
    decideExactly(table, undecided, held);
    for (int g = 0; g < Groups; ++g) {
      lanes.columnSteps[g] = _mm256_load_ps(held.columnSteps + 8 * g);
      lanes.rowSteps[g] = _mm256_load_ps(held.rowSteps + 8 * g);
      lanes.elevation[g] = _mm256_load_ps(held.elevation + 8 * g);
    }
    for (int s = 0; s < Squares; ++s)
      classes[s][column] = _mm_load_si128(reinterpret_cast<const __m128i*>(held.classes + 16 * s));
  }
}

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
  // The lower halves together and the upper ones.
  for (int c = 0; c < 8; ++c) {
    rows[c] = octets[c];
    rows[8 + c] = octets[8 + c];
    tradeHalves(rows[c], rows[8 + c]);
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

/// What stays the same over a block's columns.
struct BlockSetting {
  __m256 widthDropSquared;
  __m256 heightDropSquared;
  ShelterTableView table;
  const int32_t* lineOffset;
  LineObstacles<int16_t> obstacles;  // the line arrays in the numbering of the block's last row
};

/// Where the lanes are, carried from tile to tile.
struct LanesAt {
  FloatLanes lanes;
  LanesPlace place;  // the column last decided and its line offset
  int32_t lineAt;    // the entry of lane 0's line, place.offset + 1
};

/// Follows the lanes over the TileColumns columns from `first`, whose cells `cells` holds turned
/// (and `withData`), and gives their classes turned. Apart from the turning of the tiles, which
/// needs every register: here the lanes stay in registers from the first column to the last.
template <bool WithMask>
[[gnu::target("avx2"), gnu::noinline]] void followTileColumns(const BlockSetting& setting, int32_t first,
                                                              const __m256i (*cells)[Squares],
                                                              const __m128i (*withData)[Squares],
                                                              __m128i (*classes)[TileColumns], LanesAt& at) {
  const __m256 widthDropSquared = setting.widthDropSquared;
  const int32_t* lineOffset = setting.lineOffset + first;
  // A copy of the arrays' places, which no store into the arrays can change, so that they stay
  // in registers where the lanes move onto the next lines.
  const LineObstacles<int16_t> obstacles = setting.obstacles;
  FloatLanes lanes = at.lanes;
  int32_t lineAt = at.lineAt;
  for (int c = 0; c < TileColumns; ++c) {
    int32_t cellOffset = lineOffset[c];
    if (cellOffset + 1 != lineAt) {
      moveToNextLines(lanes, obstacles, lineAt, {first + c - 1, lineAt - 1});
      lineAt = cellOffset + 1;
    }
    followColumn<WithMask>(widthDropSquared, setting.heightDropSquared, setting.table, cells[c],
                           WithMask ? withData[c] : nullptr, classes, c, lanes);
  }
  at = {lanes, {first + TileColumns - 1, lineAt - 1}, lineAt};
}

/// Follows the lanes over every column from 2, tile by tile. In rows turned end for end, a
/// tile's 16 columns lie backwards from the place of its last: each row's 16 cells (and marks)
/// are loaded from there as they lie, so that turning them through a right angle gives the
/// tile's columns last first, and its classes go back to the same places the same way, their
/// columns taken last first. So no cell or class is shuffled for a turned row.
template <bool WithMask, bool Turned>
[[gnu::target("avx2")]] void followLanesInFloats(const RowDirectionState<int16_t>& state, const LaneRows<int16_t>& rows,
                                                 const LineObstacles<int16_t>& obstacles) {
  const int32_t* lineOffset = state.lines->lineOffset.data();
  const BlockSetting setting{_mm256_set1_ps(state.quick.widthDropSquared),
                             _mm256_set1_ps(state.quick.heightDropSquared), state.lines->shelterTable, lineOffset,
                             obstacles};
  int32_t first = 2;
  // Seen from column 1, on the lines of column 2.
  const LanesPlace start{first - 1, lineOffset[first]};
  LanesAt at{loadLanes(obstacles, start.offset + 1, start), start, start.offset + 1};
  for (; first + TileColumns - 1 <= state.columns; first += TileColumns) {
    // The place where the tile's cells start in each row: of its first column, or of its last in
    // a turned row.
    const int32_t place = placeOf<Turned>(Turned ? first + TileColumns - 1 : first, state.columns);
    // Column c of the tile, counted from its first, lies `ofPlace(c)` cells on from `place`.
    auto ofPlace = [](int c) { return Turned ? TileColumns - 1 - c : c; };
    __m256i cells[TileColumns][Squares];
    __m128i withData[TileColumns][Squares];
    for (int s = 0; s < Squares; ++s) {
      __m256i square[16];
      __m128i flags[16];
      for (int n = 0; n < 16; ++n) {
        // Place n of a column turned from the tile holds lane heldLane(n), as the lanes' registers
        // hold them.
        const int32_t lane = 16 * s + heldLane(n);
        square[n] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.elevation[lane] + place));
        if (WithMask) flags[n] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows.withData[lane] + place));
      }
      turnElevations(square);
      if (WithMask) turnBytes(flags);
      for (int c = 0; c < TileColumns; ++c) {
        cells[c][s] = square[ofPlace(c)];
        if (WithMask) withData[c][s] = flags[ofPlace(c)];
      }
    }
    __m128i classes[Squares][TileColumns];
    followTileColumns<WithMask>(setting, first, cells, withData, classes, at);
    for (int s = 0; s < Squares; ++s) {
      __m128i inPlaces[TileColumns];
      for (int c = 0; c < TileColumns; ++c) inPlaces[c] = classes[s][ofPlace(c)];
      turnBytes(inPlaces);
      for (int b = 0; b < 16; ++b) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.classRow[16 * s + b] + place), inPlaces[b]);
      }
    }
  }
  storeLanes(at.lanes, obstacles, at.lineAt, at.place);
  // The columns short of a tile.
  if (first <= state.columns) followLanesByDefault(state, rows, obstacles, first, WithMask);
}

}  // namespace

bool avx2VersionTakes(const RowDirectionState<int16_t>& state) {
  // The lanes hold columns up to the last and line offsets up to the last one as floats, and
  // steps up to the raster's size.
  return quickPassHasAvx2Version() && state.columns < (1 << 24) && state.steps < (1 << 24);
}

void followLanesWithAvx2(const RowDirectionState<int16_t>& state, const LaneRows<int16_t>& lanes,
                         const LineObstacles<int16_t>& obstacles, bool masked) {
  // The instance for rows with marks of data or without, lying as they come or turned end for end.
  if (state.turnedRows) {
    if (masked) {
      followLanesInFloats<true, true>(state, lanes, obstacles);
    } else {
      followLanesInFloats<false, true>(state, lanes, obstacles);
    }
  } else if (masked) {
    followLanesInFloats<true, false>(state, lanes, obstacles);
  } else {
    followLanesInFloats<false, false>(state, lanes, obstacles);
  }
}

}  // namespace leemap
#endif
