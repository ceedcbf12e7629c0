#pragma once
// How sheltered each cell is, not only whether: continuous measures along the sweep's own lines,
// from the rows that the sweep has classified (see measure_lines.h for the lines):
//
//   depth     how far below the sheltering surface of its line the cell lies, in the unit of the
//             elevations: positive exactly where it is Protected (obstacle_measures.h)
//   distance  how far away the obstacle of that surface stands, horizontally: 0 where Exposed
//   angle     the steepest rise to a cell upwind within a reach, in degrees (shelter_angle.h)
//
// Each measure is a Float32 band; a cell without data, and for the angle a cell with no cell
// upwind in reach, has MeasureWithoutData, a NaN, which no measure takes. Like the classes, every
// measure starts afresh on its line after a cell without data.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "exposure/measure_lines.h"
#include "exposure/obstacle_measures.h"
#include "exposure/shelter_angle.h"
#include "exposure/sweep.h"

namespace leemap {

/// The value of a measure that a cell does not have.
inline constexpr float MeasureWithoutData = std::numeric_limits<float>::quiet_NaN();

/// Which measures a sweep's rows give: depth and distance come together, from the same obstacles.
struct MeasureChoice {
  bool fromObstacles = false;  // depth and distance
  bool angle = false;
  AngleReach reach;
};

/// Where a processing row's measures go, each indexed from 1 as the row lies (turned end for end
/// where the sweep takes turned rows); null for a measure not chosen or not kept.
struct MeasureRow {
  float* depth = nullptr;
  float* distance = nullptr;
  float* angle = nullptr;
};

template <SweepElevation Elevation>
class ShelterMeasures {
 public:
  /// The measures along the lines of `sweep`, started on the setting: their rows follow the
  /// sweep's rows, which lie as they lie in the sweep. With a state for each line of `rowsAtOnce`
  /// rows, the parts of the slots divide those rows as much as their lines (see measure_lines.h).
  ShelterMeasures(const Sweep<Elevation>& sweep, const SweepSetting& setting, const MeasureChoice& choice,
                  int32_t rowsAtOnce = 1);

  /// Measures processing row k, which the sweep has classified: `row` its elevations, classes and
  /// marks of data as the sweep took them. Rows come in order from 1. A failing RealNum step of
  /// the surface ends the run, as it would the distance test.
  void measureRow(int32_t k, const SweepRow<Elevation>& row, const MeasureRow& out) {
    measureRow(k, row, out, LineRange{0, slots()});
  }

  /// The same for the cells of the row on the lines of `range` alone. Parts of the lines that do
  /// not overlap may be measured side by side, each on a thread of its own, each part's rows in
  /// order; the measures are those of whole rows.
  void measureRow(int32_t k, const SweepRow<Elevation>& row, const MeasureRow& out, const LineRange& range);

  /// The same for rows firstK to lastK, rowAt(k) and outAt(k) giving each row and where its
  /// measures go: a few lines at a time through all the rows, so that their states stay at hand.
  template <typename RowAt, typename OutAt>
  void measureRows(int32_t firstK, int32_t lastK, const LineRange& range, RowAt&& rowAt, OutAt&& outAt) {
    constexpr int32_t LinesAtOnce = 32;
    for (int32_t first = range.first; first < range.first + range.count; first += LinesAtOnce) {
      const LineRange lines{first, std::min(LinesAtOnce, range.first + range.count - first)};
      for (int32_t k = firstK; k <= lastK; ++k) measureRow(k, rowAt(k), outAt(k), lines);
    }
  }

  /// The states of the lines, the slots of the ranges.
  int32_t slots() const { return lines_.slots; }

 private:
  MeasureLines lines_;
  bool turnedRows_ = false;
  std::optional<ObstacleMeasures<Elevation>> obstacles_;
  std::optional<ShelterAngle<Elevation>> angle_;
};

}  // namespace leemap
