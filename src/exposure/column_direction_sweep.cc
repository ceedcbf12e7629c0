#include "exposure/column_direction_sweep.h"

#include <algorithm>
#include <concepts>
#include <cstring>

#include "exposure/blend.h"
#include "exposure/column_direction_lines.h"
#include "exposure/float_verdicts_avx2.h"

namespace leemap {
namespace {

/// The double comparison of a cell with the obstacle of its line, for each kind of elevation.
[[gnu::always_inline]] inline ShelterVerdict verdictOf(double widthDropSquared, double heightDropSquared,
                                                       int16_t cell, int16_t obstacle, int32_t columnSteps,
                                                       int32_t rowSteps) {
  return quickShelterVerdict(widthDropSquared, heightDropSquared, obstacle - cell, columnSteps, rowSteps);
}
[[gnu::always_inline]] inline ShelterVerdict verdictOf(double widthDropSquared, double heightDropSquared,
                                                       RealNum cell, RealNum obstacle, int32_t columnSteps,
                                                       int32_t rowSteps) {
  return quickShelterVerdict(widthDropSquared, heightDropSquared, cell.value, obstacle.value, columnSteps, rowSteps);
}

/// What a quick pass takes: the tests, processing row k and its line offset, the places `first`
/// to `last` it decides, the row's elevations and classes, and the line arrays at the row's places
/// with the marks of the cells it leaves undecided.
template <SweepElevation Elevation>
struct QuickPassRow {
  const ShelterTest& shelter;
  const FloatShelterTest& quick;
  int32_t k;
  int32_t rowOffset;
  int32_t first;
  int32_t last;
  const Elevation* elevation;
  uint8_t* classRow;
  int32_t* obstacleIndex;
  Elevation* obstacleElevation;
  int32_t* obstacleOffset;
  uint8_t* undecided;
};

/// The cells of a row at places `first` to `last`, each on the line that the arrays hold at its
/// place, decided by the double comparison where it can: exposed cells become their line's
/// obstacle, undecided cells are marked and left alone. Written without branches so that the
/// compiler can vectorize it. Gives whether it left any cell undecided.
///
/// Whole elevations go through the float comparison where it may decide (it takes eight cells a
/// step where the double one takes four), everything else through the double comparison.
///
/// It is compiled twice, in the default version and in a version for processors with AVX2 (see
/// quickPassHasAvx2Version). Both give the same bits: they are the same source, the build keeps
/// -ffp-contract=off and uses no fast-math, so no multiplication and addition are fused and none
/// are reordered, and each vector lane carries out the same IEEE operations, in the same order
/// and rounding, that the scalar code does; only the number of lanes differs.
template <bool InFloat, SweepElevation Elevation>
[[gnu::always_inline]] inline bool quickPassLoop(double widthDropSquared, double heightDropSquared,
                                                 float floatWidthDropSquared, float floatHeightDropSquared, int32_t k,
                                                 int32_t rowOffset, int32_t first, int32_t last,
                                                 const Elevation* __restrict elevation, uint8_t* __restrict classRow,
                                                 int32_t* __restrict obstacleIndex,
                                                 Elevation* __restrict obstacleElevation,
                                                 int32_t* __restrict obstacleOffset, uint8_t* __restrict undecided) {
  int32_t anyUndecided = 0;
  for (int32_t i = first; i <= last; ++i) {
    Elevation cell = elevation[i];
    Elevation obstacle = obstacleElevation[i];
    int32_t p = obstacleIndex[i];
    int32_t obstacleAt = obstacleOffset[i];
    ShelterVerdict verdict;
    if constexpr (InFloat) {
      verdict = quickFloatVerdict(floatWidthDropSquared, floatHeightDropSquared, obstacle - cell,
                                  rowOffset - obstacleAt, k - p);
    } else {
      verdict = verdictOf(widthDropSquared, heightDropSquared, cell, obstacle, rowOffset - obstacleAt, k - p);
    }
    int32_t keep = -static_cast<int32_t>(verdict != ClearlyExposed);  // all ones: the obstacle stays
    obstacleIndex[i] = blend(keep, p, k);
    obstacleElevation[i] = blend(keep, obstacle, cell);
    obstacleOffset[i] = blend(keep, obstacleAt, rowOffset);
    classRow[i] = static_cast<uint8_t>(Exposed - (verdict == ClearlyProtected));
    undecided[i] = verdict == Undecided;
    anyUndecided |= verdict == Undecided;
  }
  return anyUndecided != 0;
}

/// The loop over the row: its arrays go in as arguments that alias none of the others, without
/// which the compiler does not vectorize it.
template <bool InFloat, SweepElevation Elevation>
[[gnu::always_inline]] inline bool quickPassOf(const QuickPassRow<Elevation>& row) {
  return quickPassLoop<InFloat>(row.shelter.widthDropSquared, row.shelter.heightDropSquared,
                                row.quick.widthDropSquared, row.quick.heightDropSquared, row.k, row.rowOffset,
                                row.first, row.last, row.elevation, row.classRow, row.obstacleIndex,
                                row.obstacleElevation, row.obstacleOffset, row.undecided);
}

/// The quick pass for the kind of elevations: the float comparison where it may decide, else the
/// double one.
template <SweepElevation Elevation>
[[gnu::always_inline]] inline bool quickPassOfKind(const QuickPassRow<Elevation>& row) {
  if constexpr (std::same_as<Elevation, int16_t>) {
    if (row.quick.usable) return quickPassOf<true>(row);
  }
  return quickPassOf<false>(row);
}

template <SweepElevation Elevation>
bool quickPassByDefault(const QuickPassRow<Elevation>& row) {
  return quickPassOfKind(row);
}

#ifdef LEEMAP_QUICK_PASS_AVX2
/// The float comparison of whole elevations in AVX2, sixteen cells a step, each lane as the loop
/// of quickPassOf takes its cell. The cells short of a step go with the last cells of the step
/// before them, decided a second time; in fewer than 16 cells, through that loop itself.
///
/// A cell decided a second time comes out as it did the first: a cell clearly below the surface
/// or undecided has left its line's obstacle as it was, and is compared with it again; one that
/// became its line's obstacle is compared with itself, no steps away and no lower, and is Exposed
/// again, its line's obstacle as it is. So every class, obstacle and mark stays what it was.
///
/// The undecided marks are written only for the steps that leave a cell undecided, which few do:
/// the marks of every other step are 0 already, since the exact pass clears each mark it finds
/// (see classifyColumnDirectionRow).
[[gnu::target("avx2")]] bool quickFloatPassWithAvx2(const QuickPassRow<int16_t>& row) {
  const int32_t first = row.first, last = row.last;
  if (last - first + 1 < 16) return first <= last && quickPassOf<true>(row);
  const __m256 widthDropSquared = _mm256_set1_ps(row.quick.widthDropSquared);
  const __m256 heightDropSquared = _mm256_set1_ps(row.quick.heightDropSquared);
  const __m256i k = _mm256_set1_epi32(row.k);
  const __m256i offset = _mm256_set1_epi32(row.rowOffset);
  bool anyUndecided = false;
  for (int32_t i = first;; i = std::min(i + 16, last - 15)) {
    __m256i below[2], undecidedLanes[2], keep[2], kept[2];
    for (int half = 0; half < 2; ++half) {
      const int32_t at = i + 8 * half;
      __m256i* index = reinterpret_cast<__m256i*>(row.obstacleIndex + at);
      __m256i* obstacleAt = reinterpret_cast<__m256i*>(row.obstacleOffset + at);
      __m256i cell = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.elevation + at)));
      __m256i obstacle =
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.obstacleElevation + at)));
      __m256i p = _mm256_loadu_si256(index);
      __m256i lineAt = _mm256_loadu_si256(obstacleAt);
      floatVerdicts(widthDropSquared, heightDropSquared, _mm256_sub_epi32(obstacle, cell),
                    _mm256_sub_epi32(offset, lineAt), _mm256_sub_epi32(k, p), below[half], undecidedLanes[half],
                    keep[half]);
      // All ones: the obstacle stays; an exposed cell becomes its line's obstacle.
      _mm256_storeu_si256(index, keepLanes(k, p, keep[half]));
      _mm256_storeu_si256(obstacleAt, keepLanes(offset, lineAt, keep[half]));
      kept[half] = keepLanes(cell, obstacle, keep[half]);
    }
    // Every elevation fits 16 bits, so packing them saturates none.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.obstacleElevation + i), packLanes(kept[0], kept[1]));
    __m256i belowWords = _mm256_packs_epi32(below[0], below[1]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.classRow + i), classBytes(belowWords));
    // Every cell below is kept (see floatVerdicts), so a cell is undecided where it is kept but
    // not below, and none is where no kept lane lies outside the lanes below.
    if (!_mm256_testc_si256(belowWords, _mm256_packs_epi32(keep[0], keep[1]))) [[unlikely]] {
      __m128i marks = lanesAsBytes(packLanes(undecidedLanes[0], undecidedLanes[1]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row.undecided + i), _mm_and_si128(marks, _mm_set1_epi8(1)));
      anyUndecided = true;
    }
    if (i == last - 15) return anyUndecided;
  }
}

