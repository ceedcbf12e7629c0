// The column-direction blocks in AVX2.
//
// Sixteen lines at a time are followed down the block's rows, their obstacles held in registers
// from row to row as floats, eight lines a register: for each line, the row steps and the column
// steps from its obstacle to the row last decided, and the obstacle's elevation. A row adds a row
// step to every line, and a column step where the line offset steps; a cell that becomes its
// line's obstacle sets its line's steps to 0 and its elevation in. The line arrays are read once
// before the block's first row and written once after its last.
//
// Why each line's verdict is quickFloatVerdict's for its cell, as the quick pass of a row finds
// it: every float here holds exactly the value that quickFloatVerdict converts or computes, and
// laneVerdicts is its own operations in its order. The rows and line offsets are whole numbers
// below 2^24 (columnBlocksHaveAvx2Version asks it of the raster's rows), so the steps, counted up
// one at a time from the whole steps before the block, are floats without rounding, as is g =
// obstacle - cell, at most 65535 in magnitude, the float that quickFloatVerdict converts from the
// whole height. The steps go back to the line arrays as the whole numbers they hold, subtracted
// from the block's last row and its line offset.

#include "exposure/column_direction_lines.h"

#ifdef LEEMAP_QUICK_PASS_AVX2
#include <immintrin.h>

#include <cstddef>

#include "exposure/float_verdicts_avx2.h"

