// The row-direction blocks of RealNum elevations in AVX2.
//
// The block's 16 lanes go in two sets of eight, the rows before the block's middle first, over
// every whole tile of columns, and then the other eight over the same columns: the first set's
// rows come before the second's, and within each set the lanes go in lock step as all 16 do in
// the default version, so every line still meets its cells in the order of the rows (see
// row_direction_block.cc). A line that a lane of the second set takes over where the line offset
// steps is one that the first set has left in the line arrays: the first set meets every line
// at columns before those where the second set meets it. The columns short of a tile then go in
// the default version, all 16 lanes together: a line with a cell there in the first set's rows
// has its cells in the second set's rows there too, further right.
//
// A set's obstacles stay in registers from column to column, four lanes a register, as doubles:
// for each line, the column steps and the row steps from its obstacle to the column last decided,
// and the obstacle's elevation. A column adds a step to every lane; a cell that becomes its
// line's obstacle sets its lane's steps to 0 and its elevation in; where the line offset steps,
// every lane moves onto the line of the lane after it, the line of lane 0 goes back to the
// arrays, the last lane takes its line from them, and every lane is a row step further from its
// obstacle.
//
// Why each lane's verdict is quickShelterVerdict's for its cell: the steps are whole numbers,
// counted up one at a time from the whole steps of the arrays, far below 2^53, so each double
// holds exactly the steps that quickShelterVerdict converts, and the elevations are the RealNums'
// own doubles; realLaneVerdicts is its own operations in its order. The steps go back to the line
// arrays as the whole numbers they hold, subtracted from the column and the line offset.
//
// The cells come into the lanes by tiles of 8 x 8 cells turned through a right angle in
// registers, and their classes go back as bytes the same way; in rows turned end for end, each
// lane's 8 cells are taken as they lie and the tile's columns last first.

#include "exposure/row_direction_lanes.h"

#ifdef LEEMAP_QUICK_PASS_AVX2
#include <immintrin.h>

#include "exposure/column_direction_sweep.h"
#include "exposure/real_verdicts_avx2.h"
#include "exposure/shelter_table.h"

namespace leemap {
namespace {

constexpr int SetLanes = Lanes / 2;  // the lanes followed together: a set
constexpr int Groups = SetLanes / 4;  // registers of four lanes
constexpr int32_t TileColumns = 8;
static_assert(SetLanes == 8 && Groups == 2, "a set turns as a square of 8 x 8 cells");

/// The obstacles of a set's lines as doubles, four lanes a register, as seen from the column last
/// decided.
struct RealLanes {
  __m256d columnSteps[Groups];  // the columns from each line's obstacle
  __m256d rowSteps[Groups];     // the line offsets from it
  __m256d elevation[Groups];    // its elevation
};

/// Where the lanes stand: the column last decided and its line offset.
struct LanesPlace {
  int32_t column;
  int32_t offset;
};

/// The elevations of entries `at` onward of the line arrays, as doubles.
inline double* elevationsAt(const LineObstacles<RealNum>& obstacles, int32_t at) {
  return &obstacles.elevation[at].value;
}

/// The set's obstacles from the line arrays at entries `at` onward.
[[gnu::target("avx2")]] inline RealLanes loadLanes(const LineObstacles<RealNum>& obstacles, int32_t at,
                                                   LanesPlace place) {
  RealLanes lanes;
  for (int g = 0; g < Groups; ++g) {
    int32_t entry = at + 4 * g;
    __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(obstacles.index + entry));
    __m128i offset = _mm_loadu_si128(reinterpret_cast<const __m128i*>(obstacles.offset + entry));
    lanes.columnSteps[g] = _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_set1_epi32(place.column), index));
    lanes.rowSteps[g] = _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_set1_epi32(place.offset), offset));
    lanes.elevation[g] = _mm256_loadu_pd(elevationsAt(obstacles, entry));
  }
  return lanes;
}

/// The set's obstacles back into the line arrays at entries `at` onward.
[[gnu::target("avx2")]] inline void storeLanes(const RealLanes& lanes, const LineObstacles<RealNum>& obstacles,
                                               int32_t at, LanesPlace place) {
  for (int g = 0; g < Groups; ++g) {
    int32_t entry = at + 4 * g;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(obstacles.index + entry),
                     _mm_sub_epi32(_mm_set1_epi32(place.column), _mm256_cvttpd_epi32(lanes.columnSteps[g])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(obstacles.offset + entry),
                     _mm_sub_epi32(_mm_set1_epi32(place.offset), _mm256_cvttpd_epi32(lanes.rowSteps[g])));
    _mm256_storeu_pd(elevationsAt(obstacles, entry), lanes.elevation[g]);
  }
}