template <SweepElevation Elevation>
[[gnu::target("avx2")]] bool quickPassWithAvx2(const QuickPassRow<Elevation>& row) {
  if constexpr (std::same_as<Elevation, int16_t>) {
    if (row.quick.usable) return quickFloatPassWithAvx2(row);
  }
  return quickPassOfKind(row);
}
#endif

template <SweepElevation Elevation>
using QuickPass = decltype(&quickPassByDefault<Elevation>);

/// The version of the quick pass for a sweep: the AVX2 version where there is one, unless the
/// default version is asked for.
template <SweepElevation Elevation>
QuickPass<Elevation> quickPassFor(const ColumnDirectionState<Elevation>& state) {
#ifdef LEEMAP_QUICK_PASS_AVX2
  if (!state.defaultQuickPass && quickPassHasAvx2Version()) return quickPassWithAvx2<Elevation>;
#else
  (void)state;
#endif
  return quickPassByDefault<Elevation>;
}

/// Leaves each cell without data at places `first` to `last` the lowest obstacle of its line,
/// decided.
template <SweepElevation Elevation>
void markCellsWithoutData(int32_t k, int32_t rowOffset, int32_t first, int32_t last, const uint8_t* withData,
                          uint8_t* classRow, int32_t* obstacleIndex, Elevation* obstacleElevation,
                          int32_t* obstacleOffset, uint8_t* undecided) {
  for (int32_t i = first; i <= last; ++i) {
    if (withData[i]) continue;
    obstacleIndex[i] = k;
    obstacleElevation[i] = lowestObstacle<Elevation>();
    obstacleOffset[i] = rowOffset;
    classRow[i] = WithoutData;
    undecided[i] = 0;
  }
}

}  // namespace

