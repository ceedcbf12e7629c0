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
  table.steps.resize(static_cast<size_t>(count));
  table.drops.clear();
  table.drops.reserve(3 * static_cast<size_t>(count));
  for (int32_t along = 0; along < count; ++along) {
    // Until its drops are worked out, every lower cell goes on to them; every other cell is
    // Exposed without them.
    ShelterSteps& steps = table.steps[static_cast<size_t>(along)];
    steps = ShelterSteps{{INT32_MAX, INT32_MAX, INT32_MAX}, {0, 0, 0}, lineOffset[1 + along] - lineOffset[1], -1};
  }
}

void workOutDrops(const ShelterTableView& table, int32_t columnSteps) {
  ShelterSteps& steps = table.steps[columnSteps];
  std::vector<std::optional<RealNum>>& drops = table.table->drops;
  steps.dropsAt = static_cast<int32_t>(drops.size());
  for (int column = 0; column < 3; ++column) {
    int32_t across = steps.middleAcross - 1 + column;
    Drop drop = tryDrop(table.cellSize, table.tanInflection, columnSteps, across);
    // A drop that fails leaves the heights as they are: every lower cell meets the failing step.
    drops.push_back(drop.failure ? std::nullopt : std::optional<RealNum>{drop.drop});
    if (!drop.failure) {
      decideHeights(drop.drop.value, steps.minProtectedHeight[column], steps.maxExposedHeight[column]);
    }
  }
}

bool isBelowSurfaceBeyondTable(ShelterTableView table, int16_t elevation, int16_t obstacleElevation,
                               int32_t columnSteps, int32_t rowSteps) {
  return isBelowSurface(table, realFromLongInt(elevation), realFromLongInt(obstacleElevation), columnSteps, rowSteps);
}

}  // namespace leemap
