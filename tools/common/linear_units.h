#pragma once
// The units of length that a raster's coordinates and elevations come in: the metre, the
// international foot and the US survey foot.

#include <optional>
#include <string_view>

#include "exposure/model_grid.h"

namespace leemap::tools {

/// The model's units: those it converts the cell size between.
using leemap::LinearUnit;

inline constexpr double MetresPerFoot = 0.3048;
inline constexpr double MetresPerUsSurveyFoot = 1200.0 / 3937.0;

/// The unit that a band's unit type names ("m", "metre", "ft", "foot", "US survey foot", ... in
/// any case, blanks, dots, dashes and underscores ignored), or nothing when it names none of them.
std::optional<LinearUnit> linearUnitOfName(std::string_view name);

/// The unit of a coordinate system's linear unit given in metres (1, 0.3048, 0.3048006...).
std::optional<LinearUnit> linearUnitOfMetres(double metres);

/// The length of the unit in metres.
double metresPer(LinearUnit unit);

/// The unit's name in messages: "metres", "feet", "US survey feet".
std::string_view pluralName(LinearUnit unit);

/// The unit's name as a band of lengths gives it: "metre", "foot", "US survey foot".
std::string_view singularName(LinearUnit unit);

}  // namespace leemap::tools