bool quickPassHasAvx2Version() {
#ifdef LEEMAP_QUICK_PASS_AVX2
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2;
#else
  return false;
#endif
}

template <SweepElevation Elevation>
ColumnDirectionState<Elevation> startColumnDirectionSweep(const SweepSetting& setting, SweepLines<Elevation>& lines,
                                                          const SweepWindow& window) {
  lines.resize(window.rows, window.columns);
  // Between rows no cell is marked undecided: the quick pass marks only what it leaves undecided,
  // and the exact pass clears each mark it takes. An earlier sweep on these lines that was broken
  // off may have left marks; a mark left over would only have its cell decided again, exactly,
  // to the same class and obstacle.
  std::fill(lines.undecided.begin(), lines.undecided.end(), uint8_t{0});
  computeLineOffsets(lines, window.rows, RealNum{360} - setting.mappedDirection, setting.cellSize.cellHeight,
                     setting.cellSize.cellWidth, window.firstRow);
  // An obstacle lies within the raster, at most its rows and columns away from any cell.
  int32_t steps = std::max(setting.rows, setting.columns);
  ColumnDirectionState<Elevation> state{&lines, window.columns,
                                        prepareShelterTest(setting.cellSize, setting.tanInflection, steps)};
  state.quick = prepareFloatShelterTest(state.shelter, steps);
  state.rows = setting.rows;
  state.inLockStep = std::same_as<Elevation, int16_t> && state.quick.usable && window.columns >= LockStepRows;
  return state;
}

