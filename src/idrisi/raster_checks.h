#pragma once
// The checks that decide whether a raster can be processed at all.

#include "idrisi/raster_doc.h"
#include "idrisi/refusal.h"

namespace leemap {

/// The documentation texts that the unit rules and the cell geometry compare, upper-cased.
struct UnitTexts {
  std::string refSystemUpper;
  std::string refUnitsUpper;
  std::string valueUnitsUpper;
};

inline constexpr std::string_view LatLongSystem = "LAT/LONG";

/// Only the letters a to z change; nothing is trimmed.
std::string upperCased(std::string_view text);

/// Refuses more than MaxCells rows or columns.
Refusal checkRasterSize(const RasterDoc& doc);

/// Makes the upper-cased copies and refuses units that do not fit the reference system: degrees
/// and metres or feet for latitude/longitude, the same units on both sides for any other system.
Refusal checkUnits(const RasterDoc& doc, UnitTexts& units);

}  // namespace leemap