namespace leemap {
namespace {

constexpr int Groups = 2;  // registers of eight lines

/// The lines of a register group in memory, as the exact paths take them.
struct HeldLines {
  alignas(32) float rowSteps[8 * Groups];
  alignas(32) float columnSteps[8 * Groups];
  alignas(32) float elevation[8 * Groups];
  alignas(32) float cell[8 * Groups];
};

/// Decides the lines that the pre-filter leaves (`undecidedLines`, a bit each), which have kept
/// their obstacles as Protected cells, in RealNum, as the exact pass of a row does: a line whose
/// cell is not below becomes Exposed, its cell the obstacle of its line. Apart from the rows'
/// other work, which it would crowd out of the registers.
[[gnu::noinline]] void decideExactly(const ShelterTest& shelter, uint32_t undecidedLines, HeldLines& held,
                                     uint8_t* classes) {
  for (int n = 0; n < 8 * Groups; ++n) {
    if ((undecidedLines >> n & 1) == 0) continue;
    auto cell = static_cast<int16_t>(held.cell[n]);
    auto obstacle = static_cast<int16_t>(held.elevation[n]);
    if (cell < obstacle && isBelowSurfaceExactly(shelter, cell, obstacle, static_cast<int32_t>(held.columnSteps[n]),
                                                 static_cast<int32_t>(held.rowSteps[n]))) {
      continue;
    }
    held.rowSteps[n] = 0;
    held.columnSteps[n] = 0;
    held.elevation[n] = held.cell[n];
    classes[n] = Exposed;
  }
}

}  // namespace

bool columnBlocksHaveAvx2Version(const ColumnDirectionState<int16_t>& state) {
  // The lines hold their steps, up to the last row and line offset, as floats.
  return quickPassHasAvx2Version() && state.rows < (1 << 24);
}

[[gnu::target("avx2")]] void followLinesWithAvx2(const ColumnDirectionState<int16_t>& state, const BlockLines& rows,
                                                 const LineObstacles<int16_t>& obstacles, int32_t firstEntry,
                                                 int32_t entries) {
  const __m256 widthDropSquared = _mm256_set1_ps(state.quick.widthDropSquared);
  const __m256 heightDropSquared = _mm256_set1_ps(state.quick.heightDropSquared);
  // The column steps that each row adds: 1 where the line offset steps.
  __m256 columnStep[LockStepRows];
  for (int32_t j = 0; j < LockStepRows; ++j) {
    columnStep[j] = _mm256_set1_ps(static_cast<float>(rows.offset[j + 1] - rows.offset[j]));
  }
  const __m256i rowBefore = _mm256_set1_epi32(rows.first - 1);
  const __m256i offsetBefore = _mm256_set1_epi32(rows.offset[0]);
  const __m256i lastRow = _mm256_set1_epi32(rows.first + LockStepRows - 1);
  const __m256i lastOffset = _mm256_set1_epi32(rows.offset[LockStepRows]);
  // Each row's cells and classes of the first group of lines; those of a later group lie as many
  // places further on as its entries.
  const int16_t* cellsOfFirst[LockStepRows];
  uint8_t* classesOfFirst[LockStepRows];
  for (int32_t j = 0; j < LockStepRows; ++j) {
    cellsOfFirst[j] = rows.elevation[j] + (firstEntry + rows.placeShift[j]);
    classesOfFirst[j] = rows.classRow[j] + (firstEntry + rows.placeShift[j]);
  }
  for (int32_t e = firstEntry; e < firstEntry + entries; e += 8 * Groups) {
    const ptrdiff_t further = e - firstEntry;
    // The lines' obstacles, as seen from the row before the block.
    __m256 rowSteps[Groups], columnSteps[Groups], elevation[Groups];
    for (int g = 0; g < Groups; ++g) {
      int32_t at = e + 8 * g;
      __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(obstacles.index + at));
      __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(obstacles.offset + at));
      rowSteps[g] = _mm256_cvtepi32_ps(_mm256_sub_epi32(rowBefore, index));
      columnSteps[g] = _mm256_cvtepi32_ps(_mm256_sub_epi32(offsetBefore, offset));
      elevation[g] = _mm256_cvtepi32_ps(
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(obstacles.elevation + at))));
    }
    for (int32_t j = 0; j < LockStepRows; ++j) {
      const int16_t* cells = cellsOfFirst[j] + further;
      uint8_t* classes = classesOfFirst[j] + further;
      __m256 cell[Groups], keep[Groups], below[Groups];
      for (int g = 0; g < Groups; ++g) {
        cell[g] = _mm256_cvtepi32_ps(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 8 * g))));
        rowSteps[g] = _mm256_add_ps(rowSteps[g], _mm256_set1_ps(1));
        columnSteps[g] = _mm256_add_ps(columnSteps[g], columnStep[j]);
        laneVerdicts(widthDropSquared, columnSteps[g], rowTermOf(rowSteps[g], heightDropSquared), elevation[g],
                     cell[g], keep[g], below[g]);
        // The obstacle stays where kept, the undecided lines' too for now; else the cell becomes
        // its line's obstacle, no steps away.
        rowSteps[g] = _mm256_and_ps(keep[g], rowSteps[g]);
        columnSteps[g] = _mm256_and_ps(keep[g], columnSteps[g]);
        elevation[g] = _mm256_blendv_ps(cell[g], elevation[g], keep[g]);
      }
      // Protected where kept (all ones, -1), else Exposed.
      __m256i keptWords = _mm256_packs_epi32(_mm256_castps_si256(keep[0]), _mm256_castps_si256(keep[1]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(classes), classBytes(keptWords));
      // A line is undecided where it is kept and not below: none is where every line kept is below.
      __m256i belowWords = _mm256_packs_epi32(_mm256_castps_si256(below[0]), _mm256_castps_si256(below[1]));
      if (!_mm256_testc_si256(belowWords, keptWords)) [[unlikely]] {
        // Every register goes to memory and comes back from it, so that none is live across the
        // call and the registers need no copies in memory where every line is decided.
        HeldLines held;
        uint32_t undecided = 0;
        for (int g = 0; g < Groups; ++g) {
          undecided |= static_cast<uint32_t>(_mm256_movemask_ps(undecidedLanes(keep[g], below[g]))) << (8 * g);
          _mm256_store_ps(held.rowSteps + 8 * g, rowSteps[g]);
          _mm256_store_ps(held.columnSteps + 8 * g, columnSteps[g]);
          _mm256_store_ps(held.elevation + 8 * g, elevation[g]);
          _mm256_store_ps(held.cell + 8 * g, cell[g]);
        }
        decideExactly(state.shelter, undecided, held, classes);
        for (int g = 0; g < Groups; ++g) {
          rowSteps[g] = _mm256_load_ps(held.rowSteps + 8 * g);
          columnSteps[g] = _mm256_load_ps(held.columnSteps + 8 * g);
          elevation[g] = _mm256_load_ps(held.elevation + 8 * g);
        }
      }
    }
    // The lines' obstacles back into the arrays, as seen from the block's last row.
    __m256i kept[Groups];
    for (int g = 0; g < Groups; ++g) {
      int32_t at = e + 8 * g;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(obstacles.index + at),
                          _mm256_sub_epi32(lastRow, _mm256_cvttps_epi32(rowSteps[g])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(obstacles.offset + at),
                          _mm256_sub_epi32(lastOffset, _mm256_cvttps_epi32(columnSteps[g])));
      kept[g] = _mm256_cvttps_epi32(elevation[g]);
    }
    // Every elevation fits 16 bits, so packing them saturates none.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(obstacles.elevation + e), packLanes(kept[0], kept[1]));
  }
}

}  // namespace leemap
#endif