namespace {

/// Starts a line at `place` of processing row k, at its cell: Exposed, the line's obstacle.
template <SweepElevation Elevation>
void startLine(int32_t k, int32_t rowOffset, int32_t place, const Elevation* elevation, uint8_t* classRow,
               const uint8_t* withData, const LineObstacles<Elevation>& obstacles) {
  bool hasData = withData == nullptr || withData[place];
  obstacles.index[place] = k;
  obstacles.elevation[place] = hasData ? elevation[place] : lowestObstacle<Elevation>();
  obstacles.offset[place] = rowOffset;
  classRow[place] = hasData ? uint8_t{Exposed} : WithoutData;
}

/// Gives the line at `place` the obstacle that enters it from the column before the tile.
template <SweepElevation Elevation>
void enterLine(const LineObstacle<Elevation>& entering, int32_t place, const LineObstacles<Elevation>& obstacles) {
  obstacles.index[place] = entering.index;
  obstacles.elevation[place] = entering.elevation;
  obstacles.offset[place] = entering.offset;
}

/// Hands on the obstacle of the line at `place`, which leaves through the right edge.
template <SweepElevation Elevation>
void handOnLine(int32_t place, const LineObstacles<Elevation>& obstacles, LineObstacle<Elevation>& leaving) {
  leaving = {obstacles.index[place], obstacles.offset[place], obstacles.elevation[place]};
}

/// Decides the cells of processing row k at places `first` to `last`, each on the line whose
/// obstacle `obstacles` holds at its place: by the quick pass where it can, the rest in RealNum.
template <SweepElevation Elevation>
void classifyPlaces(ColumnDirectionState<Elevation>& state, int32_t k, int32_t rowOffset, int32_t first,
                    int32_t last, const Elevation* elevation, uint8_t* classRow, const uint8_t* withData,
                    const LineObstacles<Elevation>& obstacles) {
  uint8_t* undecided = state.lines->undecided.data();
  int32_t* obstacleIndex = obstacles.index;
  Elevation* obstacleElevation = obstacles.elevation;
  int32_t* obstacleOffset = obstacles.offset;
  const ShelterTest& shelter = state.shelter;
  bool anyUndecided = true;
  if (shelter.shortcut) {
    anyUndecided = quickPassFor(state)({shelter, state.quick, k, rowOffset, first, last, elevation, classRow,
                                        obstacleIndex, obstacleElevation, obstacleOffset, undecided});
  }
  if (withData != nullptr) {
    markCellsWithoutData(k, rowOffset, first, last, withData, classRow, obstacleIndex, obstacleElevation,
                         obstacleOffset, undecided);
  }
  if (!anyUndecided) return;
  auto decideExactly = [&](int32_t place) {
    const Elevation cell = elevation[place];
    int32_t p = obstacleIndex[place];
    bool sheltered = cell < obstacleElevation[place] &&
                     isBelowSurfaceExactly(shelter, cell, obstacleElevation[place],
                                           rowOffset - obstacleOffset[place], k - p);
    if (sheltered) {
      classRow[place] = Protected;
    } else {
      // An exposed cell becomes the obstacle of its line.
      obstacleIndex[place] = k;
      obstacleElevation[place] = cell;
      obstacleOffset[place] = rowOffset;
      classRow[place] = Exposed;
    }
  };
  if (shelter.shortcut) {
    // The few cells left undecided, found a long stretch at a time; each mark is cleared as it is
    // taken, so that the next row finds none.
    uint8_t* end = undecided + last + 1;
    for (uint8_t* at = undecided + first; at < end; ++at) {
      at = static_cast<uint8_t*>(std::memchr(at, 1, static_cast<size_t>(end - at)));
      if (at == nullptr) break;
      *at = 0;
      decideExactly(static_cast<int32_t>(at - undecided));
    }
    return;
  }
  for (int32_t place = first; place <= last; ++place) {
    if (withData == nullptr || withData[place]) decideExactly(place);
  }
}

/// The places of a row whose cells lie on lines that crossed an earlier row, where the line offset
/// makes `step` steps from that row to this one (1 at most from the row before): all but the
/// places of columns 1 to `step`, where the lines that entered since lie.
template <bool Turned>
[[gnu::always_inline]] inline int32_t firstPlaceOnOldLines(int32_t step) {
  return Turned ? 1 : step + 1;
}
template <bool Turned>
[[gnu::always_inline]] inline int32_t lastPlaceOnOldLines(int32_t step, int32_t columns) {
  return Turned ? columns - step : columns;
}

/// The row of classifyColumnDirectionRow, lying as it comes or turned end for end. Everything of a
/// cell is reached at its place in the row: its elevation, class and mark of data, and the
/// obstacle, the undecided mark and the arrays' entries of its line. In a turned row the cell of
/// column i lies at place columns + 1 - i, so that there the lines that take part in the passes,
/// columns step + 1 to columns, are at places 1 to columns - step, and the line that enters at
/// column 1 is at place columns: every pass runs forward over its places in both lyings.
template <bool Turned, SweepElevation Elevation>
void classifyRowLying(ColumnDirectionState<Elevation>& state, int32_t k, const Elevation* elevation,
                      uint8_t* classRow, const uint8_t* withData) {
  SweepLines<Elevation>& lines = *state.lines;
  const int32_t* offset = lines.lineOffset.data();
  const int32_t columns = state.columns;
  const int32_t rowOffset = offset[k];
  int32_t step = k == 1 ? 0 : rowOffset - offset[k - 1];
  const int32_t column1 = placeOf<Turned>(1, columns);
  // The lines move one column right; the line of the last column leaves the raster.
  if (step == 1) {
    if (state.lineLeaving != nullptr) {
      handOnLine(placeOf<Turned>(columns, columns), lines.obstacles(), state.lineLeaving[k - 1]);
    }
    if constexpr (Turned) {
      lines.renumberTurnedLines(columns - 1);
    } else {
      lines.renumberLines(columns - 1);
    }
  }
  const LineObstacles<Elevation> obstacles = lines.obstacles();
  if (k == 1) {
    // Every line starts at its cell of the first row; on a tile, the line of column 1 comes from
    // the column before it.
    for (int32_t place = 1; place <= columns; ++place) {
      if (state.lineEntering != nullptr && place == column1) {
        enterLine(state.lineEntering[k], column1, obstacles);
      } else {
        startLine(k, rowOffset, place, elevation, classRow, withData, obstacles);
      }
    }
    return;
  }
  // A new line enters at column 1; the line there on a tile comes from the column before it.
  if (state.lineEntering != nullptr) {
    enterLine(state.lineEntering[k], column1, obstacles);
    step = 1;
  } else if (step == 1) {
    startLine(k, rowOffset, column1, elevation, classRow, withData, obstacles);
  }
  classifyPlaces(state, k, rowOffset, firstPlaceOnOldLines<Turned>(step), lastPlaceOnOldLines<Turned>(step, columns),
                 elevation, classRow, withData, obstacles);
}

/// The lines of a block that the AVX2 version follows down its rows together: `count` of them from
/// entry `first`, in whole groups of 16; none where the block runs in the default version.
struct LinesTogether {
  int32_t first = 0;
  int32_t count = 0;
};

/// Where the block's rows make `steps` steps of the line offset: among the lines that cross the row
/// before the block and its last row, all but the 16 at either end, which stay with the rows so
/// that the quick pass of a row takes its cells at either end 16 at a time, and none alone.
template <bool Turned>
LinesTogether linesTogether(const ColumnDirectionState<int16_t>& state, const RowBlock<int16_t>& block, int32_t steps) {
#ifdef LEEMAP_QUICK_PASS_AVX2
  if (!state.defaultQuickPass && !block.masked && columnBlocksHaveAvx2Version(state)) {
    // Those are the places of the block's last row on lines that crossed the row before it, and
    // in the last row's numbering a line's entry is its place.
    const int32_t firstThrough = firstPlaceOnOldLines<Turned>(steps);
    const int32_t lastThrough = lastPlaceOnOldLines<Turned>(steps, state.columns);
    LinesTogether together{firstThrough + 16, 0};
    together.count = std::max(0, lastThrough - 16 - together.first + 1) / 16 * 16;
    return together;
  }
#else
  (void)state, (void)block, (void)steps;
#endif
  return {};
}

/// Follows the lines taken together down the block's rows, in the AVX2 version.
void followTogether(const ColumnDirectionState<int16_t>& state, const BlockLines& rows,
                    const LineObstacles<int16_t>& obstacles, const LinesTogether& together) {
#ifdef LEEMAP_QUICK_PASS_AVX2
  if (together.count > 0) followLinesWithAvx2(state, rows, obstacles, together.first, together.count);
#else
  (void)state, (void)rows, (void)obstacles, (void)together;
#endif
}

/// Classifies the cells of row j of the block that are not on the lines taken together, as in a
/// row of its own, and notes the row in `rows` for the lines taken together. `obstacles` are the
/// line arrays in the numbering of the block's last row.
template <bool Turned>
void classifyRowOfBlock(ColumnDirectionState<int16_t>& state, const RowBlock<int16_t>& block, int32_t j,
                        const LinesTogether& together, const LineObstacles<int16_t>& obstacles, BlockLines& rows) {
  constexpr int32_t Forward = Turned ? -1 : 1;  // where the place of a line moves as its entry grows
  const int32_t* offset = state.lines->lineOffset.data();
  const int32_t columns = state.columns;
  const int32_t last = block.first + LockStepRows - 1;
  const int32_t row = block.first + j;
  const int32_t rowOffset = offset[row];
  const int32_t step = rowOffset - offset[row - 1];
  const int32_t behind = Forward * (offset[last] - rowOffset);
  const LineObstacles<int16_t> rowLines{obstacles.index + behind, obstacles.elevation + behind,
                                        obstacles.offset + behind};
  const int16_t* elevation = block.elevation[j];
  uint8_t* classRow = block.classRow[j];
  const uint8_t* withData = block.masked ? block.withData[j] : nullptr;
  // The line of column 1 is new where the lines step, or on a tile comes from the column before.
  int32_t leftOut = step;
  if (state.lineEntering != nullptr) {
    enterLine(state.lineEntering[row], placeOf<Turned>(1, columns), rowLines);
    leftOut = 1;
  } else if (step == 1) {
    startLine(row, rowOffset, placeOf<Turned>(1, columns), elevation, classRow, withData, rowLines);
  }
  const int32_t first = firstPlaceOnOldLines<Turned>(leftOut);
  const int32_t lastPlace = lastPlaceOnOldLines<Turned>(leftOut, columns);
  if (together.count == 0) {
    classifyPlaces(state, row, rowOffset, first, lastPlace, elevation, classRow, withData, rowLines);
  } else {
    // The places of the lines followed together in this row.
    const int32_t firstPlace = together.first - behind;
    const int32_t lastTogether = firstPlace + together.count - 1;
    classifyPlaces(state, row, rowOffset, first, firstPlace - 1, elevation, classRow, withData, rowLines);
    classifyPlaces(state, row, rowOffset, lastTogether + 1, lastPlace, elevation, classRow, withData, rowLines);
  }
  rows.elevation[j] = elevation;
  rows.classRow[j] = classRow;
  rows.placeShift[j] = -behind;
  rows.offset[j + 1] = rowOffset;
}

/// On a tile, hands on the line of the last column of each row of the block after which the lines
/// step: it has left through the right edge, and lies as many entries beyond the last column as the
/// steps after that row.
template <bool Turned>
void handOnLinesLeaving(ColumnDirectionState<int16_t>& state, const RowBlock<int16_t>& block,
                        const LineObstacles<int16_t>& obstacles) {
  if (state.lineLeaving == nullptr) return;
  constexpr int32_t Forward = Turned ? -1 : 1;
  const int32_t* offset = state.lines->lineOffset.data();
  const int32_t last = block.first + LockStepRows - 1;
  for (int32_t row = block.first - 1; row < last; ++row) {
    if (offset[row + 1] - offset[row] != 1) continue;
    const int32_t behind = Forward * (offset[last] - offset[row]);
    handOnLine(placeOf<Turned>(state.columns, state.columns) + behind, obstacles, state.lineLeaving[row]);
  }
}

/// The block of classifyColumnDirectionBlock, its rows lying as they come or turned end for end.
///
/// The line arrays are first renumbered as the block's last row numbers its lines, as many steps
/// of the line offset at once as the block's rows make, with every line that crosses a row of the
/// block kept: the line at place q of row j then lies at entry q + (behind_j) of them, where
/// behind_j is the steps that the rows after row j make (entry q - behind_j in a turned row, where
/// the places fall as the lines move). So each row finds its lines at its own places through the
/// arrays moved by behind_j, and a line's entry stays the same down the block.
///
/// Most of the lines that cross every row of the block and started before it are followed down its
/// rows in the AVX2 version, 16 at a time; the other cells of each row, those of the lines that
/// enter or leave in the block and of the rest, are classified as in a row of their own, row after
/// row. No line has cells in both, so each line meets its cells in the order of the rows either
/// way.
template <bool Turned>
void classifyBlockLying(ColumnDirectionState<int16_t>& state, const RowBlock<int16_t>& block) {
  SweepLines<int16_t>& lines = *state.lines;
  const int32_t* offset = lines.lineOffset.data();
  const int32_t k = block.first;
  const int32_t steps = offset[k + LockStepRows - 1] - offset[k - 1];
  if constexpr (Turned) {
    lines.renumberTurnedLinesBy(state.columns, steps);
  } else {
    lines.renumberLinesBy(state.columns, steps);
  }
  const LineObstacles<int16_t> obstacles = lines.obstacles();
  const LinesTogether together = linesTogether<Turned>(state, block, steps);
  BlockLines rows;
  rows.first = k;
  rows.offset[0] = offset[k - 1];
  for (int32_t j = 0; j < LockStepRows; ++j) classifyRowOfBlock<Turned>(state, block, j, together, obstacles, rows);
  followTogether(state, rows, obstacles, together);
  handOnLinesLeaving<Turned>(state, block, obstacles);
}

}  // namespace