/// The lanes of `lanes` moved down one lane across the registers, and `entering` in the last.
[[gnu::target("avx2")]] inline void shiftLanes(__m256d* lanes, double entering) {
  for (int g = 0; g < Groups; ++g) {
    __m256d after = g + 1 < Groups ? lanes[g + 1] : _mm256_set1_pd(entering);
    // The upper half of the register and the lower half of the one after it, [2 3 | 4 5]; then
    // lanes 1 and 2 of the register in the lower half and 3 and 4 in the upper, [1 2 | 3 4].
    __m256d across = _mm256_permute2f128_pd(lanes[g], after, 0x21);
    lanes[g] = _mm256_shuffle_pd(lanes[g], across, 0b0101);
  }
}

/// Every lane moves onto the line of the lane after it, where the line offset steps past `place`:
/// lane 0's line goes back to its entry, `leaving`, the last lane takes the line at `leaving` +
/// SetLanes, and every lane is a row step further from its obstacle.
[[gnu::target("avx2")]] inline void moveToNextLines(RealLanes& lanes, const LineObstacles<RealNum>& obstacles,
                                                    int32_t leaving, LanesPlace place) {
  obstacles.index[leaving] = place.column - static_cast<int32_t>(_mm256_cvtsd_f64(lanes.columnSteps[0]));
  obstacles.offset[leaving] = place.offset - static_cast<int32_t>(_mm256_cvtsd_f64(lanes.rowSteps[0]));
  obstacles.elevation[leaving] = RealNum{_mm256_cvtsd_f64(lanes.elevation[0])};
  int32_t entering = leaving + SetLanes;
  shiftLanes(lanes.columnSteps, place.column - obstacles.index[entering]);
  shiftLanes(lanes.rowSteps, place.offset - obstacles.offset[entering]);
  shiftLanes(lanes.elevation, obstacles.elevation[entering].value);
  for (int g = 0; g < Groups; ++g) lanes.rowSteps[g] = _mm256_add_pd(lanes.rowSteps[g], _mm256_set1_pd(1));
}

/// The lanes of two registers of masks (all ones or 0 a lane) as 8 bytes, lane by lane.
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t lanesAsBytes(__m256d low, __m256d high) {
  // The packs work within halves of 128 bits: a lane's 64 bits give two equal words, then two
  // equal bytes, and lanes 0 to 3 and 4 to 7 come out at bytes 0, 2, 8, 10 and 4, 6, 12, 14.
  __m256i words = _mm256_packs_epi32(_mm256_castpd_si256(low), _mm256_castpd_si256(high));
  __m128i bytes = _mm_packs_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
  bytes = _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 2, 8, 10, 4, 6, 12, 14, 0, 0, 0, 0, 0, 0, 0, 0));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
}

/// A column's lanes in memory, as the exact paths take them: the lanes' obstacles as seen from
/// the column, its cells and their classes.
struct HeldColumn {
  alignas(32) double columnSteps[SetLanes];
  alignas(32) double rowSteps[SetLanes];
  alignas(32) double elevation[SetLanes];
  alignas(32) double cell[SetLanes];
  uint8_t classes[SetLanes];
};

/// Decides the lanes that the pre-filter leaves (`undecidedLanes`, a bit each), which have kept
/// their obstacles as Protected cells, by the table and RealNum, as in a row of their own: a lane
/// whose cell is not below becomes Exposed, its cell the obstacle of its line. Apart from the
/// column's other work, which it would crowd out of the registers.
[[gnu::noinline]] void decideExactly(const ShelterTableView& table, uint32_t undecidedLanes, HeldColumn& held) {
  for (int n = 0; n < SetLanes; ++n) {
    if ((undecidedLanes >> n & 1) == 0) continue;
    if (!isBelowSurface(table, RealNum{held.cell[n]}, RealNum{held.elevation[n]},
                        static_cast<int32_t>(held.columnSteps[n]), static_cast<int32_t>(held.rowSteps[n]))) {
      held.columnSteps[n] = 0;
      held.rowSteps[n] = 0;
      held.elevation[n] = held.cell[n];
      held.classes[n] = Exposed;
    }
  }
}

