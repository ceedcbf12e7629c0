#pragma once
// What --measure asks leemap-map to write: the classes (the default), or shelter measures in
// Float32 bands, each named once,
//
//   --measure depth,distance,angle     a band of each, in this order, for each wind (or a rose's means)
//   --measure topex                    one band: the sum over the eight directions of the angle above 0

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace leemap::tools {

enum class Measure : uint8_t { Depth, Distance, Angle, Topex };

/// The measures of the text of --measure, in the order given; an empty list for `class`.
/// Nothing and the reason, one line naming the text, for an unknown name, a name given twice,
/// class beside a measure, or topex beside another.
std::optional<std::vector<Measure>> measureListOfText(std::string_view text, std::string& problem);

/// The name of a measure as --measure and the band's metadata give it: depth, distance, angle, topex.
std::string_view measureName(Measure measure);

/// Whether the measure is the angle's, which a reach bounds (angle and topex).
inline bool searchesUpwind(Measure measure) { return measure == Measure::Angle || measure == Measure::Topex; }

}  // namespace leemap::tools
