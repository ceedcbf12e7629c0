#include "exposure/shelter_table.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace leemap {
namespace {

/// The whole heights that a drop decides. Heights below the obstacle reach 65535 at the most.
void decideHeights(double drop, int32_t& minProtectedHeight, int32_t& maxExposedHeight) {
  if (drop > 70000) {
    minProtectedHeight = INT32_MAX;
    maxExposedHeight = INT32_MAX - 1;
    return;
  }
  double whole = std::floor(drop);
  double nearWhole = 0x1p-30 * (32769 + drop);
  // A whole drop is subtracted exactly; a drop near a whole number is left to RealNum.
  bool nearAWholeNumber = drop != whole && (drop - whole <= nearWhole || whole + 1 - drop <= nearWhole);
  auto below = static_cast<int32_t>(whole);
  minProtectedHeight = nearAWholeNumber ? below + 2 : below + 1;
  maxExposedHeight = std::max(nearAWholeNumber ? below - 1 : below, 0);
}

}  // namespace

void ShelterTable::reserve(int32_t capacity) {
  steps.reserve(static_cast<size_t>(capacity));
  drops.reserve(3 * static_cast<size_t>(capacity));
}

void prepareShelterTable(ShelterTable& table, const CellSize& cellSize, RealNum tanInflection,
                         const int32_t* lineOffset, int32_t count) {
  table.cellSize = cellSize;
  table.tanInflection = tanInflection;
  table.alongCount = count;
  table.steps.assign(static_cast<size_t>(count), ShelterSteps{});
  table.drops.assign(3 * static_cast<size_t>(count), std::nullopt);
  for (int32_t along = 0; along < count; ++along) {
    ShelterSteps& steps = table.steps[static_cast<size_t>(along)];
    steps.middleAcross = lineOffset[1 + along] - lineOffset[1];
    for (int column = 0; column < 3; ++column) {
      int32_t across = steps.middleAcross - 1 + column;
      Drop drop = tryDrop(cellSize, tanInflection, along, across);
      auto at = static_cast<size_t>(3 * along + column);
      if (!drop.failure) {
        table.drops[at] = drop.drop;
        decideHeights(drop.drop.value, steps.minProtectedHeight[column], steps.maxExposedHeight[column]);
      } else {
        // Every lower cell meets the failing step; every other cell is Exposed without it.
        steps.minProtectedHeight[column] = INT32_MAX;
        steps.maxExposedHeight[column] = 0;
      }
    }
  }
}

bool isBelowSurfaceBeyondTable(ShelterTableView table, int16_t elevation, int16_t obstacleElevation,
                               int32_t columnSteps, int32_t rowSteps) {
  return isBelowSurface(table, realFromLongInt(elevation), realFromLongInt(obstacleElevation), columnSteps, rowSteps);
}

}  // namespace leemap