/// What stays the same over a set's columns.
struct SetSetting {
  __m256d widthDropSquared;
  __m256d heightDropSquared;
  ShelterTableView table;
  const int32_t* lineOffset;
  LineObstacles<RealNum> obstacles;  // the line arrays of the set's lane 0: lane n's entries n on
};

/// Where the lanes are, carried from tile to tile.
struct LanesAt {
  RealLanes lanes;
  LanesPlace place;  // the column last decided and its line offset
  int32_t lineAt;    // the entry of lane 0's line, place.offset + 1
};

/// A tile's cells turned, column by column across the lanes, and the marks of their cells
/// without data, all ones a lane.
struct TurnedTile {
  __m256d cells[TileColumns][Groups];
  __m256d withoutData[TileColumns][Groups];
};

/// Decides the next column of the set, whose cells `cells` holds (and `withoutData`, where the
/// block has a mask), and gives their classes, lane by lane.
template <bool WithMask>
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t followColumn(const SetSetting& setting,
                                                                         const __m256d* cells,
                                                                         const __m256d* withoutData,
                                                                         RealLanes& lanes) {
  __m256d keep[Groups], below[Groups];
  for (int g = 0; g < Groups; ++g) {
    lanes.columnSteps[g] = _mm256_add_pd(lanes.columnSteps[g], _mm256_set1_pd(1));
    realLaneVerdicts(setting.widthDropSquared, setting.heightDropSquared, lanes.columnSteps[g], lanes.rowSteps[g],
                     lanes.elevation[g], cells[g], keep[g], below[g]);
    // A cell without data is not kept, nor so left undecided: the lowest obstacle replaces it.
    if (WithMask) keep[g] = _mm256_andnot_pd(withoutData[g], keep[g]);
  }
  // The obstacle stays where kept, the undecided lanes' too for now; else the cell becomes its
  // line's obstacle, or without data the lowest obstacle, no steps away.
  for (int g = 0; g < Groups; ++g) {
    __m256d newObstacle =
        WithMask ? _mm256_blendv_pd(cells[g], _mm256_set1_pd(lowestObstacle<RealNum>().value), withoutData[g])
                 : cells[g];
    lanes.columnSteps[g] = _mm256_and_pd(keep[g], lanes.columnSteps[g]);
    lanes.rowSteps[g] = _mm256_and_pd(keep[g], lanes.rowSteps[g]);
    lanes.elevation[g] = _mm256_blendv_pd(newObstacle, lanes.elevation[g], keep[g]);
  }
  // Protected where kept (all ones, -1), else Exposed; 0 without data.
  static_assert(Exposed == 2 && Protected == 1, "a lane's class is Exposed less one where kept");
  uint64_t classes = 0x0202020202020202u - (lanesAsBytes(keep[0], keep[1]) & 0x0101010101010101u);
  if (WithMask) classes &= ~lanesAsBytes(withoutData[0], withoutData[1]);
  // A lane is undecided where it is kept and not below.
  uint32_t undecided = 0;
  for (int g = 0; g < Groups; ++g) {
    undecided |= static_cast<uint32_t>(_mm256_movemask_pd(_mm256_andnot_pd(below[g], keep[g]))) << (4 * g);
  }
  if (undecided != 0) [[unlikely]] {
    // Every register goes to memory and comes back from it, so that none is live across the
    // call and the registers need no copies in memory where every lane is decided.
    HeldColumn held;
    for (int g = 0; g < Groups; ++g) {
      _mm256_store_pd(held.columnSteps + 4 * g, lanes.columnSteps[g]);
      _mm256_store_pd(held.rowSteps + 4 * g, lanes.rowSteps[g]);
      _mm256_store_pd(held.elevation + 4 * g, lanes.elevation[g]);
      _mm256_store_pd(held.cell + 4 * g, cells[g]);
    }
    __builtin_memcpy(held.classes, &classes, sizeof classes);
    decideExactly(setting.table, undecided, held);
    for (int g = 0; g < Groups; ++g) {
      lanes.columnSteps[g] = _mm256_load_pd(held.columnSteps + 4 * g);
      lanes.rowSteps[g] = _mm256_load_pd(held.rowSteps + 4 * g);
      lanes.elevation[g] = _mm256_load_pd(held.elevation + 4 * g);
    }
    __builtin_memcpy(&classes, held.classes, sizeof classes);
  }
  return classes;
}

