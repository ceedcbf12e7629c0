#pragma once
// The bands of the shelter measures as leemap-map writes them: Float32, NaN (the bands' no-data
// value, which no measure takes) where the elevations have no data and where the angle has no cell
// upwind in reach. Each band's metadata names what it holds:
//
//   LEEMAP_MEASURE  depth, distance, angle or topex
//   LEEMAP_WIND     the direction the wind comes from (a rose's directions, parted by commas)
//   LEEMAP_WEIGHTS  a rose's weights, in the rose's order (common/share_band.h)
//   LEEMAP_ANGLE    the inflection angle of depth and distance
//   LEEMAP_REACH    the reach of the angle and of topex, in metres
//   LEEMAP_UNIT     the unit of its values: metre, foot, US survey foot or degree
//   LEEMAP_NORTH    grid or true: the north the directions are measured from
//   LEEMAP_CONVERGENCE  with true north, the degrees by which each direction was turned onto the grid

#include <limits>
#include <string_view>

namespace leemap::tools {

inline constexpr float MeasureNoData = std::numeric_limits<float>::quiet_NaN();

inline constexpr std::string_view MeasureItem = "LEEMAP_MEASURE";
inline constexpr std::string_view ReachItem = "LEEMAP_REACH";
inline constexpr std::string_view UnitItem = "LEEMAP_UNIT";
inline constexpr std::string_view NorthItem = "LEEMAP_NORTH";
inline constexpr std::string_view ConvergenceItem = "LEEMAP_CONVERGENCE";

}  // namespace leemap::tools
