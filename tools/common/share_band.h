#pragma once
// The band of a wind climate's sheltered shares, as leemap-map writes it for a wind rose: one
// Float32 band, for each cell the weighted share of the wind (0 to 1) for which the cell is
// Protected, -1 (the band's no-data value) where the elevations have none. Its metadata names
// the rose: LEEMAP_WIND the directions and LEEMAP_WEIGHTS their weights, each a list of numbers
// parted by commas in the rose's order, and LEEMAP_ANGLE the inflection angle.

#include <string_view>

namespace leemap::tools {

inline constexpr float ShareNoData = -1;

/// The metadata item of the rose's weights; the directions and the angle are under the items of
/// a class band's wind (LEEMAP_WIND, LEEMAP_ANGLE).
inline constexpr std::string_view WeightsItem = "LEEMAP_WEIGHTS";

/// What the band shows, in a legend or a description.
inline constexpr std::string_view ShareCaption = "sheltered share of the wind";

}  // namespace leemap::tools
