#pragma once
// The sweep for winds nearer the row direction (mapped directions below the cell diagonal).
//
// In processing order the wind comes from the upper left at a = mapped - 270 degrees above the
// rows, so a wind line descends less than one row per column. Each line is followed column by
// column; the cell in row k and column i lies on line lineOffset[i] + 1, counted from the line
// that crosses column 1 in row k:
//
//   column   1   2   3   4   5 ...        lineOffset  0   1   1   2   2
//   row k    L1  L2  L2  L3  L3           (mapped 300, square cells)
//   row k+1  L1  L2  L2  L3  L3           the line that was L1 in row k is L2 in row k+1
//
// So at each new row every line's number grows by one, its obstacle staying with it (see
// SweepLines::renumberLines).

#include <cstdint>

#include "exposure/sweep_lines.h"

namespace leemap {

template <SweepElevation Elevation>
struct RowDirectionState {
  SweepLines<Elevation>* lines = nullptr;
  int32_t columns = 0;
  int32_t lastOffset = 0;
};

/// Sizes the lines for the setting and computes the line offsets of the columns and their drops.
template <SweepElevation Elevation>
RowDirectionState<Elevation> startRowDirectionSweep(const SweepSetting& setting, SweepLines<Elevation>& lines);

/// Classifies processing row k (elevation, withData and classRow indexed from 1). `withData` is
/// nonzero for each cell that holds data, or null when every cell does.
template <SweepElevation Elevation>
void classifyRowDirectionRow(RowDirectionState<Elevation>& state, int32_t k, const Elevation* elevation,
                             uint8_t* classRow, const uint8_t* withData = nullptr);

}  // namespace leemap