/// Follows the set over the TileColumns columns from `first`, whose cells `tile` holds turned,
/// and gives their classes, a column's lanes in each word. Apart from the turning of the tiles:
/// here the lanes stay in registers from the first column to the last.
template <bool WithMask>
[[gnu::target("avx2"), gnu::noinline]] void followTileColumns(const SetSetting& setting, int32_t first,
                                                              const TurnedTile& tile,
                                                              uint64_t (&classes)[TileColumns], LanesAt& at) {
  const int32_t* lineOffset = setting.lineOffset + first;
  // A copy of the arrays' places, which no store into the arrays can change, so that they stay
  // in registers where the lanes move onto the next lines.
  const LineObstacles<RealNum> obstacles = setting.obstacles;
  RealLanes lanes = at.lanes;
  int32_t lineAt = at.lineAt;
  for (int c = 0; c < TileColumns; ++c) {
    int32_t cellOffset = lineOffset[c];
    if (cellOffset + 1 != lineAt) {
      moveToNextLines(lanes, obstacles, lineAt, {first + c - 1, lineAt - 1});
      lineAt = cellOffset + 1;
    }
    classes[c] = followColumn<WithMask>(setting, tile.cells[c], WithMask ? tile.withoutData[c] : nullptr, lanes);
  }
  at = {lanes, {first + TileColumns - 1, lineAt - 1}, lineAt};
}

/// Turns 4 rows of 4 doubles into 4 columns of 4 lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline void turnQuarter(__m256d* x) {
  __m256d pairs0 = _mm256_unpacklo_pd(x[0], x[1]);  // [r0c0 r1c0 | r0c2 r1c2]
  __m256d pairs1 = _mm256_unpackhi_pd(x[0], x[1]);  // [r0c1 r1c1 | r0c3 r1c3]
  __m256d pairs2 = _mm256_unpacklo_pd(x[2], x[3]);
  __m256d pairs3 = _mm256_unpackhi_pd(x[2], x[3]);
  x[0] = _mm256_permute2f128_pd(pairs0, pairs2, 0x20);
  x[1] = _mm256_permute2f128_pd(pairs1, pairs3, 0x20);
  x[2] = _mm256_permute2f128_pd(pairs0, pairs2, 0x31);
  x[3] = _mm256_permute2f128_pd(pairs1, pairs3, 0x31);
}

/// Turns 8 words of 8 bytes through a right angle: byte b of word w becomes byte w of word b.
[[gnu::target("avx2"), gnu::always_inline]] inline void turnBytes(uint64_t* words) {
  auto word = [&](int w) { return _mm_cvtsi64_si128(static_cast<long long>(words[w])); };
  __m128i a0 = _mm_unpacklo_epi8(word(0), word(1));
  __m128i a1 = _mm_unpacklo_epi8(word(2), word(3));
  __m128i a2 = _mm_unpacklo_epi8(word(4), word(5));
  __m128i a3 = _mm_unpacklo_epi8(word(6), word(7));
  __m128i b0 = _mm_unpacklo_epi16(a0, a1);
  __m128i b1 = _mm_unpackhi_epi16(a0, a1);
  __m128i b2 = _mm_unpacklo_epi16(a2, a3);
  __m128i b3 = _mm_unpackhi_epi16(a2, a3);
  __m128i turned[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                       _mm_unpackhi_epi32(b1, b3)};
  for (int t = 0; t < 4; ++t) {
    words[2 * t] = static_cast<uint64_t>(_mm_cvtsi128_si64(turned[t]));
    words[2 * t + 1] = static_cast<uint64_t>(_mm_extract_epi64(turned[t], 1));
  }
}

