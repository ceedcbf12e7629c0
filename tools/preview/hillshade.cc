/*
 * Turns elevations into brightness between 0 and 1, one value per cell in row order. The size from
 * groundCell scales the height differences into slopes, so widths, heights and elevations must
 * share one unit. The overload for 16-bit cells only maps its flag value to NaN and hands over to
 * the overload for doubles, where the shading is done.
 */
#include "preview/hillshade.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace leemap::tools {
namespace {

constexpr double Pi = 3.14159265358979323846;

// The cast to unsigned char matters: std::toupper is undefined for negative values, which a plain
// char may hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::optional<GroundCell> groundCell(const Documentation& doc) {
  GroundCell cell{(doc.maxX - doc.minX) / doc.columns, (doc.maxY - doc.minY) / doc.rows};
  if (upper(doc.refSystem) == "LAT/LONG") {
    double perDegree = upper(doc.valueUnits) == "FT" ? FeetPerDegree : MetresPerDegree;
    double midLatitude = (doc.minY + doc.maxY) / 2;
    // A degree of longitude shrinks with latitude: a one-degree cell at mid-latitude 60 is 111195
    // * 0.5 = 55597.5 metres wide but 111195 high.
    cell.width *= perDegree * std::cos(midLatitude * Pi / 180);
    cell.height *= perDegree;
  }
  // Negated comparisons also reject NaN, and the finite test rejects the infinity that a count of
  // zero gives.
  if (!(cell.width > 0) || !(cell.height > 0) || !std::isfinite(cell.width) || !std::isfinite(cell.height)) {
    return std::nullopt;
  }
  return cell;
}

std::vector<double> hillshade(const std::vector<double>& elevations, int columns, int rows, const GroundCell& cell) {
  // The light: from the north-west (x east, y north, z up), 45 degrees high.
  const double altitude = 45 * Pi / 180, azimuth = 315 * Pi / 180;
  const double lightX = std::cos(altitude) * std::sin(azimuth);
  const double lightY = std::cos(altitude) * std::cos(azimuth);
  const double lightZ = std::sin(altitude);

  std::vector<double> shade(elevations.size(), 0.0);
  // Indices outside the raster are clamped to the nearest edge cell. A NaN neighbour yields
  // `centre`, so a gap adds no false cliff.
  auto at = [&](int row, int column, double centre) {
    row = std::clamp(row, 0, rows - 1);
    column = std::clamp(column, 0, columns - 1);
    double value = elevations[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                              static_cast<std::size_t>(column)];
    return std::isnan(value) ? centre : value;
  };
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      double e = at(row, column, NAN);
      if (std::isnan(e)) continue;
      // a b c: the row to the north; g h i: the row to the south.
      double a = at(row - 1, column - 1, e), b = at(row - 1, column, e), c = at(row - 1, column + 1, e);
      double d = at(row, column - 1, e), f = at(row, column + 1, e);
      double g = at(row + 1, column - 1, e), h = at(row + 1, column, e), i = at(row + 1, column + 1, e);
      // Each side's weights add up to 4 and the sides lie two cells apart, hence 8. A plane rising
      // 10 per cell eastwards, with cells 10 wide, gives 80 / 80 = 1.
      double towardsEast = ((c + 2 * f + i) - (a + 2 * d + g)) / (8 * cell.width);
      double towardsNorth = ((a + 2 * b + c) - (g + 2 * h + i)) / (8 * cell.height);
      // The surface's normal (-dz/dx, -dz/dy, 1), normalised, against the light.
      double length = std::sqrt(towardsEast * towardsEast + towardsNorth * towardsNorth + 1);
      // Level ground gives lightZ, about 0.71. Slopes turned far enough from the light go negative
      // and are clamped to 0 below.
      double lit = (-towardsEast * lightX - towardsNorth * lightY + lightZ) / length;
      shade[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)] =
          std::clamp(lit, 0.0, 1.0);
    }
  }
  return shade;
}

std::vector<double> hillshade(const std::vector<int16_t>& cells, int columns, int rows, const GroundCell& cell,
                              std::optional<int> flagValue) {
  std::vector<double> elevations(cells.size());
  std::transform(cells.begin(), cells.end(), elevations.begin(),
                 [&](int16_t value) { return flagValue && value == *flagValue ? NAN : static_cast<double>(value); });
  return hillshade(elevations, columns, rows, cell);
}

}  // namespace leemap::tools
