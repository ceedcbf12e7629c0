/*
 * Keeps one obstacle per line slot between calls and measures each classified cell against it,
 * taking the drop from a table filled at construction. Cells of a line must come in order along
 * it, since each Exposed one replaces the obstacle that later cells are measured from.
 */
#include "exposure/obstacle_measures.h"

namespace leemap {

DropTable::DropTable(const MeasureLines& lines, RealNum tanInflection) : lines_(lines), tanInflection_(tanInflection) {
  drops_.resize(3 * static_cast<size_t>(lines.places));
  for (int32_t along = 0; along < lines.places; ++along) {
    int32_t middle = lines.offset[1 + along] - lines.offset[1];
    for (int32_t column = 0; column < 3; ++column) {
      int32_t across = middle - 1 + column;
      drops_[3 * static_cast<size_t>(along) + static_cast<size_t>(column)] =
          tryDrop(lines.cellSize, tanInflection, lines.columnSteps(along, across), lines.rowSteps(along, across));
    }
  }
}

Drop DropTable::dropOver(int32_t along, int32_t across) const {
  Drop drop;
  // The unsigned cast lets one comparison catch both ends: with a middle of 4, across 3 to 5 give
  // columns 0 to 2, while across 2 gives -1, which wraps to 4294967295.
  auto column = static_cast<uint32_t>(across - (lines_.offset[1 + along] - lines_.offset[1]) + 1);
  if (column <= 2) [[likely]] {
    drop = drops_[3 * static_cast<size_t>(along) + column];
  } else {
    // Offsets held to their steps on cells of extreme shape may reach beyond the three.
    drop = tryDrop(lines_.cellSize, tanInflection_, lines_.columnSteps(along, across), lines_.rowSteps(along, across));
  }
  // Failures stay in the table until a cell takes those steps, so an unused failing entry does not
  // stop the run.
  if (drop.failure) [[unlikely]]
    failArithmetic(*drop.failure);
  return drop;
}

template <SweepElevation Elevation>
ObstacleMeasures<Elevation>::ObstacleMeasures(const MeasureLines& lines, RealNum tanInflection)
    : lines_(lines),
      drops_(lines, tanInflection),
      obstaclePos_(static_cast<size_t>(lines.slots), 0),
      obstacleElevation_(static_cast<size_t>(lines.slots)) {}

template <SweepElevation Elevation>
void ObstacleMeasures<Elevation>::measure(const LineCell& cell, Elevation elevation, uint8_t cellClass, float& depth,
                                          float& distance) {
  auto slot = static_cast<size_t>(cell.slot);
  RealNum height = realElevation(elevation);
  // A starting cell ignores what an earlier line left in the slot.
  int32_t obstacle = cell.startsLine ? 0 : obstaclePos_[slot];
  if (obstacle == 0) {
    // The line starts here: nothing upwind, and the cell is its line's obstacle.
    depth = 0;
    distance = 0;
  } else {
    int32_t along = cell.pos - obstacle;
    Drop drop = drops_.dropOver(along, lines_.offset[cell.pos] - lines_.offset[obstacle]);
    RealNum surface = obstacleElevation_[slot] - drop.drop;
    depth = depthOf(surface, height);
    distance = cellClass == Protected ? static_cast<float>(drop.distance.value) : 0.0f;
    if (cellClass == Protected) return;
  }
  // Reached by Exposed cells and by a line's first cell, whatever its class.
  obstaclePos_[slot] = cell.pos;
  obstacleElevation_[slot] = height;
}

template class ObstacleMeasures<int16_t>;
template class ObstacleMeasures<RealNum>;

}  // namespace leemap
