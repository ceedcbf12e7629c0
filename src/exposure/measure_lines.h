#pragma once
// The wind lines of a sweep as the shelter measures follow them: the same lines, cells and steps
// that the classes take, seen one line at a time.
//
// Along a line the cells follow one another one step at a time: one column a step in the
// row-direction sweep, one row a step in the column-direction sweep. So a cell's place along its
// line is its column (row-direction) or its row (column-direction), and the cell m steps upwind
// of it lies m steps along and offset[pos] - offset[pos - m] steps across, offset being the line
// offsets of the sweep's columns or rows:
//
//   row-direction, cell (k, i):     along = columns, m;  across = rows, offset[i] - offset[i - m]
//   column-direction, cell (k, i):  along = rows, m;     across = columns, offset[k] - offset[k - m]
//
// A line keeps one identity while the sweep renumbers it: k - 1 - offset[i] in the row-direction
// sweep (its number grows by one a row), i - 1 - offset[k] in the column-direction sweep (its
// column grows by one where the offset steps). The lines that cross one processing row have
// consecutive identities, as many as `lines`, and a line that enters takes the identity that the
// line leaving gave up; so a line's state lies at its identity modulo `lines`, and nothing moves
// when the sweep renumbers. A line starts at column 1 (row-direction: in every row; column
// direction: where the offset steps), and in the first row wherever the row-direction sweep's
// line enters through the top edge, or at every cell in the column-direction sweep.
//
// Where few lines cross a row (the row-direction sweep near the rows' direction: along the rows,
// each row is a line of its own), the states may be more than the lines: a line's state lies at
// its identity modulo `slots`, and a line that enters takes the slot of a line that left the rows
// `slots` lines ago. So the rows measured side by side, each line of them in a slot of its own,
// can be measured in parts of the slots, as the lines of a row can.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "exposure/model_grid.h"
#include "exposure/sweep.h"

namespace leemap {

struct MeasureLines {
  bool alongRows = true;  // the row-direction sweep's lines; else the column-direction sweep's
  int32_t rows = 0;
  int32_t columns = 0;
  const int32_t* offset = nullptr;  // the sweep's line offsets, from 1: of its columns or rows
  int32_t places = 0;               // the places along a line: columns or rows
  int32_t lines = 0;                // the lines that cross one processing row
  int32_t slots = 0;                // the states of the lines: `lines`, or more (row-direction)
  CellSize cellSize;

  /// The steps of a cell `m` steps upwind of the cell at `pos` along its line, as the drop takes
  /// them: columns and rows.
  int32_t acrossSteps(int32_t pos, int32_t m) const { return offset[pos] - offset[pos - m]; }
  int32_t columnSteps(int32_t along, int32_t across) const { return alongRows ? along : across; }
  int32_t rowSteps(int32_t along, int32_t across) const { return alongRows ? across : along; }
  /// The horizontal extent of a step along the line and of a step across it.
  RealNum alongCell() const { return alongRows ? cellSize.cellWidth : cellSize.cellHeight; }
  RealNum acrossCell() const { return alongRows ? cellSize.cellHeight : cellSize.cellWidth; }

