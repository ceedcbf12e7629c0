#pragma once
// How far a cell lies below the sheltering surface of its line, and how far away the obstacle of
// that surface stands: the measures that come from the line's obstacle.
//
// The surface at a cell is the one that its class is decided by: S = obstacleElevation - drop, the
// drop over the steps from the line's obstacle to the cell, every step in RealNum exactly as the
// distance test takes it. So
//
//   depth    = S - elevation, the exact difference of the two RealNums, rounded to a float:
//              positive exactly where the cell is Protected, which the test finds exactly where
//              elevation < S; zero or negative where it is Exposed;
//   distance = the horizontal distance from the cell to its obstacle, sqrt(u x u + v x v) of the
//              drop, where the cell is Protected; 0 where it is Exposed, its own obstacle.
//
// The difference is taken in double, where two different RealNums never differ by 0 (in RealNum
// a difference below 2^-128 would be 0), and a positive difference too small for a float is held
// at the smallest positive float, so that the band keeps the sign of the class also within
// rounding of the surface; a difference that is 0 as a float is +0.
//
// The obstacle follows the classes that the sweep gave the cells: an Exposed cell becomes its
// line's obstacle. The first cell of a line, or the first after a cell without data, has nothing
// upwind: depth and distance 0.

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "exposure/measure_lines.h"
#include "exposure/shelter_surface.h"

namespace leemap {

/// The depth band's value of the difference between the surface and a cell.
inline float depthOf(RealNum surface, RealNum elevation) {
  double difference = surface.value - elevation.value;
  auto depth = static_cast<float>(difference);
  if (depth == 0) return difference > 0 ? std::numeric_limits<float>::denorm_min() : 0.0f;
  return depth;
}

/// The drops and distances of the steps between the cells of a line, worked out once a run, three
/// for each number of steps along it: those of the three numbers of steps across that its cells
/// take over them (see shelter_table.h), each as tryDrop works it out.
class DropTable {
 public:
  DropTable(const MeasureLines& lines, RealNum tanInflection);

  /// The drop over `along` and `across` steps; a failing step ends the run.
  Drop dropOver(int32_t along, int32_t across) const;

 private:
  MeasureLines lines_;
  RealNum tanInflection_;
  std::vector<Drop> drops_;  // three for each number of steps along, from 0
};

template <SweepElevation Elevation>
class ObstacleMeasures {
 public:
  ObstacleMeasures(const MeasureLines& lines, RealNum tanInflection);

  /// The depth and distance of a cell with data of class `cellClass`, which then becomes its line's
  /// obstacle where it is Exposed.
  void measure(const LineCell& cell, Elevation elevation, uint8_t cellClass, float& depth, float& distance);

  /// A cell without data: the next cell of its line starts it afresh.
  void leave(const LineCell& cell) { obstaclePos_[static_cast<size_t>(cell.slot)] = 0; }

 private:
  MeasureLines lines_;
  DropTable drops_;
  std::vector<int32_t> obstaclePos_;  // of each line's obstacle along it; 0 for none
  std::vector<RealNum> obstacleElevation_;
};

}  // namespace leemap
