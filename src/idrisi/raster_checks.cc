#include "idrisi/raster_checks.h"

#include <optional>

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
  if (doc.rows > MaxCells || doc.columns > MaxCells) {
    return {"Maximum number of rows or cols is " + longIntText(MaxCells, 6)};
  }
  return {};
}

Refusal checkUnits(const RasterDoc& doc, UnitTexts& units) {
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

namespace {

/// The cosine of the mid-latitude, step by step as midLatitudeCosine computes it, or nothing when
/// a step overflows. The check must not end the run itself: such a raster meets its overflow in
/// the degree conversion, at the place where it has always met it.
std::optional<RealNum> midLatitudeCosineIfInRange(const RasterDoc& doc) {
  RealResult extent = trySubtract(doc.maxY, doc.minY);
  if (extent.code != 0) return std::nullopt;
  RealResult midLatitude = tryAdd(tryDivide(extent.value, RealNum{2}).value, doc.minY);
  if (midLatitude.code != 0) return std::nullopt;
  RealResult scaled = tryMultiply(midLatitude.value, Pi);
  if (scaled.code != 0) return std::nullopt;
  return cosine(tryDivide(scaled.value, RealNum{180}).value);
}

}  // namespace

Refusal checkCellSize(const RasterDoc& doc, const CellSize& cellSize, const UnitTexts& units) {
  auto cosineBelowZero = [&] {
    std::optional<RealNum> cos = midLatitudeCosineIfInRange(doc);
    return cos && *cos < RealNum{};
  };
  bool negative = doc.rows < 0 || doc.columns < 0 || cellSize.cellWidth < RealNum{} ||
                  cellSize.cellHeight < RealNum{} || (units.refSystemUpper == LatLongSystem && cosineBelowZero());
  if (negative) return {"Error : Negative cell sizes are not supported by this module"};
  return {};
}

}  // namespace leemap
