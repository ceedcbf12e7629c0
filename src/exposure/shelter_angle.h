#pragma once
// The shelter angle of a cell: the steepest rise from it to a cell upwind on its line,
//
//   angle = atan(max over j of (h(j) - h(i)) / d(i, j)), in degrees,
//
// over the cells j upwind of cell i on its line within the reach (every one where no reach is
// given), d the horizontal distance of the steps between them as the classes take it,
// sqrt(u x u + v x v) with u = columnSteps x cellWidth and v = rowSteps x cellHeight, here in
// double, like the rise and the quotient. Negative where every cell in reach lies lower; none
// for a cell with no cell upwind in reach.
//
// The search follows each line with a ring of its latest elevations, in blocks of 16 places
// along the line. A cell's search takes first the cell that was steepest from the cell before
// it on its line, then the cells of the block under way, and then walks the whole blocks from
// the nearest, computing the quotient of every cell of a block unless a bound of the block's
// quotients lies below the best found, with a margin that covers every rounding of both: such a
// block holds no cell with a larger quotient. So the angle is exactly the largest quotient over
// the cells in reach, whatever the blocks skipped. A cell lies at least as far away as its steps
// projected on the direction of the line, so the bounds are: the block's highest elevation over
// the projection of its nearest cell (and the highest of every block beyond it, which ends the
// walk); and the highest of h - s x t over the block's cells, t the projection of their steps to
// the block's last cell, kept for ten slopes s: convex in s, it lies below the chord between the
// kept slopes around the best quotient. A cell whose rise is below best x d is passed by undivided.
//
// With a reach, a cell's search takes at most the cells within reach along its line. Without
// one, the ring holds the nearest `exactSteps` places along the line, searched as above, and the
// cells beyond go into the upper convex hull of the line's profile: the points (t, h) of the
// cells, t the place projected on the direction of the line. No cell can have a larger quotient
// than the steepest slope (h - h(i)) / (t(i) - t) from the cell to the hull, since the distance
// is at least the projected one; so where that slope is not above the best quotient of the ring,
// the angle is exactly the largest quotient. Where it is, the quotients of the hull's vertices
// near the tangent are computed, and the largest over the ring and those vertices is the angle.
// A cell below the hull whose distance runs closer to the projected one could then be steeper,
// by less than (c / t)^2 / 2 of the quotient, c the width of the steps across the line and t at
// least exactSteps steps: on lines of cells stepped to the grid the distances of cells that far
// differ from the projected ones by that much. The memory of a line is then its ring and its
// hull, whose vertices are few on any terrain but one curving up like a bowl.
//
// Whole elevations on straight lines (along the rows, the columns or the diagonal of the cells,
// where every step makes the same steps across) take neither: there every distance is the number
// of steps times one step's, so the steepest cell is the vertex of the upper convex hull of the
// profile (place, h) upwind where the tangent from the cell touches it, and whole numbers decide
// every comparison of the hull exactly. Without a reach the hull of the whole run of the line
// grows as the cells come, and the cell's tangent is the vertex left on top once the cell has
// joined it. With a reach of W steps the line goes in stretches of W places: the cells in reach
// are the end of the last whole stretch and the start of the stretch under way. The start's hull
// grows as above; the end's is built once the stretch is whole, from its last cell to its first,
// the cells that each insertion takes off noted, and as the reach moves on, the cell leaving it
// is taken back and the cells that its insertion took off go back on; its tangent lies a few
// steps uphill from the last cell's, or is found by halving. So a cell costs a few steps of the
// hulls whatever the reach, and the memory of a line is its hulls and a ring of W places.
// Quotients that differ in whole numbers differ by far more than their roundings, so the vertex
// that the exact comparisons find has the largest quotient as the quotients are worked out. A
// cell that lies exactly on the line between two vertices leaves the hull: where such a cell ties
// exactly with the steepest vertex, the angle is the vertex's quotient, which on the diagonal
// may round a unit in the last place of the double apart from the cell's.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "exposure/measure_lines.h"

namespace leemap {

/// The cells that the search takes: those within `reach` of the cell (in the unit of the cell
/// sizes), or with no reach the nearest `exactSteps` along the line and the hull of the rest.
struct AngleReach {
  std::optional<double> reach;
  int32_t exactSteps = 222;  // with the ring's blocks, 256 places
};

/// Degrees in a radian, as the angle is turned into degrees.
inline constexpr double DegreesPerRadian = 57.295779513082320876798154814105;

/// The angle band's value of a largest quotient.
inline float angleOfQuotient(double quotient) { return static_cast<float>(std::atan(quotient) * DegreesPerRadian); }

template <SweepElevation Elevation>
class ShelterAngle {
 public:
  /// The places of a block of the ring, and the slopes at which a block keeps its cells' surface.
  static constexpr int32_t BlockPlaces = 16;
  static constexpr int32_t SurfaceSlopes = 10;

  ShelterAngle(const MeasureLines& lines, const AngleReach& reach);

  /// The largest quotient of a cell with data, or nothing where no cell upwind is in reach; then
  /// the cell joins its line's profile.
  std::optional<double> measure(const LineCell& cell, Elevation elevation);

  /// Whether the lines are straight and the elevations whole, so that the hulls take every cell.
  bool straightLines() const { return straight_; }

  /// A cell without data: the next cell of its line starts it afresh.
  void leave(const LineCell& cell) { runStart_[static_cast<size_t>(cell.slot)] = cell.pos + 1; }

