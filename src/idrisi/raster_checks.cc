/*
 * Decides from the documentation record alone whether a raster is accepted, giving message lines
 * as the refusal and an empty list as consent.
 */
#include "idrisi/raster_checks.h"

#include "numeric/number_forms.h"
#include "raster/raster_grid.h"

namespace leemap {

std::string upperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

Refusal checkRasterSize(const RasterDoc& doc) {
  // Exactly MaxCells rows or columns still pass.
  if (doc.rows > MaxCells || doc.columns > MaxCells) {
    return {"Maximum number of rows or cols is " + longIntText(MaxCells, 6)};
  }
  return {};
}

Refusal checkUnits(const RasterDoc& doc, UnitTexts& units) {
  // All three copies are made before the first return, so the caller has them after a refusal too.
  // Blanks count in the comparisons: "m" matches "M" but not "M ".
  units.refSystemUpper = upperCased(doc.refSystem);
  units.refUnitsUpper = upperCased(doc.refUnits);
  units.valueUnitsUpper = upperCased(doc.valueUnits);
  if (units.refSystemUpper == LatLongSystem) {
    if (units.refUnitsUpper != "DEG" || (units.valueUnitsUpper != "M" && units.valueUnitsUpper != "FT")) {
      return {"If reference system = lat/long then reference units must be",
              "   degrees and value units must be meters or feet"};
    }
  } else if (units.refUnitsUpper != units.valueUnitsUpper) {
    return {"Reference and value units must be identical"};
  }
  return {};
}

}  // namespace leemap
