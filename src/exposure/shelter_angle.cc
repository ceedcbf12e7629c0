#include "exposure/shelter_angle.h"

#include <algorithm>
#include <limits>

namespace leemap {
namespace {

/// The places of a block of the ring.
constexpr int32_t BlockPlaces = 16;

/// A power of two of places that holds `steps` places upwind, the place before them (which goes
/// into the hull), the cell's own, and the blocks over all of them apart.
int32_t ringPlacesFor(int32_t steps) {
  int32_t places = 2 * BlockPlaces;
  while (places < steps + 2 * BlockPlaces + 2) places *= 2;
  return places;
}

/// Whether a bound of quotients lies below `best` by more than the roundings of both, so that no
/// quotient it bounds can be `best` or above it.
bool surelyBelow(double bound, double best, double share) { return bound + std::fabs(bound) * share < best; }

/// The share for bounds of a few operations in double.
constexpr double BoundShare = 0x1p-44;
/// The share for the hull's slopes, whose places are differences of projections of whole lines.
constexpr double HullShare = 0x1p-36;

double heightOf(int16_t elevation) { return elevation; }
double heightOf(RealNum elevation) { return elevation.value; }

}  // namespace

template <SweepElevation Elevation>
ShelterAngle<Elevation>::ShelterAngle(const MeasureLines& lines, const AngleReach& reach)
    : lines_(lines), reach_(reach.reach) {
  stepAlong_ = lines.alongCell().value;
  stepAcross_ = lines.acrossCell().value;
  const int32_t most = std::max(lines.places - 1, 0);  // the most steps upwind along a line
  if (reach_) {
    double steps = std::floor(*reach_ / stepAlong_);
    ringSteps_ = steps >= most ? most : std::max(static_cast<int32_t>(steps), 0);
  } else {
    ringSteps_ = std::min(reach.exactSteps, most);
    withHull_ = most > ringSteps_;
  }
  ringPlaces_ = ringPlacesFor(ringSteps_);
  // The direction of the lines: the steps across that they make over their steps along.
  double acrossPerAlong = most > 0 ? (lines.offset[lines.places] - lines.offset[1]) / static_cast<double>(most) : 0;
  double length = std::hypot(stepAlong_, acrossPerAlong * stepAcross_);
  alongUnit_ = stepAlong_ / length;
  acrossUnit_ = acrossPerAlong * stepAcross_ / length;

  distances_.resize(3 * (static_cast<size_t>(ringSteps_) + 1));
  for (int32_t along = 0; along <= ringSteps_; ++along) {
    int32_t middle = lines.offset[1 + along] - lines.offset[1];
    for (int32_t column = 0; column < 3; ++column) {
      distances_[3 * static_cast<size_t>(along) + static_cast<size_t>(column)] =
          distanceOver(along, middle - 1 + column);
    }
  }
  auto slots = static_cast<size_t>(lines.lines);
  runStart_.assign(slots, 1);
  ring_.assign(slots * static_cast<size_t>(ringPlaces_), Stored{});
  blockHighest_.assign(slots * static_cast<size_t>(ringPlaces_ / BlockPlaces), Stored{});
  if (withHull_) hulls_.resize(slots), hullHighest_.resize(slots);
  upwindHighest_.assign(blockHighest_.size(), Stored{});
  bestPos_.assign(slots, 0);
}

template <SweepElevation Elevation>
double ShelterAngle<Elevation>::distanceOver(int32_t along, int32_t across) const {
  double u = lines_.columnSteps(along, across) * lines_.cellSize.cellWidth.value;
  double v = lines_.rowSteps(along, across) * lines_.cellSize.cellHeight.value;
  return std::sqrt(u * u + v * v);
}

template <SweepElevation Elevation>
double ShelterAngle<Elevation>::projected(int32_t pos) const {
  return pos * stepAlong_ * alongUnit_ + lines_.offset[pos] * stepAcross_ * acrossUnit_;
}

template <SweepElevation Elevation>
std::optional<double> ShelterAngle<Elevation>::measure(const LineCell& cell, Elevation elevation) {
  auto slot = static_cast<size_t>(cell.slot);
  const int32_t pos = cell.pos;
  int32_t& start = runStart_[slot];
  if (cell.startsLine) start = pos;
  if (withHull_ && pos == start) hulls_[slot].clear();
  Stored* ring = ring_.data() + slot * static_cast<size_t>(ringPlaces_);
  const int32_t mask = ringPlaces_ - 1;
  const double height = heightOf(elevation);
  // The cell that leaves the ring's search joins the hull.
  const int32_t leaving = pos - ringSteps_ - 1;
  if (withHull_ && leaving >= start) addToHull(slot, leaving, static_cast<double>(ring[leaving & mask]));

  std::optional<double> quotient;
  int32_t count = std::min(pos - start, ringSteps_);
  if (count > 0) {
    double best = searchRing(slot, pos, height, count);
    if (withHull_) best = searchHull(slot, pos, height, best);
    if (best > -std::numeric_limits<double>::infinity()) quotient = best;
  }

  if constexpr (std::same_as<Elevation, int16_t>) {
    ring[pos & mask] = elevation;
  } else {
    ring[pos & mask] = elevation.value;
  }
  const size_t blockSlot = slot * static_cast<size_t>(ringPlaces_ / BlockPlaces);
  const int32_t blockMask = ringPlaces_ / BlockPlaces - 1;
  Stored& highest = blockHighest_[blockSlot + static_cast<size_t>((pos / BlockPlaces) & blockMask)];
  if (pos == start || pos % BlockPlaces == 0 || highest < ring[pos & mask]) highest = ring[pos & mask];
  if (pos % BlockPlaces == BlockPlaces - 1) {
    // The block is whole: the highest elevation of the blocks upwind of each block of the search,
    // from the farthest block that the next cells search.
    int32_t farthestBlock = std::max(pos + 1 - ringSteps_, start) / BlockPlaces;
    Stored upwind = blockHighest_[blockSlot + static_cast<size_t>(farthestBlock & blockMask)];
    for (int32_t block = farthestBlock; block <= pos / BlockPlaces; ++block) {
      size_t at = blockSlot + static_cast<size_t>(block & blockMask);
      upwind = std::max(upwind, blockHighest_[at]);
      upwindHighest_[at] = upwind;
    }
  }
  return quotient;
}

template <SweepElevation Elevation>
double ShelterAngle<Elevation>::searchRing(size_t slot, int32_t pos, double height, int32_t count) {
  const Stored* ring = ring_.data() + slot * static_cast<size_t>(ringPlaces_);
  const size_t blockSlot = slot * static_cast<size_t>(ringPlaces_ / BlockPlaces);
  const Stored* highest = blockHighest_.data() + blockSlot;
  const Stored* upwindHighest = upwindHighest_.data() + blockSlot;
  const int32_t mask = ringPlaces_ - 1;
  const int32_t blockMask = ringPlaces_ / BlockPlaces - 1;
  const int32_t farthest = pos - count;
  double best = -std::numeric_limits<double>::infinity();
  int32_t& bestPos = bestPos_[slot];
  const double reach = reach_ ? *reach_ : std::numeric_limits<double>::infinity();
  // The quotients of the cells from `last` down to `first`, the largest kept with its place. A
  // cell m steps along lies at least m steps along the line away, so a cell that rises less than
  // best x m x (step along) is passed by without its distance, and one that falls by more than
  // best x m x (step along + step across) (with room for the roundings: the product and its
  // comparison, each good to 2^-52, can only err where the rise is within 2^-44 of it).
  auto searchCells = [&](int32_t last, int32_t first) {
    for (int32_t j = last; j >= first; --j) {
      const int32_t m = pos - j;
      const double rise = static_cast<double>(ring[j & mask]) - height;
      const double least = best * (rise >= 0 ? m * stepAlong_ : m * (stepAlong_ + stepAcross_));
      if (rise + (std::fabs(rise) + std::fabs(least)) * BoundShare < least) continue;
      const int32_t across = lines_.acrossSteps(pos, m);
      auto column = static_cast<uint32_t>(across - (lines_.offset[1 + m] - lines_.offset[1]) + 1);
      double d = column <= 2 ? distances_[3 * static_cast<size_t>(m) + column] : distanceOver(m, across);
      if (d > reach) continue;
      double quotient = rise / d;
      if (quotient > best) best = quotient, bestPos = j;
    }
  };
  // Whether no cell of a rise of at most `rise` between `nearSteps` and `farSteps` steps along can
  // have a quotient of `best` or more: m steps along lie at least m steps along the line away and
  // at most m x (step along + step across), the offset stepping by 0 or 1 a step.
  auto cannotReach = [&](double rise, int32_t nearSteps, int32_t farSteps) {
    double distance = rise >= 0 ? nearSteps * stepAlong_ : farSteps * (stepAlong_ + stepAcross_);
    double least = best * distance;
    return rise + (std::fabs(rise) + std::fabs(least)) * BoundShare < least;
  };
  // The steepest cell of the line's cell before this one is most often this one's too: its
  // quotient first, so that most blocks lie below it.
  if (bestPos >= farthest && bestPos < pos) searchCells(bestPos, bestPos);
  // The cells of the block under way, then the whole blocks from the nearest, until the highest
  // elevation of the blocks left cannot rise steeply enough over the nearest of them.
  int32_t first = std::max(farthest, (pos - 1) - (pos - 1) % BlockPlaces);
  searchCells(pos - 1, first);
  for (int32_t last = first - 1; last >= farthest; last = first - 1) {
    first = std::max(farthest, last - BlockPlaces + 1);
    const int32_t nearSteps = pos - last;
    if (nearSteps * stepAlong_ > reach) break;  // and every cell beyond
    const int32_t block = (last / BlockPlaces) & blockMask;
    if (cannotReach(static_cast<double>(upwindHighest[block]) - height, nearSteps, count)) break;
    if (cannotReach(static_cast<double>(highest[block]) - height, nearSteps, pos - first)) continue;
    searchCells(last, first);
  }
  return best;
}

template <SweepElevation Elevation>
void ShelterAngle<Elevation>::addToHull(size_t slot, int32_t pos, double height) {
  std::vector<HullPoint>& hull = hulls_[slot];
  const double t = projected(pos);
  // The last vertex goes where it is not above the chord from the one before it to the new point.
  while (hull.size() >= 2) {
    const HullPoint& before = hull[hull.size() - 2];
    const HullPoint& last = hull.back();
    if ((last.h - before.h) * (t - before.t) > (height - before.h) * (last.t - before.t)) break;
    hull.pop_back();
  }
  hull.push_back({t, height, pos});
  if (hull.size() == 1 || hullHighest_[slot] < height) hullHighest_[slot] = height;
}

template <SweepElevation Elevation>
double ShelterAngle<Elevation>::searchHull(size_t slot, int32_t pos, double height, double best) const {
  const std::vector<HullPoint>& hull = hulls_[slot];
  if (hull.empty()) return best;
  const double t = projected(pos);
  // No vertex rises above the highest cell that joined the hull, and none lies nearer than the
  // last one.
  if (best >= 0 && surelyBelow((hullHighest_[slot] - height) / (t - hull.back().t), best, HullShare)) return best;
  auto slope = [&](size_t v) { return (hull[v].h - height) / (t - hull[v].t); };
  auto quotientAt = [&](size_t v) {
    const int32_t m = pos - hull[v].pos;
    return (hull[v].h - height) / distanceOver(m, lines_.acrossSteps(pos, m));
  };
  // Where every cell upwind lies lower, the projected slopes bound nothing: every vertex counts.
  if (best < 0) {
    for (size_t v = 0; v < hull.size(); ++v) best = std::max(best, quotientAt(v));
    return best;
  }
  // The slopes rise along the hull to the tangent and fall after it.
  size_t low = 0;
  size_t high = hull.size() - 1;
  while (low < high) {
    size_t middle = (low + high) / 2;
    if (slope(middle + 1) >= slope(middle)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  for (size_t v = low; v < hull.size() && !surelyBelow(slope(v), best, HullShare); ++v) {
    best = std::max(best, quotientAt(v));
  }
  for (size_t v = low; v-- > 0 && !surelyBelow(slope(v), best, HullShare);) best = std::max(best, quotientAt(v));
  return best;
}

template class ShelterAngle<int16_t>;
template class ShelterAngle<RealNum>;

}  // namespace leemap