 private:
  // Elevations held as they come: whole ones in 16 bits, RealNums as doubles.
  using Stored = std::conditional_t<std::same_as<Elevation, int16_t>, int16_t, double>;
  struct HullPoint {
    double t = 0;
    double h = 0;
    int32_t pos = 0;
  };
  /// A cell of a straight line's hulls: its place and whole elevation.
  struct PlacePoint {
    int32_t pos = 0;
    int32_t h = 0;
  };
  /// The hulls of a straight line's cells in reach.
  struct LineHulls {
    std::vector<PlacePoint> start;  // of the stretch under way, from its first cell
    std::vector<PlacePoint> end;    // of the last whole stretch's cells in reach, from its last cell
    std::vector<PlacePoint> taken;  // the cells that the end's insertions took off it, to go back
    int32_t stretchStart = 0;
    int32_t tangent = 0;  // where on the end's hull the last cell's tangent touched it
  };

  /// The horizontal distance of `along` and `across` steps, in double.
  double distanceOver(int32_t along, int32_t across) const;
  /// The largest quotient of a cell with data on a straight line of whole elevations; then the
  /// cell joins its line's hulls.
  std::optional<double> measureStraight(const LineCell& cell, int32_t height);
  /// The quotient of the cell m steps upwind of a cell that lies `rise` below it, on a straight line.
  double straightQuotient(int32_t rise, int32_t m) const { return rise / distances_[3 * static_cast<size_t>(m) + 1]; }
  /// The largest quotient of the ring's cells, m = 1 to `count` steps upwind of the cell at `pos`;
  /// keeps the place of the cell that gives it.
  double searchRing(size_t slot, int32_t pos, double height, int32_t count);
  /// The largest of `best` and the quotients of the hull's vertices near the tangent from the cell.
  double searchHull(size_t slot, int32_t pos, double height, double best) const;
  /// The cell at `pos` into its line's hull.
  void addToHull(size_t slot, int32_t pos, double height);
  double projected(int32_t pos) const;
  /// The projection on the direction of the lines of `along` and `across` steps.
  double projectedSteps(int32_t along, int32_t across) const;
  /// Whether no cell of a whole block can rise at `slope` or more above the cell, `level` being
  /// the cell's elevation plus the slope times the projection of its steps to the block's last cell.
  bool surfaceBelow(size_t slot, int32_t block, double slope, double level) const;
  float* surfacesOf(size_t slot, int32_t block) {
    return blockSurfaces_.data() + blockIndex(slot, block) * SurfaceSlopes;
  }
  const float* surfacesOf(size_t slot, int32_t block) const {
    return blockSurfaces_.data() + blockIndex(slot, block) * SurfaceSlopes;
  }
  size_t blockIndex(size_t slot, int32_t block) const {
    return slot * static_cast<size_t>(ringPlaces_ / BlockPlaces) +
           static_cast<size_t>(block & (ringPlaces_ / BlockPlaces - 1));
  }
  /// A line's entry of the ring at a place, and of its blocks' at a block: each line's entries
  /// side by side, so that a cell's search reads few stretches of memory.
  Stored& ringEntry(size_t slot, int32_t pos) {
    return ring_[slot * static_cast<size_t>(ringPlaces_) + static_cast<size_t>(pos & (ringPlaces_ - 1))];
  }
  const Stored& ringEntry(size_t slot, int32_t pos) const {
    return ring_[slot * static_cast<size_t>(ringPlaces_) + static_cast<size_t>(pos & (ringPlaces_ - 1))];
  }
  Stored& blockEntry(std::vector<Stored>& blocks, size_t slot, int32_t block) const {
    return blocks[blockIndex(slot, block)];
  }

  MeasureLines lines_;
  std::optional<double> reach_;
  bool straight_ = false;      // whole elevations on straight lines: their hulls
  int32_t straightSteps_ = 0;  // the steps upwind in reach on them
  int32_t stretch_ = 0;        // the places of their stretches: the steps in reach, or no end
  std::vector<LineHulls> straightHulls_;
  int32_t ringSteps_ = 0;  // the places upwind that the ring's search takes
  bool withHull_ = false;
  int32_t ringPlaces_ = 0;  // a power of two, above ringSteps_ + a block
  double stepAlong_ = 0;
  double stepAcross_ = 0;
  double alongUnit_ = 0;  // the direction of the lines, (along, across) as a unit vector
  double acrossUnit_ = 0;
  std::vector<double> distances_;    // three for each number of steps along, as DropTable holds them
  std::vector<int32_t> distanceAt_;  // for m steps along: 3m + 1 - the middle steps across
  bool tableHoldsEveryStep_ = false;
  size_t lineCount_ = 0;
  std::vector<int32_t> runStart_;     // of each line: the place of its first cell since it started
  std::vector<Stored> ring_;          // of each line: ringPlaces_ elevations by place
  std::vector<Stored> blockHighest_;  // of each line: ringPlaces_ / BlockPlaces highest elevations
  std::vector<std::vector<HullPoint>> hulls_;
  std::vector<double> hullHighest_;  // of each line: the highest cell that joined its hull
  // Of each line's whole blocks, the highest elevation of it and the blocks upwind of it that a
  // search takes, as the last whole block left them.
  std::vector<Stored> upwindHighest_;
  // Of each line's whole blocks, the highest surface of their cells at each of ten slopes.
  std::vector<float> blockSurfaces_;
  std::vector<int32_t> bestPos_;  // of each line: the place of the steepest cell of its last search
};

}  // namespace leemap
