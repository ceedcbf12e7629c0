#include "exposure/column_direction_sweep.h"

#include <cstring>

namespace leemap {
namespace {

/// The cells of a row from `first` to `columns`, each on its own line, decided by the double
/// comparison where it can: exposed cells become their line's obstacle, undecided cells are
/// marked and left alone. Written without branches so that the compiler can vectorize it.
///
/// It is compiled twice, in the default version and in a version for processors with AVX2 (see
/// quickPassHasAvx2Version). Both give the same bits: they are the same source, the build keeps
/// -ffp-contract=off and uses no fast-math, so no multiplication and addition are fused and none
/// are reordered, and each vector lane carries out the same IEEE double operations, in the same
/// order and rounding, that the scalar code does; only the number of lanes differs.
[[gnu::always_inline]] inline bool quickPassOf(const ShelterTest& shelter, int32_t k, int16_t rowOffset,
                                               int32_t first, int32_t columns, const int16_t* __restrict elevation,
                                               uint8_t* __restrict classRow, int16_t* __restrict obstacleIndex,
                                               int16_t* __restrict obstacleElevation,
                                               int16_t* __restrict obstacleOffset, uint8_t* __restrict undecided) {
  const double widthDropSquared = shelter.widthDropSquared;
  const double heightDropSquared = shelter.heightDropSquared;
  const auto row = static_cast<int16_t>(k);
  int32_t anyUndecided = 0;
  for (int32_t i = first; i <= columns; ++i) {
    int16_t cell = elevation[i];
    int16_t obstacle = obstacleElevation[i];
    int16_t p = obstacleIndex[i];
    int16_t obstacleAt = obstacleOffset[i];
    ShelterVerdict verdict = quickShelterVerdict(widthDropSquared, heightDropSquared, obstacle - cell,
                                                 rowOffset - obstacleAt, k - p);
    int32_t keep = -static_cast<int32_t>(verdict != ClearlyExposed);  // all ones: the obstacle stays
    obstacleIndex[i] = static_cast<int16_t>((p & keep) | (row & ~keep));
    obstacleElevation[i] = static_cast<int16_t>((obstacle & keep) | (cell & ~keep));
    obstacleOffset[i] = static_cast<int16_t>((obstacleAt & keep) | (rowOffset & ~keep));
    classRow[i] = static_cast<uint8_t>(Exposed - (verdict == ClearlyProtected));
    undecided[i] = verdict == Undecided;
    anyUndecided |= verdict == Undecided;
  }
  return anyUndecided != 0;
}

bool quickPassByDefault(const ShelterTest& shelter, int32_t k, int16_t rowOffset, int32_t first, int32_t columns,
                        const int16_t* __restrict elevation, uint8_t* __restrict classRow,
                        int16_t* __restrict obstacleIndex, int16_t* __restrict obstacleElevation,
                        int16_t* __restrict obstacleOffset, uint8_t* __restrict undecided) {
  return quickPassOf(shelter, k, rowOffset, first, columns, elevation, classRow, obstacleIndex, obstacleElevation,
                     obstacleOffset, undecided);
}

#ifdef LEEMAP_QUICK_PASS_AVX2
[[gnu::target("avx2")]] bool quickPassWithAvx2(const ShelterTest& shelter, int32_t k, int16_t rowOffset,
                                               int32_t first, int32_t columns, const int16_t* __restrict elevation,
                                               uint8_t* __restrict classRow, int16_t* __restrict obstacleIndex,
                                               int16_t* __restrict obstacleElevation,
                                               int16_t* __restrict obstacleOffset, uint8_t* __restrict undecided) {
  return quickPassOf(shelter, k, rowOffset, first, columns, elevation, classRow, obstacleIndex, obstacleElevation,
                     obstacleOffset, undecided);
}
#endif

using QuickPass = decltype(&quickPassByDefault);

/// The version of the quick pass for a sweep: the AVX2 version where there is one, unless the
/// default version is asked for.
QuickPass quickPassFor(const ColumnDirectionState& state) {
#ifdef LEEMAP_QUICK_PASS_AVX2
  if (!state.defaultQuickPass && quickPassHasAvx2Version()) return quickPassWithAvx2;
#else
  (void)state;
#endif
  return quickPassByDefault;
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

ColumnDirectionState startColumnDirectionSweep(const SweepSetting& setting, SweepLines& lines) {
  computeLineOffsets(lines, setting.rows, RealNum{360} - setting.mappedDirection, setting.cellSize.cellHeight,
                     setting.cellSize.cellWidth);
  return {&lines, setting.columns, prepareShelterTest(setting.cellSize, setting.tanInflection)};
}

void classifyColumnDirectionRow(ColumnDirectionState& state, int32_t k, const int16_t* elevation,
                                uint8_t* classRow) {
  SweepLines& lines = *state.lines;
  int16_t* offset = lines.lineOffset.data();
  int16_t* obstacleIndex = lines.obstacleIndex.data();
  int16_t* obstacleElevation = lines.obstacleElevation.data();
  int16_t* obstacleOffset = lines.obstacleOffset.data();
  const int32_t columns = state.columns;
  const int16_t rowOffset = offset[k];

  if (k == 1) {
    // Every line starts at its cell of the first row.
    for (int32_t i = 1; i <= columns; ++i) {
      obstacleIndex[i] = 1;
      obstacleElevation[i] = elevation[i];
      obstacleOffset[i] = rowOffset;
      classRow[i] = Exposed;
    }
    return;
  }

  int32_t step = rowOffset - offset[k - 1];
  if (step == 1) {
    // The lines move one column right; a new line enters at column 1.
    size_t moved = static_cast<size_t>(columns - 1) * sizeof(int16_t);
    std::memmove(obstacleIndex + 2, obstacleIndex + 1, moved);
    std::memmove(obstacleElevation + 2, obstacleElevation + 1, moved);
    std::memmove(obstacleOffset + 2, obstacleOffset + 1, moved);
    obstacleIndex[1] = static_cast<int16_t>(k);
    obstacleElevation[1] = elevation[1];
    obstacleOffset[1] = rowOffset;
    classRow[1] = Exposed;
  }

  const ShelterTest& shelter = state.shelter;
  int32_t first = step + 1;  // column 1 takes part only when the lines keep their columns
  if (shelter.shortcut &&
      !quickPassFor(state)(shelter, k, rowOffset, first, columns, elevation, classRow, obstacleIndex, obstacleElevation,
                       obstacleOffset, lines.undecided.data())) {
    return;
  }
  for (int32_t i = first; i <= columns; ++i) {
    if (shelter.shortcut && !lines.undecided[static_cast<size_t>(i)]) continue;
    int16_t p = obstacleIndex[i];
    bool sheltered = elevation[i] < obstacleElevation[i] &&
                     isBelowSurfaceExactly(shelter, elevation[i], obstacleElevation[i],
                                           static_cast<int16_t>(rowOffset - obstacleOffset[i]),
                                           static_cast<int16_t>(k - p));
    if (sheltered) {
      classRow[i] = Protected;
    } else {
      // An exposed cell becomes the obstacle of its line.
      obstacleIndex[i] = static_cast<int16_t>(k);
      obstacleElevation[i] = elevation[i];
      obstacleOffset[i] = rowOffset;
      classRow[i] = Exposed;
    }
  }
}

}  // namespace leemap
