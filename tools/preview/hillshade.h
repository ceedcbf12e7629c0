#pragma once
// Shaded relief of an elevation raster, lit from the north-west.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/idrisi_text.h"

namespace leemap::tools {

/// Metres and feet per degree of latitude, as the program converts degree cells.
inline constexpr double MetresPerDegree = 111195;
inline constexpr double FeetPerDegree = 364812;

/// The ground size of a cell in the unit of the elevations: the extent over the counts, and for a
/// latitude/longitude raster the degrees turned into metres (or feet, when the elevations are in
/// feet) at the mid-latitude. Nothing when the documentation gives no positive size.
struct GroundCell {
  double width = 0;
  double height = 0;
};
std::optional<GroundCell> groundCell(const Documentation& doc);

/// For every cell, the brightness of its surface (0 dark to 1 fully lit) under a light from the
/// azimuth 315 degrees at 45 degrees above the horizon. Slopes are taken over the 3 x 3 cells
/// around each cell (neighbours beyond the edge, and cells without elevation, NaN, count as the
/// cell itself); a cell without elevation is dark.
std::vector<double> hillshade(const std::vector<double>& elevations, int columns, int rows, const GroundCell& cell);

/// The same for 16-bit elevations, the cells holding the flag value taken as without elevation.
std::vector<double> hillshade(const std::vector<int16_t>& cells, int columns, int rows, const GroundCell& cell,
                              std::optional<int> flagValue);

}  // namespace leemap::tools
