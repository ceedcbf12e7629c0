/*
 * Rounds elevations to 16-bit cells and maps unit names and unit lengths to metre or foot, with
 * the factor between the two. The international and the US survey foot become the same unit, so
 * unitFactor converts both with 0.3048; at 32767 feet that differs by about 0.02 metres. The
 * functions keep no state.
 */
#include "import/elevation_cells.h"

#include <cctype>
#include <cmath>
#include <string>

namespace leemap::tools {
namespace {

constexpr double MetresPerFoot = 0.3048;
constexpr double MetresPerUsSurveyFoot = 1200.0 / 3937.0;

}  // namespace

WholeCell wholeCell(double elevation, int lowest, int highest) {
  double whole = std::round(elevation);  // halves away from zero
  // The range is tested after rounding: 32767.4 becomes 32767 unclamped, while 32767.5 becomes
  // 32768 and is clamped. The caller has to sort out NaN beforehand.
  if (whole < lowest) return {static_cast<int16_t>(lowest), true};
  if (whole > highest) return {static_cast<int16_t>(highest), true};
  return {static_cast<int16_t>(whole), false};
}

std::string_view unitName(LengthUnit unit) { return unit == LengthUnit::Metre ? "m" : "ft"; }

std::optional<LengthUnit> unitOfName(std::string_view name) {
  std::string word;
  for (char c : name) {
    // Blanks and marks are dropped before comparing, so "US survey foot" is looked up as
    // "ussurveyfoot".
    if (c != ' ' && c != '_' && c != '-' && c != '.') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (std::string_view metre : {"m", "metre", "metres", "meter", "meters"}) {
    if (word == metre) return LengthUnit::Metre;
  }
  for (std::string_view foot : {"ft", "foot", "feet", "ussurveyfoot", "ussurveyfeet", "usft", "ftus", "intlfoot"}) {
    if (word == foot) return LengthUnit::Foot;
  }
  return std::nullopt;
}

std::optional<LengthUnit> unitOfLength(double metres) {
  if (std::fabs(metres - 1.0) < 1e-9) return LengthUnit::Metre;
  if (std::fabs(metres - MetresPerFoot) < 1e-9 || std::fabs(metres - MetresPerUsSurveyFoot) < 1e-9) {
    return LengthUnit::Foot;
  }
  return std::nullopt;
}

double unitFactor(LengthUnit from, LengthUnit to) {
  if (from == to) return 1.0;
  return from == LengthUnit::Foot ? MetresPerFoot : 1.0 / MetresPerFoot;
}

}  // namespace leemap::tools
