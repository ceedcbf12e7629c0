#include "exposure/shelter_angle.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>
#include <limits>

namespace leemap {
namespace {

/// A power of two of places that holds `steps` places upwind, the place before them (which goes
/// into the hull), the cell's own, and the blocks over all of them apart.
int32_t ringPlacesFor(int32_t steps, int32_t block) {
  int32_t places = 2 * block;
  while (places < steps + 2 * block + 2) places *= 2;
  return places;
}

/// Whether a bound of quotients lies below `best` by more than the roundings of both, so that no
/// quotient it bounds can be `best` or above it.
bool surelyBelow(double bound, double best, double share) { return bound + std::fabs(bound) * share < best; }

/// The share for bounds of a few operations in double.
constexpr double BoundShare = 0x1p-44;
/// The share by which a projected distance is kept short of the projection, far beyond its roundings.
constexpr double ProjectionShare = 0x1p-40;

/// The slopes at which each block keeps the surface of its cells (see measure): 0 and the tangents
/// of 2, 5, 10, 15, 22, 30, 40, 55 and 70 degrees.
constexpr double SurfaceSlope[] = {0,
                                   0.03492076949174773,
                                   0.08748866352592401,
                                   0.17632698070846498,
                                   0.2679491924311227,
                                   0.4040262258351568,
                                   0.5773502691896257,
                                   0.8390996311772799,
                                   1.4281480067421144,
                                   2.7474774194546216};

/// A double as a float not below it.
float floatAtLeast(double value) {
  auto rounded = static_cast<float>(value);
  return static_cast<double>(rounded) < value ? std::nextafter(rounded, std::numeric_limits<float>::infinity())
                                              : rounded;
}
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
  // Whole elevations on lines whose every step makes the same steps across.
  if constexpr (std::same_as<Elevation, int16_t>) {
    straight_ = true;
    for (int32_t pos = 2; pos <= lines.places && straight_; ++pos) {
      straight_ = lines.offset[pos] - lines.offset[pos - 1] == lines.offset[2] - lines.offset[1];
    }
  }
  if (straight_) {
    const int32_t across = lines.places >= 2 ? lines.offset[2] - lines.offset[1] : 0;
    straightSteps_ = most;
    if (reach_) {
      straightSteps_ = 0;
      while (straightSteps_ < most && distanceOver(straightSteps_ + 1, (straightSteps_ + 1) * across) <= *reach_) {
        ++straightSteps_;
      }
    }
    stretch_ = reach_ ? std::max(straightSteps_, 1) : std::numeric_limits<int32_t>::max();
    distances_.resize(3 * (static_cast<size_t>(straightSteps_) + 1));
    for (int32_t along = 0; along <= straightSteps_; ++along) {
      distances_[3 * static_cast<size_t>(along) + 1] = distanceOver(along, along * across);
    }
    auto slots = static_cast<size_t>(lines.slots);
    runStart_.assign(slots, 1);
    straightHulls_.resize(slots);
    lineCount_ = slots;
    // The ring holds the last whole stretch, from which its hull is built.
    if (reach_) {
      ringPlaces_ = std::bit_ceil(static_cast<uint32_t>(stretch_) + 1);
      ring_.assign(slots * static_cast<size_t>(ringPlaces_), Stored{});
    }
    return;
  }
  ringPlaces_ = ringPlacesFor(ringSteps_, BlockPlaces);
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
  // Where the three distances of m steps along begin, less the middle steps across; and whether every
  // cell within the ring's steps of every place takes one of them.
  distanceAt_.resize(static_cast<size_t>(ringSteps_) + 1);
  for (int32_t along = 0; along <= ringSteps_; ++along) {
    distanceAt_[static_cast<size_t>(along)] = 3 * along + 1 - (lines.offset[1 + along] - lines.offset[1]);
  }
  tableHoldsEveryStep_ = true;
  for (int32_t pos = 2; pos <= lines.places && tableHoldsEveryStep_; ++pos) {
    for (int32_t along = 1; along <= std::min(ringSteps_, pos - 1); ++along) {
      int32_t column = lines.offset[pos] - lines.offset[pos - along] - (lines.offset[1 + along] - lines.offset[1]) + 1;
      if (column < 0 || column > 2) tableHoldsEveryStep_ = false;
    }
  }
  auto slots = static_cast<size_t>(lines.slots);
  runStart_.assign(slots, 1);
  ring_.assign(slots * static_cast<size_t>(ringPlaces_), Stored{});
  blockHighest_.assign(slots * static_cast<size_t>(ringPlaces_ / BlockPlaces), Stored{});
  lineCount_ = slots;
  if (withHull_) hulls_.resize(slots), hullHighest_.resize(slots);
  upwindHighest_.assign(blockHighest_.size(), Stored{});
  blockSurfaces_.assign(blockHighest_.size() * static_cast<size_t>(SurfaceSlopes), 0.0f);
  bestPos_.assign(slots, 0);
}

template <SweepElevation Elevation>
double ShelterAngle<Elevation>::distanceOver(int32_t along, int32_t across) const {
  double u = lines_.columnSteps(along, across) * lines_.cellSize.cellWidth.value;
  double v = lines_.rowSteps(along, across) * lines_.cellSize.cellHeight.value;
  return std::sqrt(u * u + v * v);
}

template <SweepElevation Elevation>
double ShelterAngle<Elevation>::projectedSteps(int32_t along, int32_t across) const {
  return along * stepAlong_ * alongUnit_ + across * stepAcross_ * acrossUnit_;
}

template <SweepElevation Elevation>
double ShelterAngle<Elevation>::projected(int32_t pos) const {
  return pos * stepAlong_ * alongUnit_ + lines_.offset[pos] * stepAcross_ * acrossUnit_;
}

template <SweepElevation Elevation>
std::optional<double> ShelterAngle<Elevation>::measure(const LineCell& cell, Elevation elevation) {
  if constexpr (std::same_as<Elevation, int16_t>) {
    if (straight_) return measureStraight(cell, elevation);
  }
  auto slot = static_cast<size_t>(cell.slot);
  const int32_t pos = cell.pos;
  int32_t& start = runStart_[slot];
  if (cell.startsLine) start = pos;
  if (withHull_ && pos == start) hulls_[slot].clear();
  const double height = heightOf(elevation);
  // The cell that leaves the ring's search joins the hull.
  const int32_t leaving = pos - ringSteps_ - 1;
  if (withHull_ && leaving >= start) addToHull(slot, leaving, static_cast<double>(ringEntry(slot, leaving)));

  std::optional<double> quotient;
  int32_t count = std::min(pos - start, ringSteps_);
  if (count > 0) {
    double best = searchRing(slot, pos, height, count);
    if (withHull_) best = searchHull(slot, pos, height, best);
    if (best > -std::numeric_limits<double>::infinity()) quotient = best;
  }

  Stored& entry = ringEntry(slot, pos);
  if constexpr (std::same_as<Elevation, int16_t>) {
    entry = elevation;
  } else {
    entry = elevation.value;
  }
  Stored& highest = blockEntry(blockHighest_, slot, pos / BlockPlaces);
  if (pos == start || pos % BlockPlaces == 0 || highest < entry) highest = entry;
  if (pos % BlockPlaces == BlockPlaces - 1) {
    // The block is whole: at each of the slopes s, the highest of its cells' h - s x t, t the
    // projected distance from the cell to the block's last, this one (kept short of it), as a float
    // not below it.
    float* surfaces = surfacesOf(slot, pos / BlockPlaces);
    for (int32_t k = 0; k < SurfaceSlopes; ++k) {
      double highestSurface = -std::numeric_limits<double>::infinity();
      for (int32_t j = std::max(pos - BlockPlaces + 1, start); j <= pos; ++j) {
        double t = projectedSteps(pos - j, lines_.offset[pos] - lines_.offset[j]) * (1 - ProjectionShare);
        highestSurface = std::max(highestSurface, static_cast<double>(ringEntry(slot, j)) - SurfaceSlope[k] * t);
      }
      surfaces[k] = floatAtLeast(highestSurface);
    }
    // The highest elevation of the blocks upwind of each block of the search, from the farthest
    // block that the next cells search.
    int32_t farthestBlock = std::max(pos + 1 - ringSteps_, start) / BlockPlaces;
    Stored upwind = blockEntry(blockHighest_, slot, farthestBlock);
    for (int32_t block = farthestBlock; block <= pos / BlockPlaces; ++block) {
      upwind = std::max(upwind, blockEntry(blockHighest_, slot, block));
      blockEntry(upwindHighest_, slot, block) = upwind;
    }
  }
  return quotient;
}

template <SweepElevation Elevation>
std::optional<double> ShelterAngle<Elevation>::measureStraight(const LineCell& cell, int32_t height) {
  auto slot = static_cast<size_t>(cell.slot);
  const int32_t pos = cell.pos;
  int32_t& start = runStart_[slot];
  if (cell.startsLine) start = pos;
  LineHulls& hulls = straightHulls_[slot];
  std::vector<PlacePoint>& end = hulls.end;
  std::vector<PlacePoint>& taken = hulls.taken;
  std::vector<PlacePoint>& begun = hulls.start;
  // Whether b lies on or below the chord from a to c, a, b and c in the order of their places:
  // whole numbers, exactly.
  auto notAbove = [](const PlacePoint& a, const PlacePoint& b, const PlacePoint& c) {
    return static_cast<int64_t>(b.h - a.h) * (c.pos - a.pos) <= static_cast<int64_t>(c.h - a.h) * (b.pos - a.pos);
  };
  if (pos == start) {
    end.clear(), taken.clear(), begun.clear();
    hulls.stretchStart = pos;
  } else if (pos - hulls.stretchStart == stretch_) {
    // The stretch before the cell is whole: its hull from its last cell to its first, the cells
    // that each insertion takes off noted in order.
    end.clear(), taken.clear();
    for (int32_t j = pos - 1; j >= pos - stretch_; --j) {
      PlacePoint point{j, static_cast<int32_t>(ringEntry(slot, j))};
      while (end.size() >= 2 && notAbove(point, end.back(), end[end.size() - 2])) {
        taken.push_back(end.back());
        end.pop_back();
      }
      end.push_back(point);
    }
    begun.clear();
    hulls.stretchStart = pos;
  }
  // The cells that left the reach come off the end's hull, the last inserted first: those that its
  // insertion took off go back, until the cell inserted before it is on top again.
  const int32_t first = std::max(start, pos - straightSteps_);
  while (!end.empty() && end.back().pos < first) {
    const int32_t before = end.back().pos + 1;
    end.pop_back();
    while (!end.empty() && end.back().pos != before) {
      end.push_back(taken.back());
      taken.pop_back();
    }
  }

  // Which of two cells upwind has the larger quotient, exactly: the sign of r(a) m(b) - r(b) m(a).
  auto compare = [&](const PlacePoint& a, const PlacePoint& b) {
    return static_cast<int64_t>(a.h - height) * (pos - b.pos) - static_cast<int64_t>(b.h - height) * (pos - a.pos);
  };
  // The steepest cell considered, by the exact comparison, and the largest quotient of those that
  // tie with it: only those are divided.
  PlacePoint steepest;
  bool found = false;
  double tied = -std::numeric_limits<double>::infinity();
  auto consider = [&](const PlacePoint& point) {
    int64_t order = found ? compare(point, steepest) : 1;
    if (order > 0) {
      steepest = point, found = true;
      tied = -std::numeric_limits<double>::infinity();
    } else if (order == 0) {
      tied = std::max(tied, straightQuotient(point.h - height, pos - point.pos));
    }
  };
  if (!end.empty()) {
    // The quotients rise along the hull to the tangent and fall after it, two vertices at most
    // tying at the top. The tangent of the cell before on the line is most often near: a few
    // steps from it uphill, then halving what is left on that side.
    const size_t last = end.size() - 1;
    size_t at = std::min(static_cast<size_t>(hulls.tangent), last);
    auto rising = [&](size_t to, size_t from) { return compare(end[to], end[from]) > 0; };
    // Uphill from `from` towards `to`, a step of `by` at a time, at most four steps.
    auto climb = [&](size_t from, size_t to, ptrdiff_t by) {
      for (int32_t step = 0; step < 4; ++step) {
        if (from == to || !rising(from + by, from)) return from;
        from += by;
      }
      // Halving between the place reached and the end of that side.
      size_t low = std::min(from, to), high = std::max(from, to);
      while (low < high) {
        size_t middle = (low + high) / 2;
        if (compare(end[middle + 1], end[middle]) >= 0) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      return low;
    };
    if (at < last && rising(at + 1, at)) {
      at = climb(at, last, 1);
    } else if (at > 0 && rising(at - 1, at)) {
      at = climb(at, 0, -1);
    }
    hulls.tangent = static_cast<int32_t>(at);
    consider(end[at]);
    if (at > 0 && compare(end[at - 1], end[at]) == 0) consider(end[at - 1]);
    if (at < last && compare(end[at + 1], end[at]) == 0) consider(end[at + 1]);
  }
  // The cell joins the hull of the stretch under way; the vertex left below it is the tangent.
  const PlacePoint point{pos, height};
  while (begun.size() >= 2 && notAbove(begun[begun.size() - 2], begun.back(), point)) {
    consider(begun.back());  // a cell in reach, no steeper than the tangent
    begun.pop_back();
  }
  if (!begun.empty()) consider(begun.back());
  begun.push_back(point);
  if (stretch_ != std::numeric_limits<int32_t>::max()) ringEntry(slot, pos) = static_cast<Stored>(height);
  if (!found) return std::nullopt;
  return std::max(straightQuotient(steepest.h - height, pos - steepest.pos), tied);
}

template <SweepElevation Elevation>
double ShelterAngle<Elevation>::searchRing(size_t slot, int32_t pos, double height, int32_t count) {
  auto ringAt = [&](int32_t j) { return ringEntry(slot, j); };
  const int32_t farthest = pos - count;
  double best = -std::numeric_limits<double>::infinity();
  int32_t& bestPos = bestPos_[slot];
  const double reach = reach_ ? *reach_ : std::numeric_limits<double>::infinity();
  const int32_t* offset = lines_.offset;
  const int32_t atPos = offset[pos];
  // The quotients of the cells from `last` down to `first`, the largest kept with its place: the
  // cell m steps upwind lies offset[pos] - offset[pos - m] steps across, one of the table's three
  // distances for m steps along (every place of every line falls within them where
  // tableHoldsEveryStep_; else each is looked up or worked out as it comes).
  auto searchCells = [&](int32_t last, int32_t first) {
    // A cell whose rise is not above best x d, less a margin beyond the product's rounding, has no
    // larger quotient: only the others are divided.
    auto consider = [&](int32_t j, double d) {
      double rise = static_cast<double>(ringAt(j)) - height;
      double least = best * d;
      if (d <= reach && rise >= least - std::fabs(least) * 0x1p-50) {
        double quotient = rise / d;
        if (quotient > best) best = quotient, bestPos = j;
      }
    };
    if (tableHoldsEveryStep_) [[likely]] {
      for (int32_t j = last; j >= first; --j) {
        consider(j, distances_[static_cast<size_t>(distanceAt_[static_cast<size_t>(pos - j)] + atPos - offset[j])]);
      }
    } else {
      for (int32_t j = last; j >= first; --j) {
        const int32_t m = pos - j;
        const int32_t across = atPos - offset[j];
        auto column = static_cast<uint32_t>(across - (offset[1 + m] - offset[1]) + 1);
        consider(j, column <= 2 ? distances_[3 * static_cast<size_t>(m) + column] : distanceOver(m, across));
      }
    }
  };
  // Whether no cell of a rise of at most `rise` between `nearSteps` and `farSteps` steps along can
  // have a quotient of `best` or more: a cell lies at least as far away as its steps projected on
  // the direction of the line (kept a little short of it, against their roundings), and the cells
  // beyond it farther, and m steps along lie at most m x (step along + step across) away, the
  // offset stepping by 0 or 1 a step.
  auto cannotReach = [&](double rise, int32_t nearSteps, int32_t farSteps) {
    double distance = rise >= 0 ? projectedSteps(nearSteps, atPos - offset[pos - nearSteps]) * (1 - ProjectionShare)
                                : farSteps * (stepAlong_ + stepAcross_);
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
    const int32_t block = last / BlockPlaces;
    if (cannotReach(static_cast<double>(blockEntry(upwindHighest_, slot, block)) - height, nearSteps, count)) break;
    if (cannotReach(static_cast<double>(blockEntry(blockHighest_, slot, block)) - height, nearSteps, pos - first)) {
      continue;
    }
    if (best >= 0 &&
        surfaceBelow(slot, block, best,
                     height + best * projectedSteps(nearSteps, atPos - offset[last]) * (1 - ProjectionShare))) {
      continue;
    }
    searchCells(last, first);
  }
  return best;
}

template <SweepElevation Elevation>
bool ShelterAngle<Elevation>::surfaceBelow(size_t slot, int32_t block, double slope, double level) const {
  // A cell j of the block beats `slope` only where h(j) - h > slope x d, d at least the projection
  // of the steps to the block's last cell and of the block's steps from there: where
  // h(j) - slope x t(j) > `level`. The highest of those, convex in the slope as the highest of
  // lines in it, lies below the chord between the two kept slopes around it, and below the surface
  // at the last kept slope beyond it (it falls as the slope rises).
  const float* surfaces = surfacesOf(slot, block);
  int32_t k = 0;
  while (k + 1 < SurfaceSlopes && SurfaceSlope[k + 1] <= slope) ++k;
  double bound = surfaces[k];
  if (k + 1 < SurfaceSlopes) {
    double share = (slope - SurfaceSlope[k]) / (SurfaceSlope[k + 1] - SurfaceSlope[k]);
    bound += share * (static_cast<double>(surfaces[k + 1]) - surfaces[k]);
  }
  return bound + (std::fabs(bound) + std::fabs(level)) * BoundShare < level;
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