/// Follows the set of lanes from `rows` over the whole tiles of columns from 2, tile by tile, and
/// gives the first column that no whole tile holds.
template <bool WithMask, bool Turned>
[[gnu::target("avx2")]] int32_t followSetInDoubles(const RowDirectionState<RealNum>& state,
                                                   const RealNum* const* elevation, const uint8_t* const* withData,
                                                   uint8_t* const* classRow, const SetSetting& setting) {
  int32_t first = 2;
  // Seen from column 1, on the lines of column 2.
  const LanesPlace start{first - 1, setting.lineOffset[first]};
  LanesAt at{loadLanes(setting.obstacles, start.offset + 1, start), start, start.offset + 1};
  for (; first + TileColumns - 1 <= state.columns; first += TileColumns) {
    // The place where the tile's cells start in each row: of its first column, or of its last in
    // a turned row. Column c of the tile, counted from its first, lies `ofPlace(c)` cells on.
    const int32_t place = placeOf<Turned>(Turned ? first + TileColumns - 1 : first, state.columns);
    auto ofPlace = [](int c) { return Turned ? TileColumns - 1 - c : c; };
    TurnedTile tile;
    for (int g = 0; g < Groups; ++g) {
      for (int half = 0; half < 2; ++half) {
        __m256d quarter[4];
        for (int n = 0; n < 4; ++n) quarter[n] = _mm256_loadu_pd(&elevation[4 * g + n][place + 4 * half].value);
        turnQuarter(quarter);
        for (int n = 0; n < 4; ++n) tile.cells[ofPlace(4 * half + n)][g] = quarter[n];
      }
    }
    if (WithMask) {
      uint64_t marks[SetLanes];
      for (int n = 0; n < SetLanes; ++n) __builtin_memcpy(&marks[n], withData[n] + place, sizeof marks[n]);
      turnBytes(marks);
      for (int c = 0; c < TileColumns; ++c) {
        __m128i column = _mm_cvtsi64_si128(static_cast<long long>(marks[ofPlace(c)]));
        for (int g = 0; g < Groups; ++g) {
          __m256i lanes = _mm256_cvtepu8_epi64(g == 0 ? column : _mm_srli_si128(column, 4));
          tile.withoutData[c][g] = _mm256_castsi256_pd(_mm256_cmpeq_epi64(lanes, _mm256_setzero_si256()));
        }
      }
    }
    uint64_t classes[TileColumns];
    followTileColumns<WithMask>(setting, first, tile, classes, at);
    uint64_t inPlaces[TileColumns];
    for (int c = 0; c < TileColumns; ++c) inPlaces[c] = classes[ofPlace(c)];
    turnBytes(inPlaces);
    for (int n = 0; n < SetLanes; ++n) __builtin_memcpy(classRow[n] + place, &inPlaces[n], sizeof inPlaces[n]);
  }
  storeLanes(at.lanes, setting.obstacles, at.lineAt, at.place);
  return first;
}

template <bool WithMask, bool Turned>
[[gnu::target("avx2")]] void followLanesInDoubles(const RowDirectionState<RealNum>& state,
                                                  const LaneRows<RealNum>& rows,
                                                  const LineObstacles<RealNum>& obstacles) {
  int32_t first = 2;
  // The set of lanes 8 to 15, the block's rows before its middle, then lanes 0 to 7.
  for (int set = SetLanes; set >= 0; set -= SetLanes) {
    const SetSetting setting{_mm256_set1_pd(state.shelter.widthDropSquared),
                             _mm256_set1_pd(state.shelter.heightDropSquared), state.lines->shelterTable,
                             state.lines->lineOffset.data(),
                             {obstacles.index + set, obstacles.elevation + set, obstacles.offset + set}};
    first = followSetInDoubles<WithMask, Turned>(state, rows.elevation + set, rows.withData + set,
                                                 rows.classRow + set, setting);
  }
  // The columns short of a tile.
  if (first <= state.columns) followLanesByDefault(state, rows, obstacles, first, WithMask);
}

}  // namespace

void followRealLanesWithAvx2(const RowDirectionState<RealNum>& state, const LaneRows<RealNum>& lanes,
                             const LineObstacles<RealNum>& obstacles, bool masked) {
  if (state.turnedRows) {
    if (masked) {
      followLanesInDoubles<true, true>(state, lanes, obstacles);
    } else {
      followLanesInDoubles<false, true>(state, lanes, obstacles);
    }
  } else if (masked) {
    followLanesInDoubles<true, false>(state, lanes, obstacles);
  } else {
    followLanesInDoubles<false, false>(state, lanes, obstacles);
  }
}

}  // namespace leemap
#endif