template <SweepElevation Elevation>
void classifyColumnDirectionRow(ColumnDirectionState<Elevation>& state, int32_t k, const Elevation* elevation,
                                uint8_t* classRow, const uint8_t* withData) {
  // The instance for rows lying as they come or turned end for end.
  if (state.turnedRows) {
    classifyRowLying<true>(state, k, elevation, classRow, withData);
  } else {
    classifyRowLying<false>(state, k, elevation, classRow, withData);
  }
}

void classifyColumnDirectionBlock(ColumnDirectionState<int16_t>& state, const RowBlock<int16_t>& block) {
  // The instance for rows lying as they come or turned end for end.
  if (state.turnedRows) {
    classifyBlockLying<true>(state, block);
  } else {
    classifyBlockLying<false>(state, block);
  }
}

template ColumnDirectionState<int16_t> startColumnDirectionSweep(const SweepSetting&, SweepLines<int16_t>&,
                                                                 const SweepWindow&);
template ColumnDirectionState<RealNum> startColumnDirectionSweep(const SweepSetting&, SweepLines<RealNum>&,
                                                                 const SweepWindow&);
template void classifyColumnDirectionRow(ColumnDirectionState<int16_t>&, int32_t, const int16_t*, uint8_t*,
                                         const uint8_t*);
template void classifyColumnDirectionRow(ColumnDirectionState<RealNum>&, int32_t, const RealNum*, uint8_t*,
                                         const uint8_t*);

}  // namespace leemap
