/*
 * Rounds elevations into a caller's cell range and gives units their names and conversion factors,
 * keeping no state.
 */
#include "import/elevation_cells.h"

#include <cmath>

namespace leemap::tools {

WholeCell wholeCell(double elevation, int lowest, int highest) {
  double whole = std::round(elevation);  // halves away from zero
  // Both limits are tested on the double, because casting an out-of-range double to int16_t is
  // undefined behaviour.
  if (whole < lowest) return {static_cast<int16_t>(lowest), true};
  if (whole > highest) return {static_cast<int16_t>(highest), true};
  return {static_cast<int16_t>(whole), false};
}

std::string_view unitName(LinearUnit unit) { return unit == LinearUnit::Metre ? "m" : "ft"; }

std::string_view messageName(LinearUnit unit) { return unit == LinearUnit::UsSurveyFoot ? "US survey ft" : unitName(unit); }

double unitFactor(LinearUnit from, LinearUnit to) {
  if (from == to) return 1.0;
  return metresPer(from) / metresPer(to);
}

}  // namespace leemap::tools