  // Of the row-direction sweep: the first column of each line offset, and one past the last
  // column for the offset beyond the last (firstColumn[offset], offsets 0 to lines).
  std::vector<int32_t> firstColumn;
};

/// The lines of slots `first` to `first` + `count` - 1: a part of the lines whose states no other
/// part touches, so that parts can be measured side by side.
struct LineRange {
  int32_t first = 0;
  int32_t count = 0;
};

/// The lines of the sweep over the setting's raster, with a state for each line of `rowsAtOnce`
/// rows at least.
template <SweepElevation Elevation>
MeasureLines measureLinesOf(const Sweep<Elevation>& sweep, const SweepSetting& setting, int32_t rowsAtOnce = 1) {
  MeasureLines lines;
  lines.alongRows = sweep.alongRows;
  lines.rows = setting.rows;
  lines.columns = setting.columns;
  lines.offset = sweepLineOffsets(sweep).data();
  lines.places = sweep.alongRows ? setting.columns : setting.rows;
  lines.lines = sweep.alongRows ? lines.offset[setting.columns] + 1 : setting.columns;
  lines.slots = sweep.alongRows ? std::max(lines.lines, rowsAtOnce) : lines.lines;
  lines.cellSize = setting.cellSize;
  if (sweep.alongRows) {
    lines.firstColumn.assign(static_cast<size_t>(lines.lines) + 1, setting.columns + 1);
    for (int32_t i = setting.columns; i >= 1; --i) lines.firstColumn[static_cast<size_t>(lines.offset[i])] = i;
  }
  return lines;
}

/// A cell of processing row k as its line meets it.
struct LineCell {
  int32_t column = 0;  // i, from 1
  int32_t pos = 0;     // its place along its line
  int32_t slot = 0;    // where its line's state lies, 0 to lines - 1
  bool startsLine = false;
};

/// Calls `visit(cell)` for the cells of processing row k on the lines of `range` in the order of
/// their columns, which meets every cell after the cells upwind of it on its line.
template <typename Visit>
void forEachLineCell(const MeasureLines& lines, int32_t k, const LineRange& range, Visit&& visit) {
  const int32_t* offset = lines.offset;
  // The columns first to last of the row, whose slots run from slot on, by one or as they come.
  auto visitColumns = [&](int32_t first, int32_t last, auto&& slotOf, auto&& starts) {
    for (int32_t i = first; i <= last; ++i) visit(LineCell{i, lines.alongRows ? i : k, slotOf(i), starts(i)});
  };
  if (lines.alongRows) {
    // slot = (k - 1 - offset[i]) mod slots, offset[i] running from 0 to lines - 1, so that the
    // slots of the range are those of a run of offsets, around the end of the slots or not, of
    // which the row has those below `lines`.
    const int32_t slots = lines.slots;
    const int32_t base = (k - 1) % slots;
    auto slotOf = [&](int32_t i) {
      int32_t slot = base - offset[i];
      return slot < 0 ? slot + slots : slot;
    };
    auto starts = [&](int32_t i) { return i == 1 || (k == 1 && offset[i] != offset[i - 1]); };
    auto offsets = [&](int32_t low, int32_t high) {  // the columns of offsets low to high, those of the row
      high = std::min(high, lines.lines - 1);
      if (low > high) return;
      visitColumns(lines.firstColumn[static_cast<size_t>(low)], lines.firstColumn[static_cast<size_t>(high) + 1] - 1,
                   slotOf, starts);
    };
    // Slots first to first + n - 1 have the offsets base - first - n + 1 to base - first, mod slots.
    int32_t high = base - range.first, low = high - range.count + 1;
    if (high < 0) high += slots, low += slots;
    if (low >= 0) {
      offsets(low, high);
    } else {
      offsets(0, high);
      offsets(low + slots, slots - 1);
    }
    return;
  }
  const int32_t count = lines.lines;
  // slot = (i - 1 - offset[k]) mod columns: the columns of the range run on from its first slot's,
  // around the end of the row or not.
  const int32_t base = (count - offset[k] % count) % count;
  const bool entering = k == 1 || offset[k] != offset[k - 1];
  auto slotOf = [&](int32_t i) {
    int32_t slot = base + i - 1;
    return slot >= count ? slot - count : slot;
  };
  auto starts = [&](int32_t i) { return k == 1 || (i == 1 && entering); };
  int32_t first = range.first - base;  // the column of the range's first slot, less 1
  if (first < 0) first += count;
  int32_t last = first + range.count - 1;
  if (last < count) {
    visitColumns(first + 1, last + 1, slotOf, starts);
  } else {
    visitColumns(1, last - count + 1, slotOf, starts);
    visitColumns(first + 1, count, slotOf, starts);
  }
}

/// The same for every line of the row.
template <typename Visit>
void forEachLineCell(const MeasureLines& lines, int32_t k, Visit&& visit) {
  forEachLineCell(lines, k, LineRange{0, lines.slots}, std::forward<Visit>(visit));
}

}  // namespace leemap
