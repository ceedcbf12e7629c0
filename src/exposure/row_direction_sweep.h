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
// So at each new row every line's number grows by one and its entry moves up one place.

#include <cstdint>

#include "exposure/sweep_lines.h"

namespace leemap {

struct RowDirectionState {
  SweepLines* lines = nullptr;
  int32_t columns = 0;
  int16_t lastOffset = 0;
};

/// Computes the line offsets of the columns.
RowDirectionState startRowDirectionSweep(const SweepSetting& setting, SweepLines& lines);

/// Classifies processing row k (elevation and classRow indexed from 1).
void classifyRowDirectionRow(RowDirectionState& state, int32_t k, const int16_t* elevation, uint8_t* classRow);

}  // namespace leemap
